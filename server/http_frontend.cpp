#include "http_frontend.h"

#include "util.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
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
    // Out of descriptors: the listener stops accepting (Qt pauses it). Room is made and accepting
    // resumes shortly, so that the service never stays closed.
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        logLine(QStringLiteral("[HTTP] cannot accept a connection: %1").arg(m_server->errorString()));
        if (HttpConnection* c = victim(nullptr, nullptr)) {
            noteShed(QStringLiteral("no descriptors left"));
            c->shed();
        }
        QTimer::singleShot(50, this, [this] {
            if (m_server->isListening())
                m_server->resumeAccepting();
        });
    });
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

void HttpFrontend::setHeadTimeout(int headTimeoutMs)
{
    m_limits.headTimeoutMs = qMax(1, headTimeoutMs);
}

void HttpFrontend::setConnectionLimits(int total, int perAddress)
{
    m_maxTotal = qMax(1, total);
    m_maxPerAddress = qMax(1, perAddress);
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
        ++m_upgraded;
        connect(socket, &QObject::destroyed, this, [this] { --m_upgraded; });
        m_webSockets.handleConnection(socket);
        // The upgrade request may already wait in the socket's buffer, with no readyRead to come.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
    };
    auto* connection = new HttpConnection(descriptor, m_ssl, m_limits, hooks, this);
    m_live.append(connection);
    connect(connection, &HttpConnection::finished, this, [this, connection] { m_live.removeOne(connection); });
    if (!makeRoom(connection)) {
        noteShed(QStringLiteral("newcomer refused, every connection is being answered"));
        connection->shed();
    }
}

bool HttpFrontend::makeRoom(HttpConnection* newcomer)
{
    const QHostAddress address = newcomer->peer();
    int fromAddress = 0;
    for (const HttpConnection* c : std::as_const(m_live))
        fromAddress += c->peer() == address ? 1 : 0;
    if (fromAddress > m_maxPerAddress) {
        HttpConnection* c = victim(newcomer, &address);
        if (!c)
            return false;
        noteShed(QStringLiteral("per-address limit"));
        c->shed(); // leaves m_live at once (finished)
    }
    if (int(m_live.size()) + m_upgraded > m_maxTotal) {
        HttpConnection* c = victim(newcomer, nullptr);
        if (!c)
            return false;
        noteShed(QStringLiteral("connection limit"));
        c->shed();
    }
    return true;
}

HttpConnection* HttpFrontend::victim(const HttpConnection* newcomer, const QHostAddress* address) const
{
    // Cheapest standing first; among connections that wait or shake hands, the one at it longest;
    // among those receiving a body, the slowest.
    HttpConnection* best = nullptr;
    for (HttpConnection* c : m_live) {
        if (c == newcomer || (address && c->peer() != *address))
            continue;
        const HttpConnection::Standing standing = c->standing();
        if (standing == HttpConnection::Standing::Answering)
            continue;
        if (!best || standing < best->standing()) {
            best = c;
            continue;
        }
        if (standing != best->standing())
            continue;
        if (standing == HttpConnection::Standing::Receiving ? c->bodyRate() < best->bodyRate()
                                                            : c->phaseStartMs() < best->phaseStartMs())
            best = c;
    }
    return best;
}

void HttpFrontend::noteShed(const QString& why)
{
    // One line a second at most: a crowd must not flood the log.
    ++m_shedSinceLog;
    const qint64 now = nowMs();
    if (now - m_lastShedLogMs < 1000)
        return;
    logLine(QStringLiteral("[HTTP] %1 connection(s) closed to make room (%2); %3 open, %4 WebSocket")
                .arg(m_shedSinceLog)
                .arg(why)
                .arg(m_live.size())
                .arg(m_upgraded));
    m_shedSinceLog = 0;
    m_lastShedLogMs = now;
}

} // namespace lvs
