/*
 * Runs one TLS socket as a state machine driven by the socket's signals and two timers.
 * onReadyRead is the pump: it takes a request through head, body and answer, and loops while
 * further requests are already buffered. Admission, answering and upgrades are decided by the
 * hooks. Every answer leaves through write, which either returns to waiting for a head or drains
 * and closes; refusals always close. State changes go through enter, which resets what belongs to
 * each phase, and finish ends the object exactly once.
 */
#include "http_connection.h"

#include "util.h"

#include <QDir>
#include <QSslSocket>
#include <QTemporaryFile>
#include <QUrl>

namespace lvs {

namespace {

// How long a refused request's unread body is read and discarded after the answer, so that the
// client can read the answer before the connection closes (closing with unread data resets it).
constexpr int kDrainMs = 2000;
// How long a closing connection may take to flush its last answer.
constexpr int kCloseMs = 2000;

// The declared body length: -1 when the header is malformed or repeated with other values.
qint64 contentLength(const HttpRequest& r)
{
    // Stays 0 when the header is absent, which means a request without a body.
    qint64 length = 0;
    bool seen = false;
    for (const auto& h : r.headers) {
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray v = h.second.trimmed();
        // Digits are checked by hand because toLongLong would also take a sign. At most 15 digits
        // keeps the value far inside qint64.
        bool ok = !v.isEmpty() && v.size() <= 15;
        for (const char c : v)
            ok = ok && c >= '0' && c <= '9';
        const qint64 n = ok ? v.toLongLong(&ok) : -1;
        // Repeats of the same value pass: 5 and 5 give 5, while 5 and 6 give -1.
        if (!ok || (seen && n != length))
            return -1;
        length = n;
        seen = true;
    }
    return length;
}

// Used for the method and for header names. Bytes from 128 up fail whether char is signed (they
// are negative) or unsigned (they are over 127). A space before the colon fails too.
bool isToken(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (c <= ' ' || c >= 127 || c == ':')
            return false;
    return true;
}

} // namespace

HttpConnection::HttpConnection(qintptr descriptor, const QSslConfiguration& ssl, const HttpLimits& limits,
                               const Hooks& hooks, QObject* parent)
    : QObject(parent), m_socket(new QSslSocket(this)), m_limits(limits), m_hooks(hooks), m_phaseStartMs(nowMs())
{
    m_headTimer.setSingleShot(true);
    connect(&m_headTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Head)
            refuse(HttpResponse::error(408, QStringLiteral("Request head not received in time")));
    });
    m_timer.setSingleShot(true);
    // One timer serves the handshake, idle, drain and close limits. When draining expires, the
    // socket is asked to close and gets kCloseMs to flush; a second expiry, now in Done, aborts
    // it.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_state == State::Draining) {
            enter(State::Done);
            m_socket->disconnectFromHost();
            m_timer.start(kCloseMs);
            return;
        }
        // Silent too long (handshake, request or close): end it without an answer.
        m_socket->abort();
        finish();
    });
    // Data that arrived during the handshake was left unread by onReadyRead, so it is called again
    // here.
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        enter(State::Head);
        armIdle();
        onReadyRead();
    });
    connect(m_socket, &QSslSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpConnection::finish);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // After the handshake, a close by the peer is left to the disconnected signal; other
        // errors end the connection here.
        if (m_state == State::Handshake || error != QAbstractSocket::RemoteHostClosedError) {
            m_socket->abort();
            finish();
        }
    });
    if (!m_socket->setSocketDescriptor(descriptor)) {
        // Queued because the creator connects to finished only after the constructor returns; a
        // direct call would emit it unheard.
        QMetaObject::invokeMethod(this, &HttpConnection::finish, Qt::QueuedConnection);
        return;
    }
    // Kept as a copy, since peer() is still asked for after the socket has closed or been handed
    // over.
    m_peer = m_socket->peerAddress();
    m_socket->setSslConfiguration(ssl);
    m_timer.start(m_limits.handshakeTimeoutMs);
    m_socket->startServerEncryption();
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::enter(State state)
{
    // Re-entering the same state keeps its start time, which shedding compares to find the longest
    // waiting connection.
    if (state != m_state)
        m_phaseStartMs = nowMs();
    m_state = state;
    if (state != State::Head)
        m_headTimer.stop();
    if (state == State::Head)
        m_headScanned = 0;
    if (state == State::Body)
        m_bodyReceived = 0;
}

HttpConnection::Standing HttpConnection::standing() const
{
    switch (m_state) {
    case State::Handshake:
        return Standing::Handshaking;
    case State::Head:
        return Standing::Waiting;
    case State::Body:
        return Standing::Receiving;
    case State::Responding:
        return Standing::Answering;
    case State::Draining:
    case State::Done:
        break;
    }
    return Standing::Closing;
}

double HttpConnection::bodyRate() const
{
    // At least 1 ms, so a body that has just begun causes no division by zero. 500000 bytes in
    // 2000 ms give 250000 per second.
    const qint64 ms = qMax<qint64>(1, nowMs() - m_phaseStartMs);
    return double(m_bodyReceived) * 1000.0 / double(ms);
}

void HttpConnection::shed()
{
    if (m_finished)
        return;
    // The abort may already run finish through the disconnected signal; the second call then does
    // nothing.
    if (m_socket)
        m_socket->abort();
    finish();
}

void HttpConnection::armIdle()
{
    m_timer.start(m_limits.idleTimeoutMs);
}

void HttpConnection::onReadyRead()
{
    if (!m_socket)
        return;
    switch (m_state) {
    case State::Draining:
    case State::Done:
        m_socket->skip(m_socket->bytesAvailable());
        return;
    case State::Handshake:
    case State::Responding:
        return; // read once the handshake is done / the answer is written
    case State::Head:
    case State::Body:
        break;
    }
    if (m_socket->bytesAvailable() > 0)
        armIdle();
    // A client may send several requests at once. Bytes already buffered bring no new readyRead,
    // so the loop goes on until a step needs more data or the answer is delayed.
    for (;;) {
        if (m_state == State::Head && !readHead())
            return;
        if (m_state == State::Body && !readBody())
            return;
        if (m_state == State::Responding)
            respond();
        if (m_state != State::Head)
            return;
    }
}

bool HttpConnection::readHead()
{
    // The head's deadline runs from its first byte; more bytes do not extend it.
    if (!m_headTimer.isActive() && m_socket->bytesAvailable() > 0)
        m_headTimer.start(m_limits.headTimeoutMs);
    // Blank lines before a request are allowed (and ignored).
    while (m_socket->bytesAvailable() >= 2 && m_socket->peek(2) == "\r\n") {
        m_socket->skip(2);
        // The scan offset counts from the front of the buffer, which has just moved.
        m_headScanned = 0;
    }
    // Peeked, not read: an upgrade request must stay in the socket for its next owner.
    const QByteArray peeked = m_socket->peek(m_limits.maxHeadBytes + 4);
    // Only the bytes that arrived since the last look are searched (a head sent a byte at a time
    // costs linear time, not quadratic).
    const qsizetype end = peeked.indexOf("\r\n\r\n", qMax<qsizetype>(0, m_headScanned - 3));
    if (end < 0) {
        // The next search starts three bytes earlier, as the end mark may be split: after 100
        // bytes it starts at 97.
        m_headScanned = peeked.size();
        if (peeked.size() >= m_limits.maxHeadBytes)
            refuse(HttpResponse::error(431, QStringLiteral("Request head too large")));
        return false;
    }
    m_headTimer.stop();
    const QList<QByteArray> lines = peeked.left(end).split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    HttpRequest r;
    r.remote = m_socket->peerAddress();
    // Exactly three parts are required, and a target that does not start with a slash, such as *
    // or a full URL, is refused.
    bool good = start.size() == 3 && isToken(start[0]) && start[1].startsWith('/')
        && (start[2] == "HTTP/1.1" || start[2] == "HTTP/1.0");
    for (qsizetype i = 1; good && i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // Refuses lines without a colon, with an empty name, or starting with a space (folded
        // headers).
        good = colon > 0 && isToken(line.left(colon));
        if (good)
            r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    const QUrl url = good ? QUrl::fromEncoded(start[1]) : QUrl();
    if (!good || !url.isValid()) {
        refuse(HttpResponse::error(400, QStringLiteral("Malformed request")));
        return false;
    }
    r.method = start[0];
    r.path = url.path();
    r.query = QUrlQuery(url);
    m_version = start[2];

    if (r.header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        const int status = m_hooks.upgradeCheck ? m_hooks.upgradeCheck(r) : 404;
        if (status != 0) {
            m_request = r;
            refuse(HttpResponse::error(status, QStringLiteral("WebSocket upgrade refused")));
            return false;
        }
        // The WebSocket server reads the upgrade request itself.
        m_timer.stop();
        enter(State::Done);
        // The socket is cut off from this object and given to its parent before the hook runs, so
        // it outlives this connection. The null pointer then keeps finish from touching it.
        QTcpSocket* socket = m_socket;
        socket->disconnect(this);
        socket->setParent(parent());
        m_socket = nullptr;
        m_hooks.upgrade(socket);
        finish();
        return false;
    }

    m_socket->skip(end + 4);
    // Set before the checks below, so a refusal can log the method and path and leave out the body
    // for HEAD.
    m_request = r;
    // Bodies are measured by Content-Length alone, so any transfer coding is refused.
    if (!r.header("Transfer-Encoding").isEmpty()) {
        refuse(HttpResponse::error(411, QStringLiteral("Content-Length required")));
        return false;
    }
    const qint64 length = contentLength(r);
    if (length < 0) {
        refuse(HttpResponse::error(400, QStringLiteral("Malformed Content-Length")));
        return false;
    }
    if (m_hooks.admit) {
        if (const std::optional<HttpResponse> refusal = m_hooks.admit(m_request, length)) {
            refuse(*refusal);
            return false;
        }
    }
    // Sent only after admission, so a client that waits for it never sends a refused body.
    if (length > 0 && r.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_remaining = length;
    if (length > m_limits.memoryBodyBytes) {
        const QString folder = m_limits.bodyFolder.isEmpty() ? QDir::tempPath() : m_limits.bodyFolder;
        // The prefix must match the pattern that HttpFrontend::setBodyFolder uses to delete
        // leftovers.
        m_bodyFile = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/lvs-body-XXXXXX"));
        if (!m_bodyFile->open()) {
            m_bodyFile.reset();
            refuse(HttpResponse::error(500, QStringLiteral("Cannot store the request body")));
            return false;
        }
    } else {
        m_request.body.reserve(length);
    }
    // A request without a body passes through here too; readBody then moves on at once.
    enter(State::Body);
    return true;
}

bool HttpConnection::readBody()
{
    while (m_remaining > 0 && m_socket->bytesAvailable() > 0) {
        // Never reads past the declared length, so the start of a following request stays in the
        // socket.
        const QByteArray chunk = m_socket->read(qMin<qint64>(m_remaining, 256 * 1024));
        m_remaining -= chunk.size();
        m_bodyReceived += chunk.size();
        if (!m_bodyFile) {
            m_request.body += chunk;
        } else if (m_bodyFile->write(chunk) != chunk.size()) {
            m_bodyFile.reset();
            refuse(HttpResponse::error(500, QStringLiteral("Cannot store the request body")));
            return false;
        }
    }
    if (m_remaining > 0)
        return false;
    enter(State::Responding);
    return true;
}

void HttpConnection::respond()
{
    // The time the handler takes must not count as silence of the client.
    m_timer.stop();
    uchar* mapped = nullptr;
    if (m_bodyFile) {
        // The handler sees the stored body through a mapping, never as a copy in memory.
        const qint64 size = m_bodyFile->size();
        // Flushed first, so that the mapping shows everything written. An empty file is not
        // mapped.
        if (!m_bodyFile->flush() || (size > 0 && !(mapped = m_bodyFile->map(0, size)))) {
            m_bodyFile.reset();
            refuse(HttpResponse::error(500, QStringLiteral("Cannot read the request body")));
            return;
        }
        // Points into the mapping without copying. A handler that keeps this array past its return
        // would hold a dangling pointer.
        m_request.body = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size);
        m_request.bodyFile = m_bodyFile->fileName();
    }
    std::pair<HttpResponse, int> outcome = m_hooks.handle(m_request);
    if (m_bodyFile) {
        // The array is dropped before the unmapping, and the file object last, which also removes
        // the file.
        m_request.body = QByteArray();
        m_request.bodyFile.clear();
        if (mapped)
            m_bodyFile->unmap(mapped);
        m_bodyFile.reset();
    }
    // Decided before write, which clears the request and its version.
    const bool close = !keepAliveRequested();
    if (outcome.second <= 0) {
        write(std::move(outcome.first), close);
        return;
    }
    // Bound to this object, so nothing fires after its deletion. The state check covers a
    // connection that ended during the delay.
    QTimer::singleShot(outcome.second, this, [this, response = std::move(outcome.first), close]() mutable {
        if (m_state != State::Responding)
            return;
        write(std::move(response), close);
        // Bytes that came during the delay were ignored, so the next request is picked up here.
        if (m_state == State::Head)
            onReadyRead();
    });
}

// HTTP/1.0 closes unless keep-alive is asked for; HTTP/1.1 stays open unless close is.
bool HttpConnection::keepAliveRequested() const
{
    const QByteArray connection = m_request.header("Connection").toLower();
    if (m_version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

void HttpConnection::write(HttpResponse response, bool close)
{
    if (close)
        response.headers.append({QByteArrayLiteral("Connection"), QByteArrayLiteral("close")});
    QByteArray bytes = serializeResponse(response);
    // A HEAD answer keeps the headers serialized for the full response and loses only the body
    // bytes.
    if (m_request.method == "HEAD")
        bytes.chop(response.body.size());
    m_socket->write(bytes);
    // Cleared so that a refusal of the next request does not log this one's method and path.
    m_request = HttpRequest();
    m_version.clear();
    if (close) {
        enter(State::Draining);
        m_socket->skip(m_socket->bytesAvailable());
        m_timer.start(qMin(kDrainMs, m_limits.idleTimeoutMs));
    } else {
        enter(State::Head);
        armIdle();
    }
}

// The connection is draining on return, so callers must stop processing the request.
void HttpConnection::refuse(const HttpResponse& response)
{
    logLine(QStringLiteral("[HTTP] %1 %2 -> %3 (refused before the body)")
                .arg(m_request.method.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(m_request.method),
                     m_request.path.isEmpty() ? QStringLiteral("-") : m_request.path, QString::number(response.status)));
    write(response, true);
}

// Reached from timers, socket signals, shed and upgrades, sometimes twice. Deletion is deferred
// because the caller may still be inside a signal or a method of this object.
void HttpConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    enter(State::Done);
    m_timer.stop();
    if (m_socket)
        m_socket->disconnect(this);
    emit finished();
    deleteLater();
}

} // namespace lvs
