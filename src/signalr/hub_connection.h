#pragma once
// A SignalR hub client (JSON hub protocol over WebSockets). It follows the
// behaviour of the official clients where callers rely on it: negotiate (version 1, redirects),
// handshake, invocations and their completions, handlers by event name, keep-alive pings, the
// server time-out, the Close message and automatic reconnection with a list of delays.
//
// Every timer comes from lv::Clock, so keep-alive, time-outs and reconnect delays run in virtual
// time in tests, and the network is reached only through HubTransports (negotiate and the
// WebSocket), so tests may put an in-memory hub behind it. The connection URL is never logged with
// its query (it may carry a token).

#include "signalr/hub_exception.h"
#include "signalr/hub_protocol.h"
#include "signalr/hub_transport.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace lv {
class Logger;
class Timer;
}

namespace lv::signalr {

class Waiter;

enum class HubConnectionState { Disconnected, Connecting, Connected, Disconnecting, Reconnecting };

// "Disconnected", "Connecting", "Connected", "Disconnecting", "Reconnecting".
QString hubConnectionStateName(HubConnectionState state);

struct HubConnectionOptions {
    // The network seam. None: NetworkHubTransports (the program's network client).
    std::shared_ptr<HubTransports> transports;
    // The certificate rule of the default transports (the default is strict).
    _DevHttpOverrides http;
    // Automatic reconnection: one attempt per delay (milliseconds). None: no automatic reconnection.
    std::optional<QList<qint64>> reconnectDelaysMs;
    qint64 keepAliveIntervalMs = 15'000;
    qint64 serverTimeoutMs = 30'000;
    // A connection lost sooner than this after it was established does not start the delay list
    // again: the next automatic attempt takes the next delay (an attempt that connects and dies
    // at once must not turn into a reconnect storm). A longer-lived one starts again from the
    // first delay.
    qint64 stableConnectionMs = 30'000;
    // Sent as "Authorization: Bearer ..." on negotiate and the upgrade when not empty.
    QString accessToken;
    // Name of the logger of the connection's own diagnostic records.
    QString loggerName = QStringLiteral("HubConnection");
};

class HubConnection : public QObject {
    Q_OBJECT
public:
    // Handler of a server invocation. May throw std::exception; the failure is logged and, when
    // the server expects a result, returned to it as the completion's error.
    using Handler = std::function<void(const QJsonArray& arguments)>;
    using ResultHandler = std::function<QJsonValue(const QJsonArray& arguments)>;

    static constexpr const char* kCanceledOnClose =
        "Invocation canceled due to the underlying connection being closed.";
    static constexpr const char* kServerTimeout =
        "Server timeout elapsed without receiving a message from the server.";
    static constexpr int kMaxRedirects = 100;

    // url: the hub URL (http/https); its query is kept on negotiate and on the WebSocket URL.
    explicit HubConnection(QUrl url, HubConnectionOptions options = {}, QObject* parent = nullptr);
    ~HubConnection() override;

    HubConnectionState state() const { return m_state; }
    // The public connection id of the current (or last) connection; empty before the first start.
    QString connectionId() const { return m_connectionId; }
    const QUrl& url() const { return m_url; }

    // Starts the connection; fails (HubException) unless Disconnected, or when negotiate, the
    // upgrade or the handshake fail. A failed start is never retried automatically.
    QCoro::Task<> start();
    // Stops the connection (sends Close when connected), ends a reconnect loop, fails pending
    // invocations. Never fails.
    QCoro::Task<> stop();

    // Invokes a hub method and waits for its completion: the result (undefined for a void
    // method), or HubException with the server's error, or when the connection closes first.
    QCoro::Task<QJsonValue> invoke(QString method, QJsonArray arguments);
    // Fire-and-forget invocation (no id, no answer). Throws HubException when not connected.
    void send(const QString& method, const QJsonArray& arguments);

    // Handlers by event name (case-insensitive, like the official clients). Several handlers may
    // be registered for one name; all run in registration order.
    void on(const QString& method, Handler handler);
    // A handler whose return value answers a server invocation that expects a result.
    void onWithResult(const QString& method, ResultHandler handler);
    void off(const QString& method);
    // A reader tried on each received record before the general parser: true when it took the
    // record, which then reaches neither the parser nor the handlers. It must take only records
    // that the general way would dispatch to the same effect (a fast path, not a filter).
    using DirectReader = std::function<bool(QByteArrayView record)>;
    void setDirectReader(DirectReader reader) { m_directReader = std::move(reader); }

    // Number of invocations waiting for their completion.
    int pendingInvocationCount() const { return int(m_pending.size()); }

signals:
    // The connection stopped for good: stopped by the caller, closed by the server without
    // allowReconnect, lost without automatic reconnection, or automatic reconnection gave up.
    // error is none for a clean stop.
    void closed(const std::optional<QString>& error);
    // The connection was lost and automatic reconnection starts (state is Reconnecting).
    void reconnecting(const std::optional<QString>& error);
    // An automatic reconnect attempt succeeded; the new public connection id.
    void reconnected(const QString& connectionId);
    void stateChanged(lv::signalr::HubConnectionState state);

private:
    QCoro::Task<> startInternal();
    QCoro::Task<NegotiateResponse> negotiate(QUrl url, QString token);
    QCoro::Task<> reconnectLoop(std::optional<QString> error);
    HubTransports& transports();
    // Marks the connection established and dispatches records held back while it was starting.
    void established();
    void drainRecords();
    std::shared_ptr<Waiter> newWaiter();

    void setState(HubConnectionState state);
    void sendRecord(const QByteArray& record);
    void onTextMessage(const QByteArray& utf8);
    void onSocketClosed(const std::optional<QString>& error);
    // false when the connection went away while dispatching (stop processing the rest).
    bool dispatch(const HubMessage& message);
    void dispatchInvocation(const HubMessage& message);
    void handleClose(const HubMessage& message);
    // Closes the transport from this side and runs the connection-closed logic.
    void closeTransport(const std::optional<QString>& error);
    void connectionClosed(const std::optional<QString>& error);
    void completeClose(const std::optional<QString>& error);
    void failPending(const QString& error);
    void failWait(const QString& error);
    void onServerTimeout();
    void resetServerTimeout();
    void resetKeepAlive();
    void stopTimers();
    void releaseSocket();

    QUrl m_url;
    HubConnectionOptions m_options;
    std::unique_ptr<Logger> m_log;
    std::shared_ptr<HubTransports> m_transports;
    HubConnectionState m_state = HubConnectionState::Disconnected;
    bool m_connectionStarted = false;
    bool m_starting = false;         // a start (first or reconnect attempt) is in progress
    std::optional<QString> m_stopDuringStart;
    QString m_connectionId;
    QPointer<HubTransport> m_socket;
    std::function<void()> m_cancelNegotiate;
    RecordReader m_reader;
    bool m_handshakeDone = false;
    quint64 m_transportGeneration = 0;
    std::shared_ptr<Waiter> m_waiter; // the start step or reconnect delay being waited for
    bool m_inReconnectDelay = false;
    // Index of the next delay of the reconnect list; kept while connections keep dying young.
    qsizetype m_nextDelay = 0;
    qint64 m_connectedAtMs = 0;
    Timer* m_delayTimer = nullptr;
    quint64 m_nextInvocationId = 0;
    QHash<QString, std::shared_ptr<Waiter>> m_pending;
    QList<std::shared_ptr<Waiter>> m_disconnectWaiters;
    QHash<QString, QList<Handler>> m_handlers;
    QHash<QString, ResultHandler> m_resultHandlers;
    DirectReader m_directReader;
    Timer* m_serverTimeoutTimer = nullptr;
    qint64 m_lastReceivedMs = 0;
    Timer* m_keepAliveTimer = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace lv::signalr

Q_DECLARE_METATYPE(lv::signalr::HubConnectionState)
