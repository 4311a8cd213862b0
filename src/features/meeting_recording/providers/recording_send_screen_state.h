#pragma once
// The holder of the recording send screen: the session's own copy, the agent picker, the note,
// listening to segments, the resumable send with its progress, retry and success, rename and delete.

#include "features/meeting_recording/models/recording_session.h"
#include "features/meeting_recording/providers/recording_library_provider.h"
#include "features/meeting_recording/services/recording_sender.h"
#include "platform/audio_player.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <memory>
#include <optional>

namespace lv {

class AgentsNotifier;
class ApiService;
class MeetingRecorder;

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
