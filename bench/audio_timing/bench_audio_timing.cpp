// Timing of voice messages on the sound server this process runs under (the session's, or the
// private one of scripts/virtual-audio.sh with its null output and null microphone):
//
// Playback: a 1.5 s AAC-LC clip (written by the recorder's own encoder) is opened with the
// product's player, which then waits as a voice bubble on screen does (0 s and 10 s) before
// play(); the time from play() to the end-of-media state, and the most audio the output held
// for the stream meanwhile ("Buffer Latency" of pactl, when there is one).
//
// Press-to-talk: holds of 1.0 s and 3.5 s with the product's recorder on the default input, each
// after 5 s with the input idle (as between two messages), timed from the press (start() called)
// to the release (stop() called) as the chat's voice pad does; the file's length as the sender
// reads it, and its excess over the hold.
//
//   bench_audio_timing [runs]      (default 3 runs of each)

#include "platform/aac_file_encoder.h"
#include "platform/audio_player.h"
#include "platform/ffmpeg_audio_recorder.h"
#include "services/audio_duration.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

using namespace lv;

namespace {

// Runs a task to completion while processing events; false (with the reason printed) on failure.
template <typename T>
std::optional<T> run(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    std::optional<T> value;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            value.emplace(co_await std::move(task));
        } catch (const std::exception& e) {
            std::printf("  failed: %s\n", e.what());
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    return value;
}

bool run(QCoro::Task<void>&& task)
{
    auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    return run(wrapped(std::move(task))).value_or(false);
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString writeClip(const QString& path, qint64 ms)
{
    AacFileEncoder encoder;
    PcmFormat in;
    const AudioRecordSettings settings = AudioRecordSettings::voiceMessage();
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
    encoder.open(path, settings, in);
    encoder.write(pcm.constData(), pcm.size());
    encoder.finish();
    return path;
}

// The most audio the sound server holds for a playback stream ("Buffer Latency"), in ms (-1 when
// unknown).
double streamBufferMs()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        return -1;
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(3000))
        return -1;
    double worst = -1;
    for (const QByteArray& line : pactl.readAllStandardOutput().split('\n')) {
        const QByteArray t = line.trimmed();
        if (!t.startsWith("Buffer Latency:"))
            continue;
        const QList<QByteArray> words = t.split(' ');
        if (words.size() > 2)
            worst = std::max(worst, words[2].toDouble() / 1000.0);
    }
    return worst;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void benchPlayback(const QString& clip, int waitMs, int runs)
{
    const qint64 clipMs = readAudioDurationMs(clip).value_or(0);
    std::printf("playback of a %lld ms clip opened %d ms before play(): play() to end of media\n", clipMs, waitMs);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<AudioPlayer> player = AudioPlayer::createDefault();
        if (!run(player->open(clip)))
            continue;
        wait(waitMs);
        QEventLoop loop;
        QObject::connect(player.get(), &AudioPlayer::stateChanged, &loop, [&] {
            if (player->processingState() == AudioPlayer::ProcessingState::Completed)
                loop.quit();
        });
        double held = -1;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &loop, [&] {
            if (player->isPlaying())
                held = std::max(held, streamBufferMs());
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        player->play();
        sampler.start(300);
        loop.exec();
        const double ms = double(clock.elapsed());
        const bool completed = player->processingState() == AudioPlayer::ProcessingState::Completed;
        std::printf("  run %d: %s after %.0f ms (%.2fx the clip), the output held up to %.0f ms of it\n", i + 1,
                    completed ? "ended" : "NOT ended", ms, ms / double(std::max<qint64>(1, clipMs)), held);
        if (completed)
            times.push_back(ms);
        player->release();
    }
    std::printf("  median %.0f ms over %zu runs\n", median(times), times.size());
}

void benchHolds(const QString& dir, int runs)
{
    std::printf("press-to-talk: hold (press to release) and the file's length\n");
    for (const int holdMs : {1000, 3500}) {
        std::vector<double> excess;
        for (int i = 0; i < runs; ++i) {
            wait(5000); // the input idle between two messages
            FfmpegAudioRecorder recorder;
            const QString path = QStringLiteral("%1/hold_%2_%3.m4a").arg(dir).arg(holdMs).arg(i);
            QElapsedTimer held;
            held.start();
            if (!run(recorder.start(AudioRecordSettings::voiceMessage(), path)))
                continue;
            wait(int(std::max<qint64>(0, holdMs - held.elapsed())));
            const qint64 heldMs = held.elapsed();
            if (!run(recorder.stop()))
                continue;
            const qint64 fileMs = readAudioDurationMs(path).value_or(-1);
            std::printf("  hold %lld ms: file %lld ms (%+lld ms)\n", heldMs, fileMs, fileMs - heldMs);
            excess.push_back(double(fileMs - heldMs));
        }
        std::printf("  median excess over a %d ms hold: %+.0f ms over %zu runs\n", holdMs, median(excess), excess.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const QString clip = writeClip(dir.filePath(QStringLiteral("clip.m4a")), 1500);
    std::printf("sound server: %s\n", qEnvironmentVariable("PULSE_SERVER", QStringLiteral("(the session's)")).toUtf8().constData());
    for (const int waitMs : {0, 10000})
        benchPlayback(clip, waitMs, runs);
    benchHolds(dir.path(), runs);
    return 0;
}
