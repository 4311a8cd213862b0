#pragma once
// The recorder of every platform: QtMultimedia's QAudioSource on the default input, the samples
// encoded on a thread of the recorder's own by AacFileEncoder (AAC-LC in M4A).
//
// What survives a crash: the file at the recording's path is a fragmented M4A flushed four times
// a second while recording, so it plays up to the last quarter of a second written; stop() turns it
// into a plain M4A with its exact duration. switchFile() moves the running capture into the next
// file, so consecutive files (meeting segments) lose nothing between them.

#include "platform/aac_file_encoder.h"
#include "platform/audio_recorder.h"

#include <QAudioFormat>
#include <QElapsedTimer>
#include <QFuture>
#include <QPointer>
#include <atomic>
#include <memory>

class QAudioSource;
class QThread;

namespace lv {

class RecorderSink;

class FfmpegAudioRecorder final : public AudioRecorder {
    Q_OBJECT
public:
    explicit FfmpegAudioRecorder(QObject* parent = nullptr);
    ~FfmpegAudioRecorder() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(AudioRecordSettings settings, QString path) override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<std::optional<QString>> stop() override;
    // The capture keeps running: the next file starts with the first sample after the switch.
    QCoro::Task<FileSwitch> switchFile(AudioRecordSettings settings, QString nextPath,
                                       std::function<void()> switched) override;
    QCoro::Task<void> cancel() override;
    std::optional<double> amplitudeDbfs() const override;
    bool isRecording() const override;
    void release() override;

    // Milliseconds of audio captured into the current file (0 when not recording).
    qint64 capturedMs() const;

private:
    friend class RecorderSink;
    void onCaptured(const char* data, qint64 bytes);
    // Waits (briefly) until the device has handed over what it captured up to this moment.
    QCoro::Task<> takeHeldAudio();
    void stopCapture();
    // Finishes (or, when nothing was captured into it, removes) a file on the encoding thread; the
    // failure text, empty on success.
    QFuture<QString> finishOnWorker(std::shared_ptr<AacFileEncoder> encoder, std::shared_ptr<QString> error,
                                    bool silent);

    QThread* m_thread = nullptr;          // the encoding thread, started on first use
    QObject* m_worker = nullptr;          // lives on m_thread; encoding jobs are queued to it
    std::shared_ptr<AacFileEncoder> m_encoder;
    std::shared_ptr<QString> m_encodeError; // first encoding failure, written on the encoding thread
    QAudioSource* m_source = nullptr;
    RecorderSink* m_sink = nullptr;
    QString m_path;
    bool m_recording = false;
    bool m_paused = false;
    int m_sampleRate = 0;
    int m_bytesPerFrame = 0;
    PcmFormat m_pcm;
    QAudioFormat::SampleFormat m_sampleFormat = QAudioFormat::Int16;
    std::atomic<qint64> m_capturedFrames{0};
    std::atomic<double> m_levelDbfs{-160.0};
    // The capture's own timeline, against which audio from before start() (a source that hands
    // over what it held before the press) and after stop() is left out.
    QElapsedTimer m_captureClock;   // since the device started (or resumed)
    qint64 m_deviceFrames = 0;      // frames kept since then
    qint64 m_keepUntilFrame = -1;   // while stopping: where the kept audio ends
    std::atomic<bool> m_haveLevel{false};
};

} // namespace lv
