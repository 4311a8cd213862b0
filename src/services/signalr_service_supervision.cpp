/*
 * Keeps the hub connection alive by finding a lost one and starting it again. Heartbeat ticks and
 * the return to the foreground either start the reconnect timer at once, when the connection is
 * known to be down, or send a probe that stops a connection which no longer answers. _isProbing
 * and _isReconnecting keep each of these jobs from running twice at a time. Every co_await may
 * outlast the service or the connection, so the coroutines check both again before they go on.
 */
#include "services/signalr_service.h"

// Supervision of the connection: the heartbeat and its health probe, the reconnect timer that
// takes over when automatic reconnection gives up, and the check on return to the foreground.

#include "services/signalr_service_text.h"
#include "shared/clock.h"
#include "shared/logger.h"
#include "signalr/hub_connection.h"
#include "signalr/waiter.h"

namespace lv {

using signalr::HubConnection;
using namespace signalr_service_text;

namespace {

// Settles a hub invocation into a waiter (used to bound the health probe in time).
QCoro::Task<> settleInto(QCoro::Task<QJsonValue> task, std::shared_ptr<signalr::Waiter> waiter)
{
    // The exception ends here as the waiter's error text, because the task is not awaited by the
    // probe and nobody else would receive it.
    try {
        co_await task;
        waiter->fire();
    } catch (const std::exception& e) {
        waiter->fire(errorText(e));
    }
}
} // namespace

// ---- heartbeat, probe, reconnect timer ----------------------------------------------------------

void SignalRService::_startHeartbeat()
{
    if (!_heartbeatTimer) {
        _heartbeatTimer = Clock::instance().createTimer(this);
        QObject::connect(_heartbeatTimer, &Timer::timeout, this, &SignalRService::_onHeartbeatTick);
    }
    // The timer is created once and reused; the restart makes the next tick a full kHeartbeatMs
    // away.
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
    // The probe is not awaited: it runs on by itself and the tick returns.
    auto probe = _probeConnectionHealth();
}

QCoro::Task<> SignalRService::_probeConnectionHealth()
{
    if (_isProbing || !connectionIsConnected())
        co_return;
    _isProbing = true;
    QPointer<SignalRService> self(this);
    QPointer<HubConnection> conn = _connection;

    // Fired by the reply or by the time limit. Shared ownership keeps it alive for a reply that
    // comes after the probe has ended.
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
    // The service may be gone by now, so no member may be touched before this test.
    if (!self)
        co_return;
    limit->stop();
    limit->deleteLater();
    // conn == _connection keeps a late failure of a replaced connection from bringing down its
    // successor.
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
        // Asked again because a disconnect or a new connection may have come in while stop() was
        // awaited.
        if (_shouldReconnect && conn == _connection)
            _startReconnectTimer();
    }
    _isProbing = false;
}

void SignalRService::_startReconnectTimer()
{
    // While an attempt is under way the timer is left alone; otherwise a call restarts the
    // countdown.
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
    // Set before the await, so ticks that arrive during a slow start() return at once.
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
        // A failure clears the flag but does not stop the timer.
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

} // namespace lv
