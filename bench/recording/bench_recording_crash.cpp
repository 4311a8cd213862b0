// Crash safety and cost of a meeting recording.
//
// Crash runs: a child process records with the meeting recorder (segments of at most 2 s, cut at
// 1 s on a silence) from a synthetic speech source that feeds the real AAC encoder and M4A writer in
// real time; it is killed with SIGKILL at a random moment. The parent then reads the description
// as the recording screen would (tolerant reading, repairSessionDurations), and checks every
// segment the child had finished (present, decodable, as long as recorded) and how much of the
// segment being written can still be decoded.
//
// Cost: the same recorder at the production constants for some seconds in this process: the CPU
// time as a share of one core, and the file size per hour at the meeting settings.
//
// Real capture (--real): the child records with the platform recorder (QtMultimedia capture from
// the default input) from a private sound server whose microphone this process feeds with the
// same speech in real time, optionally with busy threads loading the machine (--load N) or with the
// microphone falling silent (--stalls). It counts
// as well the finished segments the description lists without a file (a segment that captured
// nothing), before and after the repair that reading a recording does.
//
//   bench_recording_crash [runs] [cpu-seconds]          (default 100 runs, 30 s)
//   bench_recording_crash --real [--load N] [--stalls] [runs]   (default 20 runs; no cost run)
//
// --stalls: the microphone delivers nothing for 2.5 s of every 5 s. A segment into which nothing
// came has no file (the recorder makes none); such a segment must not stay in the description.

#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "platform/aac_file_encoder.h"
#include "platform/audio_recorder.h"
#include "platform/path_provider.h"
#include "shared/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <atomic>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#ifdef LV_BENCH_REAL_CAPTURE
#include "support/virtual_microphone.h"
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace lv;

namespace {

constexpr int kRate = 16000; // the input: what the sound server delivers for the meeting settings

qint64 monoMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Ten seconds of speech-like sound (a gliding voiced tone with harmonics, syllables, noise) with a
// pause of 0.7 s every 4 s, 16-bit mono, played in a loop.
QByteArray speechLoop()
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.02);
    const int n = kRate * 10;
    QByteArray pcm(qsizetype(n) * 2, Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        if (std::fmod(t, 4.0) > 3.3) {
            s[i] = 0;
            continue;
        }
        const double f0 = 140 + 40 * std::sin(2 * M_PI * 0.7 * t);
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2 * M_PI * f0 * h * t) / h;
        v = 0.25 * envelope * v + noise(rng);
        s[i] = qint16(std::clamp(v, -1.0, 1.0) * 32767);
    }
    return pcm;
}

// An audio recorder whose "device" is the speech loop, delivered every 20 ms as much as the wall
// clock says, into the real encoder. The file changes like the platform recorder's: one step
// between two delivered blocks.
class SyntheticRecorder final : public AudioRecorder {
public:
    SyntheticRecorder() : m_loop(speechLoop())
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { deliver(); });
    }

    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<void> start(AudioRecordSettings settings, QString path) override
    {
        m_encoder = std::make_unique<AacFileEncoder>();
        m_encoder->open(path, settings, input());
        m_clock.start();
        m_delivered = 0;
        m_paused = false;
        m_timer.start();
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        m_paused = true;
        co_return;
    }
    QCoro::Task<void> resume() override
    {
        m_paused = false;
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        m_timer.stop();
        if (!m_encoder)
            co_return std::nullopt;
        deliver();
        auto encoder = std::move(m_encoder);
        encoder->finish();
        co_return encoder->path();
    }
    QCoro::Task<FileSwitch> switchFile(AudioRecordSettings settings, QString nextPath,
                                       std::function<void()> switched) override
    {
        deliver();
        auto next = std::make_unique<AacFileEncoder>();
        next->open(nextPath, settings, input());
        std::unique_ptr<AacFileEncoder> previous = std::exchange(m_encoder, std::move(next));
        if (switched)
            switched();
        FileSwitch result;
        try {
            previous->finish();
            result.finished = previous->path();
        } catch (const std::exception& e) {
            result.finishError = QString::fromUtf8(e.what());
        }
        co_return result;
    }
    QCoro::Task<void> cancel() override
    {
        m_timer.stop();
        if (m_encoder)
            m_encoder->abort();
        m_encoder.reset();
        co_return;
    }
    std::optional<double> amplitudeDbfs() const override
    {
        if (!m_encoder)
            return std::nullopt;
        return m_level;
    }
    bool isRecording() const override { return m_encoder != nullptr; }
    void release() override
    {
        m_timer.stop();
        if (m_encoder)
            m_encoder->finish();
        m_encoder.reset();
    }

private:
    static PcmFormat input()
    {
        PcmFormat in;
        in.sampleRate = kRate;
        in.channels = 1;
        return in;
    }
    void deliver()
    {
        if (!m_encoder)
            return;
        const qint64 due = m_clock.elapsed() * kRate / 1000;
        const qint64 frames = due - m_delivered;
        if (frames <= 0)
            return;
        const qint64 loopFrames = m_loop.size() / 2;
        const qint64 from = m_position % loopFrames;
        const qint64 n = std::min(frames, loopFrames - from);
        m_delivered += n;
        m_position += n;
        if (m_paused)
            return;
        const auto* s = reinterpret_cast<const qint16*>(m_loop.constData()) + from;
        int peak = 0;
        for (qint64 i = 0; i < n; ++i)
            peak = std::max(peak, std::abs(int(s[i])));
        m_level = peak > 0 ? 20 * std::log10(peak / 32768.0) : -160.0;
        m_encoder->write(reinterpret_cast<const char*>(s), n * 2);
    }

    QByteArray m_loop;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::unique_ptr<AacFileEncoder> m_encoder;
    qint64 m_delivered = 0;
    qint64 m_position = 0;
    double m_level = -160;
    bool m_paused = false;
};

// Milliseconds of audio a decoder gets out of the file (0 when it cannot be opened).
qint64 decodedMs(const QString& path)
{
    AVFormatContext* fmt = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(path);
    if (avformat_open_input(&fmt, url.constData(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* dec = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &dec, 0);
    qint64 samples = 0;
    int rate = 0;
    if (index >= 0) {
        AVCodecContext* ctx = avcodec_alloc_context3(dec);
        avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar);
        rate = ctx->sample_rate;
        if (avcodec_open2(ctx, dec, nullptr) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            auto drain = [&] {
                while (avcodec_receive_frame(ctx, frame) >= 0)
                    samples += frame->nb_samples;
            };
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0)
                    drain();
                av_packet_unref(pkt);
            }
            avcodec_send_packet(ctx, nullptr);
            drain();
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
        avcodec_free_context(&ctx);
    }
    avformat_close_input(&fmt);
    return rate > 0 ? samples * 1000 / rate : 0;
}

MeetingRecorder::Limits shortLimits()
{
    MeetingRecorder::Limits limits;
    limits.rotationSeconds = 1;
    limits.segmentMaxSeconds = 2;
    limits.tickMs = 250; // four readings a second: segment changes land at any moment
    return limits;
}

// The child: records until killed, telling the parent when each segment started ("S seq ms", on
// the monotonic clock both processes share). real: the platform recorder on the default input.
int child(const QString& documents, bool real)
{
    FixedPathProvider paths;
    paths.documents = documents;
    paths.temporary = documents;
    PathProvider::setInstance(&paths);
    AudioRecorderFactory factory = real ? AudioRecorder::defaultFactory()
                                        : AudioRecorderFactory([] { return std::unique_ptr<AudioRecorder>(new SyntheticRecorder); });
    MeetingRecorder recorder(factory, Clock::instance(), nullptr, shortLimits());
    int shown = 0;
    QObject::connect(&recorder, &MeetingRecorder::changed, [&] {
        const int seq = recorder.currentSeq();
        if (seq > shown) {
            shown = seq;
            std::printf("S %d %lld\n", seq, monoMs() - recorder.currentSegmentMs());
            std::fflush(stdout);
        }
    });
    recorder.startNewSession();
    return QCoreApplication::exec();
}

struct RunResult {
    bool metaReadable = false;
    int finished = 0;     // segments the child had finished
    int finishedLost = 0; // of those: missing, undecodable or short after repair
    int capturedNothing = 0;           // segments the recorder found empty (its log says so)
    int listedWithoutFile = 0;         // finished segments the description lists without a file
    int listedWithoutFileRepaired = 0; // the same after the repair
    qint64 writingRecordedMs = 0;
    qint64 writingDecodedMs = 0;
    qint64 totalRecordedMs = 0;
    qint64 totalDecodedMs = 0;
    qint64 repairedMs = 0; // the repaired description's total
};

RunResult crashRun(const QString& self, std::mt19937& rng, bool real)
{
    RunResult r;
    QTemporaryDir docs;
    QProcess p;
    // The child's log is read (a segment that captured nothing is logged), the rest forwarded.
    p.setProcessChannelMode(real ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    p.start(self, {real ? QStringLiteral("--child-real") : QStringLiteral("--child"), docs.path()});
    p.waitForStarted();
    QMap<int, qint64> starts;
    QByteArray pending;
    auto read = [&] {
        pending += p.readAllStandardOutput();
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> parts = pending.left(nl).split(' ');
            pending.remove(0, nl + 1);
            if (parts.size() == 3 && parts[0] == "S")
                starts[parts[1].toInt()] = parts[2].toLongLong();
        }
    };
    while (starts.isEmpty() && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        read();
    }
    // The platform recorder's segments are measured from the device's first block: a longer
    // window, so that each run finishes a few of them.
    std::uniform_int_distribution<int> delay(0, real ? 9000 : 4500);
    const qint64 killAt = starts.value(1) + delay(rng);
    while (monoMs() < killAt) {
        p.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(20, killAt - monoMs()))));
        read();
    }
    p.kill(); // SIGKILL
    const qint64 killed = monoMs();
    p.waitForFinished();
    read();
    if (real)
        r.capturedNothing = int(p.readAllStandardError().count("holds no audio"));

    FixedPathProvider paths;
    paths.documents = docs.path();
    paths.temporary = docs.path();
    PathProvider::setInstance(&paths);
    const QStringList ids = QDir(RecordingStorage::baseDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::optional<RecordingSession> session = ids.isEmpty() ? std::nullopt : RecordingStorage::loadMeta(ids.first());
    r.metaReadable = session.has_value();
    const int last = starts.isEmpty() ? 0 : starts.lastKey();
    auto listedWithoutFile = [&] {
        int n = 0;
        for (const RecordingSegment& seg : session->segments)
            if (seg.seq < last && !QFileInfo::exists(RecordingStorage::segmentPath(session->id, seg.fileName)))
                ++n;
        return n;
    };
    if (session)
        r.listedWithoutFile = listedWithoutFile();
    if (session && RecordingStorage::repairSessionDurations(*session))
        RecordingStorage::saveMeta(*session);
    if (session)
        r.listedWithoutFileRepaired = listedWithoutFile();

    r.totalRecordedMs = starts.isEmpty() ? 0 : killed - starts.first();
    QMap<int, qint64> decoded;
    if (session) {
        for (const RecordingSegment& seg : session->segments) {
            decoded[seg.seq] = decodedMs(RecordingStorage::segmentPath(session->id, seg.fileName));
            r.totalDecodedMs += decoded[seg.seq];
            r.repairedMs += seg.durationMs;
        }
    }
    for (auto it = starts.begin(); it != starts.end(); ++it) {
        if (it.key() == last)
            break;
        ++r.finished;
        if (!real) {
            const qint64 recorded = starts.value(it.key() + 1) - it.value();
            if (decoded.value(it.key(), 0) < recorded - 300)
                ++r.finishedLost;
        }
    }
    if (real) {
        // A device delivers in blocks: a segment's audio may lie partly in the next file, so the
        // finished segments are checked together, against the time from the first start to the
        // last one.
        qint64 decodedFinished = 0;
        for (auto it = decoded.begin(); it != decoded.end(); ++it)
            if (it.key() < last)
                decodedFinished += it.value();
        const qint64 recordedFinished = last > 0 ? starts.value(last) - starts.first() : 0;
        if (r.finished > 0 && decodedFinished < recordedFinished - 300 * r.finished)
            r.finishedLost = 1;
    }
    // The segment being written, and one the child had switched to but not yet announced.
    r.writingRecordedMs = last > 0 ? killed - starts.value(last) : 0;
    for (auto it = decoded.begin(); it != decoded.end(); ++it) {
        if (it.key() >= last)
            r.writingDecodedMs += it.value();
    }
    PathProvider::setInstance(nullptr);
    return r;
}

struct CostResult {
    double cpuShare = 0;
    qint64 bytes = 0;
    double seconds = 0;
};

CostResult costRun(int seconds)
{
    QTemporaryDir docs;
    FixedPathProvider paths;
    paths.documents = docs.path();
    paths.temporary = docs.path();
    PathProvider::setInstance(&paths);
    CostResult r;
    {
        MeetingRecorder recorder([] { return std::unique_ptr<AudioRecorder>(new SyntheticRecorder); }, Clock::instance(),
                                 nullptr);
        recorder.startNewSession();
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = cpuSeconds();
        QEventLoop loop;
        QObject::connect(&recorder, &MeetingRecorder::changed, &loop, [&] {
            if (!recorder.isActive())
                loop.quit();
        });
        QTimer::singleShot(seconds * 1000, [&] { recorder.stop(); });
        loop.exec();
        r.cpuShare = (cpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
        r.seconds = double(recorder.totalElapsedMs()) / 1000.0;
        if (recorder.session()) {
            for (const RecordingSegment& seg : recorder.session()->segments)
                r.bytes += QFileInfo(RecordingStorage::segmentPath(recorder.session()->id, seg.fileName)).size();
        }
    }
    PathProvider::setInstance(nullptr);
    return r;
}

} // namespace

// The microphone's speech, 44.1 kHz stereo as the sound server reads it, written into its pipe in
// real time (20 ms at a time) until stopped.
class MicrophoneFeeder {
public:
    // stalls: the microphone delivers nothing for 2.5 s of every 5 s (a capture stream that stops
    // delivering, as a suspended or stalled source does).
    MicrophoneFeeder(const QString& fifo, bool stalls) : m_stalls(stalls)
    {
        const QByteArray mono = speechLoop();
        const auto* s = reinterpret_cast<const qint16*>(mono.constData());
        const qint64 frames = mono.size() / 2 * 44100 / kRate;
        m_pcm.resize(qsizetype(frames) * 4);
        auto* d = reinterpret_cast<qint16*>(m_pcm.data());
        for (qint64 i = 0; i < frames; ++i)
            d[2 * i] = d[2 * i + 1] = s[i * kRate / 44100];
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }
    ~MicrophoneFeeder()
    {
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    void run()
    {
        const qint64 chunk = 44100 / 50 * 4;
        qint64 at = 0;
        qint64 next = monoMs();
        const qint64 begin = monoMs();
        while (!m_stop) {
            const bool stalled = m_stalls && (monoMs() - begin) % 5000 >= 2500;
            if (!stalled && m_fd >= 0 && ::write(m_fd, m_pcm.constData() + at, size_t(chunk)) > 0)
                at = (at + chunk) % (m_pcm.size() - m_pcm.size() % chunk);
            next += 20;
            const qint64 wait = next - monoMs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
    }
    QByteArray m_pcm;
    bool m_stalls = false;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Threads that keep cores busy until stopped.
class BusyLoad {
public:
    explicit BusyLoad(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                volatile double x = 1;
                while (!m_stop)
                    x = x * 1.0000001 + 1e-9;
            });
    }
    ~BusyLoad()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

int realCapture(QCoreApplication& app, QStringList args)
{
#ifdef LV_BENCH_REAL_CAPTURE
    int load = 0;
    if (const qsizetype i = args.indexOf(QStringLiteral("--load")); i >= 0 && i + 1 < args.size()) {
        load = std::max(0, args[i + 1].toInt());
        args.remove(i, 2);
    }
    const bool stalls = args.removeAll(QStringLiteral("--stalls")) > 0;
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 20;
    lvtest::VirtualMicrophone mic;
    if (!mic.start()) {
        std::fprintf(stderr, "no sound server (pulseaudio): %s\n", mic.output().constData());
        return 2;
    }
    MicrophoneFeeder feeder(mic.fifoPath(), stalls);
    if (!feeder.ok()) {
        std::fprintf(stderr, "cannot open the microphone's pipe\n");
        return 2;
    }
    BusyLoad busy(load);
    std::mt19937 rng(20261218);
    int unreadable = 0, finished = 0, lost = 0, withoutFile = 0, withoutFileRepaired = 0, empty = 0;
    qint64 totalRecorded = 0, totalDecoded = 0;
    for (int i = 0; i < runs; ++i) {
        const RunResult r = crashRun(app.applicationFilePath(), rng, true);
        empty += r.capturedNothing;
        unreadable += r.metaReadable ? 0 : 1;
        finished += r.finished;
        lost += stalls ? 0 : r.finishedLost; // with stalls the device delivered less than the time
        withoutFile += r.listedWithoutFile;
        withoutFileRepaired += r.listedWithoutFileRepaired;
        totalRecorded += r.totalRecordedMs;
        totalDecoded += r.totalDecodedMs;
        std::fprintf(stderr, "\rrun %d/%d", i + 1, runs);
    }
    std::fprintf(stderr, "\n");
    std::printf("Meeting recording with the platform recorder from a virtual microphone (%d busy thread(s)%s),\n"
                "killed with SIGKILL at random moments (0 to 9 s after the first segment started), then repaired:\n\n",
                load, stalls ? ", silent 2.5 s of every 5 s" : "");
    std::printf("%-58s %12s\n", "", "value");
    std::printf("%-58s %12d\n", "runs", runs);
    std::printf("%-58s %12d\n", "descriptions unreadable after the kill", unreadable);
    std::printf("%-58s %12d\n", "finished segments (all runs)", finished);
    std::printf("%-58s %12d\n", "segments into which the device delivered nothing", empty);
    std::printf("%-58s %12d\n", "finished segments listed without a file", withoutFile);
    std::printf("%-58s %12d\n", "the same after the repair", withoutFileRepaired);
    std::printf("%-58s %12d\n", "runs whose finished segments lost audio", lost);
    std::printf("%-58s %12.2f\n", "whole recordings: seconds recorded (all runs)", totalRecorded / 1000.0);
    std::printf("%-58s %12.2f\n", "whole recordings: seconds decodable (all runs)", totalDecoded / 1000.0);
    return unreadable == 0 && withoutFileRepaired == 0 && lost == 0 ? 0 : 1;
#else
    Q_UNUSED(app);
    Q_UNUSED(args);
    std::fprintf(stderr, "built without the test support (the virtual microphone)\n");
    return 2;
#endif
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--child"))
        return child(args[2], false);
    if (args.size() >= 3 && args[1] == QLatin1String("--child-real"))
        return child(args[2], true);
    qputenv("QT_LOGGING_RULES", "lumenvale.*.info=false");
    if (args.size() >= 2 && args[1] == QLatin1String("--real"))
        return realCapture(app, args);
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 100;
    const int cpuSecondsWanted = args.size() > 2 ? std::max(5, args[2].toInt()) : 30;

    std::mt19937 rng(20261215);
    int unreadable = 0, finished = 0, lost = 0, writingRuns = 0;
    qint64 writingRecorded = 0, writingDecoded = 0, worstShortfall = 0, totalRecorded = 0, totalDecoded = 0;
    QList<double> survivedShares;
    for (int i = 0; i < runs; ++i) {
        const RunResult r = crashRun(app.applicationFilePath(), rng, false);
        unreadable += r.metaReadable ? 0 : 1;
        finished += r.finished;
        lost += r.finishedLost;
        if (r.writingRecordedMs > 0) {
            ++writingRuns;
            writingRecorded += r.writingRecordedMs;
            writingDecoded += r.writingDecodedMs;
            worstShortfall = std::max(worstShortfall, r.writingRecordedMs - r.writingDecodedMs);
        }
        totalRecorded += r.totalRecordedMs;
        totalDecoded += r.totalDecodedMs;
        std::fprintf(stderr, "\rrun %d/%d", i + 1, runs);
    }
    std::fprintf(stderr, "\n");

    std::printf("Meeting recording killed with SIGKILL at random moments (segments of at most 2 s, cut at 1 s on\n"
                "silence; 0 to 4.5 s after the first segment started), then repaired:\n\n");
    std::printf("%-58s %12s\n", "", "value");
    std::printf("%-58s %12d\n", "runs", runs);
    std::printf("%-58s %12d\n", "descriptions unreadable after the kill", unreadable);
    std::printf("%-58s %12d\n", "finished segments (all runs)", finished);
    std::printf("%-58s %12d\n", "finished segments lost or short after repair", lost);
    std::printf("%-58s %12.2f\n", "segment being written: seconds recorded (all runs)", writingRecorded / 1000.0);
    std::printf("%-58s %12.2f\n", "segment being written: seconds decodable (all runs)", writingDecoded / 1000.0);
    std::printf("%-58s %11.0f%%\n", "segment being written: share that survived",
                writingRecorded > 0 ? 100.0 * double(writingDecoded) / double(writingRecorded) : 0.0);
    std::printf("%-58s %12.2f\n", "segment being written: mean seconds lost per run",
                writingRuns > 0 ? double(writingRecorded - writingDecoded) / writingRuns / 1000.0 : 0.0);
    std::printf("%-58s %12.2f\n", "segment being written: most seconds lost in one run", worstShortfall / 1000.0);
    std::printf("%-58s %12.2f\n", "whole recordings: seconds recorded (all runs)", totalRecorded / 1000.0);
    std::printf("%-58s %12.2f\n", "whole recordings: seconds decodable (all runs)", totalDecoded / 1000.0);

    const CostResult c = costRun(cpuSecondsWanted);
    std::printf("\nRecording at the meeting settings (AAC-LC 32 kbit/s, 16 kHz mono; 16 kHz mono input), %.0f s:\n\n",
                c.seconds);
    std::printf("%-58s %11.2f%%\n", "CPU time as a share of one core", 100.0 * c.cpuShare);
    std::printf("%-58s %9.1f MB\n", "file size per hour",
                c.seconds > 0 ? double(c.bytes) / c.seconds * 3600.0 / 1048576.0 : 0.0);
    return lost == 0 && unreadable == 0 ? 0 : 1;
}
