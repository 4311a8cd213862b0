#include "http_frontend.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

namespace lvs {

namespace {

// Hands every accepted descriptor over at once, so connections never wait in a queue of pending
// ones (where unfinished TLS handshakes could fill it and stop all accepting).
class Listener : public QTcpServer {
public:
    Listener(std::function<void(qintptr)> onIncoming, QObject* parent)
        : QTcpServer(parent), m_onIncoming(std::move(onIncoming))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_onIncoming(descriptor); }

private:
    std::function<void(qintptr)> m_onIncoming;
};

} // namespace

HttpFrontend::HttpFrontend(Handler handler, QObject* parent)
    : QObject(parent),
      m_handler(std::move(handler)),
      m_server(new Listener([this](qintptr descriptor) { accept(descriptor); }, this)),
      m_webSockets(QStringLiteral("lumenvale-server"), QWebSocketServer::NonSecureMode)
{
    m_webSockets.setHandshakeTimeout(m_limits.handshakeTimeoutMs);
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (m_webSockets.hasPendingConnections()) {
            QWebSocket* socket = m_webSockets.nextPendingConnection();
            if (!socket)
                break;
            if (onWebSocket)
                onWebSocket(socket);
            else
                socket->abort();
        }
    });
}

HttpFrontend::~HttpFrontend() = default;

void HttpFrontend::sslSetup(const QSslConfiguration& configuration)
{
    m_ssl = configuration;
}

void HttpFrontend::setTimeouts(int handshakeTimeoutMs, int idleTimeoutMs)
{
    m_limits.handshakeTimeoutMs = qMax(1, handshakeTimeoutMs);
    m_limits.idleTimeoutMs = qMax(1, idleTimeoutMs);
    m_webSockets.setHandshakeTimeout(m_limits.handshakeTimeoutMs);
}

void HttpFrontend::setBodyFolder(const QString& folder)
{
    QDir dir(folder);
    dir.mkpath(QStringLiteral("."));
    const QStringList stale = dir.entryList({QStringLiteral("lvs-body-*")}, QDir::Files);
    for (const QString& name : stale)
        dir.remove(name);
    m_limits.bodyFolder = dir.absolutePath();
}

quint16 HttpFrontend::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port) ? m_server->serverPort() : 0;
}

void HttpFrontend::accept(qintptr descriptor)
{
    HttpConnection::Hooks hooks;
    hooks.admit = admit;
    hooks.upgradeCheck = upgradeCheck;
    hooks.handle = [this](HttpRequest& request) {
        Outcome outcome = m_handler(request);
        return std::pair<HttpResponse, int>(std::move(outcome.response), outcome.delayMs);
    };
    hooks.upgrade = [this](QTcpSocket* socket) {
        // Whoever ends up holding the socket, it goes once the connection is over.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        m_webSockets.handleConnection(socket);
        // The upgrade request may already wait in the socket's buffer, with no readyRead to come.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
    };
    auto* connection = new HttpConnection(descriptor, m_ssl, m_limits, hooks, this);
    ++m_connections;
    connect(connection, &HttpConnection::finished, this, [this] { --m_connections; });
}

} // namespace lvs
