#pragma once
// Recording from the default audio input into a compressed file: AAC-LC in an M4A container with
// the caller's settings. Used by press-to-talk voice messages (one recorder per chat screen) and by
// the meeting recorder (one per application, one file per segment).
//
// Every operation may fail; a failure is an exception (std::runtime_error or a subclass) whose
// what() is the text shown to the user or logged. A file written by a recorder is always finalised
// on stop (playable, correct duration); cancel removes it.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lv {

struct AudioRecordSettings {
    int bitRate = 128000;     // bits per second
    int sampleRate = 44100;   // Hz
    int channels = 2;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;

    // Press-to-talk voice messages.
    static AudioRecordSettings voiceMessage() { return {128000, 44100, 2, false, false, false}; }
    // Meeting recording segments.
    static AudioRecordSettings meetingSegment() { return {32000, 16000, 1, false, false, false}; }
};

class AudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioRecorder() override = default;

    // Whether the microphone may be used. The desktop has no permission prompt: true unless the
    // platform says otherwise.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts recording into path (replaced when it exists). Fails with a clear message when there
    // is no input device or it cannot be opened; never leaves a silent empty file behind.
    virtual QCoro::Task<void> start(AudioRecordSettings settings, QString path) = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> resume() = 0;
    // Finishes the file; its path, or none when nothing was being recorded.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;

    // Moves a running recording into a new file at nextPath (with settings) and finishes the
    // current one, for recordings kept as consecutive files. switched (may be empty) runs once, at
    // the moment the samples start going to nextPath and before the current file is finished.
    // Returns what finishing the current file gave: its path as stop() returns it, or the failure
    // text in finishError (the new file records either way).
    // When the new file cannot be started the call throws before switched has run; isRecording()
    // then tells whether the current file still records.
    // The default stops and starts again, so sound captured while the input starts up again is
    // lost; a recorder whose capture can keep running overrides it to lose nothing.
    struct FileSwitch {
        std::optional<QString> finished;
        QString finishError;
    };
    virtual QCoro::Task<FileSwitch> switchFile(AudioRecordSettings settings, QString nextPath,
                                               std::function<void()> switched)
    {
        FileSwitch result;
        try {
            result.finished = co_await stop();
        } catch (const std::exception& e) {
            result.finishError = QString::fromUtf8(e.what());
        }
        co_await start(settings, nextPath);
        if (switched)
            switched();
        co_return result;
    }
    // Abandons the recording and removes its file.
    virtual QCoro::Task<void> cancel() = 0;
    // The level of the most recent captured samples in dBFS (0 is full scale, silence is very
    // negative); none when not recording or not known.
    virtual std::optional<double> amplitudeDbfs() const = 0;
    virtual bool isRecording() const = 0;
    // Frees the input device; the recorder may be started again afterwards. A recording still
    // running is finished first and its file kept.
    virtual void release() = 0;

    // The recorder of this platform (QtMultimedia capture, FFmpeg AAC encoding).
    static std::unique_ptr<AudioRecorder> createDefault();
    static std::function<std::unique_ptr<AudioRecorder>()> defaultFactory();
};

using AudioRecorderFactory = std::function<std::unique_ptr<AudioRecorder>()>;

} // namespace lv
