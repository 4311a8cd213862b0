#pragma once
// Playing one local audio file: open it, learn its duration, play, pause and seek, and follow the
// state, the position and errors through signals. Voice messages (one player per voice bubble)
// and recordings use it.
//
// open() fails with an exception (std::runtime_error or a subclass) whose what() says why: a file
// that is missing, empty or not audio (an HTML page saved by a download, a corrupt M4A) is refused
// before the player takes it. Errors met later, while playing, arrive through errorOccurred.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace lv {

class AudioPlayer : public QObject {
    Q_OBJECT
public:
    // Idle: nothing opened (or released, or failed); Loading: opening; Ready: opened, playing or
    // paused; Completed: played to the end.
    enum class ProcessingState { Idle, Loading, Ready, Completed };
    Q_ENUM(ProcessingState)

    using QObject::QObject;
    ~AudioPlayer() override = default;

    // Opens path, replacing what was opened before; completes once the file is ready to play.
    virtual QCoro::Task<void> open(QString path) = 0;
    // The total duration, once known.
    virtual std::optional<qint64> durationMs() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual bool isPlaying() const = 0;
    virtual ProcessingState processingState() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 positionMs) = 0;
    // Stops and frees the file and the output device; open() may be called again afterwards.
    virtual void release() = 0;

    // The player of this platform (QtMultimedia).
    static std::unique_ptr<AudioPlayer> createDefault();

signals:
    // The playing flag or the processing state changed.
    void stateChanged();
    void positionChanged(qint64 positionMs);
    void durationChanged();
    void errorOccurred(int code, const QString& message);
};

using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

// Checks with FFmpeg that path holds decodable audio; throws std::runtime_error with the reason
// otherwise. Returns the duration in milliseconds when the container gives one (else 0).
qint64 probeAudioFile(const QString& path);

} // namespace lv
