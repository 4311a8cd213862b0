/*
 * Opens, replaces and closes the single hub connection and sends the client's calls over it.
 * connect() builds a HubConnection, wires its signals and event handlers and only then starts it;
 * disconnect() takes it down again and stops the timers. The pointer in _connection also serves as
 * identity: the state lambdas and the resumed connect() compare their own connection with it, so a
 * replaced one cannot change the state. _shouldReconnect separates a lost connection from a
 * deliberate stop. Coroutines that touch members after a wait first check a QPointer to the
 * service, which may be gone by then.
 */
#include "services/signalr_service.h"

// The service's life: construction, connect / disconnect, and the client invocations. The
// event readers are in signalr_service_events.cpp, the connection's supervision (heartbeat,
// probe, reconnect timer, foreground check) in signalr_service_supervision.cpp.

#include "services/signalr_service_text.h"
#include "shared/clock.h"
#include "shared/logger.h"
#include "shared/server_origin.h"
#include "signalr/hub_connection.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace lv {

using signalr::HubConnection;
using signalr::HubConnectionState;
using signalr::HubException;
using namespace signalr_service_text;

// The first retry is immediate. The waits add up to 63 seconds, not counting the time the attempts
// themselves take.
QList<qint64> SignalRService::reconnectDelaysMs() { return {0, 3000, 5000, 10000, 15000, 30000}; }

SignalRService::SignalRService(const ServerOrigin* origin, std::shared_ptr<signalr::HubTransports> transports,
                               _DevHttpOverrides http, QObject* parent)
    : QObject(parent),
      _origin(origin),
      _transports(std::move(transports)),
      _http(http),
      _log(std::make_unique<Logger>(QStringLiteral("SignalRService")))
{
    // Under a plain QCoreApplication the cast gives null and the handle stays empty; disconnecting
    // an empty handle later does nothing.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        _lifecycleConnection = QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                                                &SignalRService::didChangeAppLifecycleState);
}

SignalRService::~SignalRService()
{
    QObject::disconnect(_lifecycleConnection);
    if (_connection) {
        auto* conn = _connection.data();
        // Comes before stop(), so that a closed signal raised by stopping cannot run the lambdas
        // of connect() on an object under destruction.
        conn->disconnect(this);
        auto stopping = conn->stop(); // best effort; the connection is deleted with us
    }
}

signalr::HubConnection* SignalRService::connection() const { return _connection.data(); }

bool SignalRService::connectionIsConnected() const
{
    // Asks the connection itself, not _isConnected, which only holds the state last announced.
    return _connection && _connection->state() == HubConnectionState::Connected;
}

void SignalRService::setConnected(bool connected)
{
    // Set before the signal, so a slot that calls isConnected() reads the new value.
    _isConnected = connected;
    emit connectionStateChanged(connected);
}

// ---- connect / disconnect -----------------------------------------------------------------------

QCoro::Task<> SignalRService::connect(QString token)
{
    QPointer<SignalRService> self(this);
    if (_disposed)
        co_return;
    if (_connection) {
        // The old connection is taken down completely before a new one is made. The wait may
        // outlast the service or a dispose(), hence the second check.
        co_await disconnect();
        if (!self || _disposed)
            co_return;
    }
    // Must follow the disconnect() above, which clears this flag.
    _shouldReconnect = true;

    // The origin is a QPointer, so the default URL also covers an origin that has been destroyed.
    const QString hubUrl = _origin ? _origin->hubUrl() : ServerOrigin::defaultUrl() + QStringLiteral("/hubs/chat");
    // Encoding keeps reserved characters of the token from being read as query syntax: "a+b/c=" is
    // sent as "a%2Bb%2Fc%3D".
    const QUrl url(hubUrl + QStringLiteral("?access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
    signalr::HubConnectionOptions options;
    options.reconnectDelaysMs = reconnectDelaysMs();
    options.transports = _transports;
    options.http = _http;
    auto* conn = new HubConnection(url, options, this);
    // Stored before the wiring and the start, because the lambdas below ignore signals from any
    // connection that is not the current one.
    _connection = conn;

    QObject::connect(conn, &HubConnection::closed, this, [this, conn](const std::optional<QString>& error) {
        if (conn != _connection)
            return;
        _isConnected = false;
        emit connectionStateChanged(false);
        _log->warning(QStringLiteral("SignalR connection closed: %1").arg(optText(error)));
        // disconnect() clears the flag before it stops the connection, so a deliberate close does
        // not start the timer.
        if (_shouldReconnect)
            _startReconnectTimer();
    });
    // No timer is started here, since the client is still retrying by itself.
    QObject::connect(conn, &HubConnection::reconnecting, this, [this, conn](const std::optional<QString>& error) {
        if (conn != _connection)
            return;
        _isConnected = false;
        emit connectionStateChanged(false);
        _log->info(QStringLiteral("SignalR reconnecting: %1").arg(optText(error)));
    });
    QObject::connect(conn, &HubConnection::reconnected, this, [this, conn](const QString& connectionId) {
        if (conn != _connection)
            return;
        _isConnected = true;
        emit connectionStateChanged(true);
        _log->info(QStringLiteral("SignalR reconnected: %1").arg(connectionId));
    });
    // Registered before the start, so that no event arriving right after the connection opens is
    // missed.
    registerHandlers(conn);

    std::optional<QString> failure;
    try {
        co_await conn->start();
    } catch (const std::exception& e) {
        // Kept as text so that success and failure both pass the check below before any member is
        // used.
        failure = errorText(e);
    }
    // The order matters: _connection may be read only once self is known to be alive.
    if (!self || conn != _connection)
        co_return; // disconnected or replaced meanwhile
    if (!failure) {
        setConnected(true);
        _log->info(QStringLiteral("SignalR connected"));
        _startHeartbeat();
    } else {
        // The failed connection stays in _connection; the next connect() removes it through
        // disconnect().
        _log->severe(QStringLiteral("SignalR connection failed: %1").arg(*failure));
        setConnected(false);
    }
}

QCoro::Task<> SignalRService::disconnect()
{
    QPointer<SignalRService> self(this);
    _shouldReconnect = false;
    stopTimers();
    if (!_connection)
        co_return;
    // A second QPointer, because _connection can be replaced and the connection deleted during the
    // wait.
    QPointer<HubConnection> conn = _connection;
    co_await conn->stop();
    if (!self)
        co_return;
    // Leaves alone a newer connection that was stored during the wait.
    if (_connection == conn)
        _connection = nullptr;
    // Deferred, since this coroutine may have been resumed from within the connection's own code.
    if (conn)
        conn->deleteLater();
    setConnected(false);
}

void SignalRService::dispose()
{
    if (_disposed)
        return;
    QObject::disconnect(_lifecycleConnection);
    // The task runs at once up to its first suspension, so the timers are already stopped when
    // this line returns.
    auto stopping = disconnect(); // not awaited
    _disposed = true;
    blockSignals(true); // the streams are closed
}

void SignalRService::stopTimers()
{
    if (_reconnectTimer)
        _reconnectTimer->stop();
    if (_heartbeatTimer)
        _heartbeatTimer->stop();
    _isReconnecting = false;
}

// ---- invocations --------------------------------------------------------------------------------

QCoro::Task<> SignalRService::markDelivered(QString messageId)
{
    // While disconnected the receipt is dropped, not queued for later.
    if (!connectionIsConnected())
        co_return;
    const QJsonArray args{messageId};
    co_await _connection->invoke(QStringLiteral("MarkDelivered"), args);
}

QCoro::Task<> SignalRService::markChatAsRead(QString agentId)
{
    if (!connectionIsConnected())
        co_return;
    const QJsonArray args{agentId};
    co_await _connection->invoke(QStringLiteral("MarkChatAsRead"), args);
}

QCoro::Task<std::optional<AgentStatusUpdate>> SignalRService::getCurrentAgentStatus(QString agentId)
{
    if (!connectionIsConnected())
        co_return std::nullopt;
    QPointer<SignalRService> self(this);
    const QJsonArray args{agentId};
    std::optional<QString> failure;
    QJsonValue result;
    try {
        result = co_await _connection->invoke(QStringLiteral("GetCurrentAgentStatus"), args);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // A null answer means that there is no status; it is not logged as a failure.
    if (!failure && (result.isNull() || result.isUndefined()))
        co_return std::nullopt;
    if (!failure) {
        if (!result.isObject()) {
            failure = QStringLiteral("unexpected result %1").arg(argsText(QJsonArray{result}));
        } else {
            try {
                co_return AgentStatusUpdate::fromJson(result.toObject());
            } catch (const std::exception& e) {
                failure = errorText(e);
            }
        }
    }
    // Every path to this point has set failure, so dereferencing it is valid.
    if (self)
        _log->warning(QStringLiteral("Failed to get current agent status: %1").arg(*failure));
    co_return std::nullopt;
}

QCoro::Task<> SignalRService::recallMessage(QString messageId)
{
    if (!connectionIsConnected())
        co_return;
    QPointer<SignalRService> self(this);
    const QJsonArray args{messageId};
    try {
        co_await _connection->invoke(QStringLiteral("RecallMessage"), args);
    } catch (const std::exception& e) {
        if (self)
            _log->severe(QStringLiteral("Failed to recall message: %1").arg(errorText(e)));
        // Logged and passed on, so the caller still learns that the recall failed, unlike
        // getCurrentAgentStatus(), which turns a failure into an empty result.
        throw;
    }
}

QCoro::Task<> SignalRService::editMessage(QString messageId, QString content, int contentType)
{
    if (!connectionIsConnected())
        co_return;
    QPointer<SignalRService> self(this);
    const QJsonArray args{messageId, content, contentType};
    try {
        co_await _connection->invoke(QStringLiteral("EditMessage"), args);
    } catch (const std::exception& e) {
        if (self)
            _log->severe(QStringLiteral("Failed to edit message: %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<> SignalRService::joinMeetingGroup(QString roomId)
{
    if (!connectionIsConnected()) {
        _log->warning(QStringLiteral("Cannot join meeting group: SignalR not connected (state=%1)")
                          .arg(_connection ? signalr::hubConnectionStateName(_connection->state()) : QStringLiteral("null")));
        co_return;
    }
    QPointer<SignalRService> self(this);
    const QJsonArray args{roomId};
    co_await _connection->invoke(QStringLiteral("JoinMeetingGroup"), args);
    if (self)
        _log->info(QStringLiteral("Joined meeting group %1").arg(roomId));
}

QCoro::Task<> SignalRService::nominateAgent(QString roomId, QString agentId, std::optional<QString> prompt)
{
    if (!connectionIsConnected())
        co_return;
    // The default replaces only an absent prompt; an empty string is sent as it is.
    const QJsonArray args{roomId, agentId, prompt.value_or(QString::fromUtf8(kDefaultNominatePrompt))};
    co_await _connection->invoke(QStringLiteral("NominateAgent"), args);
}

QCoro::Task<> SignalRService::sendMeetingMessage(QString roomId, QString content, int type, MeetingMessageOptions options)
{
    // Thrown inside a coroutine, so the caller meets it when awaiting the task, not at the call.
    if (!connectionIsConnected())
        throw HubException(QString::fromLatin1(kNotConnected));
    // The arguments are positional. options.contentType comes before type, and both are int, so
    // swapping them would still compile. Absent media travel as empty strings and 0: default
    // options give roomId, content, 0, type, "", 0, "", "". A double holds byte counts exactly up
    // to 2^53.
    const QJsonArray args{roomId,
                          content,
                          options.contentType,
                          type,
                          options.mediaUrl.value_or(QStringLiteral("")),
                          double(options.mediaBytes.value_or(0)),
                          options.mediaMime.value_or(QStringLiteral("")),
                          options.mediaFileName.value_or(QStringLiteral(""))};
    co_await _connection->invoke(QStringLiteral("SendMeetingMessage"), args);
}

QCoro::Task<> SignalRService::sendMeetingCommand(QString roomId, QString command)
{
    if (!connectionIsConnected())
        throw HubException(QString::fromLatin1(kNotConnected));
    const QJsonArray args{roomId, command};
    co_await _connection->invoke(QStringLiteral("SendMeetingCommand"), args);
}

QCoro::Task<> SignalRService::endMeeting(QString roomId)
{
    // Returns quietly when disconnected, whereas sendMeetingCommand() throws; the caller cannot
    // tell from the result that nothing was sent.
    if (!connectionIsConnected())
        co_return;
    const QJsonArray args{roomId};
    co_await _connection->invoke(QStringLiteral("EndMeeting"), args);
}

} // namespace lv
