#pragma once
// The player of every platform: QtMultimedia's QMediaPlayer with a QAudioOutput on the default
// output device. Files are checked with FFmpeg before the media player takes them.

#include "platform/audio_player.h"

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

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    ProcessingState m_state = ProcessingState::Idle;
    qint64 m_probedDurationMs = 0;
    bool m_playing = false;
};

} // namespace lv
