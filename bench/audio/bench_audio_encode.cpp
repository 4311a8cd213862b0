// Encoding cost of the recorder's encoder path (resampling, AAC-LC, fragmented M4A with a flush
// a second, the final rewrite) on speech-like input: CPU time per minute of audio, as a multiple
// of real time, at the voice-message settings (44.1 kHz stereo, 128 kbit/s) and the meeting
// settings (16 kHz mono, 32 kbit/s), and the file size per hour at the meeting settings.
//
//   bench_audio_encode [minutes]   (default 3 minutes of audio per setting)

#include "platform/aac_file_encoder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

using namespace lv;

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A second of speech-like sound: a gliding voiced tone with harmonics, syllable envelope and noise.
QByteArray speechSecond(int rate, int channels, int second, std::mt19937& rng)
{
    std::normal_distribution<double> noise(0, 0.02);
    QByteArray pcm(qsizetype(rate) * channels * 2, Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < rate; ++i) {
        const double t = second + double(i) / rate;
        const double f0 = 140 + 40 * std::sin(2 * M_PI * 0.7 * t);
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2 * M_PI * f0 * h * t) / h;
        v = 0.25 * envelope * v + noise(rng);
        const auto q = qint16(std::clamp(v, -1.0, 1.0) * 32767);
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = q;
    }
    return pcm;
}

struct Result {
    double cpu = 0;
    qint64 bytes = 0;
};

Result run(const QString& path, const AudioRecordSettings& settings, int minutes)
{
    PcmFormat in;
    in.sampleRate = settings.sampleRate;
    in.channels = settings.channels;
    std::mt19937 rng(7);
    // The input is made before timing; the device delivers it in 20 ms pieces.
    std::vector<QByteArray> seconds;
    for (int i = 0; i < 10; ++i)
        seconds.push_back(speechSecond(in.sampleRate, in.channels, i, rng));
    const qsizetype piece = qsizetype(in.sampleRate / 50) * in.bytesPerFrame();
    AacFileEncoder encoder;
    const double start = cpuSeconds();
    encoder.open(path, settings, in);
    for (int s = 0; s < minutes * 60; ++s) {
        const QByteArray& pcm = seconds[size_t(s) % seconds.size()];
        for (qsizetype at = 0; at < pcm.size(); at += piece)
            encoder.write(pcm.constData() + at, std::min(piece, pcm.size() - at));
    }
    encoder.finish();
    Result r;
    r.cpu = cpuSeconds() - start;
    r.bytes = QFileInfo(path).size();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    struct Case {
        const char* name;
        AudioRecordSettings settings;
    } cases[] = {{"voice message  44.1 kHz stereo 128 kbit/s", AudioRecordSettings::voiceMessage()},
                 {"meeting        16 kHz mono 32 kbit/s", AudioRecordSettings::meetingSegment()}};
    std::printf("Encoding %d minute(s) of speech-like audio per setting (CPU time of the process)\n", minutes);
    for (const Case& c : cases) {
        const Result r = run(dir.filePath(QStringLiteral("bench.m4a")), c.settings, minutes);
        const double perMinute = r.cpu / minutes;
        std::printf("%s: %.3f s CPU per minute of audio = %.0fx real time; %.2f MB per hour\n", c.name, perMinute,
                    60.0 / perMinute, double(r.bytes) * 60.0 / minutes / (1024.0 * 1024.0));
    }
    return 0;
}
