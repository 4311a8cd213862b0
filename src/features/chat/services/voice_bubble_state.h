#pragma once
// The state of one voice message's player in its bubble: download into the temporary folder,
// open in the audio player, play and pause (one voice at a time across the application), seek,
// progress and the remaining time. A failed download or a file that is not playable shows the
// error state; the next tap loads again.

#include "platform/audio_player.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

namespace lv {

class VoicePlaybackCoordinator;

struct VoiceBubbleDependencies {
    std::function<QString()> origin;                       // the server origin
    std::function<QCoro::Task<>(QUrl, QString)> download; // url into a local path; throws
    AudioPlayerFactory playerFactory;
    std::function<QString()> tempDir;
    VoicePlaybackCoordinator* coordinator = nullptr;       // optional
};

class VoiceBubbleState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString audioUrl READ audioUrl WRITE setAudioUrl NOTIFY inputsChanged)
    Q_PROPERTY(int durationMs READ durationMsInt WRITE setDurationMsInt NOTIFY inputsChanged)
    // The message text "voice:{ms}": sets durationMs.
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY inputsChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(bool error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    // The play button's icon: "play_arrow", "pause" or "error_outline" (busy shows a spinner).
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
public:
    explicit VoiceBubbleState(QObject* parent = nullptr);
    ~VoiceBubbleState() override;

    void attach(VoiceBubbleDependencies deps);

    QString audioUrl() const { return m_audioUrl; }
    void setAudioUrl(const QString& url);
    qint64 durationMs() const { return m_durationMs; }
    void setDurationMs(qint64 ms);
    QString content() const { return m_content; }
    void setContent(const QString& content);
    int durationMsInt() const { return int(std::min<qint64>(m_durationMs, INT_MAX)); }
    void setDurationMsInt(int ms) { setDurationMs(ms); }

    bool playing() const { return m_playing; }
    bool loading() const { return m_loading; }
    bool downloading() const { return m_downloading; }
    bool error() const { return m_error; }
    bool busy() const { return m_loading || m_downloading; }
    double progress() const { return m_progress; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 remainingMs() const;
    QString remainingText() const { return formatDuration(remainingMs()); }
    QString icon() const;
    std::optional<QString> localPath() const { return m_localPath; }
    AudioPlayer* player() const { return m_player.get(); }

    // The address to download: unchanged when it starts with "http", else joined to origin.
    static QString buildFullUrl(const QString& url, const QString& origin);
    // "audio_cache_" and the last segment of url (cut at "?"), safe as a file name.
    static QString cacheFileName(const QString& url);
    // Whole seconds rounded up, as "m:ss".
    static QString formatDuration(qint64 ms);

    // The bubble is shown: the first time, the audio is loaded.
    Q_INVOKABLE void show();
    Q_INVOKABLE void togglePlay();
    // The height in pixels of waveform bar i (0 to 4) at animation value v (0 to 1).
    Q_INVOKABLE static double waveBarHeight(double v, int i);
    // Dragging the seek bar to fraction v of the duration.
    Q_INVOKABLE void seekTo(double v);
    // The bubble goes away: the player is released.
    void dispose();

    // The steps, awaitable for tests.
    QCoro::Task<> initPlayer();
    QCoro::Task<std::optional<QString>> downloadAudioToLocal(QString url);

signals:
    void inputsChanged();
    void changed();

private:
    void startLoading();
    void forgetLoadedAudio();
    void attachListeners();
    void onPlayerState();
    void onPosition(qint64 ms);
    void onError(int code, const QString& message);
    void onNowPlaying(QObject* who);
    void setFlag(bool& flag, bool value);

    VoiceBubbleDependencies m_deps;
    QString m_audioUrl;
    QString m_content;
    qint64 m_durationMs = 0;
    std::unique_ptr<AudioPlayer> m_player;
    quint64 m_generation = 0; // changes with the address: older loads keep their results to themselves
    bool m_listening = false;
    bool m_shown = false;
    bool m_loadStarted = false;
    bool m_disposed = false;
    bool m_playing = false;
    bool m_loading = false;
    bool m_downloading = false;
    bool m_error = false;
    double m_progress = 0;
    qint64 m_positionMs = 0;
    std::optional<QString> m_localPath;
};

} // namespace lv
