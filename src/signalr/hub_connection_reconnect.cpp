#include "signalr/hub_connection.h"

// Automatic reconnection: the delay schedule, kept while connections keep dying young, and the
// moment a connection counts as established.

#include "shared/clock.h"
#include "shared/logger.h"
#include "signalr/waiter.h"

namespace lv::signalr {

// ---- reconnect ----------------------------------------------------------------------------------

QCoro::Task<> HubConnection::reconnectLoop(std::optional<QString> error)
{
    auto alive = m_alive;
    const QList<qint64> delays = m_options.reconnectDelaysMs.value_or(QList<qint64>{});
    if (delays.isEmpty()) {
        completeClose(error);
        co_return;
    }
    setState(HubConnectionState::Reconnecting);
    m_log->info(error ? QStringLiteral("Connection reconnecting because of error '%1'.").arg(*error)
                      : QStringLiteral("Connection reconnecting."));
    emit reconnecting(error);
    if (!*alive)
        co_return;
    if (m_state != HubConnectionState::Reconnecting) {
        m_log->fine(QStringLiteral("Connection left the reconnecting state in onreconnecting callback. Done reconnecting."));
        co_return;
    }

    // A connection that died young continues the list where the last loop left it; one that lived
    // starts it again.
    if (m_nextDelay > 0 && Clock::instance().elapsedMs() - m_connectedAtMs >= m_options.stableConnectionMs)
        m_nextDelay = 0;
    int attempts = 0;
    while (m_nextDelay < delays.size()) {
        const qint64 delay = delays.at(m_nextDelay++);
        ++attempts;
        m_log->info(QStringLiteral("Reconnect attempt number %1 will start in %2 ms.").arg(attempts).arg(delay));
        auto waiter = newWaiter();
        m_inReconnectDelay = true;
        if (delay <= 0) {
            waiter->fire();
        } else {
            if (!m_delayTimer) {
                m_delayTimer = Clock::instance().createTimer(this);
                m_delayTimer->setSingleShot(true);
            }
            m_delayTimer->disconnect(this);
            QObject::connect(m_delayTimer, &Timer::timeout, this, [w = waiter.get()] { w->fire(); });
            m_delayTimer->start(delay);
        }
        co_await waitFor(waiter);
        if (!*alive)
            co_return;
        m_inReconnectDelay = false;
        if (m_state != HubConnectionState::Reconnecting) {
            m_log->fine(QStringLiteral("Connection left the reconnecting state during reconnect delay. Done reconnecting."));
            co_return;
        }

        std::optional<QString> failure;
        try {
            co_await startInternal();
        } catch (const HubException& e) {
            failure = e.message();
        }
        if (!*alive)
            co_return;
        if (!failure) {
            setState(HubConnectionState::Connected);
            m_log->info(QStringLiteral("HubConnection reconnected successfully."));
            established();
            emit reconnected(m_connectionId);
            co_return;
        }
        stopTimers();
        m_log->info(QStringLiteral("Reconnect attempt failed because of error '%1'.").arg(*failure));
        if (m_state != HubConnectionState::Reconnecting) {
            m_log->fine(QStringLiteral("Connection moved to the '%1' state during reconnect attempt. Done reconnecting.")
                            .arg(hubConnectionStateName(m_state)));
            if (m_state == HubConnectionState::Disconnecting)
                completeClose(std::nullopt);
            co_return;
        }
    }
    m_log->info(QStringLiteral("Reconnect retries have been exhausted after %1 failed attempts. Connection disconnecting.")
                    .arg(attempts));
    completeClose(std::nullopt);
}

void HubConnection::established()
{
    // A start after the list ran out (a caller's retry) that again dies young must not get the
    // whole list back; only a connection that lives past stableConnectionMs resets it.
    m_connectedAtMs = Clock::instance().elapsedMs();
    // Records that came with (or right after) the handshake answer were held back until now, so
    // that their handlers see a connected hub; they run once the caller of start() has resumed.
    if (m_reader.hasRecord()) {
        const quint64 generation = m_transportGeneration;
        QMetaObject::invokeMethod(this, [this, generation] {
            if (generation == m_transportGeneration && m_socket)
                drainRecords();
        }, Qt::QueuedConnection);
    }
}

} // namespace lv::signalr
