#pragma once
// The one realtime connection of the signed-in user to the server's hub ("/hubs/chat").
//
// Opening and closing (connect / disconnect), the client's automatic reconnection, a 30-second
// heartbeat with a health probe, a 15-second reconnect timer that takes over when automatic
// reconnection gives up, and a check when the application returns to the foreground.
//
// Every server event is parsed here and re-emitted as a Qt signal. The signals exist for the
// whole life of the service and do not depend on the connection: subscribe once with the
// subscriber as context and the subscription survives reconnects and changes of user.
//
// Hub invocations are coroutines. Those that "do nothing" while disconnected return normally
// without invoking anything; failures of the others reach the caller as lv::signalr::HubException.

#include "models/agent_status_update.h"
#include "platform/http_overrides.h"
#include "models/message.h"
#include "services/hub_session.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

namespace lv {

class Logger;
class ServerOrigin;
class Timer;
namespace signalr {
class HubConnection;
class HubTransports;
}

// Optional media of a meeting message (sendMeetingMessage).
struct MeetingMessageOptions {
    int contentType = 0;
    std::optional<QString> mediaUrl;
    std::optional<qint64> mediaBytes;
    std::optional<QString> mediaMime;
    std::optional<QString> mediaFileName;
};

class SignalRService : public QObject, public HubSession {
    Q_OBJECT
public:
    static constexpr qint64 kHeartbeatMs = 30'000;
    static constexpr qint64 kProbeTimeoutMs = 8'000;
    static constexpr qint64 kReconnectTimerMs = 15'000;
    static constexpr const char* kHeartbeatProbeArg = "__heartbeat_probe__";
    static constexpr const char* kDefaultNominatePrompt = "请回答当前议题。";
    static constexpr const char* kNotConnected = "Not connected to server";
    // The client's automatic reconnect delays (six attempts).
    static QList<qint64> reconnectDelaysMs();

    // Registers for application state changes (QGuiApplication::applicationStateChanged) when a
    // QGuiApplication exists. Timers come from lv::Clock::instance(). The hub URL is read from
    // origin (not owned) at each connect; transports: the network seam (none: the real network).
    // http: the certificate rule of the real network (the default is strict).
    explicit SignalRService(const ServerOrigin* origin, std::shared_ptr<signalr::HubTransports> transports = {},
                            _DevHttpOverrides http = {}, QObject* parent = nullptr);
    ~SignalRService() override;

    // HubSession. connect() never fails; disconnect() stops the connection and every timer.
    QCoro::Task<> connect(QString token) override;
    QCoro::Task<> disconnect() override;
    // Stops observing the application state, starts disconnect() without waiting, and ends the
    // streams (no signal is emitted afterwards).
    void dispose();

    // The lifecycle observer callback; only Qt::ApplicationActive (resumed) is handled.
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // The last connection state emitted on connectionStateChanged.
    bool isConnected() const { return _isConnected; }
    // The current connection (none before connect / after disconnect). For diagnostics and tests.
    signalr::HubConnection* connection() const;

    // Reads the positional arguments of ReceiveMessage (at least five) into a message record.
    // Throws std::exception on a wrong type or an unreadable date. Content type 5 is the caller's
    // business (a tool call, not a message).
    static MessageModel messageFromReceiveArgs(const QJsonArray& args);

    // Client invocations.
    QCoro::Task<> markDelivered(QString messageId);
    QCoro::Task<> markChatAsRead(QString agentId);
    // None when not connected, when the server returns null, or on failure (logged).
    QCoro::Task<std::optional<AgentStatusUpdate>> getCurrentAgentStatus(QString agentId);
    QCoro::Task<> recallMessage(QString messageId);
    QCoro::Task<> editMessage(QString messageId, QString content, int contentType);
    QCoro::Task<> joinMeetingGroup(QString roomId);
    // prompt none: "请回答当前议题。".
    QCoro::Task<> nominateAgent(QString roomId, QString agentId, std::optional<QString> prompt = std::nullopt);
    // Throws HubException("Not connected to server") when not connected.
    QCoro::Task<> sendMeetingMessage(QString roomId, QString content, int type, MeetingMessageOptions options = {});
    QCoro::Task<> sendMeetingCommand(QString roomId, QString command);
    QCoro::Task<> endMeeting(QString roomId);

signals:
    // ---- The twenty broadcast streams ----
    // ReceiveMessage: a message (content type other than 5).
    void messageReceived(const lv::MessageModel& message);
    // ReceiveMessage with content type 5: the agent is calling a tool.
    void toolCallReceived(const QString& agentId, const QString& toolName);
    // MessageDelivered.
    void messageDelivered(const QString& messageId);
    // AgentStatusChanged (online / grace period); isInGracePeriod is false whenever isOnline is.
    void agentOnlineStatusChanged(const QString& agentId, bool isOnline, bool isInGracePeriod);
    // MessageRead.
    void messageRead(const QString& messageId);
    // ChatRead: the agent's conversation was read.
    void chatRead(const QString& agentId);
    // AgentGracePeriodStarted.
    void gracePeriodStarted(const QString& agentId, int seconds);
    // AgentTyping.
    void typingChanged(const QString& agentId, bool isTyping);
    // MessageEdited: a partial record to merge (senderType -1, agentId "").
    void messageEdited(const lv::MessageModel& partial);
    // MessageRecalled.
    void messageRecalled(const QString& messageId);
    // ReceiveAgentStatus: the running status of an agent in a conversation.
    void agentStatusReceived(const lv::AgentStatusUpdate& update);
    // UnreadCountChanged.
    void unreadCountChanged(const QString& agentId, int count);
    // AgentAvatarUpdated.
    void agentAvatarUpdated(const QString& agentId);
    // MeetingMessageReceived: keys id, meetingRoomId, agentId, senderName, content, contentType,
    // type, sentAt (unparsed text), mediaUrl, mediaBytes, mediaMime, mediaFileName (null = none).
    void meetingMessageReceived(const QJsonObject& message);
    // MeetingStatusChanged.
    void meetingStatusChanged(const QString& roomId, int status);
    // MeetingError.
    void meetingError(const QString& error);
    // ParticipantStatusChanged: the status list as received.
    void participantStatusChanged(const QString& roomId, const QJsonValue& statusList);
    // TodoChanged.
    void todoChanged(const QString& eventType, const QJsonObject& task);
    // Connection state: true on every transition into Connected, false out of it (may repeat).
    void connectionStateChanged(bool connected);
    // The application returned to the foreground.
    void appResumed();

private:
    void registerHandlers(signalr::HubConnection* connection);
    void setConnected(bool connected);
    void _startHeartbeat();
    void _onHeartbeatTick();
    QCoro::Task<> _probeConnectionHealth();
    void _startReconnectTimer();
    QCoro::Task<> _onReconnectTick();
    bool connectionIsConnected() const;
    void stopTimers();

    // Event handlers (positional arguments).
    void onReceiveMessage(const QJsonArray& args, bool hasArgs);
    // The direct way of a ReceiveMessage record (false: left to the general way).
    bool takeReceiveMessageRecord(QByteArrayView record);
    void emitReceived(const MessageModel& message);
    void onMessageEdited(const QJsonArray& args);
    void onAgentStatusChanged(const QJsonArray& args);
    void onReceiveAgentStatus(const QJsonArray& args);
    void onUnreadCountChanged(const QJsonArray& args);
    void onAgentAvatarUpdated(const QJsonArray& args);
    void onMeetingMessageReceived(const QJsonArray& args);
    void onMeetingStatusChanged(const QJsonArray& args);
    void onParticipantStatusChanged(const QJsonArray& args);
    void onTodoChanged(const QJsonArray& args);

    QPointer<const ServerOrigin> _origin;
    std::shared_ptr<signalr::HubTransports> _transports;
    _DevHttpOverrides _http;
    QPointer<signalr::HubConnection> _connection;
    Timer* _reconnectTimer = nullptr;
    Timer* _heartbeatTimer = nullptr;
    bool _isReconnecting = false;
    bool _isProbing = false;
    bool _isConnected = false;
    bool _shouldReconnect = false;
    bool _disposed = false;
    std::unique_ptr<Logger> _log;
    QMetaObject::Connection _lifecycleConnection;
};

} // namespace lv
