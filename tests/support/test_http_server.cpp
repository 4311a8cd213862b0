/*
 * A small HTTP/1.1 server that runs in the test's own event loop, over plain TCP or TLS. Bytes are
 * gathered per socket in m_buffers until a request is complete; it is then recorded, announced and
 * given to the handler with an HttpResponder for the same socket. The responder writes raw
 * response bytes, including deliberately broken or slow ones. Server and responders work through
 * socket signals, so nothing moves unless events are processed.
 */
#include "test_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <memory>

namespace lvtest {

static QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

void HttpResponder::send(int status, const QByteArray& body, const QByteArray& contentType,
                         const QList<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    if (!m_socket)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    // The connection stays open, so this length is how the client finds the end of the body.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& h : extraHeaders)
        out += h.first + ": " + h.second + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += body;
    m_socket->write(out);
    m_socket->flush();
}

void HttpResponder::sendJson(int status, const QJsonValue& value)
{
    // QJsonDocument holds only objects and arrays, so any other value is wrapped in an array and
    // the brackets are cut off: 5 becomes "[5]", then "5]", then "5".
    QByteArray body;
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    send(status, body);
}

// With announcedTotal above the size of partial, the client is still waiting for bytes when the
// connection breaks.
void HttpResponder::sendTruncated(int status, const QByteArray& partial, qint64 announcedTotal)
{
    if (!m_socket)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
    out += "Content-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(announcedTotal) +
           "\r\nConnection: close\r\n\r\n";
    out += partial;
    m_socket->write(out);
    m_socket->flush();
    QPointer<QTcpSocket> s = m_socket;
    // abort() throws away unsent data, so the short delay gives the partial body time to leave
    // first.
    QTimer::singleShot(50, s, [s] {
        if (s)
            s->abort();
    });
}

// Sends only the head; the body follows through write(). A negative contentLength leaves the
// header out, and the client then reads until the connection closes.
void HttpResponder::sendHead(int status, qint64 contentLength, const QByteArray& contentType)
{
    if (!m_socket)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    if (contentLength >= 0)
        out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += "Connection: close\r\n\r\n";
    m_socket->write(out);
    m_socket->flush();
}

void HttpResponder::write(const QByteArray& bytes)
{
    if (!m_socket)
        return;
    m_socket->write(bytes);
    m_socket->flush();
}

void HttpResponder::sendStreamed(int status, qint64 total, std::function<QByteArray(qint64, qint64)> generate,
                                 const QByteArray& contentType, bool announceLength)
{
    if (!m_socket)
        return;
    sendHead(status, announceLength ? total : -1, contentType);
    // A total of 200000 goes out as three pieces of 65536 and a last one of 3392. generate() is
    // given the offset and size of each piece, so the full body is never in memory at once.
    static constexpr qint64 kPiece = 64 * 1024;
    static constexpr qint64 kQueued = 4 * kPiece; // at most this much waits in the socket's buffers
    QPointer<QTcpSocket> socket = m_socket;
    auto* ssl = qobject_cast<QSslSocket*>(m_socket.data());
    // pump is copied into each connection below; the shared offset makes all copies continue at
    // the same place.
    auto offset = std::make_shared<qint64>(0);
    auto pump = [socket, ssl, total, generate, offset] {
        if (!socket)
            return;
        // Under TLS, data leaves the plain buffer once encrypted but may still wait as encrypted
        // bytes, so both are counted.
        const auto queued = [&] { return socket->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0); };
        while (*offset < total && queued() < kQueued) {
            const qint64 size = std::min(kPiece, total - *offset);
            socket->write(generate(*offset, size));
            *offset += size;
        }
        // Closing waits until both buffers are empty, and the state check keeps later signals from
        // closing again.
        if (*offset >= total && queued() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            socket->disconnectFromHost(); // the end of a body without a length
    };
    // Each time data drains, pump tops the queue up again. TLS needs the second signal too,
    // because encrypted bytes can drain after the plain buffer is already empty.
    QObject::connect(m_socket, &QIODevice::bytesWritten, m_socket, pump);
    if (ssl)
        QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, ssl, pump);
    // The first call fills the queue; without it no bytesWritten signal would be sure to follow.
    pump();
}

void HttpResponder::close()
{
    if (m_socket)
        m_socket->abort();
}

bool HttpResponder::isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent) {}
TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::listen(const TestCert* cert, const QHostAddress& address)
{
    m_host = address.toString();
    if (cert) {
        auto* ssl = new QSslServer(this);
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(cert->certificate);
        conf.setPrivateKey(cert->key);
        // Clients are not asked for a certificate of their own.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(conf);
        connect(ssl, &QSslServer::errorOccurred, this, [](QSslSocket*, QAbstractSocket::SocketError) {});
        connect(ssl, &QSslServer::peerVerifyError, this, [](QSslSocket*, const QSslError&) {});
        m_server = ssl;
        m_tls = true;
    } else {
        m_server = new QTcpServer(this);
    }
    // One signal may stand for several connections, hence the loop. With QSslServer a socket
    // becomes pending only after its handshake, so onConnection() gets sockets ready for HTTP.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (m_server->hasPendingConnections())
            onConnection(m_server->nextPendingConnection());
    });
    // Port 0 lets the system pick a free port, which port() reads back.
    return m_server->listen(address, 0);
}

quint16 TestHttpServer::port() const { return m_server ? m_server->serverPort() : 0; }

QString TestHttpServer::origin() const { return originWithHost(m_host); }

// Lets a test reach the same server under another name, for example "localhost" instead of the
// address it listens on.
QString TestHttpServer::originWithHost(const QString& host) const
{
    return QStringLiteral("%1://%2:%3").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), host, QString::number(port()));
}

void TestHttpServer::onConnection(QTcpSocket* socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // The buffer is keyed by the socket pointer, so it has to go before the socket is deleted.
        m_buffers.remove(socket);
        socket->deleteLater();
    });
    // Data that arrived before readyRead was connected would not be signalled again, so it is read
    // now.
    if (socket->bytesAvailable() > 0)
        onReadable(socket);
}

void TestHttpServer::onReadable(QTcpSocket* socket)
{
    QByteArray& buf = m_buffers[socket];
    buf += socket->readAll();
    // One read may hold part of a request or several, so this goes on until the buffer has no
    // complete request left.
    for (;;) {
        const int headerEnd = buf.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting at '\n' leaves a '\r' on each line, which trimmed() takes off below.
        const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
        if (lines.isEmpty())
            return;
        HttpRequest req;
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        if (first.size() < 2) {
            socket->abort();
            return;
        }
        req.method = first[0];
        req.rawPath = first[1];
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            // Names are stored in lower case, so lookups such as "content-length" work however the
            // client wrote them.
            if (colon > 0)
                req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qint64 length = req.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line after the headers: a head of 100 bytes with a length of 20 needs
        // 124. Until then nothing is removed, and the head is parsed again when more arrives.
        if (buf.size() < headerEnd + 4 + length)
            return;
        req.body = buf.mid(headerEnd + 4, length);
        buf.remove(0, int(headerEnd + 4 + length));
        // The request line has only a path, so a dummy host lets QUrl split it: "/a?b=1" gives the
        // path "/a" and the query b=1.
        const QUrl url(QString::fromUtf8("http://x" + req.rawPath));
        req.path = url.path();
        req.query = QUrlQuery(url);
        // Recorded before the handler runs, so waitForRequests() also counts requests that are not
        // answered yet.
        m_requests.append(req);
        emit requestReceived(req);
        if (m_handler)
            m_handler(req, HttpResponder(socket));
        else
            HttpResponder(socket).send(404, "{}");
    }
}

bool TestHttpServer::waitForRequests(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The server shares this thread, so events must be processed here for requests to arrive. n is
    // compared with all recorded requests, not just those that come during the wait.
    while (m_requests.size() < n && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return m_requests.size() >= n;
}

} // namespace lvtest
