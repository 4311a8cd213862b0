// The meeting recorder in virtual time with a fake audio recorder: rotation at silences and at the
// segment maximum, pauses, the near-limit callback and the cap, discard, continuation of an
// interrupted session, and failures of the recorder and the disk.
#include "recording_fixture.h"
#include "coro_wait.h"
#include "test_env.h"

#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/meeting_recording/services/recording_foreground_service.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "platform/aac_file_encoder.h"
#include "shared/clock.h"

#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>

using namespace lv;
using rectest::s;

namespace {

// ManualClock::advance() takes milliseconds, while the recorder's counters and limits are in whole
// seconds; this converts between them.
constexpr qint64 kSecond = 1000;

// A recorder wired to a temporary documents folder, a virtual clock and a foreground-service hook.
// The recorder and its callbacks hold references to the other members and to the rig itself, so
// those members are declared before the recorder and the rig has to stay where it was built.
struct Rig {
    rectest::TempDocuments docs;
    ManualClock clock;
    RecordingForegroundService hook;
    rectest::FakeRecorder* fake = nullptr; // owned by the recorder
    std::unique_ptr<MeetingRecorder> recorder;
    int nearLimitCalls = 0;
    // Stays -1 until the near-limit callback runs, so a missing call cannot pass for a call at
    // second 0.
    int nearLimitAt = -1;

    explicit Rig(MeetingRecorder::Limits limits = {})
    {
        // The same clock is installed globally and passed to the constructor, so code that asks
        // Clock for its instance and the recorder's own timers agree on the time.
        Clock::setInstance(&clock);
        recorder = std::make_unique<MeetingRecorder>(
            [this] {
                // The raw pointer is taken before the move, because r is empty afterwards. Until
                // this factory has run, fake is null, so a test has to start a recording before it
                // touches fake.
                auto r = std::make_unique<rectest::FakeRecorder>();
                fake = r.get();
                return std::unique_ptr<AudioRecorder>(std::move(r));
            },
            clock, &hook, limits);
        // The total is read inside the callback, so a test sees the second at which the warning
        // came and not the time at which a long advance ended.
        recorder->onNearLimit = [this] {
            ++nearLimitCalls;
            nearLimitAt = recorder->totalElapsedSeconds();
        };
    }
    ~Rig()
    {
        // The recorder goes first, while the clock is still installed and the hook is alive. Left
        // to member destruction, it would be torn down after the global instance had been cleared.
        recorder.reset();
        Clock::setInstance(nullptr);
    }
    void start() { lvtest::await(recorder->startNewSession()); }
    // One advance may span many ticks: the timers that fall due on the way run during the call, so
    // a single jump of 961 seconds still rotates at second 960.
    void seconds(qint64 n) { clock.advance(n * kSecond); }
    // The level the fake reports is computed from the current segment's time.
    void levelBySegmentSecond(std::function<std::optional<double>(int)> f)
    {
        // The argument starts again at 0 with each new segment, so a level pattern repeats after a
        // rotation. It needs a started recording, since fake is null before that.
        fake->level = [this, f] { return f(recorder->currentSegmentSeconds()); };
    }
    // Reads the description back from the disk, so the tests check what would survive a crash and
    // not the recorder's memory. The result is dereferenced unchecked: a session must have been
    // started and not discarded.
    RecordingSession onDisk() const { return *RecordingStorage::loadMeta(recorder->sessionId()); }
};

// Segment lengths in milliseconds in stored order, so that one comparison checks both the number
// of segments and their lengths.
QList<qint64> durations(const RecordingSession& session)
{
    QList<qint64> out;
    for (const RecordingSegment& seg : session.segments)
        out << seg.durationMs;
    return out;
}

} // namespace

// Each test builds its own folder, clock and recorder, so they can run in any order. Time moves
// only when a test advances the clock, which is why expected durations can be exact to the
// millisecond.
class TstMeetingRecorder : public QObject {
    Q_OBJECT

private slots:
    void startRecordsTheFirstSegment()
    {
        Rig rig;
        lvtest::LogCapture log;
        rig.start();
        QCOMPARE(rig.recorder->phase(), RecordingPhase::recording);
        QCOMPARE(rig.fake->lastSettings.bitRate, 32000);
        QCOMPARE(rig.fake->lastSettings.sampleRate, 16000);
        QCOMPARE(rig.fake->lastSettings.channels, 1);
        // All three kinds of processing have to be off for a meeting segment; one of them switched
        // on fails the test.
        QVERIFY(!rig.fake->lastSettings.autoGain && !rig.fake->lastSettings.echoCancel
                && !rig.fake->lastSettings.noiseSuppress);
        QVERIFY(rig.fake->path.endsWith(s("/") + rig.recorder->sessionId() + s("/p01.m4a")));
        QVERIFY(log.contains(s("[MeetingRecorder] INFO: Segment 1 started (") + rig.recorder->sessionId() + s(")")));
        QCOMPARE(rig.onDisk().segments.size(), 1);
        QCOMPARE(rig.onDisk().status, RecordingSessionStatus::recording);
        QVERIFY(rig.hook.isActive());
        // A second start while recording changes nothing.
        const QString id = rig.recorder->sessionId();
        // The id alone would not catch a restart of the audio device within the same session, so
        // the count of starts on the fake is checked too.
        rig.start();
        QCOMPARE(rig.recorder->sessionId(), id);
        QCOMPARE(rig.fake->starts, 1);
        rig.seconds(65);
        QCOMPARE(rig.recorder->totalElapsedSeconds(), 65);
        QCOMPARE(rig.recorder->currentSegmentSeconds(), 65);
    }

    // Each row names a level pattern, decoded in rotation(), and the length at which the first
    // segment has to end. From second 900 on, two silent readings in a row end a segment; without
    // them it ends at second 960.
    void rotation_data()
    {
        QTest::addColumn<QString>("levels"); // "speech", "silentFrom910", "oneSilent", "none"
        QTest::addColumn<qint64>("firstDuration");
        // The readings at 910 and 911 are both silent, so the cut comes with the second one, at
        // 911 s.
        QTest::newRow("two silent readings after 15 minutes") << s("silentFrom910") << qint64(911000);
        QTest::newRow("continuous speech: at 16 minutes") << s("speech") << qint64(960000);
        // Second 900 is silent, 901 is loud and clears the count, then 902 and 903 are both
        // silent: the cut is at 903 s, not at 902 s.
        QTest::newRow("a loud reading resets the count") << s("oneSilent") << qint64(903000);
        QTest::newRow("no level available: at 16 minutes") << s("none") << qint64(960000);
        // Silent up to 898, loud at 899, silent from 900. Had the early silence counted, the cut
        // would come long before 900; instead 900 and 901 form the first valid pair.
        QTest::newRow("silence before 15 minutes does not count") << s("silentEarly") << qint64(901000);
    }

    void rotation()
    {
        QFETCH(QString, levels);
        QFETCH(qint64, firstDuration);
        Rig rig;
        rig.start();
        // Both -50 and -60 dBFS have to count as silence and -20 as speech. An empty reading is
        // not silence, so with "none" the segment runs to its maximum.
        rig.levelBySegmentSecond([levels](int sec) -> std::optional<double> {
            if (levels == QLatin1String("none"))
                return std::nullopt;
            if (levels == QLatin1String("silentFrom910"))
                return sec >= 910 ? -60.0 : -20.0;
            if (levels == QLatin1String("oneSilent"))
                return sec == 900 || sec >= 902 ? -50.0 : -20.0;
            if (levels == QLatin1String("silentEarly"))
                return sec < 899 || sec >= 900 ? -60.0 : -20.0;
            return -20.0;
        });
        lvtest::LogCapture log;
        // One second beyond the expected cut: the rotation is then done and the second segment is
        // still far from its own end, so exactly two segments are expected.
        rig.seconds(firstDuration / 1000 + 1);
        const RecordingSession disk = rig.onDisk();
        QCOMPARE(disk.segments.size(), 2);
        QCOMPARE(disk.segments[0].durationMs, firstDuration);
        // The fake writes 1000 bytes on start and appends 1000 on stop, so 2000 shows that the
        // size was taken after the old file was finished.
        QCOMPARE(disk.segments[0].bytes, 2000);
        QCOMPARE(disk.segments[1].seq, 2);
        QCOMPARE(disk.segments[1].fileName, s("p02.m4a"));
        QCOMPARE(disk.segments[1].offsetMs, firstDuration);
        QCOMPARE(rig.recorder->currentSeq(), 2);
        QVERIFY(log.contains(s("[MeetingRecorder] INFO: Segment 1 finished: %1ms, 2000B").arg(firstDuration)));
        QVERIFY(log.contains(s("Segment 2 started (")));
        QCOMPARE(rig.hook.updateCount(), 2);
    }

    // Segment time is recorded time: 100 s before the pause and 859 s after it give 959 s, one
    // short of the maximum, although 1559 s have passed on the clock. The next second makes 960
    // and rotates.
    void pausesDoNotCount()
    {
        Rig rig;
        rig.start();
        rig.seconds(100);
        lvtest::await(rig.recorder->pause());
        QCOMPARE(rig.recorder->phase(), RecordingPhase::paused);
        QCOMPARE(rig.fake->pauses, 1);
        QVERIFY(rig.hook.isPaused());
        rig.seconds(600); // ten minutes of pause
        QCOMPARE(rig.recorder->totalElapsedSeconds(), 100);
        lvtest::await(rig.recorder->resume());
        QCOMPARE(rig.fake->resumes, 1);
        rig.seconds(859);
        QCOMPARE(rig.recorder->currentSegmentSeconds(), 959);
        QCOMPARE(rig.recorder->segmentCount(), 1);
        rig.seconds(1);
        QCOMPARE(rig.recorder->segmentCount(), 2);
        QCOMPARE(rig.onDisk().segments[0].durationMs, 960000);

        // A paused segment never rotates, however long the pause.
        rig.seconds(950);
        // At 950 s the segment is already past the 900 s mark and kept open only by the loud
        // level, so a pause that counted as time or as silence would cut it here.
        lvtest::await(rig.recorder->pause());
        rig.seconds(5000);
        QCOMPARE(rig.recorder->segmentCount(), 2);
        // Stopping while paused keeps the time recorded before the pause.
        lvtest::await(rig.recorder->stop());
        const RecordingSession disk = rig.onDisk();
        QCOMPARE(durations(disk), (QList<qint64>{960000, 950000}));
        // 960 s from the first segment plus 950 s from the second; the 5600 s spent in the two
        // pauses are in neither.
        QCOMPARE(rig.recorder->totalElapsedSeconds(), 1910);
        QCOMPARE(disk.status, RecordingSessionStatus::stopped);
        QVERIFY(disk.stoppedAt);
    }

    // The callback is due at 10500 s and the cap at 10800 s of recorded time. Each is approached
    // to one second before, so that coming early fails as well as coming late.
    void nearLimitAndCap()
    {
        Rig rig;
        rig.start();
        lvtest::LogCapture log;
        rig.seconds(10499);
        QCOMPARE(rig.nearLimitCalls, 0);
        rig.seconds(1);
        QCOMPARE(rig.nearLimitCalls, 1);
        QCOMPARE(rig.nearLimitAt, 10500);
        // Pausing and resuming right at the threshold must not arm the callback again; the count
        // is still 1 at the cap.
        lvtest::await(rig.recorder->pause());
        lvtest::await(rig.recorder->resume());
        rig.seconds(299);
        QCOMPARE(rig.recorder->phase(), RecordingPhase::recording);
        rig.seconds(1);
        QCOMPARE(rig.nearLimitCalls, 1);
        QCOMPARE(rig.recorder->phase(), RecordingPhase::stopped);
        QVERIFY(rig.recorder->autoStopped());
        const RecordingSession disk = rig.onDisk();
        QCOMPARE(disk.totalDurationMs(), 10800000);
        QCOMPARE(disk.segments.size(), 12); // 11 full segments of 16 minutes and the rest
        // Eleven segments of 960 s make 10560 s, which leaves 240 s for the twelfth when the cap
        // ends it.
        QCOMPARE(disk.segments.last().durationMs, 10800000 - 11 * 960000);
        QVERIFY(log.contains(s("[MeetingRecorder] INFO: Recording stopped (auto, limit reached): %1 total=10800s segments=12")
                                 .arg(rig.recorder->sessionId())));
        QVERIFY(!rig.hook.isActive());
        // A timer left running would go on ticking a stopped session.
        QCOMPARE(rig.clock.activeTimerCount(), 0);
        // The session stays until cleared.
        QVERIFY(rig.recorder->session());
        // Clearing drops the session and returns the phase to idle but keeps the auto-stop flag,
        // so it can still be read afterwards.
        rig.recorder->clearCurrent();
        QCOMPARE(rig.recorder->phase(), RecordingPhase::idle);
        QVERIFY(rig.recorder->autoStopped());
    }

    // Ten seconds before the cap, a pause of 100000 s must neither stop the recording nor add to
    // its total.
    void pauseBeforeTheCapHoldsTheTotal()
    {
        Rig rig;
        rig.start();
        rig.seconds(10790);
        lvtest::await(rig.recorder->pause());
        rig.seconds(100000);
        QCOMPARE(rig.recorder->phase(), RecordingPhase::paused);
        QCOMPARE(rig.recorder->totalElapsedSeconds(), 10790);
    }

    void manualStop()
    {
        Rig rig;
        rig.start();
        rig.seconds(1000);
        lvtest::LogCapture log;
        lvtest::await(rig.recorder->stop());
        QVERIFY(!rig.recorder->autoStopped());
        // The total in memory and the sum of the segments on disk have to agree after a stop: 960
        // s from the rotated segment and 40 s from the last.
        QCOMPARE(rig.recorder->totalElapsedSeconds(), int(rig.onDisk().totalDurationMs() / 1000));
        QVERIFY(log.contains(s("[MeetingRecorder] INFO: Recording stopped: %1 total=1000s segments=2").arg(rig.recorder->sessionId())));
        QCOMPARE(rig.hook.stopCount(), 1);
        // The ticker is gone: time passes without notifications or changes.
        QSignalSpy changed(rig.recorder.get(), &MeetingRecorder::changed);
        rig.seconds(10);
        QCOMPARE(changed.count(), 0);
    }

    void discardDeletesTheSession()
    {
        Rig rig;
        rig.start();
        rig.seconds(30);
        // The path is built before the discard, because the recorder holds no session afterwards
        // to take the id from.
        const QString dir = rig.docs.base() + u'/' + rig.recorder->sessionId();
        QVERIFY(QFileInfo::exists(dir));
        lvtest::LogCapture log;
        lvtest::await(rig.recorder->discard());
        // Discarding goes through cancel(), which throws the open file away, and not through
        // stop(), which would finish it.
        QCOMPARE(rig.fake->cancels, 1);
        QVERIFY(!QFileInfo::exists(dir));
        QCOMPARE(rig.recorder->phase(), RecordingPhase::idle);
        QVERIFY(!rig.recorder->session());
        QVERIFY(!rig.hook.isActive());
        QVERIFY(log.contains(s("[MeetingRecorder] INFO: Recording discarded")));
    }

    // Continuing takes three steps in this order: repair the missing durations from the files,
    // save, then resume. The new segment's offset is the sum of the earlier durations, so a zero
    // left in place would make it overlap the interrupted segment.
    void continueAnInterruptedSession()
    {
        Rig rig;
        // Left by a crash: segment 1 finished, segment 2 without duration but with its file.
        RecordingSession left = rectest::makeSession(s("mrec_1700000000000"), {5000, 2500}, true,
                                                     RecordingSessionStatus::recording);
        left.segments[1].durationMs = 0;
        left.segments[1].bytes = 0;
        RecordingStorage::saveMeta(left);
        // Works on the session it is given and returns true when it has repaired something; here
        // the 2500 ms come back from the WAV file, give or take 5 ms. Saving is left to the
        // caller.
        QVERIFY(MeetingRecorder::repairSessionDurations(left));
        QVERIFY(qAbs(left.segments[1].durationMs - 2500) <= 5);
        RecordingStorage::saveMeta(left);
        lvtest::await(rig.recorder->resumeExisting(left));
        QCOMPARE(rig.recorder->phase(), RecordingPhase::recording);
        // The interrupted file is not appended to: recording goes on in a new third segment, which
        // starts at about 7500 ms, shown as 7 whole seconds.
        QCOMPARE(rig.recorder->currentSeq(), 3);
        const RecordingSession disk = rig.onDisk();
        QCOMPARE(disk.segments.size(), 3);
        QCOMPARE(disk.segments[2].offsetMs, left.totalDurationMs());
        QCOMPARE(rig.recorder->totalElapsedSeconds(), int(left.totalDurationMs() / 1000));
        rig.seconds(10);
        lvtest::await(rig.recorder->stop());
        QCOMPARE(rig.onDisk().segments[2].durationMs, 10000);

        // A continued session that already holds 10500 s never warns again.
        RecordingSession longOne = rectest::makeSession(s("mrec_1700000000001"), {10600000}, false,
                                                        RecordingSessionStatus::recording);
        // The session starts at 10600 s, beyond the warning threshold but below the cap. After 150
        // s it stands at 10750 without a warning, and 50 s more reach the cap, which still
        // applies.
        lvtest::await(rig.recorder->resumeExisting(longOne));
        rig.seconds(150);
        QCOMPARE(rig.nearLimitCalls, 0);
        rig.seconds(50);
        QCOMPARE(rig.recorder->phase(), RecordingPhase::stopped);
        QVERIFY(rig.recorder->autoStopped());
    }

    // A failure of the very first segment is passed on to the caller, and both the session and its
    // folder are removed, so no empty recording shows up in the list.
    void aFailedStartLeavesNothingBehind()
    {
        Rig rig;
        // The recorder exists after the first use; make the next start fail.
        rig.start();
        lvtest::await(rig.recorder->discard());
        // The discard above leaves the fake in place for the next start, so a hook set on it now
        // takes effect. It throws before the fake counts the start or creates a file.
        rig.fake->onStart = [](const QString&) { throw std::runtime_error("没有可用的麦克风"); };
        bool failed = false;
        try {
            rig.start();
        } catch (const std::exception& e) {
            failed = QString::fromUtf8(e.what()) == s("没有可用的麦克风");
        }
        QVERIFY(failed);
        QCOMPARE(rig.recorder->phase(), RecordingPhase::idle);
        QVERIFY(RecordingStorage::loadAll().isEmpty());
        QCOMPARE(QDir(rig.docs.base()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 0);
    }

    // The disk fills up: the next segment cannot be opened. The finished segment stays, the
    // recording can still be stopped, and the description on disk holds the finished segment.
    void diskFullKeepsFinishedSegments()
    {
        Rig rig;
        rig.start();
        // Fails for the second file alone, so the session starts normally and the error strikes at
        // the rotation at 960 s.
        rig.fake->onStart = [](const QString& path) {
            if (path.endsWith(QLatin1String("p02.m4a")))
                throw std::runtime_error("No space left on device");
        };
        lvtest::LogCapture log;
        rig.seconds(961);
        QVERIFY(log.contains(s("[MeetingRecorder] WARNING: Segment change failed: No space left on device")));
        QCOMPARE(rig.recorder->phase(), RecordingPhase::recording);
        // Sequence 0 means that no segment is open, although the phase is still recording. The 30
        // s that follow belong to no segment and are absent from the durations below.
        QCOMPARE(rig.recorder->currentSeq(), 0);
        rig.seconds(30);
        lvtest::await(rig.recorder->stop());
        const RecordingSession disk = rig.onDisk();
        QCOMPARE(durations(disk), QList<qint64>{960000});
        QCOMPARE(disk.status, RecordingSessionStatus::stopped);
        QVERIFY(QFileInfo(RecordingStorage::segmentPath(disk.id, s("p01.m4a"))).size() > 0);
    }

    // An error from the device during pause, resume or stop must not leave the recorder stuck:
    // each is logged, the phase moves on, and the segment is kept with the time measured by the
    // clock.
    void recorderFailuresAreLoggedAndIgnored()
    {
        class Failing : public rectest::FakeRecorder {
        public:
            // The co_return after the throw is not reached, but it makes the function a coroutine.
            // The exception is then stored in the task and surfaces when the task is awaited, as
            // with a real recorder, and not at the call.
            QCoro::Task<void> pause() override { throw std::runtime_error("p"); co_return; }
            QCoro::Task<void> resume() override { throw std::runtime_error("r"); co_return; }
            QCoro::Task<std::optional<QString>> stop() override { throw std::runtime_error("s"); co_return std::nullopt; }
        };
        rectest::TempDocuments docs;
        ManualClock clock;
        Clock::setInstance(&clock);
        MeetingRecorder recorder([] { return std::unique_ptr<AudioRecorder>(new Failing); }, clock, nullptr);
        lvtest::LogCapture log;
        lvtest::await(recorder.startNewSession());
        clock.advance(5000);
        lvtest::await(recorder.pause());
        lvtest::await(recorder.resume());
        lvtest::await(recorder.stop());
        Clock::setInstance(nullptr);
        QVERIFY(log.contains(s("[MeetingRecorder] WARNING: Pause recorder failed: p")));
        QVERIFY(log.contains(s("[MeetingRecorder] WARNING: Resume recorder failed: r")));
        QVERIFY(log.contains(s("[MeetingRecorder] WARNING: Stop recorder failed: s")));
        QCOMPARE(recorder.phase(), RecordingPhase::stopped);
        // The fake's bytes are no readable audio, so the length comes from the clock: the 5000 ms
        // before the pause.
        QCOMPARE(recorder.session()->segments[0].durationMs, 5000);
        QCOMPARE(recorder.session()->segments[0].bytes, 1000); // the segment's file, as far as written
    }

    // The platform recorder makes no file for a segment into which the device delivered nothing
    // (and says so): such a segment is not kept, so that the recording can be sent; the others
    // keep their order and their offsets follow.
    void aSegmentThatCapturedNothingIsDropped()
    {
        class Silent : public rectest::FakeRecorder {
        public:
            bool silentSwitch = true;
            bool silentStop = false;
            // Follows the contract of a gapless change: open the next file, call switched(),
            // finish the old file, then return its path, or no path and a message when nothing was
            // captured.
            QCoro::Task<FileSwitch> switchFile(lv::AudioRecordSettings, QString next, std::function<void()> switched) override
            {
                const QString old = std::exchange(path, next);
                QFile f(next);
                if (f.open(QIODevice::WriteOnly))
                    f.write(QByteArray(1000, 'n'));
                // Closing flushes the 1000 bytes, so the new file is complete on disk before
                // switched() lets the recorder act on it.
                f.close();
                switched();
                // The exchange makes this a one-time event: the first change reports an empty old
                // file, later ones return it normally.
                if (std::exchange(silentSwitch, false)) {
                    QFile::remove(old);
                    co_return FileSwitch{std::nullopt, s("录音保存失败：麦克风没有送来任何声音")};
                }
                co_return FileSwitch{old, {}};
            }
            QCoro::Task<std::optional<QString>> stop() override
            {
                if (!silentStop)
                    co_return co_await FakeRecorder::stop();
                recording = false;
                QFile::remove(path);
                // On a stop the same condition arrives as an exception and not as a result, so the
                // recorder has to drop the segment on both paths.
                throw std::runtime_error("录音保存失败：麦克风没有送来任何声音");
            }
        };
        rectest::TempDocuments docs;
        ManualClock clock;
        Clock::setInstance(&clock);
        Silent* fake = nullptr;
        MeetingRecorder recorder(
            [&fake] {
                auto r = std::make_unique<Silent>();
                fake = r.get();
                return std::unique_ptr<AudioRecorder>(std::move(r));
            },
            clock, nullptr);
        lvtest::await(recorder.startNewSession());
        clock.advance(960 * kSecond); // p01 ends with nothing captured
        // Dropping the first segment does not free its number: the open one is still 2, and its
        // file keeps the name p02.m4a below.
        QCOMPARE(recorder.currentSeq(), 2);
        clock.advance(960 * kSecond); // p02 ends with audio
        QCOMPARE(recorder.currentSeq(), 3);
        clock.advance(20 * kSecond);
        fake->silentStop = true; // and so does p03
        lvtest::await(recorder.stop());
        RecordingSession disk = *RecordingStorage::loadMeta(recorder.sessionId());
        QCOMPARE(disk.segments.size(), 1);
        QCOMPARE(disk.segments[0].fileName, s("p02.m4a"));
        // With the first segment gone, the second moves from 960000 to 0, so the offsets still
        // follow from the durations of the segments that are kept.
        QCOMPARE(disk.segments[0].offsetMs, 0);
        QCOMPARE(durations(disk), QList<qint64>{960000});
        // Of the 1940 s on the clock only the 960 s of the kept segment count.
        QCOMPARE(recorder.totalElapsedSeconds(), 960);
        QVERIFY(!QFileInfo::exists(RecordingStorage::segmentPath(disk.id, s("p01.m4a"))));
        Clock::setInstance(nullptr);
    }

    // The stored length of a segment is that of the audio in its file (what the voice bubble and
    // a player show), not the wall-clock time, which differs by what the device held back.
    void segmentsKeepTheLengthOfTheirAudio()
    {
        class Encoding : public rectest::FakeRecorder {
        public:
            QCoro::Task<std::optional<QString>> stop() override
            {
                ++stops;
                recording = false;
                // 36.9 s of audio, encoded as the platform recorder does.
                lv::PcmFormat in;
                in.sampleRate = 16000;
                in.channels = 1;
                lv::AacFileEncoder encoder;
                encoder.open(path, lv::AudioRecordSettings::meetingSegment(), in);
                // One second of 16-bit mono at 16 kHz is 32000 bytes. Thirty-six of these and
                // 28800 bytes, or 0.9 s, make the 36.9 s.
                const QByteArray second(16000 * 2, '\0');
                for (int i = 0; i < 36; ++i)
                    encoder.write(second.constData(), second.size());
                encoder.write(second.constData(), second.size() * 9 / 10);
                encoder.finish();
                co_return path;
            }
        };
        rectest::TempDocuments docs;
        ManualClock clock;
        Clock::setInstance(&clock);
        MeetingRecorder recorder([] { return std::unique_ptr<AudioRecorder>(new Encoding); }, clock, nullptr);
        lvtest::await(recorder.startNewSession());
        // The clock is 1.7 s short of the audio, far more than the 30 ms tolerance below, so the
        // check tells clearly which of the two was stored.
        clock.advance(35200);
        lvtest::await(recorder.stop());
        const RecordingSession disk = *RecordingStorage::loadMeta(recorder.sessionId());
        QVERIFY2(std::abs(disk.segments[0].durationMs - 36900) <= 30, qPrintable(QString::number(disk.segments[0].durationMs)));
        QCOMPARE(disk.segments[0].bytes, QFileInfo(RecordingStorage::segmentPath(disk.id, s("p01.m4a"))).size());
        Clock::setInstance(nullptr);
    }

    // A recorder that changes files without stopping: the description written at the moment of
    // the change already names both files (a crash while the old file is being finished loses
    // neither), the old segment gets the time up to the change, and a stop during the change
    // keeps no new segment.
    void segmentChangeWithoutAGap()
    {
        // Stands for a recorder with a real gapless change. whileFinishing runs after switched()
        // and before the old file is complete, which is the window in which a crash or a stop can
        // fall.
        class Switching : public rectest::FakeRecorder {
        public:
            std::function<void()> whileFinishing;
            int switches = 0;
            QCoro::Task<FileSwitch> switchFile(lv::AudioRecordSettings, QString next,
                                               std::function<void()> switched) override
            {
                ++switches;
                const QString old = path;
                path = next;
                // The temporary QFile closes at the end of the statement and leaves an empty file,
                // enough for the new segment to exist on disk.
                QFile(next).open(QIODevice::WriteOnly);
                switched();
                if (whileFinishing)
                    whileFinishing();
                QFile f(old);
                if (f.open(QIODevice::Append))
                    f.write(QByteArray(3000, 'c'));
                co_return FileSwitch{old, {}};
            }
        };
        rectest::TempDocuments docs;
        ManualClock clock;
        Clock::setInstance(&clock);
        Switching* fake = nullptr;
        MeetingRecorder recorder(
            [&fake] {
                auto r = std::make_unique<Switching>();
                fake = r.get();
                return std::unique_ptr<AudioRecorder>(std::move(r));
            },
            clock, nullptr);
        lvtest::await(recorder.startNewSession());
        std::optional<RecordingSession> atChange;
        // Reads the description from inside the change; looking after the advance would show the
        // finished state and miss the order of the writes.
        fake->whileFinishing = [&] { atChange = RecordingStorage::loadMeta(recorder.sessionId()); };
        clock.advance(960 * kSecond);
        QCOMPARE(fake->switches, 1);
        // One start and no stop prove that the rotation went through switchFile() and the device
        // was not interrupted.
        QCOMPARE(fake->starts, 1);
        QCOMPARE(fake->stops, 0);
        QVERIFY(atChange);
        QCOMPARE(atChange->segments.size(), 2);
        QCOMPARE(atChange->segments[0].durationMs, 960000);
        QCOMPARE(atChange->segments[1].offsetMs, 960000);
        // A duration of 0 marks a segment that is still open; it is what the repair of an
        // interrupted session fills in.
        QCOMPARE(atChange->segments[1].durationMs, 0);
        RecordingSession disk = *RecordingStorage::loadMeta(recorder.sessionId());
        // 1000 bytes from the start and 3000 appended after switched(): the size has to be read
        // once the change has finished, not at the moment of switching.
        QCOMPARE(disk.segments[0].bytes, 4000);
        QCOMPARE(recorder.currentSeq(), 2);

        // A stop that arrives while the old file is being finished.
        fake->whileFinishing = [&] { recorder.stop(); };
        clock.advance(960 * kSecond);
        // The stop was started inside the callback and its task is not awaited, so the test lets
        // the event loop run until the phase changes.
        QTRY_COMPARE(recorder.phase(), RecordingPhase::stopped);
        disk = *RecordingStorage::loadMeta(recorder.sessionId());
        QCOMPARE(durations(disk), (QList<qint64>{960000, 960000}));
        QVERIFY(!QFileInfo::exists(RecordingStorage::segmentPath(disk.id, s("p03.m4a"))));
        // The third file is given up through cancel(), which removes it; the second segment keeps
        // its full 960 s.
        QCOMPARE(fake->cancels, 1);
        Clock::setInstance(nullptr);
    }

    // Shows that all four limits are taken from the constructor. With constant speech the segments
    // end at 5 s and 10 s, the callback comes at 8 s, and the cap at 12 s leaves 2 s for the
    // third; the remaining 8 s add nothing.
    void shortInjectedConstants()
    {
        MeetingRecorder::Limits limits;
        limits.rotationSeconds = 3;
        limits.segmentMaxSeconds = 5;
        limits.nearLimitSeconds = 8;
        limits.capSeconds = 12;
        Rig rig(limits);
        rig.start();
        rig.seconds(20);
        QCOMPARE(durations(rig.onDisk()), (QList<qint64>{5000, 5000, 2000}));
        QCOMPARE(rig.nearLimitCalls, 1);
        QVERIFY(rig.recorder->autoStopped());
    }
};

// Returns the result of qExec, which is 0 when every test passed; main() adds it to those of the
// other suites to form the exit code.
int runRecorderTests(int argc, char** argv)
{
    TstMeetingRecorder t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_meeting_recorder.moc"
