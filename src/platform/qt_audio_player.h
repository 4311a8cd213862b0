#pragma once
// The player of every platform: QtMultimedia's QMediaPlayer with a QAudioOutput on the default
// output device. Files are checked with FFmpeg before the media player takes them.
//
// The media player holds the file only while it plays (or is paused after playing): open() loads
// it once to learn that it plays, then lets it go, and play() loads it again and starts at once.
// A loaded file that waits to be played keeps an output stream open but not started, and with
// GStreamer's PulseAudio sink the stream's clock runs on meanwhile: the first play() then queues
// as much silence before the sound as the file had waited (a voice bubble shown for half a minute
// took half a minute to play a 1.5 s clip).

#include "platform/audio_player.h"

#include <QUrl>

class QAudioOutput;
class QMediaPlayer;

namespace lv {

class QtAudioPlayer final : public AudioPlayer {
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject* parent = nullptr);
    ~QtAudioPlayer() override;

    QCoro::Task<void> open(QString path) override;
    std::optional<qint64> durationMs() const override;
    qint64 positionMs() const override;
    bool isPlaying() const override;
    ProcessingState processingState() const override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    void release() override;

private:
    void ensurePlayer();
    void setState(ProcessingState state);
    void setPlaying(bool playing);
    // Whether the media player holds the file and is ready to take commands.
    bool loaded() const;
    // Gives the file back to the media player, or lets it go (an output stream that is open but was
    // never started must not wait).
    void load();
    void unload();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    ProcessingState m_state = ProcessingState::Idle;
    qint64 m_probedDurationMs = 0;
    bool m_playing = false;
    QUrl m_url;                    // the opened file
    bool m_sourceSet = false;      // the media player holds m_url
    bool m_playWhenLoaded = false; // play() came while the media player was loading
    qint64 m_pendingPositionMs = 0; // where playing starts when the file is not loaded
};

} // namespace lv
