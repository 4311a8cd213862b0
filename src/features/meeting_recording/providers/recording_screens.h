#pragma once
// The holders of the three recording screens: every rule, text and state change
// of the screens; the views only lay them out. Each is created by its screen (QML) and given the
// shared recorder, library, REST client and agents list.

#include "features/meeting_recording/models/recording_session.h"
#include "features/meeting_recording/providers/recording_library_provider.h"
#include "features/meeting_recording/services/recording_sender.h"
#include "platform/audio_player.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <optional>

namespace lv {

class AgentsNotifier;
class ApiService;
class MeetingRecorder;
class FileManager;

class RecordingLibraryScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(lv::RecordingCardsModel* cards READ cards NOTIFY attached)
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
public:
    explicit RecordingLibraryScreenState(QObject* parent = nullptr) : QObject(parent) {}
    void attach(RecordingLibraryNotifier* library, MeetingRecorder* recorder, FileManager* files);

    RecordingCardsModel* cards() const { return m_cards; }
    bool isLoading() const { return m_library && m_library->isLoading(); }
    bool hasError() const { return m_library && !m_library->errorText().isEmpty(); }
    // "加载失败: {error}"
    QString errorText() const;
    bool isEmpty() const { return m_library && m_library->hasData() && m_library->count() == 0; }

    Q_INVOKABLE void refresh();
    // Deletes the session (discarding it when it is being recorded); refreshes the library.
    Q_INVOKABLE void deleteSession(const QString& id);
    QCoro::Task<> deleteSessionTask(QString id);
    // The segment files that exist on disk, in segment order.
    static QStringList exportableFiles(const RecordingSession& session);
    // Shows the files in the file manager (the desktop's share).
    Q_INVOKABLE void exportSession(const QString& id);

signals:
    void attached();
    void stateChanged();
    // A short message: text, shown for durationMs, on red when error.
    void message(const QString& text, int durationMs, bool error);

private:
    QPointer<RecordingLibraryNotifier> m_library;
    QPointer<MeetingRecorder> m_recorder;
    FileManager* m_files = nullptr;
    RecordingCardsModel* m_cards = nullptr;
};

class RecordingScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY changed)
    Q_PROPERTY(bool paused READ isPaused NOTIFY changed)
    Q_PROPERTY(QString appBarTitle READ appBarTitle NOTIFY changed)
    Q_PROPERTY(QString clockText READ clockText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(QString segmentHeading READ segmentHeading NOTIFY changed)
    Q_PROPERTY(QString segmentTimeText READ segmentTimeText NOTIFY changed)
    Q_PROPERTY(double segmentProgress READ segmentProgress NOTIFY changed)
    Q_PROPERTY(double levelFraction READ levelFraction NOTIFY changed)
    Q_PROPERTY(QString stopConfirmText READ stopConfirmText NOTIFY changed)
    Q_PROPERTY(bool detecting READ detecting NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasInterrupted READ hasInterrupted NOTIFY changed)
    Q_PROPERTY(QString interruptedLine READ interruptedLine NOTIFY changed)
    Q_PROPERTY(QString interruptedId READ interruptedId NOTIFY changed)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY changed)
    Q_PROPERTY(QString pendingLine READ pendingLine NOTIFY changed)
    Q_PROPERTY(QString pendingId READ pendingId NOTIFY changed)
public:
    explicit RecordingScreenState(QObject* parent = nullptr) : QObject(parent) {}
    // Follows the recorder; detects interrupted and pending sessions at once.
    void attach(MeetingRecorder* recorder);

    bool isActive() const;
    bool isPaused() const;
    QString appBarTitle() const;
    QString clockText() const;
    QString remainingText() const;
    QString segmentHeading() const;
    QString segmentTimeText() const;
    double segmentProgress() const;
    double levelFraction() const;
    QString stopConfirmText() const;
    bool detecting() const { return m_detecting; }
    bool busy() const { return m_busy; }
    bool hasInterrupted() const { return m_interrupted.has_value(); }
    QString interruptedLine() const;
    QString interruptedId() const { return m_interrupted ? m_interrupted->id : QString(); }
    bool hasPending() const { return m_pending.has_value(); }
    QString pendingLine() const;
    QString pendingId() const { return m_pending ? m_pending->id : QString(); }

    Q_INVOKABLE void detect();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void continueInterrupted();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stopRecording();
    QCoro::Task<> startTask();
    QCoro::Task<> continueTask();

signals:
    void changed();
    // The recording stopped: the screen is replaced by location.
    void leaveTo(const QString& location);
    // A short message: text, shown for durationMs, on red when error.
    void message(const QString& text, int durationMs, bool error);

private:
    void onRecorderChanged();

    QPointer<MeetingRecorder> m_recorder;
    RecordingPhase m_lastPhase = RecordingPhase::idle;
    std::optional<RecordingSession> m_interrupted;
    std::optional<RecordingSession> m_pending;
    bool m_detecting = true;
    bool m_busy = false;
};

class RecordingSendScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString infoLine READ infoLine NOTIFY changed)
    Q_PROPERTY(bool wasSent READ wasSent NOTIFY changed)
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    Q_PROPERTY(int segmentCount READ segmentCount NOTIFY changed)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)
    Q_PROPERTY(QString targetId READ targetId NOTIFY changed)
    Q_PROPERTY(QString targetLabel READ targetLabel NOTIFY changed)
    Q_PROPERTY(bool hasTarget READ hasTarget NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(double progressFraction READ progressFraction NOTIFY changed)
    Q_PROPERTY(QString progressMessage READ progressMessage NOTIFY changed)
    Q_PROPERTY(QString sendError READ sendError NOTIFY changed)
    Q_PROPERTY(QString sendErrorText READ sendErrorText NOTIFY changed)
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
    Q_PROPERTY(QString appBarTitle READ appBarTitle NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QString buttonIcon READ buttonIcon NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(QString sentTitle READ sentTitle NOTIFY changed)
    Q_PROPERTY(QString sentLine READ sentLine NOTIFY changed)
    Q_PROPERTY(QString chatLocation READ chatLocation NOTIFY changed)
    Q_PROPERTY(QString deleteText READ deleteText NOTIFY changed)
    Q_PROPERTY(QString playingFile READ playingFile NOTIFY changed)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY changed)
public:
    explicit RecordingSendScreenState(QObject* parent = nullptr);
    ~RecordingSendScreenState() override;
    // player: the screen's audio player (owned from here on; may be null).
    void attach(ApiService* api, AgentsNotifier* agents, MeetingRecorder* recorder, RecordingLibraryNotifier* library,
                std::unique_ptr<AudioPlayer> player = nullptr);

    // Loads the session (the screen's own copy).
    Q_INVOKABLE void open(const QString& id);

    bool loading() const { return m_loading; }
    QString loadError() const { return m_loadError; }
    QString sessionId() const { return m_session ? m_session->id : QString(); }
    QString title() const { return m_session ? m_session->title : QString(); }
    QString infoLine() const;
    bool wasSent() const { return m_session && m_session->status == RecordingSessionStatus::sent; }
    QVariantList segments() const;
    int segmentCount() const { return m_session ? int(m_session->segments.size()) : 0; }
    QString note() const { return m_note; }
    void setNote(const QString& note);
    QString targetId() const { return m_targetId.value_or(QString()); }
    QString targetLabel() const;
    bool hasTarget() const { return m_targetId.has_value() && !m_targetId->isEmpty(); }
    bool sending() const { return m_sending; }
    bool hasProgress() const { return m_progress.has_value(); }
    double progressFraction() const { return m_progress ? m_progress->fraction : 0; }
    QString progressMessage() const;
    QString sendError() const { return m_sendError.value_or(QString()); }
    QString sendErrorText() const;
    bool sent() const { return m_sent; }
    QString appBarTitle() const;
    QString buttonText() const;
    QString buttonIcon() const;
    bool canSend() const { return !m_sending && hasTarget(); }
    QString sentTitle() const;
    QString sentLine() const;
    QString chatLocation() const;
    QString deleteText() const;
    QString playingFile() const { return m_playingFile; }
    const std::optional<RecordingSession>& session() const { return m_session; }

    // The agents for the picker: [{id, name, online, current, avatar}]; empty when there are none
    // (the state then shows "暂无可用代理，请先在「代理」页创建").
    Q_INVOKABLE void requestAgentPicker();
    QCoro::Task<> requestAgentPickerTask();
    Q_INVOKABLE QVariantList agentRows() const;
    Q_INVOKABLE void chooseAgent(const QString& id, const QString& name);
    // A non-empty trimmed title renames the session.
    Q_INVOKABLE void rename(const QString& title);
    Q_INVOKABLE void send();
    QCoro::Task<> sendTask();
    Q_INVOKABLE void deleteSession();
    // Listening: the loaded segment pauses or plays; another one is loaded and played
    // ("文件不存在：{fileName}", "播放失败：{error}").
    Q_INVOKABLE void togglePlay(int row);
    QCoro::Task<> togglePlayTask(int row);
    bool isPlaying() const;
    // Going back while sending is refused (with its message); true when leaving is allowed.
    Q_INVOKABLE bool mayLeave();

signals:
    void changed();
    void noteChanged();
    void openAgentPicker();
    void deleted();
    // A short message: text, shown for durationMs, on red when error.
    void message(const QString& text, int durationMs, bool error);

private:
    QPointer<ApiService> m_api;
    QPointer<AgentsNotifier> m_agents;
    QPointer<MeetingRecorder> m_recorder;
    QPointer<RecordingLibraryNotifier> m_library;
    bool m_loading = true;
    QString m_loadError;
    std::optional<RecordingSession> m_session;
    QString m_note;
    std::optional<QString> m_targetId;
    std::optional<QString> m_targetName;
    bool m_sending = false;
    std::optional<RecordingSendProgress> m_progress;
    std::optional<QString> m_sendError;
    bool m_sent = false;
    QString m_playingFile; // the file name of the segment loaded in the player
    std::unique_ptr<AudioPlayer> m_player;
};

} // namespace lv
