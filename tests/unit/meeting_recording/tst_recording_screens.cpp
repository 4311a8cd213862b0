// The rules of the recording screens: formats, card states, the recording screen's detection and
// its move to the send screen, and the send screen's target, send, retry and rename rules.
#include "recording_fixture.h"
#include "coro_wait.h"
#include "fake_api.h"
#include "test_env.h"

#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/meeting_recording/providers/recording_library_provider.h"
#include "features/meeting_recording/providers/recording_library_screen_state.h"
#include "features/meeting_recording/providers/recording_screen_state.h"
#include "features/meeting_recording/providers/recording_send_screen_state.h"
#include "features/meeting_recording/services/recording_format.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "platform/file_manager.h"
#include "shared/clock.h"
#include "shared/preferences.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;
using rectest::s;
namespace f = lv::recording_format;

// The slots that touch recordings share one setup: TempDocuments for the sessions on disk, a
// ManualClock installed as the global Clock and also handed to the recorder, and a MeetingRecorder
// whose factory makes a FakeRecorder. Time moves when a slot calls advance(), so durations and the
// cap can be checked to the second. Sessions are written to disk first, then a model or screen
// state is attached to them, and its texts, routes and signals are compared.
class TstRecordingScreens : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before formats() and runs that slot once per row. The unit of the value
    // goes with the kind: seconds for hms, remaining and segment, milliseconds for ms, bytes for
    // bytes.
    void formats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("hms negative") << s("hms") << qint64(-5) << s("00:00");
        QTest::newRow("hms 59:59") << s("hms") << qint64(3599) << s("59:59");
        QTest::newRow("hms 1:02:05") << s("hms") << qint64(3725) << s("1:02:05");
        // The cap is 3 hours, 10800 s; 10800 - 3725 leaves 7075 s, which is 1:57:55.
        QTest::newRow("remaining at 1:02:05") << s("remaining") << qint64(3725) << s("剩余 1:57:55 到达 3 小时上限");
        QTest::newRow("bytes 1023") << s("bytes") << qint64(1023) << s("1023 B");
        QTest::newRow("bytes 1024") << s("bytes") << qint64(1024) << s("1 KB");
        // One byte short of a megabyte: 1048575 / 1024 is 1023.999 and rounds to 1024 KB. The unit
        // follows from the byte count before rounding, so this does not become 1.0 MB.
        QTest::newRow("bytes 1048575") << s("bytes") << qint64(1048575) << s("1024 KB");
        QTest::newRow("bytes 1048576") << s("bytes") << qint64(1048576) << s("1.0 MB");
        QTest::newRow("bytes 15.6 MB") << s("bytes") << qint64(16357785) << s("15.6 MB");
        QTest::newRow("ms zero") << s("ms") << qint64(0) << s("00:00");
        // 902500 ms is 902.5 s. The half second is dropped, not rounded up, so the text is 15:02
        // and not 15:03.
        QTest::newRow("ms 15:02") << s("ms") << qint64(902500) << s("15:02");
        // 6001 s. Minutes run on past 99 here, while formatHms would move to hours and give
        // 1:40:01.
        QTest::newRow("ms past 99 minutes") << s("ms") << qint64(6000000 + 1000) << s("100:01");
        QTest::newRow("segment time") << s("segment") << qint64(61) << s("01:01 / 15:00");
    }

    void formats()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QString got;
        // The last branch takes whatever kind is left, "segment" among them, so a misspelt kind in
        // a row would end up in segmentTimeText. A new formatter needs its own branch here.
        if (kind == QLatin1String("hms"))
            got = f::formatHms(value);
        else if (kind == QLatin1String("remaining"))
            got = f::remainingText(value);
        else if (kind == QLatin1String("bytes"))
            got = f::formatBytes(value);
        else if (kind == QLatin1String("ms"))
            got = f::formatMs(value);
        else
            got = f::segmentTimeText(value);
        QCOMPARE(got, text);
    }

    // Follows the cards through four situations in turn: sessions found on disk with an idle
    // recorder, a running recording, its deletion from the library, and two exports that fail. Row
    // 0 is the newest session, so the rows run against the order in which the sessions are made.
    void cards()
    {
        rectest::TempDocuments docs;
        ManualClock clock;
        Clock::setInstance(&clock);
        RecordingSession sent = rectest::makeSession(s("mrec_1000"), {60000}, false, RecordingSessionStatus::sent);
        sent.targetAgentName = s("纪要助手");
        RecordingStorage::saveMeta(sent);
        rectest::makeSession(s("mrec_2000"), {60000}, false, RecordingSessionStatus::stopped);
        // On disk this session has the status recording, yet the recorder is idle. The card
        // therefore shows it as unfinished, in amber, and leads to the recording screen, where it
        // can be continued.
        rectest::makeSession(s("mrec_3000"), {60000}, false, RecordingSessionStatus::recording);
        MeetingRecorder recorder([] { return std::unique_ptr<AudioRecorder>(new rectest::FakeRecorder); }, clock, nullptr);
        RecordingLibraryNotifier library;
        RecordingCardsModel model(&library, &recorder);
        // No refresh has been asked for: the sessions on disk are listed as soon as the model
        // exists.
        QCOMPARE(model.rowCount(), 3);
        const auto row = [&](int i, int role) { return model.data(model.index(i), role).toString(); };
        QCOMPARE(row(0, RecordingCardsModel::StatusLabelRole), s("未完成"));
        QCOMPARE(row(0, RecordingCardsModel::StatusColorRole), s("amber"));
        QCOMPARE(row(0, RecordingCardsModel::TargetRole), s("/recordings/record"));
        QCOMPARE(row(1, RecordingCardsModel::StatusLabelRole), s("待发送"));
        QCOMPARE(row(1, RecordingCardsModel::TargetRole), s("/recordings/send/mrec_2000"));
        QCOMPARE(row(2, RecordingCardsModel::StatusLabelRole), s("已发送"));
        QCOMPARE(row(2, RecordingCardsModel::SentToRole), s("已发送给 纪要助手"));
        // Just the tail is compared: 60000 ms as 01:00, one segment, and 0 B because the session
        // was made without audio files.
        QVERIFY(row(2, RecordingCardsModel::InfoLineRole).endsWith(s(" · 01:00 · 1 段 · 0 B")));
        QCOMPARE(row(2, RecordingCardsModel::DeleteTextRole),
                 s("删除「会议录音 mrec_1000」的 1 段录音文件？\n\n此操作不可恢复。"));

        // The session being recorded is "录音中" and opens the recording screen.
        lvtest::await(recorder.startNewSession());
        clock.advance(2000);
        // This notifier was not told to follow the recorder, so the new session appears after an
        // explicit refresh. libraryFollowsTheRecorder() covers the automatic way.
        library.refresh();
        QCOMPARE(model.rowCount(), 4);
        // The same status on disk as mrec_3000 had, but this session is the one the recorder
        // holds, and that turns the label to recording and the colour to red.
        QCOMPARE(row(0, RecordingCardsModel::StatusLabelRole), s("录音中"));
        QCOMPARE(row(0, RecordingCardsModel::StatusColorRole), s("red"));
        QCOMPARE(row(0, RecordingCardsModel::TargetRole), s("/recordings/record"));

        // Deleting it from the library discards the recording.
        RecordingLibraryScreenState screen;
        screen.attach(&library, &recorder, nullptr);
        QSignalSpy messages(&screen, &RecordingLibraryScreenState::message);
        lvtest::await(screen.deleteSessionTask(recorder.sessionId()));
        QCOMPARE(recorder.phase(), RecordingPhase::idle);
        // The count is back to 3 without a refresh() in the test: deleting through the screen
        // state updates the shared notifier, and the model follows it.
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(messages.last().at(0).toString(), s("录音已删除"));
        // Export of a session whose files are gone.
        screen.exportSession(s("mrec_2000"));
        QCOMPARE(messages.last().at(0).toString(), s("没有可导出的文件"));
        // A file manager that cannot show the file: the user is told in words, the details go to
        // the log (they hold an internal path and the desktop's own English).
        struct FailingFiles final : FileManager {
            // Reports failure the way a desktop service would, with a technical text in error. The
            // word ServiceUnknown in it is the marker the test later looks for in the log.
            bool showInFolder(const QString& path, QString* error) override
            {
                *error = s("org.freedesktop.DBus.Error.ServiceUnknown: ") + path;
                return false;
            }
        } failing;
        // Made with audio files, unlike mrec_2000, so the export gets as far as asking the file
        // manager.
        rectest::makeSession(s("mrec_4000"), {60000}, true);
        RecordingLibraryScreenState exporting;
        exporting.attach(&library, &recorder, &failing);
        QSignalSpy told(&exporting, &RecordingLibraryScreenState::message);
        lvtest::LogCapture log;
        exporting.exportSession(s("mrec_4000"));
        QCOMPARE(told.last().at(0).toString(), s("导出失败：无法打开文件管理器"));
        QVERIFY(told.last().at(2).toBool());
        QVERIFY(log.contains(s("ServiceUnknown")));
        // The clock is a local of this slot, so the global pointer is cleared before it goes out
        // of scope.
        Clock::setInstance(nullptr);
    }

    // The library follows the recorder: a recording that starts is listed while it runs, and stays
    // listed, stopped and unsent, without the user refreshing by hand.
    void libraryFollowsTheRecorder()
    {
        rectest::TempDocuments docs;
        ManualClock clock;
        Clock::setInstance(&clock);
        MeetingRecorder recorder([] { return std::unique_ptr<AudioRecorder>(new rectest::FakeRecorder); }, clock, nullptr);
        RecordingLibraryNotifier library;
        // From here the notifier reacts to the recorder itself. Without this line the model would
        // stay at 0 rows, as no refresh() is called in this slot.
        library.follow(&recorder);
        RecordingCardsModel model(&library, &recorder);
        QCOMPARE(model.rowCount(), 0);
        QSignalSpy reads(&library, &RecordingLibraryNotifier::changed);

        lvtest::await(recorder.startNewSession());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), RecordingCardsModel::StatusLabelRole).toString(), s("录音中"));
        // The number of signals a start causes is left open, so it is taken as the baseline. The
        // five seconds that follow must add none, or the library would be read from disk again
        // while a recording merely ticks on.
        const int afterStart = int(reads.size());
        clock.advance(5000); // the ticker: nothing new to read
        QCOMPARE(int(reads.size()), afterStart);

        lvtest::await(recorder.stop());
        QCOMPARE(model.rowCount(), 1);
        // The exact label after the stop is not fixed here; what matters is that the row stays and
        // no longer claims to be recording.
        QVERIFY(model.data(model.index(0), RecordingCardsModel::StatusLabelRole).toString() != s("录音中"));
        Clock::setInstance(nullptr);
    }

    // Plays one interrupted session through the screen: detection and repair, continuing it,
    // reaching the cap, and leaving for the send screen. The cap is lowered to 20 s so that a few
    // calls of advance() reach it.
    void recordingScreen()
    {
        rectest::TempDocuments docs;
        ManualClock clock;
        Clock::setInstance(&clock);
        rectest::makeSession(s("mrec_1000"), {60000}, false, RecordingSessionStatus::stopped);
        rectest::makeSession(s("mrec_2000"), {60000}, false, RecordingSessionStatus::stopped);
        RecordingSession crashed = rectest::makeSession(s("mrec_3000"), {5000, 2000}, true, RecordingSessionStatus::recording);
        // The second segment gets an unknown duration on disk while its file still holds 2 s, as
        // after a crash in the middle of a segment. saveMeta is needed because detect() works from
        // the disk, not from this object.
        crashed.segments[1].durationMs = 0;
        RecordingStorage::saveMeta(crashed);

        MeetingRecorder::Limits limits;
        limits.capSeconds = 20;
        limits.nearLimitSeconds = 15;
        MeetingRecorder recorder([] { return std::unique_ptr<AudioRecorder>(new rectest::FakeRecorder); }, clock,
                                 nullptr, limits);
        RecordingScreenState screen;
        screen.attach(&recorder);
        // Until detect() has run the screen counts as detecting, so it cannot yet say that there
        // is nothing to continue or send.
        QVERIFY(screen.detecting());
        screen.detect();
        QVERIFY(!screen.detecting());
        QCOMPARE(screen.appBarTitle(), s("会议录音"));
        QCOMPARE(screen.interruptedId(), s("mrec_3000"));
        QCOMPARE(screen.interruptedLine(), s("会议录音 mrec_3000 · 已录 00:07")); // repaired: 5 s + 2 s
        // Read back from disk: the repaired duration was saved, not just shown.
        QCOMPARE(RecordingStorage::loadMeta(s("mrec_3000"))->totalDurationMs() / 1000, 7);
        QCOMPARE(screen.pendingId(), s("mrec_2000")); // the newest stopped one only
        QCOMPARE(screen.pendingLine(), s("会议录音 mrec_2000 · 1 段 · 01:00"));

        lvtest::await(screen.continueTask());
        QVERIFY(screen.isActive());
        QVERIFY(!screen.hasInterrupted() && !screen.hasPending());
        QCOMPARE(screen.appBarTitle(), s("会议录音中"));
        // The interrupted session has two segments, so continuing it opens the third instead of
        // appending to the second.
        QCOMPARE(screen.segmentHeading(), s("第 3 段"));
        clock.advance(3000);
        // The clock goes on from what was recorded before: 7 s repaired plus 3 s new.
        QCOMPARE(screen.clockText(), s("00:10"));
        QCOMPARE(screen.stopConfirmText(),
                 s("本次已录 00:10，共 3 段。\n\n结束后进入发送页，可选择代理整理会议纪要、待办与后续安排。"));

        // The cap stops the recording: the message, then the send screen of that session.
        QSignalSpy leave(&screen, &RecordingScreenState::leaveTo);
        QSignalSpy messages(&screen, &RecordingScreenState::message);
        // 10 s so far plus 10 s reaches the cap of 20 s. Nothing is awaited, so the stop and both
        // signals must have happened by the time advance() returns.
        clock.advance(10000);
        QCOMPARE(leave.count(), 1);
        // The route names mrec_3000: a continued recording keeps its session and its id.
        QCOMPARE(leave.first().at(0).toString(), s("/recordings/send/mrec_3000"));
        // The wording is fixed and speaks of 3 hours even though the cap in this test is 20 s.
        QCOMPARE(messages.first().at(0).toString(), s("已达到 3 小时上限，录音已自动停止"));
        QCOMPARE(messages.first().at(1).toInt(), 4000);

        // Opened while a recording runs: the active view at once and no cards.
        lvtest::await(recorder.startNewSession());
        RecordingScreenState second;
        second.attach(&recorder);
        second.detect();
        QVERIFY(second.isActive() && !second.hasInterrupted() && !second.hasPending());
        lvtest::await(recorder.discard());
        Clock::setInstance(nullptr);
    }

    // Drives the send screen through a send that breaks off and a retry that completes it.
    // TempPreferences is needed beside the documents, because the last target is remembered in the
    // preferences.
    void sendScreen()
    {
        rectest::TempDocuments docs;
        lvtest::TempPreferences prefs;
        ManualClock clock;
        Clock::setInstance(&clock);
        lvtest::FakeApi api;
        MeetingRecorder recorder([] { return std::unique_ptr<AudioRecorder>(new rectest::FakeRecorder); }, clock, nullptr);

        RecordingSendScreenState gone;
        gone.attach(&api, nullptr, &recorder, nullptr);
        gone.open(s("mrec_404"));
        QCOMPARE(gone.loadError(), s("录音不存在或已被删除"));

        rectest::makeSession(s("mrec_1000"), {3000, 4000});
        RecordingSendScreenState screen;
        screen.attach(&api, nullptr, &recorder, nullptr);
        screen.open(s("mrec_1000"));
        QVERIFY(!screen.loading());
        QVERIFY(!screen.hasTarget());
        QVERIFY(!screen.canSend());
        QCOMPARE(screen.targetLabel(), s("选择接收代理"));
        QCOMPARE(screen.buttonText(), s("发送给代理"));
        QCOMPARE(screen.segments().first().toMap().value(s("chip")).toString(), s("待发送"));
        // A title of blanks alone is ignored and the old one stays. Any other title is trimmed and
        // written to disk, as the next rename shows.
        screen.rename(s("   "));
        QCOMPARE(screen.title(), s("会议录音 mrec_1000"));
        screen.rename(s("  产品评审  "));
        QCOMPARE(RecordingStorage::loadMeta(s("mrec_1000"))->title, s("产品评审"));

        screen.chooseAgent(s("agent-x"), s("小助手"));
        QVERIFY(screen.canSend());
        screen.setNote(s("  重点看负责人  "));
        int calls = 0;
        api.handle(s("sendMessage"), [&calls](const lvtest::ApiCall&) -> QJsonValue {
            // Counts the messages: 1 is the instruction, 2 the first voice message, 3 the second.
            // The retry arrives as call 4 and passes, because the counter has moved on.
            if (++calls == 3) // the second voice message
                throw lvtest::FakeApi::http(502);
            return QJsonObject();
        });
        api.handle(s("uploadFileWithProgress"), [](const lvtest::ApiCall& c) -> QJsonValue {
            return QJsonObject{{s("mediaUrl"), s("/m/") + c.arg<UploadFile>(0).fileName}};
        });
        lvtest::await(screen.sendTask());
        QVERIFY(!screen.sending() && !screen.sent());
        QCOMPARE(screen.buttonText(), s("重试发送"));
        QVERIFY(screen.sendErrorText().endsWith(s("\n已完成的段不会重复发送，点击下方按钮重试。")));
        QCOMPARE(screen.segments()[0].toMap().value(s("chip")).toString(), s("已发送"));
        // The file of segment 2 reached the server but its message did not. The state is kept
        // between the two, so the retry posts the message without uploading again.
        QCOMPARE(screen.segments()[1].toMap().value(s("chip")).toString(), s("已上传"));
        QCOMPARE(RecordingStorage::loadMeta(s("mrec_1000"))->note, std::optional<QString>(s("重点看负责人")));
        QVERIFY(api.callsOf(s("sendMessage"))[0].arg<QString>(1).contains(s("用户补充说明：重点看负责人")));

        lvtest::await(screen.sendTask());
        QVERIFY(screen.sent());
        QCOMPARE(screen.appBarTitle(), s("发送完成"));
        QCOMPARE(screen.sentTitle(), s("已发送给「小助手」"));
        // The name is percent-encoded as UTF-8: three characters of three bytes each make nine
        // escapes.
        QCOMPARE(screen.chatLocation(), s("/chat/agent-x?name=%E5%B0%8F%E5%8A%A9%E6%89%8B"));
        // One upload per segment over both attempts.
        QCOMPARE(api.count(s("uploadFileWithProgress")), 2);
        QCOMPARE(api.count(s("sendMessage")), 4); // instruction, voice 1, failed voice 2, voice 2
        QCOMPARE(Preferences::getString(s("recording_last_target_agent_id")), std::optional<QString>(s("agent-x")));

        // A new recording that was never sent opens with the last target preselected.
        rectest::makeSession(s("mrec_2000"), {1000});
        RecordingSendScreenState next;
        next.attach(&api, nullptr, &recorder, nullptr);
        next.open(s("mrec_2000"));
        QCOMPARE(next.targetId(), s("agent-x"));
        // The label shows the name, so the name is remembered along with the id.
        QCOMPARE(next.targetLabel(), s("小助手"));
        QVERIFY(next.mayLeave());
        Clock::setInstance(nullptr);
    }
};

// Entry point for a caller that runs several test classes in one program. It creates no
// application object. The result is 0 when the tests pass, and the caller has to pass it on for a
// failure to count.
int runScreenTests(int argc, char** argv)
{
    TstRecordingScreens t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_recording_screens.moc"
