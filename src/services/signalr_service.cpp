#include "services/signalr_service.h"

#include "shared/clock.h"
#include "shared/json_util.h"
#include "shared/logger.h"
#include "shared/server_origin.h"
#include "signalr/hub_connection.h"
#include "signalr/waiter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QStringBuilder>
#include <cmath>

namespace lv {

using signalr::HubConnection;
using signalr::HubConnectionState;
using signalr::HubException;

namespace {

// A handler's failure to read its arguments.
class ArgumentError : public std::runtime_error {
public:
    explicit ArgumentError(const QString& m) : std::runtime_error(m.toStdString()) {}
};

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }
QString optText(const std::optional<QString>& s) { return s ? *s : QStringLiteral("null"); }
QString argsText(const QJsonArray& args) { return QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)); }

bool isAbsent(const QJsonArray& args, qsizetype pos)
{
    return pos >= args.size() || args.at(pos).isNull() || args.at(pos).isUndefined();
}

QString numberText(double d)
{
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 17);
}

// A string argument: a JSON string, or a number or boolean turned into its text.
QString argString(const QJsonArray& args, qsizetype pos)
{
    const QJsonValue v = pos < args.size() ? args.at(pos) : QJsonValue(QJsonValue::Undefined);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return numberText(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    throw ArgumentError(QStringLiteral("argument %1 is not a string").arg(pos));
}

std::optional<QString> argOptString(const QJsonArray& args, qsizetype pos)
{
    if (isAbsent(args, pos))
        return std::nullopt;
    return argString(args, pos);
}

// A number argument: an integer, or a real number truncated to an integer.
qint64 argInt(const QJsonArray& args, qsizetype pos)
{
    const QJsonValue v = pos < args.size() ? args.at(pos) : QJsonValue(QJsonValue::Undefined);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        throw ArgumentError(QStringLiteral("argument %1 is not a number").arg(pos));
    const double d = std::trunc(v.toDouble());
    if (std::fabs(d) > 9.0e15)
        throw ArgumentError(QStringLiteral("argument %1 is out of range").arg(pos));
    return qint64(d);
}

// An integer argument: a JSON number without a fractional part (a real number is a wrong type).
qint64 argInteger(const QJsonArray& args, qsizetype pos)
{
    const QJsonValue v = pos < args.size() ? args.at(pos) : QJsonValue(QJsonValue::Undefined);
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d)
        throw ArgumentError(QStringLiteral("argument %1 is not an integer").arg(pos));
    return argInt(args, pos);
}

std::optional<qint64> argOptInt(const QJsonArray& args, qsizetype pos)
{
    if (isAbsent(args, pos))
        return std::nullopt;
    return argInt(args, pos);
}

int toInt32(qint64 v, qsizetype pos)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw ArgumentError(QStringLiteral("argument %1 is out of range").arg(pos));
    return int(v);
}

bool argBool(const QJsonArray& args, qsizetype pos)
{
    const QJsonValue v = pos < args.size() ? args.at(pos) : QJsonValue(QJsonValue::Undefined);
    if (!v.isBool())
        throw ArgumentError(QStringLiteral("argument %1 is not a boolean").arg(pos));
    return v.toBool();
}

std::optional<bool> argOptBool(const QJsonArray& args, qsizetype pos)
{
    if (isAbsent(args, pos))
        return std::nullopt;
    return argBool(args, pos);
}

QJsonValue jsonOpt(const std::optional<QString>& s) { return s ? QJsonValue(*s) : QJsonValue(QJsonValue::Null); }
QJsonValue jsonOpt(const std::optional<qint64>& n) { return n ? QJsonValue(double(*n)) : QJsonValue(QJsonValue::Null); }

// The first 80 characters and "..." when longer (never splitting a surrogate pair).
QString preview(const QString& content)
{
    if (content.size() <= 80)
        return content;
    qsizetype cut = 80;
    if (content.at(cut - 1).isHighSurrogate())
        --cut;
    return content.left(cut) + QStringLiteral("...");
}

// Settles a hub invocation into a waiter (used to bound the health probe in time).
QCoro::Task<> settleInto(QCoro::Task<QJsonValue> task, std::shared_ptr<signalr::Waiter> waiter)
{
    try {
        co_await task;
        waiter->fire();
    } catch (const std::exception& e) {
        waiter->fire(errorText(e));
    }
}

} // namespace

QList<qint64> SignalRService::reconnectDelaysMs() { return {0, 3000, 5000, 10000, 15000, 30000}; }

SignalRService::SignalRService(const ServerOrigin* origin, std::shared_ptr<signalr::HubTransports> transports,
                               _DevHttpOverrides http, QObject* parent)
    : QObject(parent),
      _origin(origin),
      _transports(std::move(transports)),
      _http(http),
      _log(std::make_unique<Logger>(QStringLiteral("SignalRService")))
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        _lifecycleConnection = QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                                                &SignalRService::didChangeAppLifecycleState);
}

SignalRService::~SignalRService()
{
    QObject::disconnect(_lifecycleConnection);
    if (_connection) {
        auto* conn = _connection.data();
        conn->disconnect(this);
        auto stopping = conn->stop(); // best effort; the connection is deleted with us
    }
}

signalr::HubConnection* SignalRService::connection() const { return _connection.data(); }

bool SignalRService::connectionIsConnected() const
{
    return _connection && _connection->state() == HubConnectionState::Connected;
}

void SignalRService::setConnected(bool connected)
{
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
        co_await disconnect();
        if (!self || _disposed)
            co_return;
    }
    _shouldReconnect = true;

    const QString hubUrl = _origin ? _origin->hubUrl() : ServerOrigin::defaultUrl() + QStringLiteral("/hubs/chat");
    const QUrl url(hubUrl + QStringLiteral("?access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
    signalr::HubConnectionOptions options;
    options.reconnectDelaysMs = reconnectDelaysMs();
    options.transports = _transports;
    options.http = _http;
    auto* conn = new HubConnection(url, options, this);
    _connection = conn;

    QObject::connect(conn, &HubConnection::closed, this, [this, conn](const std::optional<QString>& error) {
        if (conn != _connection)
            return;
        _isConnected = false;
        emit connectionStateChanged(false);
        _log->warning(QStringLiteral("SignalR connection closed: %1").arg(optText(error)));
        if (_shouldReconnect)
            _startReconnectTimer();
    });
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
    registerHandlers(conn);

    std::optional<QString> failure;
    try {
        co_await conn->start();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self || conn != _connection)
        co_return; // disconnected or replaced meanwhile
    if (!failure) {
        setConnected(true);
        _log->info(QStringLiteral("SignalR connected"));
        _startHeartbeat();
    } else {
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
    QPointer<HubConnection> conn = _connection;
    co_await conn->stop();
    if (!self)
        co_return;
    if (_connection == conn)
        _connection = nullptr;
    if (conn)
        conn->deleteLater();
    setConnected(false);
}

void SignalRService::dispose()
{
    if (_disposed)
        return;
    QObject::disconnect(_lifecycleConnection);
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

// ---- heartbeat, probe, reconnect timer ----------------------------------------------------------

void SignalRService::_startHeartbeat()
{
    if (!_heartbeatTimer) {
        _heartbeatTimer = Clock::instance().createTimer(this);
        QObject::connect(_heartbeatTimer, &Timer::timeout, this, &SignalRService::_onHeartbeatTick);
    }
    _heartbeatTimer->stop();
    _heartbeatTimer->start(kHeartbeatMs);
}

void SignalRService::_onHeartbeatTick()
{
    if (!connectionIsConnected()) {
        _log->warning(QStringLiteral("Heartbeat: connection lost, triggering reconnect"));
        setConnected(false);
        _startReconnectTimer();
        return;
    }
    auto probe = _probeConnectionHealth();
}

QCoro::Task<> SignalRService::_probeConnectionHealth()
{
    if (_isProbing || !connectionIsConnected())
        co_return;
    _isProbing = true;
    QPointer<SignalRService> self(this);
    QPointer<HubConnection> conn = _connection;

    auto outcome = std::make_shared<signalr::Waiter>();
    Timer* limit = Clock::instance().createTimer(this);
    limit->setSingleShot(true);
    QObject::connect(limit, &Timer::timeout, this, [outcome] {
        outcome->fire(QStringLiteral("no answer within %1 seconds").arg(kProbeTimeoutMs / 1000));
    });
    limit->start(kProbeTimeoutMs);
    QJsonArray args{QString::fromLatin1(kHeartbeatProbeArg)};
    auto settling = settleInto(conn->invoke(QStringLiteral("GetCurrentAgentStatus"), args), outcome);

    co_await signalr::waitFor(outcome);
    if (!self)
        co_return;
    limit->stop();
    limit->deleteLater();
    if (outcome->error && _shouldReconnect && conn && conn == _connection) {
        _log->warning(QStringLiteral("Heartbeat probe failed: %1 — forcing reconnect").arg(*outcome->error));
        setConnected(false);
        try {
            co_await conn->stop();
        } catch (const std::exception& e) {
            if (self)
                _log->warning(QStringLiteral("Force stop failed: %1").arg(errorText(e)));
        }
        if (!self)
            co_return;
        if (_shouldReconnect && conn == _connection)
            _startReconnectTimer();
    }
    _isProbing = false;
}

void SignalRService::_startReconnectTimer()
{
    if (_isReconnecting)
        return;
    if (!_reconnectTimer) {
        _reconnectTimer = Clock::instance().createTimer(this);
        QObject::connect(_reconnectTimer, &Timer::timeout, this, [this] { auto tick = _onReconnectTick(); });
    }
    _reconnectTimer->stop();
    _reconnectTimer->start(kReconnectTimerMs);
}

QCoro::Task<> SignalRService::_onReconnectTick()
{
    if (connectionIsConnected()) {
        _isReconnecting = false;
        _reconnectTimer->stop();
        co_return;
    }
    if (_isReconnecting)
        co_return;
    _isReconnecting = true;
    _log->info(QStringLiteral("Attempting SignalR reconnect..."));
    QPointer<SignalRService> self(this);
    QPointer<HubConnection> conn = _connection;
    std::optional<QString> failure;
    if (!conn) {
        failure = QStringLiteral("no connection");
    } else {
        try {
            co_await conn->start();
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
    }
    if (!self)
        co_return;
    if (!failure && conn == _connection && _shouldReconnect) {
        setConnected(true);
        _log->info(QStringLiteral("SignalR reconnected via timer"));
        _isReconnecting = false;
        _reconnectTimer->stop();
    } else if (failure) {
        _log->warning(QStringLiteral("Reconnect attempt failed: %1").arg(*failure));
        _isReconnecting = false;
    } else {
        _isReconnecting = false; // superseded by disconnect or a new connection
    }
}

void SignalRService::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive || _disposed)
        return;
    _log->info(QStringLiteral("App resumed, checking SignalR connection health"));
    if (_shouldReconnect && !connectionIsConnected()) {
        setConnected(false);
        _startReconnectTimer();
    } else if (_shouldReconnect) {
        auto probe = _probeConnectionHealth();
    }
    emit appResumed();
}

// ---- event handlers -----------------------------------------------------------------------------

void SignalRService::registerHandlers(HubConnection* c)
{
    c->on(QStringLiteral("ReceiveMessage"), [this](const QJsonArray& a) { onReceiveMessage(a, true); });
    c->on(QStringLiteral("MessageDelivered"), [this](const QJsonArray& a) {
        if (a.size() < 1)
            return;
        const QString id = argString(a, 0);
        _log->fine(QStringLiteral("Message delivered: %1").arg(id));
        emit messageDelivered(id);
    });
    c->on(QStringLiteral("AgentStatusChanged"), [this](const QJsonArray& a) { onAgentStatusChanged(a); });
    c->on(QStringLiteral("MessageRead"), [this](const QJsonArray& a) {
        if (a.size() >= 1)
            emit messageRead(argString(a, 0));
    });
    c->on(QStringLiteral("ChatRead"), [this](const QJsonArray& a) {
        if (a.size() >= 1)
            emit chatRead(argString(a, 0));
    });
    c->on(QStringLiteral("AgentGracePeriodStarted"), [this](const QJsonArray& a) {
        if (a.size() < 2)
            return;
        const QString agentId = argString(a, 0);
        const int seconds = toInt32(argInteger(a, 1), 1);
        emit gracePeriodStarted(agentId, seconds);
    });
    c->on(QStringLiteral("AgentTyping"), [this](const QJsonArray& a) {
        if (a.size() < 2)
            return;
        const QString agentId = argString(a, 0);
        const bool typing = argBool(a, 1);
        emit typingChanged(agentId, typing);
    });
    c->on(QStringLiteral("UserTyping"), [this](const QJsonArray& a) {
        const QString first = a.isEmpty() ? QStringLiteral("null")
                              : a.at(0).isString() ? a.at(0).toString()
                                                   : argsText(QJsonArray{a.at(0)}).mid(1).chopped(1);
        _log->fine(QStringLiteral("User typing: %1").arg(first));
    });
    c->on(QStringLiteral("MessageEdited"), [this](const QJsonArray& a) { onMessageEdited(a); });
    c->on(QStringLiteral("MessageRecalled"), [this](const QJsonArray& a) {
        if (a.size() >= 1)
            emit messageRecalled(argString(a, 0));
    });
    c->on(QStringLiteral("ReceiveAgentStatus"), [this](const QJsonArray& a) { onReceiveAgentStatus(a); });
    c->on(QStringLiteral("UnreadCountChanged"), [this](const QJsonArray& a) { onUnreadCountChanged(a); });
    c->on(QStringLiteral("AgentAvatarUpdated"), [this](const QJsonArray& a) { onAgentAvatarUpdated(a); });
    c->on(QStringLiteral("MeetingMessageReceived"), [this](const QJsonArray& a) { onMeetingMessageReceived(a); });
    c->on(QStringLiteral("MeetingStatusChanged"), [this](const QJsonArray& a) { onMeetingStatusChanged(a); });
    c->on(QStringLiteral("MeetingError"), [this](const QJsonArray& a) {
        if (a.size() >= 1)
            emit meetingError(argString(a, 0));
    });
    c->on(QStringLiteral("ParticipantStatusChanged"), [this](const QJsonArray& a) { onParticipantStatusChanged(a); });
    c->on(QStringLiteral("TodoChanged"), [this](const QJsonArray& a) { onTodoChanged(a); });
}

MessageModel SignalRService::messageFromReceiveArgs(const QJsonArray& args)
{
    if (args.size() < 5)
        throw ArgumentError(QStringLiteral("expected at least 5 arguments, got %1").arg(args.size()));
    MessageModel m;
    m.id = argString(args, 0);
    m.agentId = argString(args, 1);
    m.senderType = toInt32(argInt(args, 2), 2);
    m.content = argString(args, 3);
    const QString sentText = argString(args, 4);
    const auto sentAt = parseIsoDateTimePrecise(sentText);
    if (!sentAt)
        throw ArgumentError(QStringLiteral("argument 4 is not an ISO 8601 date-time: %1").arg(sentText));
    m.sentAt = sentAt->at;
    m.micros.sentAt = qint16(sentAt->micros);
    m.contentType = args.size() >= 6 ? toInt32(argOptInt(args, 5).value_or(0), 5) : 0;
    m.mediaUrl = argOptString(args, 6);
    m.mediaBytes = argOptInt(args, 7);
    m.mediaMime = argOptString(args, 8);
    m.mediaFileName = argOptString(args, 10);
    m.isDelivered = argOptBool(args, 11).value_or(false);
    m.isRead = argOptBool(args, 12).value_or(false);
    m.isRecalled = false;
    return m;
}

void SignalRService::onReceiveMessage(const QJsonArray& args, bool hasArgs)
{
    if (!hasArgs || args.size() < 5) {
        _log->warning(QStringLiteral("ReceiveMessage ignored: unexpected args length=%1")
                          .arg(hasArgs ? QString::number(args.size()) : QStringLiteral("null")));
        return;
    }
    try {
        const int contentType = args.size() >= 6 ? toInt32(argOptInt(args, 5).value_or(0), 5) : 0;
        const QString agentId = argString(args, 1);
        const QString content = argString(args, 3);
        // Built by concatenation (one allocation each): these lines are printed for every event.
        console(u"[SignalR] ReceiveMessage: contentType=" % QString::number(contentType) % u", agentId=" % agentId %
                u", content=\"" % preview(content) % u'"');
        if (contentType == int(MessageContentType::ToolCall)) {
            console(u"[SignalR] 🔧 ToolCall received: agentId=" % agentId % u", tool=" % content);
            emit toolCallReceived(agentId, content);
            return;
        }
        const MessageModel m = messageFromReceiveArgs(args);
        console(u"[SignalR] ReceiveMessage: id=" % m.id % u", contentType=" % QString::number(m.contentType) %
                u", mediaUrl=" % optText(m.mediaUrl) % u", senderType=" % QString::number(m.senderType));
        emit messageReceived(m);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing message: %1").arg(errorText(e)));
        _log->severe(QStringLiteral("Args: %1").arg(argsText(args)));
        _log->severe(QStringLiteral("Stack: %1").arg(QString::fromLatin1(Q_FUNC_INFO)));
    }
}

void SignalRService::onMessageEdited(const QJsonArray& args)
{
    if (args.size() < 3)
        return;
    try {
        MessageModel m;
        m.id = argString(args, 0);
        m.content = argString(args, 1);
        m.contentType = toInt32(argInteger(args, 2), 2);
        if (const auto text = argOptString(args, 3)) {
            const auto editedAt = parseIsoDateTimePrecise(*text);
            if (!editedAt)
                throw ArgumentError(QStringLiteral("argument 3 is not an ISO 8601 date-time: %1").arg(*text));
            m.editedAt = editedAt->at;
            m.micros.editedAt = qint16(editedAt->micros);
        }
        m.agentId = QStringLiteral("");
        m.senderType = -1;
        m.sentAt = Clock::instance().now().toLocalTime();
        m.isDelivered = true;
        m.isRead = false;
        m.isRecalled = false;
        emit messageEdited(m);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing edited message: %1").arg(errorText(e)));
    }
}

void SignalRService::onAgentStatusChanged(const QJsonArray& args)
{
    if (args.size() < 2)
        return;
    try {
        const QString agentId = argString(args, 0);
        const bool isOnline = argBool(args, 1);
        const bool isInGracePeriod = argOptBool(args, 2).value_or(false);
        _log->info(QStringLiteral("AgentStatusChanged: agentId=%1, isOnline=%2, isInGracePeriod=%3")
                       .arg(agentId, isOnline ? QStringLiteral("true") : QStringLiteral("false"),
                            isInGracePeriod ? QStringLiteral("true") : QStringLiteral("false")));
        emit agentOnlineStatusChanged(agentId, isOnline, isOnline && isInGracePeriod);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing AgentStatusChanged: %1, args=%2").arg(errorText(e), argsText(args)));
        _log->severe(QStringLiteral("Stack: %1").arg(QString::fromLatin1(Q_FUNC_INFO)));
    }
}

void SignalRService::onReceiveAgentStatus(const QJsonArray& args)
{
    if (args.size() < 1)
        return;
    try {
        if (!args.at(0).isObject())
            throw ArgumentError(QStringLiteral("argument 0 is not an object"));
        const AgentStatusUpdate update = AgentStatusUpdate::fromJson(args.at(0).toObject());
        _log->info(QStringLiteral("ReceiveAgentStatus: conversationId=%1, status=%2, label=%3")
                       .arg(update.conversationId, update.status, update.label));
        emit agentStatusReceived(update);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing ReceiveAgentStatus: %1, args=%2").arg(errorText(e), argsText(args)));
        _log->severe(QStringLiteral("Stack: %1").arg(QString::fromLatin1(Q_FUNC_INFO)));
    }
}

void SignalRService::onUnreadCountChanged(const QJsonArray& args)
{
    if (args.size() < 2)
        return;
    try {
        const QString agentId = argString(args, 0);
        const int count = toInt32(argInt(args, 1), 1);
        _log->info(QStringLiteral("UnreadCountChanged: agentId=%1, count=%2").arg(agentId, QString::number(count)));
        emit unreadCountChanged(agentId, count);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing UnreadCountChanged: %1, args=%2").arg(errorText(e), argsText(args)));
    }
}

void SignalRService::onAgentAvatarUpdated(const QJsonArray& args)
{
    if (args.size() < 1)
        return;
    try {
        const QString agentId = argString(args, 0);
        _log->info(QStringLiteral("AgentAvatarUpdated: agentId=%1").arg(agentId));
        emit agentAvatarUpdated(agentId);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing AgentAvatarUpdated: %1, args=%2").arg(errorText(e), argsText(args)));
    }
}

void SignalRService::onMeetingMessageReceived(const QJsonArray& args)
{
    if (args.size() < 9)
        return;
    try {
        QJsonObject m;
        m.insert(QStringLiteral("id"), argString(args, 0));
        m.insert(QStringLiteral("meetingRoomId"), argString(args, 1));
        m.insert(QStringLiteral("agentId"), jsonOpt(argOptString(args, 2)));
        m.insert(QStringLiteral("senderName"), argString(args, 3));
        m.insert(QStringLiteral("content"), argString(args, 4));
        m.insert(QStringLiteral("contentType"), double(argOptInt(args, 5).value_or(0)));
        m.insert(QStringLiteral("type"), double(argOptInt(args, 6).value_or(1)));
        m.insert(QStringLiteral("sentAt"), argString(args, 7));
        m.insert(QStringLiteral("mediaUrl"), jsonOpt(argOptString(args, 8)));
        m.insert(QStringLiteral("mediaBytes"), jsonOpt(argOptInt(args, 9)));
        m.insert(QStringLiteral("mediaMime"), jsonOpt(argOptString(args, 10)));
        m.insert(QStringLiteral("mediaFileName"), jsonOpt(argOptString(args, 11)));
        emit meetingMessageReceived(m);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing MeetingMessageReceived: %1").arg(errorText(e)));
    }
}

void SignalRService::onMeetingStatusChanged(const QJsonArray& args)
{
    if (args.size() < 2)
        return;
    try {
        const QString roomId = argString(args, 0);
        const int status = toInt32(argInt(args, 1), 1);
        emit meetingStatusChanged(roomId, status);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing MeetingStatusChanged: %1").arg(errorText(e)));
    }
}

void SignalRService::onParticipantStatusChanged(const QJsonArray& args)
{
    if (args.size() < 2)
        return;
    try {
        const QString roomId = argString(args, 0);
        emit participantStatusChanged(roomId, args.at(1));
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing ParticipantStatusChanged: %1").arg(errorText(e)));
    }
}

void SignalRService::onTodoChanged(const QJsonArray& args)
{
    if (args.size() < 1)
        return;
    try {
        std::optional<QString> eventType;
        QJsonValue task;
        if (args.size() == 1 && args.at(0).isObject()) {
            const QJsonObject payload = args.at(0).toObject();
            const QJsonValue type = json::field(payload, QStringLiteral("eventType"));
            if (type.isString())
                eventType = type.toString();
            task = json::field(payload, QStringLiteral("task"));
        } else if (args.size() >= 2) {
            if (args.at(0).isString())
                eventType = args.at(0).toString();
            task = args.at(1);
        }
        if (!eventType || !task.isObject()) {
            _log->warning(QStringLiteral("TodoChanged: unexpected payload args=%1").arg(argsText(args)));
            return;
        }
        emit todoChanged(*eventType, task.toObject());
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing TodoChanged: %1").arg(errorText(e)));
    }
}

// ---- invocations --------------------------------------------------------------------------------

QCoro::Task<> SignalRService::markDelivered(QString messageId)
{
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
    const QJsonArray args{roomId, agentId, prompt.value_or(QString::fromUtf8(kDefaultNominatePrompt))};
    co_await _connection->invoke(QStringLiteral("NominateAgent"), args);
}

QCoro::Task<> SignalRService::sendMeetingMessage(QString roomId, QString content, int type, MeetingMessageOptions options)
{
    if (!connectionIsConnected())
        throw HubException(QString::fromLatin1(kNotConnected));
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
    if (!connectionIsConnected())
        co_return;
    const QJsonArray args{roomId};
    co_await _connection->invoke(QStringLiteral("EndMeeting"), args);
}

} // namespace lv
