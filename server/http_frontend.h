#pragma once
// The HTTPS listener: accepts TCP connections, runs each as an HttpConnection (TLS handshake,
// requests, time-outs), asks the handler for each request's outcome and writes the response, at
// once or after a delay (slow answers for tests). Requests are offered to the admission check
// as soon as their head has arrived. WebSocket upgrades are handed to onWebSocket.
//
// Connections are limited in total and per client address. A newcomer is always let in: at a
// limit, the connection that is cheapest to lose makes room (one already closing, else the one
// that has waited longest for a request head or idled longest between requests, else the oldest
// still in its TLS handshake, else the one receiving its body most slowly); connections being
// answered are never closed.

#include "http_connection.h"
#include "http_types.h"

#include <QObject>
#include <QSslConfiguration>
#include <QWebSocketServer>

#include <functional>
#include <optional>

class QHostAddress;
class QTcpServer;
class QWebSocket;

namespace lvs {

class HttpFrontend : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        HttpResponse response;
        int delayMs = 0;
    };
    using Handler = std::function<Outcome(HttpRequest&)>;

    explicit HttpFrontend(Handler handler, QObject* parent = nullptr);
    ~HttpFrontend() override;

    std::function<void(QWebSocket*)> onWebSocket;
    // Decides on a WebSocket upgrade request before the handshake: 0 lets it through, another
    // value refuses it with that status.
    std::function<int(const HttpRequest&)> upgradeCheck;
    // Decides on a request from its head and declared body length, before the body is read: a
    // response refuses it (the connection is then closed), none lets it through.
    std::function<std::optional<HttpResponse>(const HttpRequest& head, qint64 bodyBytes)> admit;

    void sslSetup(const QSslConfiguration& configuration);
    // TLS handshake time-out, and how long a connection may stay silent while a request is due.
    void setTimeouts(int handshakeTimeoutMs, int idleTimeoutMs);
    // The total time a request head may take from its first byte.
    void setHeadTimeout(int headTimeoutMs);
    // Connections at once, in total (HTTP and WebSocket) and per client address (HTTP).
    void setConnectionLimits(int total, int perAddress);
    // Where large request bodies are stored while they arrive (created when missing; bodies left
    // there by an earlier run are removed).
    void setBodyFolder(const QString& folder);
    // The port listened on, 0 on failure.
    quint16 listen(const QHostAddress& address, quint16 port);
    int connectionCount() const { return int(m_live.size()); }

private:
    void accept(qintptr descriptor);
    // Makes room for newcomer under the limits; false when nothing could be closed for it.
    bool makeRoom(HttpConnection* newcomer);
    // The connection to close for a newcomer, among those from address (any address when null).
    HttpConnection* victim(const HttpConnection* newcomer, const QHostAddress* address) const;
    void noteShed(const QString& why);

    Handler m_handler;
    QTcpServer* m_server = nullptr;
    QWebSocketServer m_webSockets;
    QSslConfiguration m_ssl;
    HttpLimits m_limits;
    QList<HttpConnection*> m_live;
    int m_upgraded = 0; // WebSocket connections handed on and not yet gone
    int m_maxTotal = 1024;
    int m_maxPerAddress = 256;
    int m_shedSinceLog = 0;
    qint64 m_lastShedLogMs = 0;
};

} // namespace lvs
