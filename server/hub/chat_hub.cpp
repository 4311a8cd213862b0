/*
 * Runs a chat hub that exchanges JSON records over WebSockets. A client first calls negotiate,
 * which stores a pending entry for its user; checkUpgrade looks at that entry before the WebSocket
 * handshake and acceptSocket uses it up to create a Connection. Incoming text then passes through
 * onText, where the first record must be the hub handshake and later ones are dispatched,
 * invocations ending in a registered method whose result is sent back. m_connections owns the
 * connections by id, while m_byUser and m_groups hold ids alone and are used to address events.
 * Closing is done in two stages: closeConnection stops the traffic, and removeConnection frees the
 * state once the socket reports that it is disconnected. Two timers send pings and enforce the
 * time-outs and the validity of the tokens.
 */
#include "chat_hub.h"

#include "hub_protocol.h"
#include "util.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QPointer>
#include <QWebSocket>

namespace lvs {

namespace {
const QString kHubPath = QStringLiteral("/hubs/chat");
// A negotiated id must be used within two minutes; after that the client has to negotiate again.
constexpr qint64 kPendingLifetimeMs = 120000;
// Least time between two token checks of one connection, so that a short tick interval does not
// call the authenticator each time.
constexpr qint64 kTokenRecheckMs = 1000;
} // namespace

// The members' initial time-outs are passed through setTimeouts so that its lower bounds apply to
// them and both timers start.
ChatHub::ChatHub(Authenticator authenticate, QObject* parent)
    : QObject(parent), m_authenticate(std::move(authenticate))
{
    connect(&m_tickTimer, &QTimer::timeout, this, &ChatHub::tick);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &ChatHub::keepAlive);
    setTimeouts(m_keepAliveMs, m_clientTimeoutMs, m_handshakeTimeoutMs);
}

ChatHub::~ChatHub()
{
    for (Connection* c : std::as_const(m_connections)) {
        if (c->socket) {
            // The signals are cut before the abort so that it cannot call back into a hub that is
            // being destroyed.
            c->socket->disconnect(this);
            c->socket->abort();
            delete c->socket;
        }
        delete c;
    }
}

void ChatHub::setTimeouts(int keepAliveMs, int clientTimeoutMs, int handshakeTimeoutMs)
{
    m_keepAliveMs = qMax(10, keepAliveMs);
    m_clientTimeoutMs = qMax(50, clientTimeoutMs);
    m_handshakeTimeoutMs = qMax(50, handshakeTimeoutMs);
    m_keepAliveTimer.start(m_keepAliveMs);
    // The tick runs at a quarter of the shorter time-out, kept between 20 and 500 ms: 30000 and
    // 15000 give 3750, so 500; 50 and 50 give 12, so 20. A time-out is therefore noticed up to
    // about one tick late.
    m_tickTimer.start(qBound(20, qMin(m_clientTimeoutMs, m_handshakeTimeoutMs) / 4, 500));
}

void ChatHub::registerMethod(const QString& name, Method method)
{
    // Registering a name again replaces its earlier method.
    m_methods.insert(name, std::move(method));
}

QString ChatHub::tokenFrom(const QUrlQuery& query, const QByteArray& authorization) const
{
    // The query comes first because browsers cannot set an Authorization header on a WebSocket. A
    // token there wins over one in the header.
    const QString fromQuery = query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
    if (!fromQuery.isEmpty())
        return fromQuery;
    const QByteArray auth = authorization.trimmed();
    if (auth.size() > 7 && auth.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(auth.mid(7).trimmed());
    return {};
}

HttpResponse ChatHub::negotiate(const HttpRequest& request)
{
    const QString userId = m_authenticate(tokenFrom(request.query, request.header("Authorization")));
    if (userId.isEmpty())
        return HttpResponse::error(401, QStringLiteral("Unauthorized"));
    // A missing or non-numeric version reads as 0.
    const int version = request.queryValue(QStringLiteral("negotiateVersion")).toInt();
    const QString connectionId = randomHex(12);
    const QString connectionToken = randomHex(24);
    QJsonObject body{
        {QStringLiteral("connectionId"), connectionId},
        {QStringLiteral("negotiateVersion"), version >= 1 ? 1 : 0},
        {QStringLiteral("availableTransports"),
         QJsonArray{QJsonObject{{QStringLiteral("transport"), QStringLiteral("WebSockets")},
                                {QStringLiteral("transferFormats"),
                                 QJsonArray{QStringLiteral("Text"), QStringLiteral("Binary")}}}}},
    };
    if (version >= 1)
        body.insert(QStringLiteral("connectionToken"), connectionToken);
    // The key is what the client must send back as "id": from version 1 on the separate
    // connectionToken, before that the connectionId itself. Events and logs use the connectionId
    // in both cases.
    m_pending.insert(version >= 1 ? connectionToken : connectionId, Pending{connectionId, userId, nowMs()});
    return HttpResponse::json(body);
}

// Looks at the pending entry without using it up, since acceptSocket still has to find it after
// the handshake. 0 lets the upgrade through, other values are the HTTP status of the refusal.
int ChatHub::checkUpgrade(const HttpRequest& request) const
{
    QString path = request.path;
    // Trailing slashes are ignored, so "/hubs/chat/" matches too; the size test keeps a lone "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path != kHubPath)
        return 404;
    const auto it = m_pending.constFind(request.queryValue(QStringLiteral("id")));
    if (it == m_pending.constEnd() || nowMs() - it->createdMs > kPendingLifetimeMs)
        return 404;
    const QString userId = m_authenticate(tokenFrom(request.query, request.header("Authorization")));
    // The token may differ from the one used to negotiate, but it must belong to the same user.
    if (userId.isEmpty() || userId != it->userId)
        return 401;
    return 0;
}

void ChatHub::acceptSocket(QWebSocket* socket)
{
    const QNetworkRequest request = socket->request();
    const QUrl url = request.url();
    const QUrlQuery query(url);
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // A refused socket never becomes a Connection, so it has to clean up after itself: it is
    // deleted when disconnected, and aborted after two seconds if the peer does not complete the
    // close. The socket is the timer's context, so the timer ends with it.
    const auto refuse = [socket](const QString& reason) {
        logLine(QStringLiteral("[Hub] WebSocket refused: %1").arg(reason));
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
        QPointer<QWebSocket> guard(socket);
        QTimer::singleShot(2000, socket, [guard] {
            if (guard)
                guard->abort();
        });
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    };
    if (path != kHubPath)
        return refuse(QStringLiteral("Unknown path"));
    const QString id = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    const auto it = m_pending.find(id);
    if (id.isEmpty() || it == m_pending.end() || nowMs() - it->createdMs > kPendingLifetimeMs)
        return refuse(QStringLiteral("Unknown connection id"));
    // The entry is copied before the erase invalidates the iterator. It is used up even if the
    // token check below fails, so an id works for one socket at most.
    const Pending pending = *it;
    m_pending.erase(it);
    const QString token = tokenFrom(query, request.rawHeader("Authorization"));
    const QString userId = m_authenticate(token);
    if (userId.isEmpty() || userId != pending.userId)
        return refuse(QStringLiteral("Unauthorized"));

    // The connection is not entered in m_byUser yet; that waits for the hub handshake, so no
    // events reach it before then.
    auto* c = new Connection;
    c->id = pending.connectionId;
    c->userId = userId;
    c->socket = socket;
    c->openedMs = nowMs();
    c->lastReceivedMs = c->openedMs;
    c->token = token;
    c->checkedMs = c->openedMs;
    socket->setParent(this);
    // This limit is in bytes and the record limit in UTF-16 units, which take up to three bytes
    // each in UTF-8. The factor 4 lets a record of the permitted length through to the finer check
    // in onText.
    socket->setMaxAllowedIncomingMessageSize(quint64(m_maxRecordChars) * 4);
    m_connections.insert(c->id, c);
    // The handlers capture the id rather than the pointer, so a signal that arrives after removal
    // finds no connection and does nothing.
    const QString connectionId = c->id;
    connect(socket, &QWebSocket::textMessageReceived, this, [this, connectionId](const QString& text) {
        if (Connection* conn = m_connections.value(connectionId))
            onText(conn, text);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, connectionId](const QByteArray&) {
        if (Connection* conn = m_connections.value(connectionId))
            onBinary(conn);
    });
    // Queued, so that the connection is not deleted inside a close, abort or send call whose
    // caller still uses it.
    connect(socket, &QWebSocket::disconnected, this, [this, connectionId] { removeConnection(connectionId); },
            Qt::QueuedConnection);
}

void ChatHub::onText(Connection* c, const QString& text)
{
    if (c->closing || !c->socket || c->socket->state() != QAbstractSocket::ConnectedState)
        return;
    c->lastReceivedMs = nowMs();
    // c->buffer belongs to the connection and is kept from one message to the next.
    const QStringList records = hub::takeRecords(c->buffer, text);
    // One message can hold the handshake and the first invocations together, so the state is
    // tested anew for each record. A record that closes the connection also stops those behind it.
    for (const QString& record : records) {
        if (c->closing)
            return;
        if (!c->handshaken)
            handleHandshake(c, record);
        else
            handleRecord(c, record);
    }
    // Tested after the records were taken, so the limit applies to what remains in the buffer and
    // not to the sum of the records in one message.
    if (c->buffer.size() > m_maxRecordChars)
        protocolError(c, QStringLiteral("The maximum message size was exceeded."));
}

// The payload is not looked at: a binary message ends the connection whatever it holds, even
// before the handshake.
void ChatHub::onBinary(Connection* c)
{
    if (c->closing)
        return;
    c->lastReceivedMs = nowMs();
    protocolError(c, QStringLiteral("Binary messages are not supported by the JSON hub protocol."));
}

void ChatHub::handleHandshake(Connection* c, const QString& record)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(record.toUtf8(), &err);
    QString error;
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        error = QStringLiteral("Handshake request is not valid JSON.");
    } else {
        const QJsonObject o = doc.object();
        const QString protocol = o.value(QStringLiteral("protocol")).toString();
        if (protocol != QLatin1String("json"))
            error = QStringLiteral("The protocol '%1' is not supported.").arg(protocol);
        else if (o.value(QStringLiteral("version")).toInt(-1) != 1)
            error = QStringLiteral("The server does not support version %1 of the 'json' protocol.")
                        .arg(o.value(QStringLiteral("version")).toVariant().toString());
    }
    if (!error.isEmpty()) {
        // Written straight to the socket, as is the acceptance below, so silenceFor does not hold
        // back handshake answers. The client gets an error record here and not a close record,
        // because the hub protocol has not begun.
        c->socket->sendTextMessage(hub::frame(QJsonObject{{QStringLiteral("error"), error}}));
        closeConnection(c);
        return;
    }
    c->handshaken = true;
    // The empty object accepts the handshake. It must go out before connected is emitted, since a
    // slot may send events at once and the client expects this answer first; the entry in m_byUser
    // must also exist by then for sendToUser to reach the connection.
    c->socket->sendTextMessage(QStringLiteral("{}") + QChar(hub::kRecordSeparator));
    m_byUser[c->userId].insert(c->id);
    emit connected(c->id, c->userId);
}

void ChatHub::handleRecord(Connection* c, const QString& record)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(record.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return protocolError(c, QStringLiteral("Error reading JSON."));
    const QJsonObject o = doc.object();
    const QJsonValue type = o.value(QStringLiteral("type"));
    // The type must be a JSON number; "1" as a string is refused like a missing one.
    if (!type.isDouble())
        return protocolError(c, QStringLiteral("Missing required property 'type'."));
    switch (type.toInt()) {
    case hub::Invocation:
        handleInvocation(c, o);
        break;
    // Refused with a failed completion for this call alone; the connection stays open.
    case hub::StreamInvocation: {
        const QString id = o.value(QStringLiteral("invocationId")).toString();
        send(c, hub::completionError(id, QStringLiteral("Streaming invocations are not supported.")));
        break;
    }
    case hub::Close:
        closeConnection(c);
        break;
    // Nothing to do here: onText has already renewed lastReceivedMs, which is all a ping needs to
    // hold off the client time-out.
    case hub::Ping:
    case hub::StreamItem:
    case hub::Completion:
    case hub::CancelInvocation:
    case hub::Ack:
    case hub::Sequence:
        break;
    default:
        protocolError(c, QStringLiteral("Unknown message type '%1'.").arg(type.toInt()));
    }
}

void ChatHub::handleInvocation(Connection* c, const QJsonObject& record)
{
    const QJsonValue idValue = record.value(QStringLiteral("invocationId"));
    const QJsonValue target = record.value(QStringLiteral("target"));
    const QJsonValue args = record.value(QStringLiteral("arguments"));
    // An absent or null id is allowed and becomes an empty string, which invoke takes to mean that
    // no answer is wanted. An id of another type, such as a number, ends the connection.
    if (!target.isString() || !args.isArray() || !(idValue.isUndefined() || idValue.isNull() || idValue.isString()))
        return protocolError(c, QStringLiteral("Invalid invocation record."));
    const QString invocationId = idValue.toString();
    const QString method = target.toString();
    // The first fault for the method applies, in the order they were added, and each call meets
    // one fault at most.
    for (qsizetype i = 0; i < m_invocationFaults.size(); ++i) {
        InvocationFault& f = m_invocationFaults[i];
        if (f.method != method)
            continue;
        // Copied because removeAt below invalidates the reference. A fault with count 2 goes from
        // 2 to 1 on the first call and is removed on the second; with a count of 0 or less it
        // stays until it is cleared.
        const InvocationFault taken = f;
        if (f.remaining > 0 && --f.remaining == 0)
            m_invocationFaults.removeAt(i);
        logLine(QStringLiteral("[Hub] injected fault on %1: %2%3").arg(method, taken.error.isEmpty() ? QStringLiteral("runs") : QStringLiteral("fails"),
                                                                        taken.delayMs > 0 ? QStringLiteral(" after %1 ms").arg(taken.delayMs) : QString()));
        // With an empty error the real method runs, so a fault can be a delay alone.
        if (taken.delayMs <= 0)
            return invoke(c->id, invocationId, method, args.toArray(), taken.error);
        // A slow server: the call runs, and is answered, from a timer; the connection may be gone by then.
        QTimer::singleShot(taken.delayMs, this, [this, id = c->id, invocationId, method, a = args.toArray(), error = taken.error] {
            if (m_connections.contains(id))
                invoke(id, invocationId, method, a, error);
        });
        return;
    }
    invoke(c->id, invocationId, method, args.toArray(), {});
}

// An injected error comes before the lookup, so the method does not run then. A name that is not
// registered yields a failed completion rather than a protocol error.
void ChatHub::invoke(const QString& connectionId, const QString& invocationId, const QString& target,
                     const QJsonArray& args, const QString& injectedError)
{
    Connection* c = m_connections.value(connectionId);
    if (!c)
        return;
    const auto it = m_methods.constFind(target);
    HubResult result;
    if (!injectedError.isEmpty()) {
        result = HubResult::failure(injectedError);
    } else if (it == m_methods.constEnd()) {
        result = HubResult::failure(QStringLiteral("Failed to invoke '%1' because it does not exist.").arg(target));
    } else {
        result = (*it)(HubCaller{c->id, c->userId}, args);
    }
    // A call without an id has run but gets no answer. The connection is looked up again because
    // the method may have led to its removal, which would leave c dangling.
    if (invocationId.isEmpty() || !m_connections.contains(connectionId))
        return;
    if (!result.error.isEmpty())
        send(c, hub::completionError(invocationId, result.error));
    else if (result.isVoid)
        send(c, hub::completionVoid(invocationId));
    else
        send(c, hub::completionResult(invocationId, result.result));
}

// A negative delay counts as none. A count of 0 or less keeps the fault in force without limit.
int ChatHub::addInvocationFault(const QString& method, int delayMs, const QString& error, int count)
{
    InvocationFault f;
    f.id = m_nextFaultId++;
    f.method = method;
    f.delayMs = qMax(0, delayMs);
    f.error = error;
    f.remaining = count;
    m_invocationFaults.append(f);
    return f.id;
}

// Calls already waiting on a delay carry their own copy of the fault and still run.
int ChatHub::clearInvocationFaults()
{
    const int n = int(m_invocationFaults.size());
    m_invocationFaults.clear();
    return n;
}

// The close record must be sent before closeConnection, because send drops records once the socket
// is no longer connected. The false tells the client not to reconnect.
void ChatHub::protocolError(Connection* c, const QString& error)
{
    logLine(QStringLiteral("[Hub] protocol error on connection %1: %2").arg(c->id, error));
    send(c, hub::closeRecord(QStringLiteral("Connection closed with an error. InvalidDataException: ") + error,
                             false));
    closeConnection(c);
}

void ChatHub::send(Connection* c, const QJsonObject& record)
{
    if (!c->socket || c->socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Records are dropped during the silent period, not queued, and that includes pings,
    // completions and close records.
    if (m_silentUntilMs > 0 && nowMs() < m_silentUntilMs)
        return;
    c->socket->sendTextMessage(hub::frame(record));
}

// Can be called repeatedly; calls after the first do nothing. The Connection stays in
// m_connections until the socket reports the disconnect, so callers may go on using c afterwards.
void ChatHub::closeConnection(Connection* c)
{
    if (!c->socket || c->closing)
        return;
    c->closing = true;
    // The [] can create an empty set for a user whose handshake never finished; removeConnection
    // erases it later.
    m_byUser[c->userId].remove(c->id);
    c->handshaken = false; // no more events
    QPointer<QWebSocket> guard(c->socket);
    c->socket->close(QWebSocketProtocol::CloseCodeNormal);
    // A peer that never answers the close is cut off after two seconds. The guard watches the
    // socket itself because c may have been deleted by then.
    QTimer::singleShot(2000, this, [guard] {
        if (guard && guard->state() != QAbstractSocket::UnconnectedState)
            guard->abort();
    });
}

void ChatHub::removeConnection(const QString& connectionId)
{
    // Taking the entry out first makes a second call for the same id end here.
    Connection* c = m_connections.take(connectionId);
    if (!c)
        return;
    auto user = m_byUser.find(c->userId);
    if (user != m_byUser.end()) {
        user->remove(connectionId);
        if (user->isEmpty())
            m_byUser.erase(user);
    }
    // The connection's own list of groups leads straight to the sets that hold its id. Sets that
    // become empty are erased so that unused group names do not pile up.
    for (const QString& group : std::as_const(c->groups)) {
        auto g = m_groups.find(group);
        if (g != m_groups.end()) {
            g->remove(connectionId);
            if (g->isEmpty())
                m_groups.erase(g);
        }
    }
    if (c->socket)
        c->socket->deleteLater();
    // The user id is copied before the delete, and the signal comes last so that its slots no
    // longer find the connection in the maps. It is also emitted for a connection that ended
    // before its handshake, without a connected signal before it.
    const QString userId = c->userId;
    delete c;
    emit disconnected(connectionId, userId);
}

void ChatHub::sendToUser(const QString& userId, const QString& target, const QJsonArray& args)
{
    const auto user = m_byUser.constFind(userId);
    if (user == m_byUser.constEnd())
        return;
    const QJsonObject record = hub::invocationRecord(target, args);
    // A copy, so that changes to m_byUser during the sends cannot disturb the loop.
    const QSet<QString> ids = *user;
    for (const QString& id : ids) {
        if (Connection* c = m_connections.value(id); c && c->handshaken) {
            send(c, record);
            // Counts recipients, not calls: an event for a user with three connections adds 3.
            ++m_eventsSent;
        }
    }
}

void ChatHub::sendToConnection(const QString& connectionId, const QString& target, const QJsonArray& args)
{
    if (Connection* c = m_connections.value(connectionId); c && c->handshaken) {
        send(c, hub::invocationRecord(target, args));
        ++m_eventsSent;
    }
}

void ChatHub::sendToGroup(const QString& group, const QString& target, const QJsonArray& args)
{
    const QJsonObject record = hub::invocationRecord(target, args);
    // An unknown group yields an empty set, so nothing is sent.
    const QSet<QString> ids = m_groups.value(group);
    for (const QString& id : ids) {
        if (Connection* c = m_connections.value(id); c && c->handshaken) {
            send(c, record);
            ++m_eventsSent;
        }
    }
}

// Membership is recorded on both sides: m_groups finds the receivers of an event, and c->groups
// finds the sets to clean on removal. An unknown connection is ignored, so no set holds an id that
// would never be removed.
void ChatHub::addToGroup(const QString& connectionId, const QString& group)
{
    if (Connection* c = m_connections.value(connectionId)) {
        c->groups.insert(group);
        m_groups[group].insert(connectionId);
    }
}

void ChatHub::removeFromGroup(const QString& connectionId, const QString& group)
{
    if (Connection* c = m_connections.value(connectionId))
        c->groups.remove(group);
    // Done even when the connection is unknown, so that a leftover id is still taken out of the
    // group.
    auto g = m_groups.find(group);
    if (g != m_groups.end()) {
        g->remove(connectionId);
        if (g->isEmpty())
            m_groups.erase(g);
    }
}

// With sendClose the connections end in an orderly way, with a close record for those past the
// handshake; without it they are cut as if the network had failed, and error and allowReconnect
// have no effect. Returns how many were open, leaving out those already closing.
int ChatHub::dropAll(bool sendClose, bool allowReconnect, const QString& error)
{
    const QList<QString> ids = m_connections.keys();
    int n = 0;
    for (const QString& id : ids) {
        Connection* c = m_connections.value(id);
        if (!c || c->closing || !c->socket || c->socket->state() != QAbstractSocket::ConnectedState)
            continue;
        ++n;
        if (sendClose) {
            if (c->handshaken)
                send(c, hub::closeRecord(error, allowReconnect));
            closeConnection(c);
        } else {
            // The same bookkeeping as in closeConnection, but with an abort, so no closing
            // handshake takes place. The state is set before the abort so that no event is
            // addressed to the connection afterwards.
            m_byUser[c->userId].remove(c->id);
            c->handshaken = false;
            c->closing = true;
            c->socket->abort();
        }
    }
    // Ids negotiated but not yet used become void too, so those clients must negotiate again.
    m_pending.clear();
    return n;
}

void ChatHub::silenceFor(int ms)
{
    // A new call replaces the running period, and 0 or less ends it. Incoming records are still
    // handled meanwhile.
    m_silentUntilMs = ms > 0 ? nowMs() + ms : 0;
}

void ChatHub::dropUser(const QString& userId)
{
    // closeConnection removes ids from this very set, so the loop needs a copy. Connections still
    // before their handshake are not listed here and stay open.
    const QSet<QString> ids = m_byUser.value(userId);
    for (const QString& id : ids)
        if (Connection* c = m_connections.value(id))
            closeConnection(c);
}

bool ChatHub::tokenStillValid(Connection* c, qint64 now)
{
    // Noted before the check, so the next one is due a full interval later whatever the result.
    c->checkedMs = now;
    return m_authenticate(c->token) == c->userId;
}

// Closes the connections opened with this token, including those before their handshake; the
// user's connections with other tokens stay.
void ChatHub::dropToken(const QString& token)
{
    const QList<QString> ids = m_connections.keys();
    for (const QString& id : ids) {
        Connection* c = m_connections.value(id);
        if (!c || c->closing || c->token != token)
            continue;
        // Before the handshake the client does not expect hub records, so it gets the WebSocket
        // close alone.
        if (c->handshaken)
            send(c, hub::closeRecord(QStringLiteral("Server closed the connection: the session ended."), false));
        closeConnection(c);
    }
}

// Connections before their handshake or already closing are not counted.
int ChatHub::connectionCount() const
{
    int n = 0;
    for (const Connection* c : m_connections)
        n += c->handshaken ? 1 : 0;
    return n;
}

int ChatHub::userConnectionCount(const QString& userId) const
{
    return int(m_byUser.value(userId).size());
}

QJsonArray ChatHub::connectionsInfo() const
{
    QJsonArray out;
    for (const Connection* c : m_connections) {
        if (!c->handshaken)
            continue;
        QJsonArray groups;
        for (const QString& g : c->groups)
            groups.append(g);
        out.append(QJsonObject{{QStringLiteral("connectionId"), c->id},
                               {QStringLiteral("userId"), c->userId},
                               {QStringLiteral("groups"), groups}});
    }
    return out;
}

void ChatHub::keepAlive()
{
    const QJsonObject ping = hub::pingRecord();
    for (Connection* c : std::as_const(m_connections))
        if (c->handshaken)
            send(c, ping);
}

void ChatHub::tick()
{
    const qint64 now = nowMs();
    // Works on a copy of the ids because a step may affect other connections; those closed by
    // dropToken earlier in the pass are skipped by the closing test.
    const QList<QString> ids = m_connections.keys();
    for (const QString& id : ids) {
        Connection* c = m_connections.value(id);
        if (!c || c->closing || !c->socket || c->socket->state() != QAbstractSocket::ConnectedState)
            continue;
        // At most one of these cases applies per pass. A token that proves valid makes the second
        // condition false, so the client time-out is still tested in the same pass.
        if (!c->handshaken && now - c->openedMs > m_handshakeTimeoutMs) {
            logLine(QStringLiteral("[Hub] handshake time-out on connection %1").arg(c->id));
            closeConnection(c);
        } else if (now - c->checkedMs >= kTokenRecheckMs && !tokenStillValid(c, now)) {
            logLine(QStringLiteral("[Hub] session ended on connection %1").arg(c->id));
            // Ends the other connections with the same token at once, without waiting for their
            // own checks.
            dropToken(c->token);
        } else if (c->handshaken && now - c->lastReceivedMs > m_clientTimeoutMs) {
            logLine(QStringLiteral("[Hub] client time-out on connection %1").arg(c->id));
            send(c, hub::closeRecord(QStringLiteral("Server closed the connection because the client timed out."),
                                     false));
            closeConnection(c);
        }
    }
    // Frees memory only: checkUpgrade and acceptSocket test the age themselves, so an expired
    // entry is of no use even before it is swept out.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (now - it->createdMs > kPendingLifetimeMs)
            it = m_pending.erase(it);
        else
            ++it;
    }
}

} // namespace lvs
