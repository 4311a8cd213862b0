/*
 * Turns socket events into protocol work: text collects in m_reader, its first record is the
 * handshake answer, and later records go to the direct reader or through parseRecord() to
 * dispatch(). An invocation runs the registered handlers and may send an answer back, while a
 * completion wakes the invoke() call waiting in m_pending under the same id. User code runs in the
 * middle of this and may stop or destroy the hub, so the callers recheck m_alive and
 * m_transportGeneration before going on.
 */
#include "signalr/hub_connection.h"

// Records in and out: transport events, the record reader, dispatch to the handlers (and the
// direct reader), completions, and sending invocations.

#include "shared/logger.h"
#include "signalr/waiter.h"

namespace lv::signalr {

namespace {
const QString kNotConnected = QStringLiteral("Cannot send data if the connection is not in the 'Connected' State.");
} // namespace

// ---- transport events ---------------------------------------------------------------------------

void HubConnection::onSocketClosed(const std::optional<QString>& error)
{
    // A close reported after the socket was released has nothing left to end.
    if (!m_socket)
        return;
    // Until the handshake is done only a start step depends on the socket, so the error goes to
    // that waiter and connectionClosed() is not run.
    if (!m_handshakeDone) {
        stopTimers();
        releaseSocket();
        failWait(error.value_or(QStringLiteral("WebSocket closed before the handshake completed.")));
        return;
    }
    if (error)
        m_log->info(QStringLiteral("Connection disconnected with error '%1'.").arg(*error));
    releaseSocket();
    connectionClosed(error);
}

void HubConnection::onTextMessage(const QByteArray& utf8)
{
    // Even part of a record counts as a sign of life, so this comes before any parsing.
    resetServerTimeout();
    m_reader.append(utf8);
    if (m_reader.overflowed()) {
        closeTransport(QStringLiteral("A hub message exceeded the maximum size."));
        return;
    }
    if (!m_handshakeDone) {
        // One message may carry the handshake answer and hub records together; only the first
        // record is taken here and the rest stay in m_reader.
        const auto record = m_reader.next();
        if (!record)
            return; // the rest of the handshake response comes later
        if (const auto error = parseHandshakeResponse(*record)) {
            m_log->severe(*error);
            closeTransport(*error);
            return;
        }
        // From here on a lost socket goes through connectionClosed() instead of failing the start
        // step.
        m_handshakeDone = true;
        m_log->fine(QStringLiteral("Server handshake complete."));
        if (m_waiter)
            m_waiter->fire();
    }
    if (m_state == HubConnectionState::Connected)
        drainRecords();
    // Otherwise the start is still finishing: established() dispatches what is buffered.
}

void HubConnection::drainRecords()
{
    // A handler may close, restart or destroy the hub. The generation shows that the transport was
    // replaced, and the local copy of m_alive stays readable when the hub itself is gone.
    const quint64 generation = m_transportGeneration;
    auto alive = m_alive;
    while (const auto record = m_reader.next()) {
        if (m_directReader && m_directReader(*record)) {
            // The flag is tested first because the other two conditions read members.
            if (!*alive || generation != m_transportGeneration || !m_socket)
                return;
            continue;
        }
        const ParsedRecord parsed = parseRecord(*record);
        // A malformed record ends the connection, and the records behind it are not dispatched.
        if (!parsed.ok()) {
            m_log->severe(parsed.error);
            closeTransport(parsed.error);
            return;
        }
        if (!dispatch(*parsed.message))
            return;
        if (!*alive || generation != m_transportGeneration || !m_socket)
            return;
    }
}

bool HubConnection::dispatch(const HubMessage& message)
{
    switch (MessageType(message.type)) {
    case MessageType::Invocation:
        dispatchInvocation(message);
        return true;
    case MessageType::Completion: {
        // Taking the entry out before firing means a second completion for the same id lands in
        // the warning below.
        const auto w = m_pending.take(*message.invocationId);
        if (!w) {
            m_log->warning(QStringLiteral("Completion for an unknown invocation id '%1' ignored.").arg(*message.invocationId));
            return true;
        }
        if (message.error)
            w->fire(*message.error);
        else
            w->fire(std::nullopt, message.result);
        return true;
    }
    case MessageType::Ping:
        return true;
    case MessageType::Close:
        handleClose(message);
        return false;
    case MessageType::StreamItem:
    case MessageType::StreamInvocation:
    case MessageType::CancelInvocation:
        m_log->warning(QStringLiteral("Streaming message of type %1 ignored: streaming is not supported.").arg(message.type));
        return true;
    case MessageType::Ack:
    case MessageType::Sequence:
        return true; // stateful reconnect is not used
    }
    m_log->warning(QStringLiteral("Invalid message type: %1.").arg(message.type));
    return true;
}

// Runs the plain handlers first, then answers if the server sent an id. Only a ResultHandler can
// supply the value.
void HubConnection::dispatchInvocation(const HubMessage& message)
{
    auto alive = m_alive;
    const QString key = message.target.toLower();
    // Copies, so a handler may call on() or off() while the loop runs; the change applies from the
    // next invocation.
    const QList<Handler> handlers = m_handlers.value(key);
    const ResultHandler resultHandler = m_resultHandlers.value(key);
    const QString invocationId = message.invocationId.value_or(QString());
    const quint64 generation = m_transportGeneration;

    // No early return here: an invocation with an id must still get its error completion.
    if (handlers.isEmpty() && !resultHandler)
        m_log->warning(QStringLiteral("No client method with the name '%1' found.").arg(message.target));

    for (const Handler& handler : handlers) {
        // Caught per handler, so one failure does not keep the later handlers from running.
        try {
            handler(message.arguments);
        } catch (const std::exception& e) {
            m_log->severe(QStringLiteral("A callback for the method '%1' threw error '%2'.")
                              .arg(message.target, QString::fromUtf8(e.what())));
        }
        if (!*alive)
            return;
    }

    if (!message.invocationId)
        return;
    // Stays empty when the handler throws or none is registered; the completion then carries error
    // instead.
    std::optional<QJsonValue> result;
    QString error;
    if (resultHandler) {
        try {
            result = resultHandler(message.arguments);
        } catch (const std::exception& e) {
            error = QStringLiteral("Client threw an error while invoking '%1': %2").arg(message.target, QString::fromUtf8(e.what()));
            m_log->severe(error);
        }
        if (!*alive)
            return;
    } else {
        m_log->warning(QStringLiteral("No result given for '%1' method and invocation ID '%2'.").arg(message.target, invocationId));
        error = QStringLiteral("Client didn't provide a result.");
    }
    if (generation != m_transportGeneration)
        return; // the answer belongs to a connection that is gone
    sendRecord(result ? writeCompletion(invocationId, *result) : writeCompletionError(invocationId, error));
}

void HubConnection::handleClose(const HubMessage& message)
{
    const std::optional<QString> error =
        message.error ? std::optional<QString>(QStringLiteral("Server returned an error on close: %1").arg(*message.error))
                      : std::nullopt;
    m_log->info(QStringLiteral("Close message received from server."));
    if (message.allowReconnect) {
        // Lost connection: automatic reconnection (when configured) runs.
        closeTransport(error);
        return;
    }
    // The state changes before the transport is closed, so that this loss counts as a final close
    // and not as one to reconnect from.
    if (m_state == HubConnectionState::Connected)
        setState(HubConnectionState::Disconnecting);
    closeTransport(error);
}

// ---- sending ------------------------------------------------------------------------------------

void HubConnection::sendRecord(const QByteArray& record)
{
    // Without a socket the record is dropped silently.
    if (!m_socket)
        return;
    m_socket->sendText(record);
    resetKeepAlive();
}

QCoro::Task<QJsonValue> HubConnection::invoke(QString method, QJsonArray arguments)
{
    if (m_state != HubConnectionState::Connected)
        throw HubException(kNotConnected);
    // Ids count up from "0". With calls "0" and "1" pending, a completion for "1" may come first
    // and wakes only the second call.
    const QString id = QString::number(m_nextInvocationId++);
    auto waiter = std::make_shared<Waiter>();
    // Registered before sending, so that even an immediate completion finds its waiter.
    m_pending.insert(id, waiter);
    sendRecord(writeInvocation(id, method, arguments));
    co_await waitFor(waiter);
    // After the wait only the local waiter is read, no member of the hub.
    if (waiter->error)
        throw HubException(*waiter->error);
    co_return QJsonValue(waiter->result); // a copy: co_return of an lvalue would move it out
}

void HubConnection::send(const QString& method, const QJsonArray& arguments)
{
    if (m_state != HubConnectionState::Connected)
        throw HubException(kNotConnected);
    sendRecord(writeInvocation(std::nullopt, method, arguments));
}

void HubConnection::on(const QString& method, Handler handler)
{
    // The lower-case key must match the one dispatchInvocation() builds. Registering the same
    // handler twice makes it run twice.
    m_handlers[method.toLower()].append(std::move(handler));
}

void HubConnection::onWithResult(const QString& method, ResultHandler handler)
{
    // Unlike on(), this replaces an earlier handler of the same name, since an invocation takes
    // one answer.
    m_resultHandlers.insert(method.toLower(), std::move(handler));
}

void HubConnection::off(const QString& method)
{
    // Removes both kinds of handler for the name; a dispatch already under way finishes with its
    // copies.
    m_handlers.remove(method.toLower());
    m_resultHandlers.remove(method.toLower());
}

} // namespace lv::signalr
