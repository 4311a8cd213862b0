/*
 * Takes one hub connection from negotiation to Connected and tears it down again. The steps of a
 * start run one at a time, each parked on the waiter in m_waiter; a reply, a socket signal, the
 * time-out or stop() wakes it, with an error text when the step failed. After such a wait the code
 * checks the shared alive flag before touching a member, because the object may be gone. Closing
 * after the handshake goes through connectionClosed(), which decides between a failed start, a
 * finished stop and a reconnect.
 */
#include "signalr/hub_connection.h"

// The connection's state machine: construction, start (negotiate, upgrade, handshake), stop,
// closing and the server timeout and keep-alive timers. The reconnect schedule is in
// hub_connection_reconnect.cpp, receiving, dispatching and sending records in
// hub_connection_dispatch.cpp.

#include "shared/clock.h"
#include "shared/logger.h"
#include "signalr/waiter.h"

#include <QRegularExpression>
#include <QTimer>

namespace lv::signalr {

namespace {
const QString kStoppedDuringStart = QStringLiteral("The connection was stopped during negotiation.");
// How long a released socket may live on to finish its close handshake before it is deleted.
constexpr int kTransportLingerMs = 3000;

QString optText(const std::optional<QString>& s) { return s ? *s : QStringLiteral("null"); }
} // namespace

QString hubConnectionStateName(HubConnectionState state)
{
    switch (state) {
    case HubConnectionState::Disconnected: return QStringLiteral("Disconnected");
    case HubConnectionState::Connecting: return QStringLiteral("Connecting");
    case HubConnectionState::Connected: return QStringLiteral("Connected");
    case HubConnectionState::Disconnecting: return QStringLiteral("Disconnecting");
    case HubConnectionState::Reconnecting: return QStringLiteral("Reconnecting");
    }
    // Reached only for a value outside the enumerators; without a default case the compiler can
    // warn when a new state is not handled.
    return QString();
}

HubConnection::HubConnection(QUrl url, HubConnectionOptions options, QObject* parent)
    : QObject(parent),
      m_url(std::move(url)),
      m_options(std::move(options)),
      m_log(std::make_unique<Logger>(m_options.loggerName))
{
    m_serverTimeoutTimer = Clock::instance().createTimer(this);
    m_serverTimeoutTimer->setSingleShot(true);
    QObject::connect(m_serverTimeoutTimer, &Timer::timeout, this, &HubConnection::onServerTimeout);
    m_keepAliveTimer = Clock::instance().createTimer(this);
    // Single-shot, so a ping is followed by another only if the timer is armed again. The state
    // test in the handler drops a tick that arrives while the connection is closing.
    m_keepAliveTimer->setSingleShot(true);
    QObject::connect(m_keepAliveTimer, &Timer::timeout, this, [this] {
        if (m_state == HubConnectionState::Connected && m_handshakeDone)
            sendRecord(writePing());
    });
}

// The alive flag falls first: coroutines woken by the calls below then throw instead of using
// members, and releaseSocket() deletes the socket at once instead of letting it linger. Callers
// with pending work get an error, while those waiting in stop() are woken without one.
HubConnection::~HubConnection()
{
    *m_alive = false;
    stopTimers();
    failWait(QStringLiteral("The connection was disposed."));
    failPending(QString::fromLatin1(kCanceledOnClose));
    for (const auto& w : std::as_const(m_disconnectWaiters))
        w->fire();
    if (m_cancelNegotiate)
        std::exchange(m_cancelNegotiate, {})();
    releaseSocket();
}

HubTransports& HubConnection::transports()
{
    // The hub URL is made from the server origin: its host is the one the certificate rule trusts.
    if (!m_transports)
        m_transports = m_options.transports ? m_options.transports
                                             : std::make_shared<NetworkHubTransports>(m_url.host(), m_options.http);
    return *m_transports;
}

// Replaces the waiter that failWait() reaches, so only one step may wait at a time. Call it before
// starting the action that is to fire it.
std::shared_ptr<Waiter> HubConnection::newWaiter()
{
    m_waiter = std::make_shared<Waiter>();
    return m_waiter;
}

void HubConnection::setState(HubConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (state == HubConnectionState::Disconnected) {
        // The list is emptied before anyone is woken, so a stop() that registers during the loop
        // does not alter the list being walked. Waiters fire before stateChanged is emitted.
        const auto waiters = std::exchange(m_disconnectWaiters, {});
        for (const auto& w : waiters)
            w->fire();
    }
    emit stateChanged(state);
}

// ---- start / stop -------------------------------------------------------------------------------

QCoro::Task<> HubConnection::start()
{
    if (m_state != HubConnectionState::Disconnected)
        throw HubException(QStringLiteral("Cannot start a HubConnection that is not in the 'Disconnected' state."));
    setState(HubConnectionState::Connecting);
    m_log->fine(QStringLiteral("Starting HubConnection to %1.").arg(redactedUrl(m_url)));

    // A copy of the shared pointer lives in the coroutine frame, so the flag can still be read
    // after the object is destroyed.
    auto alive = m_alive;
    std::optional<QString> failure;
    try {
        co_await startInternal();
    } catch (const HubException& e) {
        failure = e.message();
    }
    // Must come before the clean-up below, which uses members. The caller still gets an exception,
    // with the step's own message if there is one.
    if (!*alive)
        throw HubException(failure.value_or(QStringLiteral("The connection was disposed.")));
    if (failure) {
        stopTimers();
        m_log->severe(QStringLiteral("Failed to start the connection: %1").arg(*failure));
        setState(HubConnectionState::Disconnected);
        throw HubException(*failure);
    }
    // Set before the state changes, so a close triggered by a stateChanged listener already counts
    // as the end of a started connection and emits closed(). A failed first start never sets it.
    m_connectionStarted = true;
    setState(HubConnectionState::Connected);
    m_log->fine(QStringLiteral("HubConnection connected successfully."));
    established();
}

QCoro::Task<NegotiateResponse> HubConnection::negotiate(QUrl url, QString token)
{
    auto alive = m_alive;
    HttpHeaders headers{{QByteArrayLiteral("X-Requested-With"), QByteArrayLiteral("XMLHttpRequest")}};
    if (!token.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    auto waiter = newWaiter();
    // Shared with the callback, so the reply has a place to be written that does not depend on
    // this coroutine's frame.
    auto reply = std::make_shared<NegotiateReply>();
    m_cancelNegotiate = transports().negotiate(negotiateUrl(url), headers, waiter.get(),
                                               [reply, w = waiter.get()](NegotiateReply r) {
                                                   *reply = std::move(r);
                                                   w->fire();
                                               });
    co_await waitFor(waiter);
    if (!*alive)
        throw HubException(QStringLiteral("The connection was disposed."));
    // An error means the step was ended from elsewhere, such as stop() or the time-out, not by a
    // reply. Those two cancel the request themselves and leave the member empty, hence the test
    // before cancelling here.
    if (waiter->error) {
        if (m_cancelNegotiate)
            std::exchange(m_cancelNegotiate, {})();
        throw HubException(*waiter->error);
    }
    // The request is over; a cancel function kept here would be called by a later stop() or
    // time-out.
    m_cancelNegotiate = {};
    if (reply->status == 0)
        throw HubException(QStringLiteral("Failed to complete negotiation with the server: %1").arg(reply->networkError));
    if (reply->status != 200)
        throw HubException(QStringLiteral("Failed to complete negotiation with the server: status code %1").arg(reply->status));
    co_return parseNegotiateResponse(reply->body);
}

QCoro::Task<> HubConnection::startInternal()
{
    auto alive = m_alive;
    m_starting = true;
    // Leftovers of an earlier attempt would spoil this one: an old stop reason, for instance,
    // would fail the start right after its first negotiation.
    m_stopDuringStart.reset();
    m_handshakeDone = false;
    m_reader.clear();
    // Clears m_starting on every way out, exceptions included, unless the object is gone and the
    // pointer with it. While the flag is set, connectionClosed() reports a loss as a failed start
    // instead of reconnecting.
    struct StartingGuard {
        std::shared_ptr<bool> alive;
        bool* flag;
        ~StartingGuard()
        {
            if (*alive)
                *flag = false;
        }
    } startingGuard{alive, &m_starting};

    // Every step of the start is bounded by the server time-out.
    m_serverTimeoutTimer->start(m_options.serverTimeoutMs);

    QUrl url = m_url;
    QString token = m_options.accessToken;
    NegotiateResponse negotiated;
    for (int redirects = 0;; ++redirects) {
        negotiated = co_await negotiate(url, token);
        if (!*alive)
            throw HubException(QStringLiteral("The connection was disposed."));
        if (m_stopDuringStart)
            throw HubException(*m_stopDuringStart);
        if (!negotiated.redirectUrl)
            break;
        // The limit counts the redirect just received. With a limit of 3, the third one arrives
        // with redirects at 2, and 2 + 1 >= 3 throws, so two are followed.
        if (redirects + 1 >= kMaxRedirects)
            throw HubException(QStringLiteral("Negotiate redirection limit exceeded."));
        url = *negotiated.redirectUrl;
        // The token changes together with the URL. If the redirect brings none, the following
        // requests carry no Authorization header, rather than the original token.
        token = negotiated.redirectAccessToken;
        m_log->fine(QStringLiteral("Negotiate redirected to %1.").arg(redactedUrl(url)));
    }
    if (!negotiated.webSocketsText)
        throw HubException(QStringLiteral(
            "Unable to connect to the server with any of the available transports. WebSockets with the Text "
            "transfer format is not offered."));

    // The WebSocket.
    releaseSocket();
    HubTransport* socket = transports().createTransport(this);
    m_socket = socket;
    // The handlers below keep this number, and releaseSocket() raises the member. A socket opened
    // as 5 is ignored once the member is 6, so a late signal cannot disturb its successor.
    const quint64 generation = ++m_transportGeneration;
    auto opened = newWaiter();
    // The waiter is the context object, so Qt drops this connection when the waiter is destroyed
    // and the raw pointer is not used after that.
    QObject::connect(socket, &HubTransport::opened, opened.get(), [w = opened.get()] { w->fire(); });
    QObject::connect(socket, &HubTransport::textMessage, this, [this, generation](const QByteArray& utf8) {
        if (generation == m_transportGeneration)
            onTextMessage(utf8);
    });
    QObject::connect(socket, &HubTransport::binaryMessage, this, [this, generation](const QByteArray&) {
        if (generation != m_transportGeneration)
            return;
        m_log->severe(QStringLiteral("Binary message received; the JSON hub protocol expects text."));
        closeTransport(QStringLiteral("Invalid input for JSON hub protocol: a binary message was received."));
    });
    QObject::connect(socket, &HubTransport::closed, this, [this, generation](const std::optional<QString>& error) {
        if (generation != m_transportGeneration)
            return;
        // The error text never carries the URL's query.
        std::optional<QString> text = error;
        if (text) {
            static const QRegularExpression urlQuery(QStringLiteral("((?:wss?|https?)://[^\\s?#]*)[?#]\\S*"));
            // Group 1 keeps scheme, host and path; the rest goes up to the next white space. A
            // text containing "/chat?id=7 refused" ends as "/chat refused".
            text->replace(urlQuery, QStringLiteral("\\1"));
        }
        onSocketClosed(text);
    });

    HttpHeaders headers;
    if (!token.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    // Restarts the period, so time spent negotiating is not taken from the opening of the socket.
    m_serverTimeoutTimer->start(m_options.serverTimeoutMs);
    socket->open(webSocketUrl(url, negotiated.connectionToken), headers);
    co_await waitFor(opened);
    if (!*alive)
        throw HubException(QStringLiteral("The connection was disposed."));
    // A stop may be recorded even though the waiter itself carries no error, so both are tested.
    if (opened->error || m_stopDuringStart) {
        releaseSocket();
        throw HubException(opened->error ? *opened->error : *m_stopDuringStart);
    }

    // The handshake.
    auto handshake = newWaiter();
    sendRecord(writeHandshakeRequest());
    resetServerTimeout();
    co_await waitFor(handshake);
    if (!*alive)
        throw HubException(QStringLiteral("The connection was disposed."));
    // The socket can also vanish between the wake-up and this point. The waiter's own error takes
    // precedence, then the stop reason, then the general text.
    if (handshake->error || m_stopDuringStart || !m_socket) {
        const QString error = handshake->error ? *handshake->error
                              : m_stopDuringStart ? *m_stopDuringStart
                                                  : QStringLiteral("The connection was closed during the handshake.");
        stopTimers();
        releaseSocket();
        throw HubException(error);
    }
    m_connectionId = negotiated.connectionId;
    m_log->fine(QStringLiteral("Using HubProtocol 'json'; connection id %1.").arg(m_connectionId));
    // Like the official clients: a ping right after the handshake.
    sendRecord(writePing());
}

QCoro::Task<> HubConnection::stop()
{
    auto alive = m_alive;
    switch (m_state) {
    case HubConnectionState::Disconnected:
        co_return;
    // Another stop is under way; this call only joins the wait at the end.
    case HubConnectionState::Disconnecting:
        break;
    case HubConnectionState::Connected:
        setState(HubConnectionState::Disconnecting);
        // The close record has to go out first, since closeTransport() lets go of the socket.
        sendRecord(writeClose());
        closeTransport(std::nullopt);
        break;
    case HubConnectionState::Reconnecting:
        // Between attempts no start is running that could finish the stop, so it is completed
        // here. During an attempt the case falls through and is handled like a first start.
        if (m_inReconnectDelay) {
            setState(HubConnectionState::Disconnecting);
            m_inReconnectDelay = false;
            if (m_delayTimer)
                m_delayTimer->stop();
            failWait(kStoppedDuringStart);
            m_log->fine(QStringLiteral("Connection stopped during reconnect delay. Done reconnecting."));
            completeClose(std::nullopt);
            co_return;
        }
        [[fallthrough]];
    case HubConnectionState::Connecting:
        // State and reason are set before anything is woken, so the resumed start finds out why it
        // must fail. It then unwinds on its own, and its move to Disconnected wakes the wait
        // below.
        setState(HubConnectionState::Disconnecting);
        m_stopDuringStart = kStoppedDuringStart;
        if (m_cancelNegotiate)
            std::exchange(m_cancelNegotiate, {})();
        failWait(kStoppedDuringStart);
        if (m_socket) {
            stopTimers();
            releaseSocket();
        }
        break;
    }
    // The state is tested again because the steps above may already have reached Disconnected.
    // Waiters fire only on a change to that state, so one added afterwards would be left hanging.
    if (m_state != HubConnectionState::Disconnected) {
        auto w = std::make_shared<Waiter>();
        m_disconnectWaiters.append(w);
        co_await waitFor(w);
    }
    Q_UNUSED(alive);
}

// ---- closing ------------------------------------------------------------------------------------

void HubConnection::closeTransport(const std::optional<QString>& error)
{
    // No socket means the transport is already closed, so a repeated call does nothing.
    if (!m_socket)
        return;
    stopTimers();
    releaseSocket();
    // Before the handshake is done a start step is still waiting; failing it lets the start do its
    // own clean-up. Later losses go to connectionClosed().
    if (!m_handshakeDone) {
        failWait(error.value_or(kStoppedDuringStart));
        return;
    }
    connectionClosed(error);
}

void HubConnection::connectionClosed(const std::optional<QString>& error)
{
    stopTimers();
    // Pending calls fail even if a reconnect follows; they are not carried over to the new
    // transport.
    failPending(QString::fromLatin1(kCanceledOnClose));
    if (m_starting) {
        // Lost between the handshake and the end of the start: the start fails.
        if (!m_stopDuringStart)
            m_stopDuringStart = error.value_or(QStringLiteral("The connection was closed before the start completed."));
        failWait(*m_stopDuringStart);
        return;
    }
    // Disconnecting finishes the stop. Connected enters the reconnect loop if delays are
    // configured and closes for good otherwise. Other states need nothing here.
    if (m_state == HubConnectionState::Disconnecting) {
        completeClose(error);
    } else if (m_state == HubConnectionState::Connected && m_options.reconnectDelaysMs) {
        auto loop = reconnectLoop(error); // runs on its own; the task is detached
    } else if (m_state == HubConnectionState::Connected) {
        completeClose(error);
    }
}

void HubConnection::completeClose(const std::optional<QString>& error)
{
    // Read and cleared before setState(), whose listeners may already react to Disconnected. As a
    // result closed() is emitted once per started connection, after the state change, and not at
    // all when the connection never got through a start.
    const bool wasStarted = m_connectionStarted;
    m_connectionStarted = false;
    setState(HubConnectionState::Disconnected);
    if (wasStarted) {
        m_log->info(QStringLiteral("HubConnection closed: %1").arg(optText(error)));
        emit closed(error);
    }
}

void HubConnection::failPending(const QString& error)
{
    // Taken out as a whole first, so a call added by a woken caller lands in the fresh container
    // and is not failed with the old ones.
    const auto pending = std::exchange(m_pending, {});
    for (const auto& w : pending)
        w->fire(error);
}

void HubConnection::failWait(const QString& error)
{
    // The first outcome stands: a step that has already finished is not turned into a failure by a
    // late time-out or stop.
    if (m_waiter && !m_waiter->done)
        m_waiter->fire(error);
}

void HubConnection::releaseSocket()
{
    // Whatever the old transport left unread is never parsed.
    m_reader.clear();
    if (!m_socket)
        return;
    HubTransport* socket = m_socket;
    // The member is cleared, the generation raised and the signals cut before close(), so anything
    // the socket emits while closing no longer reaches this object. Otherwise a deliberate release
    // could be taken for a lost connection.
    m_socket = nullptr;
    ++m_transportGeneration;
    socket->disconnect(this);
    socket->close();
    // Only the destructor gets here with the flag down; the socket is then deleted directly.
    if (!*m_alive) {
        delete socket;
        return;
    }
    // Give the close handshake a moment (it ends on its own); gone with the connection at the latest.
    QTimer::singleShot(kTransportLingerMs, socket, &QObject::deleteLater);
}

// ---- timers -------------------------------------------------------------------------------------

void HubConnection::onServerTimeout()
{
    // With a time-out of 30000 ms and the last data at 20000, the timer fires at 30000, finds
    // 10000 ms of quiet and re-arms for 20000. It fires again at 50000, a full period after that
    // data.
    const qint64 quiet = Clock::instance().elapsedMs() - m_lastReceivedMs;
    if (m_handshakeDone && quiet < m_options.serverTimeoutMs) {
        m_serverTimeoutTimer->start(m_options.serverTimeoutMs - quiet); // data came meanwhile
        return;
    }
    // While starting there is no re-arming: the current step is failed, and the start reports the
    // error from there.
    if (!m_handshakeDone) {
        m_log->warning(QStringLiteral("The server did not answer within %1 ms while starting.").arg(m_options.serverTimeoutMs));
        if (m_cancelNegotiate)
            std::exchange(m_cancelNegotiate, {})();
        failWait(QStringLiteral("Timed out while starting the connection."));
        return;
    }
    m_log->warning(QString::fromLatin1(kServerTimeout));
    // Treated like a lost transport, so a connected hub with reconnect delays goes on to
    // reconnect.
    closeTransport(QString::fromLatin1(kServerTimeout));
}

void HubConnection::resetServerTimeout()
{
    // Restarting a timer for every message costs more than a small message: note the time, and
    // the timer re-arms itself for the rest of the period when it fires.
    m_lastReceivedMs = Clock::instance().elapsedMs();
    if (!m_serverTimeoutTimer->isActive())
        m_serverTimeoutTimer->start(m_options.serverTimeoutMs);
}

void HubConnection::resetKeepAlive()
{
    // Pings are not allowed before the handshake, so the timer stays off until then. Each later
    // call pushes the next ping back by a full interval.
    if (m_handshakeDone)
        m_keepAliveTimer->start(m_options.keepAliveIntervalMs);
}

void HubConnection::stopTimers()
{
    m_serverTimeoutTimer->stop();
    m_keepAliveTimer->stop();
}

} // namespace lv::signalr
