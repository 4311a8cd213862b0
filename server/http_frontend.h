#pragma once
// The HTTPS listener: accepts TCP connections, runs each as an HttpConnection (TLS handshake,
// requests, time-outs), asks the handler for each request's outcome and writes the response, at
// once or after a delay (slow answers for tests). Requests are offered to the admission check
// as soon as their head has arrived. WebSocket upgrades are handed to onWebSocket.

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
    // Where large request bodies are stored while they arrive (created when missing; bodies left
    // there by an earlier run are removed).
    void setBodyFolder(const QString& folder);
    // The port listened on, 0 on failure.
    quint16 listen(const QHostAddress& address, quint16 port);
    int connectionCount() const { return m_connections; }

private:
    void accept(qintptr descriptor);

    Handler m_handler;
    QTcpServer* m_server = nullptr;
    QWebSocketServer m_webSockets;
    QSslConfiguration m_ssl;
    HttpLimits m_limits;
    int m_connections = 0;
};

} // namespace lvs
