#pragma once
// MeetingRoomNotifier: the live state of one meeting room. It loads the room and its recent history,
// joins the room's hub group (again after every reconnection), turns the hub's meeting and agent
// activity events into changes of the room, pages older messages, and carries out the host's
// actions.
//
// The speeches are one ordered store, newest first, ids unique: a live speech is one inserted row,
// a page of older ones rows appended at the end, a deleted speech one removed row
// (MeetingSpeechesModel shows it). The rest of the room (status, topic, participants with their
// activity) is the room value of state(); room() puts the two together.
//
// One instance per room id, owned by the application container and kept for the rest of the run.

#include "features/meeting/models/meeting_models.h"
#include "services/signalr_service.h"
#include "shared/loadable.h"
#include "shared/ordered_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace lv {

class Logger;
class MeetingApiService;
class Timer;

// The application-wide last meeting error: set by a room holder, shown once and cleared by the screen.
class MeetingLastError : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    using QObject::QObject;
    QString text() const { return m_text; }
    void set(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        emit textChanged();
    }
    Q_INVOKABLE void clear() { set(QString()); }
signals:
    void textChanged();

private:
    QString m_text;
};

struct SpeechOrder {
    static QString idOf(const MeetingSpeech& s) { return s.id; }
    static bool less(const MeetingSpeech& a, const MeetingSpeech& b) { return MeetingSpeech::newerFirst(a, b); }
};
using SpeechStore = OrderedStore<MeetingSpeech, SpeechOrder>;

// The hub invocations a room uses (the seam tests replace). Defaults: the SignalRService's.
struct MeetingHubCalls {
    std::function<QCoro::Task<>(QString roomId)> joinMeetingGroup;
    std::function<QCoro::Task<>(QString roomId, QString agentId, std::optional<QString> prompt)> nominateAgent;
    std::function<QCoro::Task<>(QString roomId, QString content, int type, MeetingMessageOptions options)>
        sendMeetingMessage;
    std::function<QCoro::Task<>(QString roomId, QString command)> sendMeetingCommand;
    std::function<QCoro::Task<>(QString roomId)> endMeeting;

    static MeetingHubCalls of(SignalRService* hub);
};

struct MeetingRoomDependencies {
    MeetingApiService* api = nullptr;
    SignalRService* hub = nullptr; // the event streams
    MeetingHubCalls hubCalls;
    MeetingLastError* lastError = nullptr;
    std::function<void()> reloadMeetingList; // after an end request
};

class MeetingRoomNotifier : public QObject {
    Q_OBJECT
public:
    using State = Loadable<MeetingRoom>; // the room without its speeches (see speeches())
    using Dependencies = MeetingRoomDependencies;

    static constexpr int kHistoryPageSize = 100;
    static constexpr int kOlderPageSize = 50;
    static constexpr qint64 kTypingTimeoutMs = 15'000;
    static constexpr qint64 kToolTimeoutMs = 60'000;
    static constexpr qint64 kRunningTimeoutMs = 120'000;
    static constexpr qint64 kBroadcastThinkingMs = 2'000;
    static constexpr const char* kThinkingLabel = "正在思考…";
    static constexpr const char* kWorkingLabel = "正在处理…";
    static constexpr const char* kInterruptText = "主持人打断了当前发言";

    // Starts at once: loads the room, subscribes to the hub's streams, joins the room's group.
    MeetingRoomNotifier(QString roomId, Dependencies deps, QObject* parent = nullptr);
    ~MeetingRoomNotifier() override;

    const QString& roomId() const { return m_roomId; }
    const State& state() const { return m_state; }
    // The room with its speeches (newest first), or none while loading / on error.
    std::optional<MeetingRoom> room() const;
    SpeechStore& speeches() { return m_speeches; }
    const SpeechStore& speeches() const { return m_speeches; }
    // The start-up (load, subscribe, join) has finished.
    bool isStarted() const { return m_started; }
    // Agents with a pending activity timer.
    int activityTimerCount() const { return int(m_activityTimers.size()); }

    // Whether the host's actions apply: a room is loaded and has not ended.
    bool isOpen() const;

    // ---- the host's actions ----
    // One older page; gives whether still older messages exist.
    QCoro::Task<bool> loadMoreMessages();
    QCoro::Task<> broadcastTopic(QString text);
    QCoro::Task<> nominateAgent(QString agentId, std::optional<QString> prompt = std::nullopt);
    QCoro::Task<> sendFollowUp(QString content, MeetingMessageOptions options = {});
    QCoro::Task<> sendMeetingCommand(QString command);
    QCoro::Task<> interruptAgent();
    QCoro::Task<> endMeeting();
    QCoro::Task<> removeSpeech(QString speechId);

    // ---- hub events (connected to the hub's signals after the first load; public for tests) ----
    void onMeetingMessage(const QJsonObject& record);
    void onStatusChanged(const QString& roomId, int status);
    void onMeetingError(const QString& text);
    void onAgentOnline(const QString& agentId, bool isOnline);
    void onParticipantStatusBatch(const QString& roomId, const QJsonValue& statusList);
    void onAgentTyping(const QString& agentId, bool isTyping);
    void onToolCall(const QString& agentId, const QString& toolName);
    void onAgentRunningStatus(const AgentStatusUpdate& update);
    void onConnectionState(bool connected);

signals:
    // Loading / data / error changed.
    void stateChanged();
    // The room value changed (status, topic, participants or their activity).
    void roomChanged();

private:
    QCoro::Task<> start();
    QCoro::Task<> loadRoom();
    QCoro::Task<> loadHistory();
    QCoro::Task<> joinGroup();
    void subscribe();
    void setRoom(MeetingRoom room); // data state; the speeches stay in the store
    // Replaces the participant with agentId by change(p); false when there is none or nothing changed.
    template <typename F>
    bool updateParticipant(const QString& agentId, F&& change);
    void setParticipantActivity(const QString& agentId, const QString& label);
    void scheduleActivityTimeout(const QString& agentId, qint64 ms);
    void cancelActivityTimer(const QString& agentId);
    void clearActivity(const QString& agentId);
    QList<MeetingSpeech> toSpeeches(const QJsonArray& records) const;

    QString m_roomId;
    Dependencies m_deps;
    State m_state = State::loading();
    SpeechStore m_speeches;
    QHash<QString, Timer*> m_activityTimers;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_started = false;
    std::unique_ptr<Logger> m_log;
};

} // namespace lv
