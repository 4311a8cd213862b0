#include "platform/ffmpeg_audio_recorder.h"

#include "platform/aac_file_encoder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>
#include <QPromise>
#include <QThread>
#include <algorithm>
#include <utility>
#include <cmath>
#include <stdexcept>

namespace lv {

namespace {

constexpr double kSilenceDbfs = -160.0;
// A device hands over what it captured in blocks on a timer of its own; stopping it drops what it
// still holds (a block or two: up to about 0.1 s). stop() waits at most this long for it.
constexpr int kHeldAudioWaitMs = 250;
// For this long after the device starts, it may also hand over audio from before the start: a
// source that was idle posts what it produced since its last wake-up (PulseAudio's null source:
// up to 2 s) to the stream that has just connected.
constexpr qint64 kStartWindowMs = 2000;

PcmFormat::Sample toPcm(QAudioFormat::SampleFormat f)
{
    switch (f) {
    case QAudioFormat::Int32:
        return PcmFormat::Sample::Int32;
    case QAudioFormat::Float:
        return PcmFormat::Sample::Float;
    default:
        return PcmFormat::Sample::Int16;
    }
}

// The peak of a block of interleaved samples in dBFS.
double peakDbfs(const char* data, qint64 bytes, QAudioFormat::SampleFormat format)
{
    double peak = 0;
    switch (format) {
    case QAudioFormat::Int16: {
        const auto* s = reinterpret_cast<const qint16*>(data);
        for (qint64 i = 0, n = bytes / 2; i < n; ++i)
            peak = std::max(peak, std::abs(double(s[i])) / 32768.0);
        break;
    }
    case QAudioFormat::Int32: {
        const auto* s = reinterpret_cast<const qint32*>(data);
        for (qint64 i = 0, n = bytes / 4; i < n; ++i)
            peak = std::max(peak, std::abs(double(s[i])) / 2147483648.0);
        break;
    }
    case QAudioFormat::Float: {
        const auto* s = reinterpret_cast<const float*>(data);
        for (qint64 i = 0, n = bytes / 4; i < n; ++i)
            peak = std::max(peak, std::abs(double(s[i])));
        break;
    }
    case QAudioFormat::UInt8: {
        const auto* s = reinterpret_cast<const quint8*>(data);
        for (qint64 i = 0; i < bytes; ++i)
            peak = std::max(peak, std::abs(double(int(s[i]) - 128)) / 128.0);
        break;
    }
    default:
        return kSilenceDbfs;
    }
    if (peak <= 0)
        return kSilenceDbfs;
    return std::max(kSilenceDbfs, 20.0 * std::log10(std::min(peak, 1.0)));
}

} // namespace

// The device the audio source writes captured samples into.
class RecorderSink final : public QIODevice {
public:
    explicit RecorderSink(FfmpegAudioRecorder* recorder) : m_recorder(recorder) {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        m_recorder->onCaptured(data, len);
        return len;
    }

private:
    FfmpegAudioRecorder* m_recorder;
};

FfmpegAudioRecorder::FfmpegAudioRecorder(QObject* parent) : AudioRecorder(parent) {}

FfmpegAudioRecorder::~FfmpegAudioRecorder()
{
    release();
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_worker; // its thread has finished: nothing of it runs any more
        delete m_thread;
    }
}

QCoro::Task<bool> FfmpegAudioRecorder::hasPermission()
{
    co_return true;
}

QCoro::Task<void> FfmpegAudioRecorder::start(AudioRecordSettings settings, QString path)
{
    if (m_recording)
        throw std::runtime_error("录音已在进行中");
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw std::runtime_error("未找到可用的麦克风");

    QAudioFormat format;
    format.setSampleRate(settings.sampleRate);
    format.setChannelCount(settings.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    if (!format.isValid() || format.sampleFormat() == QAudioFormat::UInt8
        || format.sampleFormat() == QAudioFormat::Unknown) {
        format.setSampleRate(device.preferredFormat().sampleRate() > 0 ? device.preferredFormat().sampleRate() : 48000);
        format.setChannelCount(std::max(1, device.preferredFormat().channelCount()));
        format.setSampleFormat(QAudioFormat::Int16);
    }
    // No echo cancellation, noise suppression or gain control is applied here: the samples are
    // encoded as the device delivers them.

    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("audio-encoder"));
        m_worker = new QObject;
        m_worker->moveToThread(m_thread);
        m_thread->start();
    }

    PcmFormat pcm;
    pcm.sampleRate = format.sampleRate();
    pcm.channels = format.channelCount();
    pcm.sample = toPcm(format.sampleFormat());

    // Open the device first: without input nothing is created on disk.
    auto* source = new QAudioSource(device, format, this);
    auto* sink = new RecorderSink(this);
    sink->open(QIODevice::WriteOnly);
    m_capturedFrames = 0;
    m_haveLevel = false;
    m_sampleRate = pcm.sampleRate;
    m_bytesPerFrame = pcm.bytesPerFrame();
    m_pcm = pcm;
    m_sampleFormat = format.sampleFormat();
    m_deviceFrames = 0;
    m_keepUntilFrame = -1;
    m_captureClock.start();
    source->start(sink);
    if (source->error() != QAudio::NoError || source->state() == QAudio::StoppedState) {
        const QAudio::Error error = source->error();
        source->stop();
        delete source;
        delete sink;
        throw std::runtime_error(error == QAudio::OpenError
                                     ? QStringLiteral("无法打开麦克风：%1").arg(device.description()).toStdString()
                                     : QStringLiteral("麦克风无法使用：%1").arg(device.description()).toStdString());
    }

    // The encoder is set up on its thread; a failure there (an unwritable path) is reported here.
    auto encoder = std::make_shared<AacFileEncoder>();
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> opened = promise->future();
    promise->start();
    QMetaObject::invokeMethod(m_worker, [encoder, path, settings, pcm, p = promise] {
        QString error;
        try {
            encoder->open(path, settings, pcm);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        p->addResult(error);
        p->finish();
    });
    // Samples captured meanwhile are queued behind the open job.
    m_encoder = encoder;
    m_encodeError = std::make_shared<QString>();
    m_source = source;
    m_sink = sink;
    m_path = path;
    m_recording = true;
    m_paused = false;
    const QString openError = co_await opened;
    if (!openError.isEmpty()) {
        stopCapture();
        m_encoder.reset();
        m_recording = false;
        throw std::runtime_error(QStringLiteral("无法创建录音文件：%1").arg(openError).toStdString());
    }
}

void FfmpegAudioRecorder::onCaptured(const char* data, qint64 bytes)
{
    if (!m_recording || m_paused || bytes <= 0 || !m_encoder)
        return;
    if (m_bytesPerFrame > 0 && m_sampleRate > 0) {
        // The file holds the audio of the time between start() and stop(), no more: what arrives
        // beyond the time since the device started is from before it (the oldest part of the
        // block), and while stopping, what lies past the moment of stop() is left out.
        const qint64 frames = bytes / m_bytesPerFrame;
        qint64 skip = 0;
        const qint64 elapsedMs = m_captureClock.elapsed();
        if (m_deviceFrames == 0 || elapsedMs < kStartWindowMs)
            skip = std::clamp(m_deviceFrames + frames - elapsedMs * m_sampleRate / 1000, qint64(0), frames);
        const qint64 keep = m_keepUntilFrame >= 0
                                ? std::clamp(m_keepUntilFrame - m_deviceFrames, qint64(0), frames - skip)
                                : frames - skip;
        m_deviceFrames += keep;
        if (skip > 0 || keep < frames) {
            data += skip * m_bytesPerFrame;
            bytes = keep * m_bytesPerFrame;
            if (bytes <= 0)
                return;
        }
    }
    m_levelDbfs = peakDbfs(data, bytes, m_sampleFormat);
    m_haveLevel = true;
    if (m_bytesPerFrame > 0)
        m_capturedFrames += bytes / m_bytesPerFrame;
    QByteArray chunk(data, bytes);
    std::shared_ptr<AacFileEncoder> encoder = m_encoder;
    std::shared_ptr<QString> error = m_encodeError;
    QMetaObject::invokeMethod(m_worker, [encoder, error, chunk] {
        if (!encoder->isOpen() || !error->isEmpty())
            return;
        try {
            encoder->write(chunk.constData(), chunk.size());
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
        }
    });
}

QCoro::Task<void> FfmpegAudioRecorder::pause()
{
    if (!m_recording || m_paused)
        co_return;
    m_paused = true;
    if (m_source)
        m_source->suspend();
}

QCoro::Task<void> FfmpegAudioRecorder::resume()
{
    if (!m_recording || !m_paused)
        co_return;
    if (m_source)
        m_source->resume();
    m_paused = false;
    // A new timeline: the device may again hand over what it held while suspended.
    m_deviceFrames = 0;
    m_captureClock.start();
}

void FfmpegAudioRecorder::stopCapture()
{
    if (m_source) {
        // What the device still holds is dropped (stop() has waited for it: takeHeldAudio).
        m_source->stop();
        delete m_source;
        m_source = nullptr;
    }
    if (m_sink) {
        m_sink->close();
        delete m_sink;
        m_sink = nullptr;
    }
}

QFuture<QString> FfmpegAudioRecorder::finishOnWorker(std::shared_ptr<AacFileEncoder> encoder,
                                                     std::shared_ptr<QString> error, bool silent)
{
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> done = promise->future();
    promise->start();
    QMetaObject::invokeMethod(m_worker, [encoder, error, silent, p = promise] {
        QString failure = *error;
        if (silent) {
            // Nothing came from the device: no file rather than an empty one.
            encoder->abort();
            failure = QStringLiteral("麦克风没有送来任何声音");
        } else if (failure.isEmpty() && encoder->isOpen()) {
            try {
                encoder->finish();
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
        }
        p->addResult(failure);
        p->finish();
    });
    return done;
}

QCoro::Task<> FfmpegAudioRecorder::takeHeldAudio()
{
    if (!m_source || m_paused || m_sampleRate <= 0 || m_keepUntilFrame >= 0)
        co_return;
    const qint64 target = m_captureClock.elapsed() * m_sampleRate / 1000;
    if (m_deviceFrames >= target)
        co_return;
    QPointer<FfmpegAudioRecorder> self(this);
    m_keepUntilFrame = target;
    QElapsedTimer waited;
    waited.start();
    while (m_deviceFrames < target && waited.elapsed() < kHeldAudioWaitMs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (!self || !m_source)
            co_return;
    }
}

QCoro::Task<std::optional<QString>> FfmpegAudioRecorder::stop()
{
    if (!m_recording)
        co_return std::nullopt;
    {
        QPointer<FfmpegAudioRecorder> self(this);
        const std::shared_ptr<AacFileEncoder> recording = m_encoder;
        co_await takeHeldAudio();
        // Cancelled, released or stopped meanwhile: that call has dealt with the file.
        if (!self || !m_recording || m_encoder != recording)
            co_return std::nullopt;
        m_keepUntilFrame = -1;
    }
    stopCapture();
    m_recording = false;
    m_paused = false;
    m_haveLevel = false;
    std::shared_ptr<AacFileEncoder> encoder = std::move(m_encoder);
    std::shared_ptr<QString> error = m_encodeError;
    const QString path = m_path;
    const bool silent = m_capturedFrames.load() == 0;
    const QString failure = co_await finishOnWorker(encoder, error, silent);
    if (!failure.isEmpty())
        throw std::runtime_error(QStringLiteral("录音保存失败：%1").arg(failure).toStdString());
    co_return path;
}

QCoro::Task<AudioRecorder::FileSwitch> FfmpegAudioRecorder::switchFile(AudioRecordSettings settings, QString nextPath,
                                                                       std::function<void()> switched)
{
    if (!m_recording || !m_encoder)
        throw std::runtime_error("没有正在进行的录音");
    // The next file is set up here, on the thread the samples arrive on, so that the change is one
    // step between two captured blocks: the device keeps running and no sample is lost or doubled.
    auto next = std::make_shared<AacFileEncoder>();
    try {
        next->open(nextPath, settings, m_pcm);
    } catch (const std::exception& e) {
        throw std::runtime_error(
            QStringLiteral("无法创建录音文件：%1").arg(QString::fromUtf8(e.what())).toStdString());
    }
    std::shared_ptr<AacFileEncoder> previous = std::exchange(m_encoder, next);
    std::shared_ptr<QString> error = std::exchange(m_encodeError, std::make_shared<QString>());
    const bool silent = m_capturedFrames.exchange(0) == 0;
    const QString previousPath = std::exchange(m_path, nextPath);
    if (switched)
        switched();
    const QString failure = co_await finishOnWorker(previous, error, silent);
    FileSwitch result;
    if (failure.isEmpty())
        result.finished = previousPath;
    else
        result.finishError = QStringLiteral("录音保存失败：%1").arg(failure);
    co_return result;
}

QCoro::Task<void> FfmpegAudioRecorder::cancel()
{
    if (!m_recording)
        co_return;
    stopCapture();
    m_recording = false;
    m_paused = false;
    m_haveLevel = false;
    std::shared_ptr<AacFileEncoder> encoder = std::move(m_encoder);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QMetaObject::invokeMethod(m_worker, [encoder, p = promise] {
        encoder->abort();
        p->finish();
    });
    co_await done;
    // The file may never have been opened (a failed start): make sure nothing is left.
    if (QFileInfo::exists(m_path))
        QFile::remove(m_path);
}

std::optional<double> FfmpegAudioRecorder::amplitudeDbfs() const
{
    if (!m_recording || !m_haveLevel)
        return std::nullopt;
    return m_levelDbfs.load();
}

bool FfmpegAudioRecorder::isRecording() const
{
    return m_recording;
}

qint64 FfmpegAudioRecorder::capturedMs() const
{
    return m_sampleRate > 0 ? m_capturedFrames.load() * 1000 / m_sampleRate : 0;
}

void FfmpegAudioRecorder::release()
{
    // A recording still running is finished and kept (nothing recorded is lost when the owner
    // goes away mid-recording); the encoding thread stays for the next start.
    if (!m_recording)
        return;
    stopCapture();
    m_recording = false;
    m_paused = false;
    m_haveLevel = false;
    std::shared_ptr<AacFileEncoder> encoder = std::move(m_encoder);
    std::shared_ptr<QString> error = m_encodeError;
    if (!encoder)
        return;
    QMetaObject::invokeMethod(
        m_worker,
        [encoder, error] {
            if (!error->isEmpty() || !encoder->isOpen())
                return;
            try {
                encoder->finish();
            } catch (const std::exception&) {
                // The fragmented file stays as it is: readable up to its last flushed second.
            }
        },
        Qt::BlockingQueuedConnection);
}

std::unique_ptr<AudioRecorder> AudioRecorder::createDefault()
{
    return std::make_unique<FfmpegAudioRecorder>();
}

AudioRecorderFactory AudioRecorder::defaultFactory()
{
    return [] { return createDefault(); };
}

} // namespace lv
