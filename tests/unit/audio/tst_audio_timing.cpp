// Voice messages under the sound setup the product runs with on a machine without sound hardware
// (scripts/virtual-audio.sh: a private PulseAudio with a null output and a silent null source as
// the microphone), as a user meets them: a press-to-talk hold gives a file as long as the hold,
// and a clip opened long before it is played plays in about its length.

#include "platform/aac_file_encoder.h"
#include "platform/audio_player.h"
#include "platform/audio_recorder.h"
#include "platform/ffmpeg_audio_recorder.h"
#include "services/audio_duration.h"
#include "support/coro_wait.h"
#include "support/virtual_microphone.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

using namespace lv;

namespace {

// A clip of ms milliseconds (a 440 Hz tone) as the recorder writes voice messages.
QString writeClip(const QString& path, qint64 ms)
{
    const AudioRecordSettings settings = AudioRecordSettings::voiceMessage();
    PcmFormat in;
    in.sampleRate = settings.sampleRate;
    in.channels = settings.channels;
    const qint64 frames = in.sampleRate * ms / 1000;
    QByteArray pcm(frames * in.channels * 2, Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (qint64 i = 0; i < frames; ++i) {
        const auto v = qint16(std::lround(12000 * std::sin(2 * M_PI * 440 * double(i) / in.sampleRate)));
        for (int c = 0; c < in.channels; ++c)
            s[i * in.channels + c] = v;
    }
    AacFileEncoder encoder;
    encoder.open(path, settings, in);
    encoder.write(pcm.constData(), pcm.size());
    encoder.finish();
    return path;
}

} // namespace

class TestAudioTiming : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    lvtest::VirtualMicrophone m_sound;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("pulseaudio is not installed (scripts/setup.sh installs it)");
        QVERIFY2(m_sound.start(lvtest::VirtualMicrophone::Microphone::Silent), m_sound.output().constData());
    }

    // Press-to-talk after the microphone was idle for a while, as between two messages. An idle
    // null source hands a stream that connects what it produced since its last wake-up (up to 2 s
    // from before the press), and stopping the device drops the block it still holds (the end of
    // the hold): the file must hold neither more nor less than the hold.
    void aHoldIsAsLongAsItsFile_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::newRow("1 s") << 1000;
        QTest::newRow("3.5 s") << 3500;
    }
    void aHoldIsAsLongAsItsFile()
    {
        QFETCH(int, holdMs);
        QTest::qWait(2500);
        FfmpegAudioRecorder recorder;
        const QString path = m_dir.filePath(QStringLiteral("hold_%1.m4a").arg(holdMs));
        QElapsedTimer held; // from the press
        held.start();
        lvtest::await(recorder.start(AudioRecordSettings::voiceMessage(), path));
        const qint64 startedAfter = held.elapsed();
        QTest::qWait(int(std::max<qint64>(0, holdMs - held.elapsed())));
        const qint64 heldMs = held.elapsed(); // to the release
        QCOMPARE(lvtest::await(recorder.stop()), std::optional<QString>(path));

        // As the sender reads it: to about an AAC frame (23 ms) of the time from the call to
        // start() (or, at the least, its return) to the call to stop().
        const qint64 fileMs = readAudioDurationMs(path).value_or(-1);
        qInfo("held %lld ms (start() took %lld ms): file %lld ms", heldMs, startedAfter, fileMs);
        QVERIFY2(fileMs >= heldMs - startedAfter - 25 && fileMs <= heldMs + 25,
                 qPrintable(QStringLiteral("a %1 ms hold gave a %2 ms file").arg(heldMs).arg(fileMs)));
    }

    // A voice bubble opens its file when it is shown and plays it when tapped, maybe much later.
    // The output must not be handed the waiting time as silence ahead of the clip (GStreamer's
    // PulseAudio sink on a stream that was opened but never started does that): while the clip
    // plays, the output holds at most a fraction of it, and the clip ends in about its length.
    void aClipOpenedLongBeforePlaysInAboutItsLength()
    {
        const QString path = writeClip(m_dir.filePath(QStringLiteral("clip.m4a")), 1500);
        std::unique_ptr<AudioPlayer> player = AudioPlayer::createDefault();
        lvtest::await(player->open(path));
        QTest::qWait(6000);
        double mostBufferedMs = -1;
        qint64 furthest = 0;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (!player->isPlaying())
                return;
            mostBufferedMs = std::max(mostBufferedMs, lvtest::VirtualMicrophone::playbackBufferedMs());
            furthest = std::max(furthest, player->positionMs());
        });
        sampler.start(200);
        player->play();
        QVERIFY(player->isPlaying());
        // (A bound on the wait, not the measure: that is what the output holds.)
        QTRY_COMPARE_WITH_TIMEOUT(player->processingState(), AudioPlayer::ProcessingState::Completed, 20000);
        sampler.stop();
        qInfo("the output held up to %.0f ms of the 1500 ms clip", mostBufferedMs);
        QVERIFY2(mostBufferedMs >= 0, "no playback stream was seen");
        QVERIFY2(mostBufferedMs < 1500, qPrintable(QString::number(mostBufferedMs)));
        QVERIFY2(furthest > 0, "the position did not advance while playing");
        QVERIFY(!player->isPlaying());

        // A seek before it plays again is where it starts; it plays to the end again.
        player->seek(1000);
        QCOMPARE(player->processingState(), AudioPlayer::ProcessingState::Ready);
        QTRY_VERIFY(std::abs(player->positionMs() - 1000) <= 60);
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(player->processingState(), AudioPlayer::ProcessingState::Completed, 5000);
    }

    // Paused before the file has loaded for playing: it does not start on its own, and plays
    // from where it was when played again.
    void aPauseRightAfterPlayHolds()
    {
        const QString path = writeClip(m_dir.filePath(QStringLiteral("pause.m4a")), 1500);
        std::unique_ptr<AudioPlayer> player = AudioPlayer::createDefault();
        lvtest::await(player->open(path));
        player->seek(500);
        player->play();
        player->pause();
        QVERIFY(!player->isPlaying());
        QTest::qWait(500);
        QVERIFY(!player->isPlaying());
        QCOMPARE(player->positionMs(), qint64(500));
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(player->processingState(), AudioPlayer::ProcessingState::Completed, 5000);
    }
};

QTEST_MAIN(TestAudioTiming)
#include "tst_audio_timing.moc"
