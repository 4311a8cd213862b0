// The recording sender against the fake REST client: the instruction text, the order of uploads
// and voice messages, progress, its own failures, and a failure at every step followed by a
// retry that neither uploads nor posts anything twice.
#include "recording_fixture.h"
#include "coro_wait.h"
#include "fake_api.h"
#include "test_env.h"

#include "features/meeting_recording/services/recording_sender.h"
#include "features/meeting_recording/services/recording_storage.h"

#include <QTest>

using namespace lv;
using lvtest::ApiCall;
using lvtest::FakeApi;
using rectest::s;

namespace {

// The server side of the fake: uploads answer with a media address per file; messages succeed.
// failAt: the n-th call (0-based, uploads and messages counted together) fails once.
struct Server {
    FakeApi api;
    // Shared by both handlers, so failAt addresses a place in the whole sequence of requests and
    // not the n-th upload or the n-th message.
    int calls = 0;
    // The default -1 matches no call, as the counter starts at 0.
    int failAt = -1;
    // Makes uploads succeed without a media address. It is checked before pascal and wins if both
    // are set.
    bool omitUrl = false;
    // Answers uploads with capitalised keys, and adds a type and a file name that the plain answer
    // leaves out.
    bool pascal = false;
    // Holds finished requests: both handlers call step() before they append, so a request that
    // fails leaves no entry.
    QStringList steps; // "upload p01.m4a", "text", "voice p01.m4a voice:5000"

    Server()
    {
        // The handlers capture this, so a Server has to stay where it was constructed; a copy's
        // handlers would still work on the original.
        api.handle(s("uploadFileWithProgress"), [this](const ApiCall& c) -> QJsonValue {
            const auto file = c.arg<UploadFile>(0);
            const auto progress = c.arg<std::function<void(double)>>(1);
            step();
            // The sender may pass an empty function, and calling one would throw
            // std::bad_function_call.
            if (progress) {
                // Two reports per upload, at one half and at the end. The fractions expected in
                // sendsInstructionThenEverySegment() follow from these values.
                progress(0.5);
                progress(1.0);
            }
            steps << s("upload ") + file.fileName;
            if (omitUrl)
                return QJsonObject{{s("mediaBytes"), 10}};
            if (pascal)
                return QJsonObject{{s("MediaUrl"), s("/media/") + file.fileName}, {s("MediaBytes"), 4321},
                                   {s("MediaMime"), s("audio/mp4")}, {s("MediaFileName"), s("srv_") + file.fileName}};
            return QJsonObject{{s("mediaUrl"), s("/media/") + file.fileName}, {s("mediaBytes"), 4321}};
        });
        api.handle(s("sendMessage"), [this](const ApiCall& c) -> QJsonValue {
            step();
            const auto options = c.arg<SendMessageOptions>(2);
            // Content type 4 is what marks a voice message here; anything else is logged as text,
            // which in these tests is the instruction.
            if (options.contentType == 4)
                steps << s("voice %1 %2").arg(options.mediaFileName.value_or(s("-")), c.arg<QString>(1));
            else
                steps << s("text");
            return QJsonObject{{s("id"), s("m%1").arg(calls)}};
        });
    }
    void step()
    {
        // The counter moves on even when the call fails, so a failure happens once. With failAt 2
        // the instruction is call 0, the first upload call 1, and the first voice message, call 2,
        // throws; the counter is then 3 and the retry passes.
        if (calls++ == failAt)
            throw FakeApi::http(500, QJsonObject{{s("message"), s("boom")}});
    }
};

} // namespace

// The tests put a RecordingSender in front of the fake Server and compare three things: the steps
// the server finished, the progress reported, and the description reloaded from disk. send() takes
// the session by reference and updates it as it goes, so a second call with the same object
// continues from what the first one reached. The instruction text and the offset format are
// checked on their own, without a server.
class TstRecordingSender : public QObject {
    Q_OBJECT

private slots:
    void instructionText()
    {
        RecordingSession session;
        // 902000 ms is 15:02 and 1805000 ms is 30:05, the offsets in the expected time line.
        for (qint64 offset : {0LL, 902000LL, 1805000LL}) {
            RecordingSegment seg;
            // The size is read before the segment is appended, so the numbers run 1, 2, 3.
            seg.seq = int(session.segments.size()) + 1;
            seg.offsetMs = offset;
            session.segments << seg;
        }
        const QString expected = s(
            "【会议录音】接下来我按顺序连续发送 3 段会议录音语音（p01 → p03，每段最长约 16 分钟）。\n"
            "请先收齐全部 3 段语音后再统一处理；收到本条指令和语音期间无需回复：\n"
            "1. 按顺序转写全部语音，整理输出完整会议纪要（议题、讨论要点、结论）；\n"
            "2. 提取其中的待办事项，用 todo_create 写入共享清单；\n"
            "3. 给出后续安排建议。\n"
            "时间轴（段序号@距录音起点）：p01@00:00  p02@15:02  p03@30:05\n"
            "全部处理完成后，一次性回复处理结果（纪要 + 待办 + 后续安排）。");
        QCOMPARE(RecordingSender::buildInstructionText(session), expected);
        // A note of blanks adds no line at all.
        session.note = s("   ");
        QCOMPARE(RecordingSender::buildInstructionText(session), expected);
        // The %1 must come out unchanged: text typed by the user may look like a placeholder, and
        // a later arg() on the assembled string would replace it. The blanks and the line break
        // around the note are trimmed.
        session.note = s("  产品评审 %1 \n");
        QVERIFY(RecordingSender::buildInstructionText(session).contains(
            s("p03@30:05\n用户补充说明：产品评审 %1\n全部处理完成后")));

        RecordingSession twelve;
        // Segments of 16 minutes, 960000 ms. The twelfth starts at 11 * 960000 = 10560000 ms,
        // which is 2:56:00.
        for (int i = 1; i <= 12; ++i)
            twelve.segments << RecordingSegment{i, RecordingSegment::fileNameFor(i), 0, (i - 1) * 960000LL};
        const QString text = RecordingSender::buildInstructionText(twelve);
        QVERIFY(text.startsWith(s("【会议录音】接下来我按顺序连续发送 12 段会议录音语音（p01 → p12，")));
        QVERIFY(text.contains(s("p12@2:56:00")));
        QCOMPARE(text.count(u'@'), 13); // the heading of the line has one too
    }

    void offsets_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << s("00:00");
        // One millisecond short of an hour is still 59:59, as fractions of a second are cut off.
        QTest::newRow("59:59") << qint64(3599999) << s("59:59");
        QTest::newRow("1:02:03") << qint64(3723000) << s("1:02:03");
        QTest::newRow("10 hours") << qint64(36000000) << s("10:00:00");
    }

    void offsets()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(RecordingSender::offsetText(ms), text);
    }

    void sendsInstructionThenEverySegment()
    {
        rectest::TempDocuments docs;
        RecordingSession session = rectest::makeSession(s("mrec_100"), {902500, 4000});
        Server server;
        QList<RecordingSendProgress> progress;
        lvtest::LogCapture log;
        RecordingSender sender(&server.api);
        lvtest::await(sender.send(session, s("agent-1"), s("纪要助手"),
                                  [&](const RecordingSendProgress& p) { progress << p; }));
        // Upload and message alternate per segment; the uploads are not all done first. A break
        // therefore leaves the earlier segments fully delivered.
        QCOMPARE(server.steps, (QStringList{s("text"), s("upload p01.m4a"), s("voice p01.m4a voice:902500"),
                                            s("upload p02.m4a"), s("voice p02.m4a voice:4000")}));
        const auto voices = server.api.callsOf(s("sendMessage"));
        // Index 0 is the instruction, so the first voice message is at 1.
        const auto options = voices[1].arg<SendMessageOptions>(2);
        QCOMPARE(options.mediaUrl, std::optional<QString>(s("/media/p01.m4a")));
        QCOMPARE(options.mediaBytes, std::optional<qint64>(4321));
        // The server named no type, so the one used for the upload is passed on.
        // responseInPascalCaseAndRepairBeforeSending() shows the server's own type taking its
        // place.
        QCOMPARE(options.mediaMime, std::optional<QString>(s("audio/x-m4a")));
        const auto upload = server.api.callsOf(s("uploadFileWithProgress"))[0].arg<UploadFile>(0);
        QCOMPARE(upload.contentType, s("audio/x-m4a"));
        QCOMPARE(upload.path, RecordingStorage::segmentPath(session.id, s("p01.m4a")));

        QStringList messages;
        for (const auto& p : progress)
            messages << s("%1 %2").arg(p.fraction, 0, 'f', 3).arg(p.message);
        // With two segments each owns half of the range. A finished upload stands at 0.475 and not
        // 0.5, and posting the message at 0.490, so 0.500 is reached when the segment is really
        // delivered. The second half repeats this from 0.5.
        QCOMPARE(messages, (QStringList{s("0.000 正在发送处理指令…"), s("0.250 正在上传 第 1/2 段 50%"),
                                        s("0.475 正在上传 第 1/2 段 100%"), s("0.490 正在发送 第 1/2 段…"),
                                        s("0.500 第 1/2 段 已发送"), s("0.750 正在上传 第 2/2 段 50%"),
                                        s("0.975 正在上传 第 2/2 段 100%"), s("0.990 正在发送 第 2/2 段…"),
                                        s("1.000 第 2/2 段 已发送")}));
        const RecordingSession disk = *RecordingStorage::loadMeta(session.id);
        QCOMPARE(disk.status, RecordingSessionStatus::sent);
        QCOMPARE(disk.targetAgentId, std::optional<QString>(s("agent-1")));
        QCOMPARE(disk.targetAgentName, std::optional<QString>(s("纪要助手")));
        QVERIFY(disk.stoppedAt);
        QVERIFY(disk.segments[0].uploaded && disk.segments[1].uploaded);
        // The size the server reported, which replaces the size of the local file.
        QCOMPARE(disk.segments[0].bytes, 4321);
        QVERIFY(log.contains(s("[RecordingSender] INFO: Session mrec_100 sent to agent-1 (2 segments)")));

        // Sending again delivers nothing more: no instruction, no upload, no message.
        server.steps.clear();
        progress.clear();
        // The same session object goes in again, with both segments marked as delivered by the
        // first call. Each segment just reports its end, at 0.5 and 1.0.
        lvtest::await(sender.send(session, s("agent-2"), std::nullopt, [&](const RecordingSendProgress& p) { progress << p; }));
        QVERIFY(server.steps.isEmpty());
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress[0].fraction, 0.5);
        QCOMPARE(progress[1].message, s("第 2/2 段 已发送"));
        QCOMPARE(RecordingStorage::loadMeta(session.id)->targetAgentId, std::optional<QString>(s("agent-2")));
        // Passing no name leaves the stored one as it is.
        QCOMPARE(RecordingStorage::loadMeta(session.id)->targetAgentName, std::optional<QString>(s("纪要助手")));
    }

    // The calls of an undisturbed send are numbered 0 to 4: instruction, upload 1, voice 1, upload
    // 2, voice 2. The instruction is posted again as long as no voice message got through. With
    // failAt 1 or 2 it had succeeded but no segment was delivered, so there are two; with 3 or 4
    // the first segment had arrived, so there is one.
    void failureAtEveryStepThenRetry_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<int>("instructions"); // instructions posted in all
        QTest::addColumn<QString>("chipsAfterFailure");
        QTest::newRow("instruction") << 0 << 1 << s("none,none");
        QTest::newRow("upload 1") << 1 << 2 << s("none,none");
        QTest::newRow("voice 1") << 2 << 2 << s("uploaded,none");
        QTest::newRow("upload 2") << 3 << 1 << s("sent,none");
        QTest::newRow("voice 2") << 4 << 1 << s("sent,uploaded");
    }

    void failureAtEveryStepThenRetry()
    {
        QFETCH(int, failAt);
        QFETCH(int, instructions);
        QFETCH(QString, chipsAfterFailure);
        rectest::TempDocuments docs;
        RecordingSession session = rectest::makeSession(s("mrec_200"), {3000, 4000});
        Server server;
        server.failAt = failAt;
        RecordingSender sender(&server.api);
        QVERIFY_THROWS_EXCEPTION(ApiException, lvtest::await(sender.send(session, s("a"), s("A"), {})));
        // Every finished step is on disk.
        const RecordingSession disk = *RecordingStorage::loadMeta(session.id);
        QStringList chips;
        // The flag uploaded means that the voice message was delivered, not just that the file was
        // transferred. A file that reached the server without its message is recognised by
        // mediaUrl alone.
        for (const RecordingSegment& seg : disk.segments)
            chips << (seg.uploaded ? s("sent") : seg.mediaUrl ? s("uploaded") : s("none"));
        QCOMPARE(chips.join(u','), chipsAfterFailure);
        // The status turns to sent once everything is delivered; a broken send leaves the session
        // stopped and so still open for sending.
        QCOMPARE(disk.status, RecordingSessionStatus::stopped);

        // The retry starts from a fresh copy read from disk, as the send screen would.
        RecordingSession again = disk;
        lvtest::await(sender.send(again, s("a"), s("A"), {}));
        // The steps are not cleared between the two attempts, so these counts cover both together.
        QCOMPARE(server.steps.count(s("upload p01.m4a")), 1);
        QCOMPARE(server.steps.count(s("upload p02.m4a")), 1);
        QCOMPARE(server.steps.count(s("voice p01.m4a voice:3000")), 1);
        QCOMPARE(server.steps.count(s("voice p02.m4a voice:4000")), 1);
        QCOMPARE(server.steps.count(s("text")), instructions);
        QCOMPARE(RecordingStorage::loadMeta(session.id)->status, RecordingSessionStatus::sent);
    }

    void ownFailures()
    {
        rectest::TempDocuments docs;
        Server server;
        RecordingSender sender(&server.api);
        // Turns the sender's own error into its text and gives an empty string when the send
        // succeeds. Exceptions of another type, such as a server error, pass through and fail the
        // test.
        const auto failure = [&](RecordingSession& session) -> QString {
            try {
                lvtest::await(sender.send(session, s("a"), std::nullopt, {}));
            } catch (const RecordingStateError& e) {
                return QString::fromUtf8(e.what());
            }
            return {};
        };
        RecordingSession empty = rectest::makeSession(s("mrec_300"), {}, false);
        QCOMPARE(failure(empty), s("Bad state: 录音没有可发送的段落"));
        // The check for segments comes before the first request, so not even the instruction goes
        // out.
        QVERIFY(server.steps.isEmpty());

        // A segment without a file (the device delivered nothing into it) holds no audio: it is
        // dropped, and the rest is sent.
        RecordingSession missing = rectest::makeSession(s("mrec_301"), {3000, 2000, 4000});
        QFile::remove(RecordingStorage::segmentPath(missing.id, s("p02.m4a")));
        QCOMPARE(failure(missing), QString());
        QCOMPARE(server.steps, (QStringList{s("text"), s("upload p01.m4a"), s("voice p01.m4a voice:3000"),
                                            s("upload p03.m4a"), s("voice p03.m4a voice:4000")}));
        const RecordingSession sent = *RecordingStorage::loadMeta(missing.id);
        QCOMPARE(sent.segments.size(), 2);
        // The remaining segment keeps its number and file name; dropping p02 does not renumber
        // p03.
        QCOMPARE(sent.segments[1].fileName, s("p03.m4a"));
        // The offset is the length of p01 alone, 3000 ms: the 2000 ms of the dropped segment no
        // longer count, and the instruction names 00:03.
        QCOMPARE(sent.segments[1].offsetMs, 3000);
        QVERIFY(server.api.callsOf(s("sendMessage")).first().arg<QString>(1).contains(s("p03@00:03")));

        server.steps.clear();
        // The request log has to be emptied as well as the steps, since the server is used again
        // for the next case.
        server.api.clearLog();
        server.omitUrl = true;
        RecordingSession noUrl = rectest::makeSession(s("mrec_302"), {3000, 3000});
        QCOMPARE(failure(noUrl), s("Bad state: 服务端未返回媒体地址（第 1/2 段）"));
        // Without an address nothing is recorded for the segment, so a later attempt would upload
        // it again.
        QVERIFY(!RecordingStorage::loadMeta(noUrl.id)->segments[0].mediaUrl);
    }

    void responseInPascalCaseAndRepairBeforeSending()
    {
        rectest::TempDocuments docs;
        RecordingSession session = rectest::makeSession(s("mrec_400"), {2500});
        session.segments[0].durationMs = 0; // interrupted: read from the file
        Server server;
        server.pascal = true;
        RecordingSender sender(&server.api);
        lvtest::await(sender.send(session, s("a"), std::nullopt, {}));
        const auto options = server.api.callsOf(s("sendMessage")).last().arg<SendMessageOptions>(2);
        QCOMPARE(options.mediaUrl, std::optional<QString>(s("/media/p01.m4a")));
        QCOMPARE(options.mediaMime, std::optional<QString>(s("audio/mp4")));
        QCOMPARE(options.mediaFileName, std::optional<QString>(s("srv_p01.m4a")));
        QCOMPARE(options.mediaBytes, std::optional<qint64>(4321));
        const QString content = server.api.callsOf(s("sendMessage")).last().arg<QString>(1);
        // The duration comes from the audio file and not from the description, so a millisecond
        // either way is accepted.
        QVERIFY2(content == s("voice:2500") || content == s("voice:2499") || content == s("voice:2501"), qPrintable(content));
        QVERIFY(!RecordingStorage::loadMeta(session.id)->targetAgentName);
    }
};

// Runs this class for a caller that owns main(); a result other than 0 means failures.
int runSenderTests(int argc, char** argv)
{
    TstRecordingSender t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_recording_sender.moc"
