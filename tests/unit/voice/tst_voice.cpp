// Press-to-talk in virtual time with a fake recorder (zones, the first second, cancel, speech to
// text, send, the automatic send at 60 s, start and send failures), and the voice bubble's state
// with a fake player and download (addresses, cache names, remaining time, completion, retry,
// seeking, one voice at a time).

#include "features/chat/services/voice_bubble_state.h"
#include "features/chat/services/voice_input_state.h"
#include "features/chat/services/voice_playback_coordinator.h"
#include "shared/clock.h"
#include "support/coro_wait.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;

namespace {

// Decodes literals as UTF-8, which the Chinese labels and messages compared below need.
QString s(const char* t) { return QString::fromUtf8(t); }

// What the fake recorder did. It lives in the fixture and not in the recorder, so a test can still
// read it after the state has dropped its recorder.
struct RecorderLog {
    QStringList started;
    std::optional<AudioRecordSettings> settings;
    int stops = 0;
    int releases = 0;
    // When set, start throws this text before it logs anything or writes a file, so started stays
    // empty.
    QString startError;
};

// Writes a small file at start so that deletions can be seen.
class FakeRecorder final : public AudioRecorder {
public:
    // The log is borrowed and must outlive the recorder.
    explicit FakeRecorder(RecorderLog* log) : m_log(log) {}
    QCoro::Task<bool> hasPermission() override { co_return true; }
    // Never suspends: a QCoro task runs at once, so the file already exists when the call returns.
    QCoro::Task<void> start(AudioRecordSettings settings, QString path) override
    {
        if (!m_log->startError.isEmpty())
            throw std::runtime_error(m_log->startError.toStdString());
        m_log->started.append(path);
        m_log->settings = settings;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("m4a");
        m_path = path;
        m_recording = true;
        co_return;
    }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> resume() override { co_return; }
    QCoro::Task<std::optional<QString>> stop() override
    {
        // Counted before the check below, so a stop without a recording shows up in the tests too.
        ++m_log->stops;
        if (!m_recording)
            co_return std::nullopt;
        m_recording = false;
        co_return QString(m_path);
    }
    QCoro::Task<void> cancel() override
    {
        m_recording = false;
        co_return;
    }
    std::optional<double> amplitudeDbfs() const override { return std::nullopt; }
    bool isRecording() const override { return m_recording; }
    void release() override { ++m_log->releases; }

private:
    RecorderLog* m_log;
    QString m_path;
    bool m_recording = false;
};

// Wires a VoiceInputState to the fakes. Members are destroyed in reverse order, so state must stay
// declared last: it goes first, while the log, clock and folder that its callbacks reach through
// this still exist.
struct VoiceFixture {
    QTemporaryDir dir;
    ManualClock clock;
    RecorderLog recorder;
    QStringList sent;
    QString sendError;
    QStringList messages;
    int voiceSent = 0;
    VoiceInputState state;

    VoiceFixture()
    {
        // The state member is already constructed at this point. The manual clock has to be in
        // place before attach and the first press, or the test would run on real time.
        Clock::setInstance(&clock);
        VoiceInputDependencies deps;
        deps.recorderFactory = [this] { return std::make_unique<FakeRecorder>(&recorder); };
        // The path is taken by value, so the coroutine frame owns its copy. An exception thrown
        // here is kept in the task and rethrown to whoever awaits it, which is how a failed send
        // reaches the state.
        deps.sendVoice = [this](QString path) -> QCoro::Task<> {
            if (!sendError.isEmpty())
                throw std::runtime_error(sendError.toStdString());
            sent.append(path);
            co_return;
        };
        deps.tempDir = [this] { return dir.path(); };
        state.attach(std::move(deps));
        // Plain and error messages go into one list in the order they arrive. Tests therefore
        // check the text and the number of messages, not which signal carried them.
        QObject::connect(&state, &VoiceInputState::message, [this](const QString& t, int) { messages.append(t); });
        QObject::connect(&state, &VoiceInputState::errorMessage, [this](const QString& t, int) { messages.append(t); });
        QObject::connect(&state, &VoiceInputState::voiceSent, [this] { ++voiceSent; });
    }
    // The clock is a member and about to be destroyed, so the global pointer to it must be cleared
    // first.
    ~VoiceFixture() { Clock::setInstance(nullptr); }

    // Holds for ms, the pointer at (x, y) of a 400 by 800 screen, then releases.
    void hold(qint64 ms, double x = 200, double y = 200)
    {
        // The order matters: the press starts the recording, the move sets the zone, and the clock
        // moves on while the button is still down, so the timers due in that span fire before the
        // release. The last step lets queued events run before the caller checks results.
        state.pressed();
        state.moved(x, y, 400, 800);
        clock.advance(ms);
        state.released();
        QCoreApplication::processEvents();
    }
    // value(0) gives an empty string when nothing was started, where an index would assert.
    QString clip() const { return recorder.started.value(0); }
};

// A fake player: opens any file whose content starts with "ok", reports duration.
class FakePlayer final : public AudioPlayer {
public:
    // Differs on purpose from the 4000 ms in the message contents below, so a test can tell which
    // of the two lengths is being shown.
    qint64 duration = 5000;
    QStringList calls;
    QCoro::Task<void> open(QString path) override
    {
        // Reads the real file, so the body that the fake download wrote decides whether opening
        // succeeds. On failure the state stays as it was, which for a new player is Idle with no
        // duration.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !f.readAll().startsWith("ok"))
            throw std::runtime_error("不是可播放的音频文件");
        m_state = ProcessingState::Ready;
        emit stateChanged();
        co_return;
    }
    // Unknown until open has succeeded; seeking relies on this.
    std::optional<qint64> durationMs() const override
    {
        return m_state == ProcessingState::Idle ? std::nullopt : std::optional<qint64>(duration);
    }
    qint64 positionMs() const override { return m_position; }
    bool isPlaying() const override { return m_playing; }
    ProcessingState processingState() const override { return m_state; }
    void play() override
    {
        calls.append(QStringLiteral("play"));
        m_playing = true;
        emit stateChanged();
    }
    void pause() override
    {
        // The call is logged even when nothing is playing, but the signal is sent just on a real
        // change. A pause made while completion is being handled thus does not set off another
        // stateChanged.
        calls.append(QStringLiteral("pause"));
        if (m_playing) {
            m_playing = false;
            emit stateChanged();
        }
    }
    void seek(qint64 ms) override
    {
        calls.append(QStringLiteral("seek %1").arg(ms));
        m_position = ms;
        // Seeking away from the end makes the player ready again, without a stateChanged;
        // listeners see just the new position.
        if (m_state == ProcessingState::Completed)
            m_state = ProcessingState::Ready;
        emit positionChanged(ms);
    }
    void release() override { calls.append(QStringLiteral("release")); }
    // Stands for playback moving on by itself: the position changes, but no seek is logged.
    void moveTo(qint64 ms)
    {
        m_position = ms;
        emit positionChanged(ms);
    }
    void complete()
    {
        // All three values are set before the signal, so a listener that reads the player sees the
        // finished state as a whole.
        m_position = duration;
        m_playing = false;
        m_state = ProcessingState::Completed;
        emit stateChanged();
    }

private:
    ProcessingState m_state = ProcessingState::Idle;
    qint64 m_position = 0;
    bool m_playing = false;
};

// Wires a VoiceBubbleState to a fake download and player. As above, state is declared last so that
// it is destroyed before the members its callbacks use.
struct BubbleFixture {
    QTemporaryDir dir;
    QStringList downloads; // "url -> path"
    QByteArray body = "ok audio";
    QString downloadError;
    // Borrowed: the state owns the player. Null until the factory has run, and then the newest
    // player made.
    FakePlayer* player = nullptr;
    VoiceBubbleState state;

    explicit BubbleFixture(VoicePlaybackCoordinator* coordinator = nullptr)
    {
        VoiceBubbleDependencies deps;
        deps.origin = [] { return s("https://lv.example/"); };
        deps.download = [this](QUrl url, QString path) -> QCoro::Task<> {
            // Logged before the failure check, so failed attempts count as downloads too.
            downloads.append(url.toString() + s(" -> ") + path);
            if (!downloadError.isEmpty())
                throw std::runtime_error(downloadError.toStdString());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(body);
            co_return;
        };
        deps.playerFactory = [this] {
            auto p = std::make_unique<FakePlayer>();
            player = p.get();
            return p;
        };
        deps.tempDir = [this] { return dir.path(); };
        // Null by default, for the tests in which a bubble plays without a coordinator.
        deps.coordinator = coordinator;
        state.attach(std::move(deps));
    }
};

} // namespace

// Holds no fields: the tests build their fixtures as locals, so no recorder, player or folder
// carries over from one to the next. Slots ending in _data supply the rows for the slot of the
// same name.
class TestVoice : public QObject {
    Q_OBJECT
private slots:
    void zones_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("action");
        // 400 by 800: cancel around (140, 576), speech to text around (260, 576), radius 80.
        QTest::newRow("cancel centre") << 140.0 << 576.0 << int(RecordingAction::Cancel);
        // The edge belongs to the zone: 656 - 576 = 80, exactly the radius. The next row is 81
        // away and falls outside.
        QTest::newRow("cancel edge") << 140.0 << 656.0 << int(RecordingAction::Cancel);
        QTest::newRow("below cancel") << 140.0 << 657.0 << int(RecordingAction::None);
        // 60 from both centres, so inside both circles; cancel has to win.
        QTest::newRow("overlap goes to cancel") << 200.0 << 576.0 << int(RecordingAction::Cancel);
        // Off centre by 40 and 24, about 47 away and well within 80.
        QTest::newRow("transcribe") << 300.0 << 600.0 << int(RecordingAction::Transcribe);
        QTest::newRow("top of screen") << 200.0 << 100.0 << int(RecordingAction::None);
    }
    void zones()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, action);
        QCOMPARE(int(VoiceInputState::actionAt(x, y, 400, 800)), action);
    }

    // One row for each way a release can end. "kept" says whether the clip is still on disk
    // afterwards.
    void releaseAfterHolding_data()
    {
        QTest::addColumn<qint64>("holdMs");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("message");
        QTest::newRow("too short") << qint64(900) << 200.0 << 200.0 << false << false << s("录音时间太短");
        // Shortness is judged before the zone: half a second over cancel still gives the message,
        // whereas a longer hold there cancels silently.
        QTest::newRow("too short over cancel") << qint64(500) << 140.0 << 576.0 << false << false << s("录音时间太短");
        // A sent clip stays on disk; the state deletes it in the other outcomes.
        QTest::newRow("send") << qint64(3000) << 200.0 << 200.0 << true << true << QString();
        QTest::newRow("cancel") << qint64(3000) << 140.0 << 576.0 << false << false << QString();
        // Speech to text just announces itself: the clip is neither sent nor kept.
        QTest::newRow("transcribe") << qint64(3000) << 260.0 << 576.0 << false << false << s("语音转文字功能即将推出");
    }
    void releaseAfterHolding()
    {
        QFETCH(qint64, holdMs);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, sent);
        QFETCH(bool, kept);
        QFETCH(QString, message);
        VoiceFixture f;
        f.hold(holdMs, x, y);
        QCOMPARE(f.recorder.started.size(), 1);
        // The number in the name is the clock's time at the press, in milliseconds since the
        // epoch. The manual clock begins at the start of 2026 in UTC, so the name is the same
        // however long the row holds.
        QCOMPARE(f.clip(), f.dir.path() + s("/voice_%1.m4a").arg(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()));
        // The recorder is stopped exactly once in every row, also when the clip is then thrown
        // away.
        QCOMPARE(f.recorder.stops, 1);
        QCOMPARE(f.sent, sent ? QStringList{f.clip()} : QStringList());
        QCOMPARE(f.voiceSent, sent ? 1 : 0);
        QCOMPARE(QFileInfo::exists(f.clip()), kept);
        QCOMPARE(f.messages, message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(!f.state.recording());
        // After any outcome the state is back at rest, ready for the next press.
        QCOMPARE(f.state.recordSeconds(), 0);
        QCOMPARE(f.state.buttonLabel(), s("按住说话"));
    }

    void settingsAreTheVoiceMessageOnes()
    {
        VoiceFixture f;
        f.hold(1500);
        // Ends the test here if start was never reached, before the optional is dereferenced
        // below.
        QVERIFY(f.recorder.settings);
        const AudioRecordSettings& st = *f.recorder.settings;
        QCOMPARE(st.bitRate, 128000);
        QCOMPARE(st.sampleRate, 44100);
        QCOMPARE(st.channels, 2);
        QVERIFY(!st.autoGain && !st.echoCancel && !st.noiseSuppress);
    }

    void labelsAndOverlayFollowTheSecondsAndTheZone()
    {
        VoiceFixture f;
        f.state.pressed();
        QVERIFY(f.state.recording());
        QCOMPARE(f.state.buttonLabel(), s("按住说话")); // the first second
        QCOMPARE(f.state.buttonLook(), s("neutral"));
        // The count reaches 1 second, and with it the button changes from neutral to send.
        f.clock.advance(1000);
        QCOMPARE(f.state.buttonLabel(), s("松开发送"));
        QCOMPARE(f.state.buttonLook(), s("send"));
        QCOMPARE(f.state.overlayStateText(), s("松开发送"));
        // Moving alone changes the texts; no tick of the clock is needed.
        f.state.moved(140, 576, 400, 800);
        QCOMPARE(f.state.buttonLabel(), s("松开取消"));
        QCOMPARE(f.state.overlayStateText(), s("松开取消发送"));
        f.state.moved(260, 576, 400, 800);
        QCOMPARE(f.state.buttonLabel(), s("松开转文字"));
        QCOMPARE(f.state.buttonLook(), s("transcribe"));
        // 1000 + 58000 = 59000 ms, the last full second before the automatic send. The value for
        // 60 is therefore checked on the static function.
        f.clock.advance(58000);
        QCOMPARE(f.state.overlayTime(), s("00:59"));
        QCOMPARE(VoiceInputState::formatSeconds(60), s("01:00"));
        // Leaves the zones, so the release below ends as a plain send.
        f.state.moved(200, 100, 400, 800);
        f.state.released();
    }

    void sixtySecondsSendOnTheirOwnWhateverTheZone()
    {
        VoiceFixture f;
        f.state.pressed();
        f.state.moved(140, 576, 400, 800); // over cancel
        // One second short of the limit nothing may have been sent yet; the next 1000 ms bring the
        // count to 60.
        f.clock.advance(59000);
        QVERIFY(f.sent.isEmpty());
        f.clock.advance(1000);
        QCOMPARE(f.sent, QStringList{f.clip()});
        QVERIFY(!f.state.recording());
        // The release that follows does nothing: no "too short", no second stop.
        f.state.released();
        QCoreApplication::processEvents();
        QVERIFY(f.messages.isEmpty());
        QCOMPARE(f.recorder.stops, 1);
        // The ticking must end with the recording, or the count would run on after the send.
        QCOMPARE(f.clock.activeTimerCount(), 0);
    }

    void startAndSendFailuresAreShown()
    {
        VoiceFixture f;
        // With start failing, the release inside hold finds no recording: it must add no second
        // message and must not call stop.
        f.recorder.startError = s("未找到可用的麦克风");
        f.hold(3000);
        QCOMPARE(f.messages, QStringList{s("录音启动失败: 未找到可用的麦克风")});
        QVERIFY(!f.state.recording());
        QCOMPARE(f.recorder.stops, 0);

        // Its constructor installs its own clock in place of f's, so the checks on f have to come
        // first.
        VoiceFixture g;
        g.sendError = s("网络错误");
        g.hold(2000);
        QCOMPARE(g.messages, QStringList{s("发送语音失败: 网络错误")});
    }

    void closingTheScreenReleasesTheRecorder()
    {
        VoiceFixture f;
        f.state.pressed();
        f.clock.advance(2000);
        // Closing in the middle of a recording has to release the recorder, delete the unfinished
        // clip and stop the timers. The release of the button that comes later must then send
        // nothing.
        f.state.dispose();
        QCOMPARE(f.recorder.releases, 1);
        QVERIFY(!QFileInfo::exists(f.clip()));
        QCOMPARE(f.clock.activeTimerCount(), 0);
        f.state.released();
        QVERIFY(f.sent.isEmpty());
    }

    // --- the voice bubble

    void addresses_data()
    {
        // An absolute address is kept as it is; a relative one is joined to the origin with
        // exactly one slash, whether both sides bring one or neither does.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("full");
        QTest::newRow("absolute") << s("https://cdn.x/a.m4a") << s("https://o") << s("https://cdn.x/a.m4a");
        QTest::newRow("slash both") << s("/media/a.m4a") << s("https://o/") << s("https://o/media/a.m4a");
        QTest::newRow("no slash") << s("media/a.m4a") << s("https://o") << s("https://o/media/a.m4a");
    }
    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, origin);
        QFETCH(QString, full);
        QCOMPARE(VoiceBubbleState::buildFullUrl(url, origin), full);
    }

    void cacheNames()
    {
        // The query goes before the last path part is taken. Cutting at the last slash first would
        // give "2", out of sig=1/2.
        QCOMPARE(VoiceBubbleState::cacheFileName(s("https://o/m/voice_1.m4a?sig=1/2")), s("audio_cache_voice_1.m4a"));
        // A name from the network never leaves the folder (a backslash is a separator on Windows).
        QCOMPARE(VoiceBubbleState::cacheFileName(s("https://o/m/..\\..\\evil.m4a")), s("audio_cache_.._.._evil.m4a"));
    }

    void remainingTimeBeforeOpening_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("65 s") << s("voice:65000") << s("1:05");
        // Part of a second rounds up, so a very short voice does not show as 0:00. A missing
        // number counts as zero.
        QTest::newRow("1 ms") << s("voice:1") << s("0:01");
        QTest::newRow("0") << s("voice:0") << s("0:00");
        QTest::newRow("unknown") << s("voice:") << s("0:00");
    }
    void remainingTimeBeforeOpening()
    {
        QFETCH(QString, content);
        QFETCH(QString, text);
        // Used without attach: the text comes from the content alone until a player knows the
        // duration.
        VoiceBubbleState state;
        state.setContent(content);
        QCOMPARE(state.remainingText(), text);
    }

    void playsToTheEndAndAgainFromTheStart()
    {
        BubbleFixture f;
        f.state.setAudioUrl(s("/media/voice_1.m4a?x=1"));
        f.state.setContent(s("voice:4000"));
        // Must exist before show, as the lines checked below are logged during loading.
        lvtest::LogCapture log;
        f.state.show();
        // Runs the event loop until loading ends; a plain check could come too early.
        QTRY_VERIFY(!f.state.loading());
        QVERIFY(!f.state.error());
        QCOMPARE(f.downloads, QStringList{s("https://lv.example/media/voice_1.m4a?x=1 -> ") + f.dir.path()
                                          + s("/audio_cache_voice_1.m4a")});
        QVERIFY(log.contains(s("[VoiceBubble] Loading audio: https://lv.example/media/voice_1.m4a?x=1")));
        QVERIFY(log.contains(s("[VoiceBubble] Downloaded: ") + f.dir.path() + s("/audio_cache_voice_1.m4a (8 bytes)")));
        QCOMPARE(f.state.remainingText(), s("0:05")); // the player's duration now
        f.state.togglePlay();
        QVERIFY(f.state.playing());
        QCOMPARE(f.state.icon(), s("pause"));
        // 2500 of 5000 ms is half. The 2500 ms left round up to 3 seconds.
        f.player->moveTo(2500);
        QCOMPARE(f.state.progress(), 0.5);
        QCOMPARE(f.state.remainingText(), s("0:03"));
        // At the end the position equals the duration. The bubble seeks back to 0, so progress
        // shows 0 and not 1, and the full length is shown again.
        f.player->complete();
        QVERIFY(!f.state.playing());
        QCOMPARE(f.state.progress(), 0.0);
        QCOMPARE(f.state.remainingText(), s("0:05"));
        QCOMPARE(f.state.icon(), s("play_arrow"));
        // mid(1) skips the first "play". The rewind comes before the pause.
        QCOMPARE(f.player->calls.mid(1), (QStringList{s("seek 0"), s("pause")}));
        f.state.togglePlay();
        QVERIFY(f.state.playing());
        QCOMPARE(f.player->calls.last(), s("play"));
        f.state.togglePlay();
        QVERIFY(!f.state.playing());
        // The file is reused while it exists, however often it is asked for.
        const QString path = f.dir.path() + s("/audio_cache_voice_1.m4a");
        // Both calls must return the existing file; the download count checked at the end stays at
        // 1.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(lvtest::await(f.state.downloadAudioToLocal(s("https://lv.example/media/voice_1.m4a?x=1"))), std::optional<QString>(path));
        QCOMPARE(f.state.localPath(), std::optional<QString>(path));
        QCOMPARE(f.downloads.size(), 1);
    }

    void failuresShowTheErrorAndTheNextTapRetries()
    {
        BubbleFixture f;
        f.state.setAudioUrl(s("https://o/a.m4a"));
        f.downloadError = s("HTTP 404");
        lvtest::LogCapture log;
        f.state.show();
        QTRY_VERIFY(f.state.error());
        QVERIFY(!f.state.loading() && !f.state.downloading());
        QCOMPARE(f.state.icon(), s("error_outline"));
        // Two lines are logged: the first with the cause, the second with the general failure that
        // ended the loading.
        QVERIFY(log.contains(s("[VoiceBubble] Download failed: HTTP 404")));
        QVERIFY(log.contains(s("[VoiceBubble] init error: 音频下载失败")));

        // An HTML page where audio was expected: the player refuses it.
        f.downloadError.clear();
        f.body = "<html>not found</html>";
        // In the error state a tap loads again instead of playing. The failed download left no
        // file, so this is a second download.
        f.state.togglePlay();
        QTRY_VERIFY(!f.state.loading());
        QVERIFY(f.state.error());
        QCOMPARE(f.downloads.size(), 2);

        f.body = "ok";
        // The refused page is still on disk, and an existing file is reused, so without this the
        // player would get the same page again. The state keeps localPath even though opening
        // failed.
        QFile::remove(*f.state.localPath()); // gone: downloaded again
        f.state.togglePlay();
        QTRY_VERIFY(!f.state.loading());
        QVERIFY(!f.state.error());
        QCOMPARE(f.downloads.size(), 3);
    }

    void anAddressGivenAfterShowingStartsTheLoading()
    {
        BubbleFixture f;
        f.state.show();
        // Without an address, showing starts nothing; setting one on a bubble already shown does.
        QVERIFY(f.downloads.isEmpty());
        f.state.setAudioUrl(s("/media/v.m4a"));
        QTRY_VERIFY(!f.state.loading());
        QCOMPARE(f.downloads.size(), 1);
        QVERIFY(!f.state.error());
    }

    void aReusedBubbleLoadsTheAudioOfItsNewMessage()
    {
        // A list row handed to another voice message must play that message's file, not keep the old.
        BubbleFixture f;
        f.state.setAudioUrl(s("/media/first.m4a"));
        f.state.setContent(s("voice:4000"));
        f.state.show();
        QTRY_VERIFY(!f.state.loading());
        f.state.togglePlay();
        f.player->moveTo(2500);
        QVERIFY(f.state.playing());

        // Changed while the first voice is playing at 2500 ms. The new address has to end that
        // playback, reset the progress and load under its own cache name.
        f.state.setAudioUrl(s("/media/second.m4a"));
        f.state.setContent(s("voice:9000"));
        QTRY_VERIFY(!f.state.loading());
        QVERIFY(!f.state.playing());
        QVERIFY(!f.state.error());
        QCOMPARE(f.state.progress(), 0.0);
        QCOMPARE(f.downloads.size(), 2);
        QVERIFY(f.downloads.last().startsWith(s("https://lv.example/media/second.m4a -> ")));
        QCOMPARE(f.state.localPath(), std::optional<QString>(f.dir.path() + s("/audio_cache_second.m4a")));
    }

    void seekingNeedsTheDuration()
    {
        BubbleFixture f;
        f.state.setAudioUrl(s("https://o/a.m4a"));
        // With no duration a fraction cannot be turned into a time. The request is dropped, not
        // saved for later: 0.5 of 5000 would have appeared as "seek 2500" after opening.
        f.state.seekTo(0.5); // nothing opened yet
        f.state.show();
        QTRY_VERIFY(!f.state.loading());
        QVERIFY(!f.player->calls.contains(s("seek 2500")));
        // 0.3333 * 5000 = 1666.5, which is rounded to 1667; cutting off would give 1666.
        f.state.seekTo(0.3333);
        QCOMPARE(f.player->calls.last(), s("seek 1667"));
    }

    void oneVoiceAtATime()
    {
        // Declared before the bubbles, so it outlives both of them.
        VoicePlaybackCoordinator coordinator;
        BubbleFixture a(&coordinator);
        BubbleFixture b(&coordinator);
        a.state.setAudioUrl(s("https://o/a.m4a"));
        b.state.setAudioUrl(s("https://o/b.m4a"));
        a.state.show();
        b.state.show();
        QTRY_VERIFY(!a.state.loading() && !b.state.loading());
        a.state.togglePlay();
        QVERIFY(a.state.playing());
        // Starting b has to pause a through the shared coordinator; nothing here touches a.
        b.state.togglePlay();
        QVERIFY(b.state.playing());
        QVERIFY(!a.state.playing());
        // Disposing the bubble that is playing releases its player and also clears it from the
        // coordinator, which would otherwise go on pointing to it.
        b.state.dispose();
        QCOMPARE(b.player->calls.last(), s("release"));
        QVERIFY(coordinator.current() == nullptr);
    }

    void waveBars()
    {
        // Heights run from 4 to 18. The four values fit a triangle wave in which bar 1 is 0.2
        // ahead of bar 0: at 0.0 it stands at 0.2, which gives 0.4 of the rise, and at 0.9 it
        // wraps past 1 to 0.1, which gives 0.2.
        QCOMPARE(VoiceBubbleState::waveBarHeight(0, 0), 4.0);
        QCOMPARE(VoiceBubbleState::waveBarHeight(0.5, 0), 18.0);
        QCOMPARE(VoiceBubbleState::waveBarHeight(0.0, 1), 4 + 14 * 0.4);
        QCOMPARE(VoiceBubbleState::waveBarHeight(0.9, 1), 4 + 14 * 0.2);
    }
};

// Runs on a QCoreApplication, which gives the event loop the waits need without a display.
QTEST_GUILESS_MAIN(TestVoice)
#include "tst_voice.moc"
