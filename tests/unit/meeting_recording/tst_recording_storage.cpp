// The recording description and the storage operations: the exact format, tolerant reading,
// listing, deletion, atomic writes and the repair of durations from the files on disk.
#include "recording_fixture.h"
#include "test_env.h"

#include "features/meeting_recording/models/recording_session.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "shared/clock.h"

#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace lv;
using rectest::s;

// The tests go through the real file system inside TempDocuments. Some write a description with
// RecordingStorage and compare the bytes or the object read back; others put hand-made files in
// its place to see what reading accepts. Reading has two outcomes: a session, with defaults for
// what is absent, or no value and a warning in the log. The last slots cover a write cut short by
// a kill and the repair of durations and sizes from the audio files.
class TstRecordingStorage : public QObject {
    Q_OBJECT

private slots:
    // Pins the description of a fresh session byte for byte: the order of the keys, no white
    // space, null for what is not set, and the time in UTC with three digits of milliseconds, so
    // 89 ms is written as .089.
    void newSessionDescription()
    {
        rectest::TempDocuments docs;
        ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC));
        Clock::setInstance(&clock);
        lvtest::LogCapture log;
        const RecordingSession created = RecordingStorage::createSession();
        // Reset before the checks: a failed QCOMPARE returns at once, and the global clock would
        // then point at a local that is gone.
        Clock::setInstance(nullptr);
        QCOMPARE(created.id, s("mrec_") + QString::number(clock.now().toMSecsSinceEpoch()));
        // The title shows local time while createdAt is stored in UTC, so the expected title is
        // computed and holds in any time zone.
        QCOMPARE(created.title, s("会议录音 ") + clock.now().toLocalTime().toString(s("MM-dd HH:mm")));
        QVERIFY(log.contains(s("[RecordingStorage] INFO: Created recording session: ") + created.id));
        QFile meta(docs.base() + u'/' + created.id + s("/meta.json"));
        QVERIFY(meta.open(QIODevice::ReadOnly));
        const QByteArray expected = "{\"id\":\"" + created.id.toUtf8() + "\",\"title\":\"" + created.title.toUtf8()
                                    + "\",\"createdAt\":\"2026-03-04T05:06:07.089Z\",\"stoppedAt\":null,"
                                      "\"status\":\"recording\",\"targetAgentId\":null,\"targetAgentName\":null,"
                                      "\"note\":null,\"segments\":[]}";
        QCOMPARE(meta.readAll(), expected);
        // Not listed until it has a segment.
        QVERIFY(RecordingStorage::loadAll().isEmpty());
    }

    void roundTripKeepsEveryField()
    {
        rectest::TempDocuments docs;
        RecordingSession session;
        session.id = s("mrec_1700000000123");
        // The quotes, the backslash and the line break in the note have to be escaped on writing
        // and restored on reading.
        session.title = s("评审 \"会\" \\ 1");
        session.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC).toLocalTime();
        session.stoppedAt = QDateTime(QDate(2026, 1, 2), QTime(6, 0, 0, 1), Qt::UTC).toLocalTime();
        session.status = RecordingSessionStatus::sent;
        session.targetAgentId = s("agent-1");
        session.targetAgentName = s("小助手");
        session.note = s("重点：负责人\n第二行");
        RecordingSegment a{1, s("p01.m4a"), 902500, 0, 1234, true, s("/media/a.m4a")};
        // An unfinished segment: no duration, no size, no address. It starts where the first one
        // ends, at 902500 ms.
        RecordingSegment b{2, s("p02.m4a"), 0, 902500, 0, false, std::nullopt};
        session.segments = {a, b};
        RecordingStorage::saveMeta(session);
        const std::optional<RecordingSession> back = RecordingStorage::loadMeta(session.id);
        QVERIFY(back);
        QCOMPARE(*back, session);
        // Stored in UTC but handed back as local time.
        QCOMPARE(back->createdAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(back->totalDurationMs(), 902500);
        QCOMPARE(back->totalBytes(), 1234);
        QCOMPARE(back->nextSeq(), 3);
        const QByteArray text = session.toMetaJson();
        QVERIFY(text.contains("{\"seq\":1,\"fileName\":\"p01.m4a\",\"durationMs\":902500,\"offsetMs\":0,"
                              "\"bytes\":1234,\"uploaded\":true,\"mediaUrl\":\"/media/a.m4a\"}"));
        // An address that is not set is written as null, not left out.
        QVERIFY(text.contains("\"uploaded\":false,\"mediaUrl\":null}"));
    }

    // The rows draw the line between tolerated and rejected input. A field that is missing or null
    // takes its default: status stopped, seq 1, duration 0, title empty. A field of the wrong type
    // makes the whole description unreadable. Entries of the segment list that are not objects are
    // skipped, and the rest is sorted by seq.
    void tolerantReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("seqs");      // the segments' seq in order
        QTest::addColumn<QString>("durations"); // their durationMs
        QTest::addColumn<QString>("title");
        // Ends with a comma, so a row must add at least one more field to be valid JSON.
        const QByteArray base = "\"id\":\"mrec_5\",\"createdAt\":\"2026-01-01T00:00:00.000Z\",";
        QTest::newRow("unknown fields") << QByteArray("{" + base + "\"title\":\"t\",\"extra\":{\"a\":1},\"segments\":[{\"seq\":1,\"x\":true}]}")
                                        << true << s("stopped") << s("1") << s("0") << s("t");
        QTest::newRow("unknown status") << QByteArray("{" + base + "\"title\":\"t\",\"status\":\"paused\",\"segments\":[]}")
                                        << true << s("stopped") << s("") << s("") << s("t");
        QTest::newRow("status recording") << QByteArray("{" + base + "\"status\":\"recording\"}")
                                          << true << s("recording") << s("") << s("") << s("");
        QTest::newRow("out of order") << QByteArray("{" + base + "\"title\":null,\"segments\":[{\"seq\":3},{\"seq\":1},{\"seq\":2}]}")
                                      << true << s("stopped") << s("1,2,3") << s("0,0,0") << s("");
        // Fractions are cut off, not rounded: 2.7 becomes 2 and 1234.9 becomes 1234.
        QTest::newRow("fractions truncated") << QByteArray("{" + base + "\"segments\":[{\"seq\":2.7,\"durationMs\":1234.9}]}")
                                             << true << s("stopped") << s("2") << s("1234") << s("");
        QTest::newRow("nulls") << QByteArray("{" + base + "\"segments\":[{\"seq\":null,\"fileName\":null,\"uploaded\":null}],\"note\":null}")
                               << true << s("stopped") << s("1") << s("0") << s("");
        QTest::newRow("non-objects skipped") << QByteArray("{" + base + "\"segments\":[1,\"x\",null,{\"seq\":4}]}")
                                             << true << s("stopped") << s("4") << s("0") << s("");
        QTest::newRow("segments null") << QByteArray("{" + base + "\"segments\":null}")
                                       << true << s("stopped") << s("") << s("") << s("");
        QTest::newRow("title a number") << QByteArray("{" + base + "\"title\":5}") << false << s("") << s("") << s("") << s("");
        QTest::newRow("segments an object") << QByteArray("{" + base + "\"segments\":{\"seq\":1}}") << false << s("") << s("") << s("") << s("");
        QTest::newRow("seq a string") << QByteArray("{" + base + "\"segments\":[{\"seq\":\"1\"}]}") << false << s("") << s("") << s("") << s("");
        QTest::newRow("uploaded a number") << QByteArray("{" + base + "\"segments\":[{\"uploaded\":1}]}") << false << s("") << s("") << s("") << s("");
        // What stands before the break is not used: a cut-off file gives no session rather than
        // one with fewer segments.
        QTest::newRow("truncated file") << QByteArray("{" + base + "\"segments\":[{\"seq\":1,\"durat") << false << s("") << s("") << s("") << s("");
        QTest::newRow("empty file") << QByteArray() << false << s("") << s("") << s("") << s("");
    }

    void tolerantReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        rectest::TempDocuments docs;
        // The folder and the file are made by hand, since saveMeta could not produce most of these
        // texts.
        QDir().mkpath(docs.base() + s("/mrec_5"));
        QFile f(docs.base() + s("/mrec_5/meta.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        f.close();
        lvtest::LogCapture log;
        const std::optional<RecordingSession> session = RecordingStorage::loadMeta(s("mrec_5"));
        QCOMPARE(session.has_value(), readable);
        // The other columns are empty for unreadable rows, so the slot ends once the warning has
        // been found.
        if (!readable) {
            QVERIFY(log.contains(s("[RecordingStorage] WARNING: Failed to load meta for mrec_5: ")));
            return;
        }
        QFETCH(QString, status);
        QFETCH(QString, seqs);
        QFETCH(QString, durations);
        QFETCH(QString, title);
        QCOMPARE(recordingStatusName(session->status), status);
        QStringList gotSeqs, gotDurations;
        for (const RecordingSegment& seg : session->segments) {
            gotSeqs << QString::number(seg.seq);
            gotDurations << QString::number(seg.durationMs);
        }
        QCOMPARE(gotSeqs.join(u','), seqs);
        QCOMPARE(gotDurations.join(u','), durations);
        QCOMPARE(session->title, title);
    }

    void timesAndDefaults()
    {
        // Six digits of fraction and a zone offset parse; a missing createdAt is the time of reading.
        const QDateTime now = QDateTime::currentDateTime();
        // Digits past the milliseconds are dropped, .123456 becoming 123 ms. A stoppedAt that is
        // no date is treated as not set, while a title of the wrong type rejects the whole
        // description.
        const auto micro = RecordingSession::fromMetaJson("{\"createdAt\":\"2026-01-01T10:00:00.123456Z\",\"stoppedAt\":\"junk\"}", now);
        QVERIFY(micro);
        QCOMPARE(micro->createdAt.toUTC(), QDateTime(QDate(2026, 1, 1), QTime(10, 0, 0, 123), Qt::UTC));
        QVERIFY(!micro->stoppedAt);
        const auto missing = RecordingSession::fromMetaJson("{}", now);
        // The time of reading is passed in, so the fallback can be compared exactly.
        QCOMPARE(missing->createdAt, now);
        // A top level that is not an object counts as no description.
        QVERIFY(!RecordingSession::fromMetaJson("[1,2]", now));
    }

    void fileNames_data()
    {
        QTest::addColumn<int>("seq");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << 1 << s("p01.m4a");
        QTest::newRow("9") << 9 << s("p09.m4a");
        QTest::newRow("10") << 10 << s("p10.m4a");
        // Two digits are the minimum width, not a limit: the number grows to three.
        QTest::newRow("100") << 100 << s("p100.m4a");
    }

    void fileNames()
    {
        QFETCH(int, seq);
        QFETCH(QString, name);
        QCOMPARE(RecordingSegment::fileNameFor(seq), name);
    }

    void nextSeqAfterGap()
    {
        RecordingSession session;
        session.segments = {RecordingSegment{1}, RecordingSegment{3}};
        // One more than the highest number in use, not the count plus one. With segments 1 and 3
        // the count would give 3, and a new segment would take over the file name p03.m4a.
        QCOMPARE(session.nextSeq(), 4);
        QCOMPARE(RecordingSession().nextSeq(), 1);
    }

    // The sessions are made out of order so that the sorting shows. Around them lie a session
    // without segments, an unreadable description, an empty folder and stray files; none of these
    // may appear in the list or stop the others from being read.
    void loadAllListsReadableSessionsNewestFirst()
    {
        rectest::TempDocuments docs;
        rectest::makeSession(s("mrec_1000"), {1000}, false);
        rectest::makeSession(s("mrec_3000"), {1000}, false);
        rectest::makeSession(s("mrec_2000"), {1000}, false);
        rectest::makeSession(s("mrec_4000"), {}, false); // no segment: never listed
        QDir().mkpath(docs.base() + s("/mrec_bad"));
        QFile bad(docs.base() + s("/mrec_bad/meta.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // Valid JSON with a title of the wrong type. It has a segment, so it is missing from the
        // list because it cannot be read, not because it is empty.
        bad.write("{\"title\":5,\"segments\":[{\"seq\":1}]}");
        bad.close();
        QDir().mkpath(docs.base() + s("/empty_folder"));
        QFile stray(docs.base() + s("/stray.txt"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        // Stray files inside a session folder change nothing either.
        QFile strayInside(docs.base() + s("/mrec_1000/notes.txt"));
        QVERIFY(strayInside.open(QIODevice::WriteOnly));
        strayInside.close();
        lvtest::LogCapture log;
        QStringList ids;
        for (const RecordingSession& session : RecordingStorage::loadAll())
            ids << session.id;
        QCOMPARE(ids, (QStringList{s("mrec_3000"), s("mrec_2000"), s("mrec_1000")}));
        QVERIFY(log.contains(s("WARNING: Failed to load meta for mrec_bad: ")));
    }

    void deleteRemovesTheFolder()
    {
        rectest::TempDocuments docs;
        rectest::makeSession(s("mrec_77"), {1000, 2000});
        lvtest::LogCapture log;
        // The session was made with its audio, so the removal has to take the segment files along
        // with the description.
        RecordingStorage::deleteSession(s("mrec_77"));
        QVERIFY(!QFileInfo::exists(docs.base() + s("/mrec_77/meta.json")));
        QVERIFY(!QFileInfo::exists(docs.base() + s("/mrec_77/p01.m4a")));
        QVERIFY(log.contains(s("[RecordingStorage] INFO: Deleted recording session: mrec_77")));
        QVERIFY(!RecordingStorage::loadMeta(s("mrec_77")));
    }

    // An id must be the name of a single folder. sessionDir throws for anything that would lead
    // elsewhere, while loadMeta answers such an id with no value, as it does for a session that
    // does not exist.
    void idsCannotLeaveTheFolder()
    {
        rectest::TempDocuments docs;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, RecordingStorage::sessionDir(s("../x")));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, RecordingStorage::sessionDir(s("..")));
        QVERIFY(!RecordingStorage::loadMeta(s("a/b")));
    }

    // A process killed in the middle of writing the description leaves the previous one intact.
    void killedWhileWritingKeepsThePreviousDescription()
    {
        rectest::TempDocuments docs;
        RecordingSession session = rectest::makeSession(s("mrec_9"), {1000}, false);
        // The child gets its own copy of the memory, so the segment it appends does not exist in
        // this process; it could show up here by way of the disk alone.
        const pid_t child = fork();
        if (child == 0) {
            session.segments.append(RecordingSegment{2, s("p02.m4a")});
            // QSaveFile writes to a temporary file and replaces the target on commit(). The child
            // never gets there, so the old description stays in place.
            QSaveFile out(RecordingStorage::metaPath(session.id));
            if (out.open(QIODevice::WriteOnly)) {
                const QByteArray bytes = session.toMetaJson();
                out.write(bytes.left(bytes.size() / 2));
                // Pushes the half description out of Qt's buffer. Otherwise the kill might come
                // before a single byte had been written.
                out.flush();
            }
            // SIGKILL cannot be caught, so no destructor runs and nothing is tidied up, as in a
            // real crash.
            raise(SIGKILL);
            // Keeps the child from running on into the rest of the tests if the signal were not to
            // end it. WIFSIGNALED would then be false and the check below would fail.
            _exit(0);
        }
        int status = 0;
        // The description may be read once the child is gone; before that it could still be
        // writing.
        waitpid(child, &status, 0);
        QVERIFY(WIFSIGNALED(status));
        const std::optional<RecordingSession> back = RecordingStorage::loadMeta(s("mrec_9"));
        QVERIFY(back);
        QCOMPARE(back->segments.size(), 1);
        // Whatever temporary file the child left behind does not count as a session.
        QCOMPARE(RecordingStorage::loadAll().size(), 1);
    }

    void repairReadsDurationsFromTheFiles()
    {
        rectest::TempDocuments docs;
        // The four segments stand for four cases: known, interrupted with its file present, file
        // missing, and file empty.
        RecordingSession session = rectest::makeSession(s("mrec_10"), {3000, 2500, 0, 0});
        session.segments[1].durationMs = 0; // interrupted: its file holds 2.5 s
        session.segments[1].bytes = 0;
        QFile::remove(RecordingStorage::segmentPath(session.id, s("p03.m4a"))); // missing
        QFile empty(RecordingStorage::segmentPath(session.id, s("p04.m4a")));   // empty
        QVERIFY(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
        empty.close();
        // The result says whether anything changed. The repair works on the object passed in,
        // which the checks below read directly.
        QVERIFY(RecordingStorage::repairSessionDurations(session));
        // The duration is taken from the audio file, which may differ from the nominal 2500 ms by
        // a few milliseconds.
        QVERIFY(qAbs(session.segments[1].durationMs - 2500) <= 5);
        QVERIFY(session.segments[1].bytes > 0);
        QCOMPARE(session.segments[0].durationMs, 3000); // known ones are left alone
        QCOMPARE(session.segments[2].durationMs, 0);
        // The size recorded when the session was made. With no file to measure, it is not reset to
        // 0.
        QCOMPARE(session.segments[2].bytes, 16044); // a missing file is left as it is
        QCOMPARE(session.segments[3].durationMs, 0); // an empty file has no audio
        // Nothing left to repair: no change.
        RecordingSession done = rectest::makeSession(s("mrec_11"), {1000});
        // A duration and a size that are both known give false, so a caller can tell that there is
        // nothing to save.
        QVERIFY(!RecordingStorage::repairSessionDurations(done));
        // A segment whose file was still being finished when the application died: its duration
        // was written at the change of segment, its size is taken from the file.
        done.segments[0].bytes = 0;
        QVERIFY(RecordingStorage::repairSessionDurations(done));
        // The size alone is enough to trigger the repair, and the duration that is already known
        // stays untouched.
        QCOMPARE(done.segments[0].bytes, QFileInfo(RecordingStorage::segmentPath(done.id, s("p01.m4a"))).size());
        QCOMPARE(done.segments[0].durationMs, 1000);
    }
};

// Runs this class for a caller that owns main(); a result other than 0 means failures.
int runStorageTests(int argc, char** argv)
{
    TstRecordingStorage t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_recording_storage.moc"
