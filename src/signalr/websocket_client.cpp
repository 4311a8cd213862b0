/*
 * Runs the client end of one WebSocket connection as a state machine from Idle through Connecting,
 * Handshaking and Open to Closed, with no way back, so an object serves one connection. Socket
 * signals drive it: the upgrade request goes out once the link is ready, the response is checked,
 * and later bytes go to the frame reader, whose events become signals, pongs or the end. Endings
 * that the owner did not ask for go through finish(), which emits closed() once; close() ends
 * silently. After a close frame is queued, the socket moves to a self-owned ClosingSocket, so the
 * client can be deleted at once.
 */
#include "signalr/websocket_client.h"

#include "platform/http_overrides.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>

namespace lv::signalr {

namespace {
using Frames = WebSocketFrameReader;
constexpr int Text = Frames::Text;
constexpr int Close = Frames::Close;
constexpr int Ping = Frames::Ping;
constexpr int Pong = Frames::Pong;
constexpr int kNormal = Frames::Normal;

// The server has to append this fixed text to the client's key before hashing; readHandshake()
// does the same and compares the results.
const QByteArray kAcceptGuid = QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");

// Both values go into one arg() call, so a "%1" inside a server's reason is not replaced in turn.
// Code 1006 with an empty reason gives "WebSocket closed with status code: 1006 (no reason
// given)."
QString closedText(int code, const QString& reason)
{
    return QStringLiteral("WebSocket closed with status code: %1 (%2).")
        .arg(QString::number(code), reason.isEmpty() ? QStringLiteral("no reason given") : reason);
}

// Looks for one entry in a comma-separated header value, ignoring case and surrounding spaces:
// "keep-alive, Upgrade" contains "upgrade", while "upgrades" does not.
bool headerHasToken(const QByteArray& value, const QByteArray& token)
{
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// XORs the payload with the four key bytes, repeated, with the key's highest byte first. The
// eight-byte word holds the key twice and is filled byte by byte, so the result does not depend on
// the machine's byte order.
void maskInPlace(char* data, qsizetype size, quint32 key)
{
    unsigned char k[4];
    qToBigEndian(key, k);
    std::uint64_t k8 = 0;
    for (int i = 0; i < 8; ++i)
        reinterpret_cast<unsigned char*>(&k8)[i] = k[i % 4];
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t chunk;
        // memcpy is used because data + i need not be aligned for a 64-bit access.
        std::memcpy(&chunk, data + i, 8);
        chunk ^= k8;
        std::memcpy(data + i, &chunk, 8);
    }
    // The tail stays in step with the key because 8 is a multiple of 4: with 10 bytes, the last
    // two (i = 8 and 9) use k[0] and k[1].
    for (; i < size; ++i)
        data[i] = char(data[i] ^ k[i % 4]);
}
// A socket whose client has sent its close frame: it flushes that frame, waits for the server's
// close frame (when it has not come yet) and for the server to end the TCP connection, and is
// dropped then or after waitMs at the latest. It belongs to no client, so the client may go at once.
class ClosingSocket final : public QObject {
public:
    // frames: the reader of the connection when the server's frames can still be read (none after
    // a protocol error or when the server's close frame came already: the rest is not read).
    ClosingSocket(QSslSocket* socket, std::optional<WebSocketFrameReader> frames, int waitMs)
        : m_socket(socket), m_frames(std::move(frames))
    {
        ++s_count;
        // The socket was a child of the client and would be deleted with it; from here on it lives
        // as long as this object.
        socket->setParent(this);
        QObject::connect(socket, &QAbstractSocket::readyRead, this, &ClosingSocket::onReadyRead);
        QObject::connect(socket, &QAbstractSocket::disconnected, this, &ClosingSocket::done);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, this, &ClosingSocket::done);
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, this, &ClosingSocket::done);
        deadline->start(waitMs);
        // An already disconnected socket may emit nothing more, so done() is queued here instead
        // of leaving the object to wait for its deadline.
        if (socket->state() != QAbstractSocket::ConnectedState)
            QMetaObject::invokeMethod(this, &ClosingSocket::done, Qt::QueuedConnection);
        else
            onReadyRead(); // what came with the frame that ended the connection
    }
    ~ClosingSocket() override
    {
        // The count falls in the destructor, not in done(), so a waiting quit path resumes only
        // when the last object and its child socket are really going.
        if (--s_count == 0 && s_waiting)
            s_waiting->quit();
    }

    static int count() { return s_count; }
    // The loop of waitForClosingSockets(), ended when the last closing socket goes.
    static inline QPointer<QEventLoop> s_waiting;

private:
    // Reads on only to find the server's close frame. Without a reader the bytes are still taken
    // from the socket and dropped, and the end comes from the disconnect, a socket error or the
    // deadline.
    void onReadyRead()
    {
        if (!m_socket)
            return;
        const QByteArray bytes = m_socket->readAll();
        if (!m_frames)
            return;
        m_frames->append(bytes);
        for (;;) {
            const WebSocketFrameReader::Event e = m_frames->next();
            if (e.kind == WebSocketFrameReader::Event::NeedMore)
                return;
            if (e.kind == WebSocketFrameReader::Event::Closed || e.kind == WebSocketFrameReader::Event::Error) {
                // The server answered (or sent nothing readable): it ends the TCP connection now.
                m_frames.reset();
                return;
            }
            // Messages and pings after this side's close frame are dropped.
        }
    }

    // The disconnect, an error and the deadline can all lead here, so only the first call acts.
    // The socket's signals are cut before abort(), which can itself emit disconnected(). Deletion
    // is deferred because the call may come from inside a signal of the child socket.
    void done()
    {
        if (m_done)
            return;
        m_done = true;
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
        deleteLater();
    }

    QPointer<QSslSocket> m_socket;
    std::optional<WebSocketFrameReader> m_frames;
    bool m_done = false;
    static inline int s_count = 0;
};

} // namespace

int WebSocketClient::closingSocketCount() { return ClosingSocket::count(); }

// Blocks in a nested event loop, so other handlers keep running meanwhile. The loop ends when the
// last ClosingSocket is destroyed or the timer fires, and the count is read again to tell the two
// apart.
bool WebSocketClient::waitForClosingSockets(int timeoutMs)
{
    if (ClosingSocket::count() == 0)
        return true;
    QEventLoop loop;
    ClosingSocket::s_waiting = &loop;
    // With the loop as its context, the timer cannot fire after the loop has left the stack.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    ClosingSocket::s_waiting = nullptr;
    return ClosingSocket::count() == 0;
}

// The limit is kept beside the reader because sendCloseAndLetGo() gives the current reader away
// and builds a new one with the same limit.
WebSocketClient::WebSocketClient(QObject* parent, qsizetype maxMessageBytes)
    : HubTransport(parent), m_maxMessageBytes(maxMessageBytes), m_frames(maxMessageBytes)
{
}

WebSocketClient::~WebSocketClient()
{
    close();
    dropSocket();
}

// Puts the header, the mask key and the masked payload into one buffer. The reserved 14 bytes are
// the largest overhead: 2 basic bytes, 8 of extended length and 4 of key.
QByteArray WebSocketClient::frame(int opcode, QByteArrayView payload, bool fin, quint32 maskKey)
{
    QByteArray out;
    const qsizetype n = payload.size();
    out.reserve(n + 14);
    out.append(char((fin ? 0x80 : 0) | (opcode & 0x0F)));
    // The length takes its shortest form, with the mask bit 0x80 set in the second byte. A payload
    // of 300 bytes gives 0x80 | 126, then 0x01 0x2C; one of 70000 bytes takes the eight-byte form.
    if (n < 126) {
        out.append(char(0x80 | n));
    } else if (n <= 0xFFFF) {
        out.append(char(0x80 | 126));
        out.append(char(n >> 8)).append(char(n & 0xFF));
    } else {
        out.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((quint64(n) >> shift) & 0xFF));
    }
    unsigned char k[4];
    qToBigEndian(maskKey, k);
    out.append(reinterpret_cast<const char*>(k), 4);
    const qsizetype start = out.size();
    out.append(payload.data(), n);
    maskInPlace(out.data() + start, n, maskKey);
    return out;
}

// Does nothing unless the client is still Idle, so neither a second call nor a call after close()
// starts a connection.
void WebSocketClient::open(const QUrl& url, const HttpHeaders& headers)
{
    if (m_state != State::Idle)
        return;
    m_url = url;
    m_headers = headers;
    const bool secure = url.scheme() == QLatin1String("wss");
    if (!secure && url.scheme() != QLatin1String("ws")) {
        m_state = State::Connecting;
        // The failure is queued so that closed() is not emitted from inside open(). If close()
        // comes first, finish() finds the state Closed and stays silent.
        QMetaObject::invokeMethod(this, [this] { failToConnect(QStringLiteral("unsupported URL scheme")); }, Qt::QueuedConnection);
        return;
    }
    m_state = State::Connecting;
    // TCP, TLS and the upgrade response together must not take longer than this.
    m_upgradeTimer = new QTimer(this);
    m_upgradeTimer->setSingleShot(true);
    QObject::connect(m_upgradeTimer, &QTimer::timeout, this, [this] {
        // The text gives seconds with at most four significant digits: 15000 ms reads "15 s" and
        // 1500 ms reads "1.5 s".
        if (m_state == State::Connecting || m_state == State::Handshaking)
            failToConnect(QStringLiteral("the upgrade did not complete within %1 s")
                              .arg(QString::number(double(m_upgradeTimeoutMs) / 1000.0, 'g', 4)));
    });
    m_upgradeTimer->start(m_upgradeTimeoutMs);
    auto* socket = new QSslSocket(this);
    m_socket = socket;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(socket, &QAbstractSocket::readyRead, this, &WebSocketClient::onReadyRead);
    QObject::connect(socket, &QAbstractSocket::disconnected, this, &WebSocketClient::onDisconnected);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this, &WebSocketClient::onSocketError);
    const QString host = url.host();
    if (secure) {
        // For wss the request waits for encrypted(), not connected(), since it must not go out
        // before TLS is up.
        QObject::connect(socket, &QSslSocket::encrypted, this, &WebSocketClient::onConnected);
        // ignoreSslErrors() has to be called while sslErrors() is being emitted, so this must stay
        // a direct connection. If the rule refuses, nothing is ignored and the TLS handshake
        // fails, which arrives through onSocketError().
        QObject::connect(socket, &QSslSocket::sslErrors, this, [this, socket, host](const QList<QSslError>& errors) {
            if (m_http.acceptsUntrusted(host, errors, m_trustedHost))
                socket->ignoreSslErrors(errors);
        });
        socket->connectToHostEncrypted(host, quint16(url.port(443)));
    } else {
        QObject::connect(socket, &QAbstractSocket::connected, this, &WebSocketClient::onConnected);
        socket->connectToHost(host, quint16(url.port(80)));
    }
}

// Builds the upgrade request by hand from the stored URL and headers. Names and values from
// m_headers are written as they are, so they must not contain line breaks.
void WebSocketClient::onConnected()
{
    if (m_state != State::Connecting || !m_socket)
        return;
    QByteArray nonce(16, Qt::Uninitialized);
    // Four 32-bit values fill the 16 bytes exactly. The Base64 text is kept in m_key because
    // readHandshake() needs it to check the answer.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 4);
    m_key = nonce.toBase64();
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    const bool secure = m_url.scheme() == QLatin1String("wss");
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without brackets, and the port's colon would be ambiguous after it:
    // ::1 becomes [::1], then [::1]:8080.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = m_url.port(-1);
    // The port is named only when it differs from the scheme's default: ws on 8080 adds ":8080",
    // wss on 443 adds nothing.
    if (port != -1 && port != (secure ? 443 : 80))
        host += ':' + QByteArray::number(port);
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
                         "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : std::as_const(m_headers))
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    m_state = State::Handshaking;
    m_socket->write(request);
}

void WebSocketClient::onReadyRead()
{
    if (!m_socket)
        return;
    if (m_state == State::Closed) {
        m_socket->readAll(); // nothing is read after a failure
        return;
    }
    // Once open, bytes go straight to the frame reader; before that they gather in m_in until the
    // response header is whole. A handshake that completes falls through to readFrames(), since
    // the first frames may have come in the same read and no further readyRead() need follow.
    if (m_state == State::Open) {
        m_frames.append(m_socket->readAll());
    } else {
        m_in.append(m_socket->readAll());
        if (m_state == State::Handshaking && !readHandshake())
            return;
    }
    if (m_state == State::Open)
        readFrames();
}

// Returns true only when the connection is open and the object still exists. On false the caller
// must not touch any member, because a slot of closed() or opened() may have deleted the client.
bool WebSocketClient::readHandshake()
{
    const qsizetype end = m_in.indexOf("\r\n\r\n");
    if (end < 0) {
        // Checked while the blank line is still missing, so a server that never ends its header
        // cannot make m_in grow without bound.
        if (m_in.size() > kMaxHandshakeBytes)
            failToConnect(QStringLiteral("the upgrade response is too large"));
        return false;
    }
    // Splitting at the line feed leaves a carriage return on the lines, which the trimmed() calls
    // below remove. What follows the blank line stays in m_in as frame data.
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    m_in.remove(0, end + 4);
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    if (status.size() < 2 || !status.at(0).startsWith("HTTP/1.")) {
        failToConnect(QStringLiteral("the server did not answer with HTTP"));
        return false;
    }
    if (status.at(1) != "101") {
        failToConnect(QStringLiteral("the server answered the upgrade with status %1").arg(QString::fromLatin1(status.at(1))));
        return false;
    }
    QByteArray upgrade, connection, accept, extensions;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = value;
        else if (name == "sec-websocket-accept")
            accept = value;
        else if (name == "sec-websocket-extensions")
            extensions = value;
    }
    // The accept value is Base64 and so compared exactly, while the Upgrade and Connection values
    // are compared without regard to case.
    const QByteArray expected = QCryptographicHash::hash(m_key + kAcceptGuid, QCryptographicHash::Sha1).toBase64();
    if (upgrade.compare("websocket", Qt::CaseInsensitive) != 0 || !headerHasToken(connection, "upgrade") || accept != expected) {
        failToConnect(QStringLiteral("invalid upgrade response"));
        return false;
    }
    // An extension could change the meaning of the frames, for example through the reserved bits,
    // which the frame reader refuses.
    if (!extensions.isEmpty()) {
        failToConnect(QStringLiteral("the server chose an extension that was not offered"));
        return false;
    }
    // The state changes before opened() is emitted, so a slot can call sendText() at once;
    // sendFrame() drops what comes in any other state.
    m_state = State::Open;
    if (m_upgradeTimer)
        m_upgradeTimer->stop();
    m_frames.reset();
    m_frames.append(m_in); // frames that came with the upgrade response
    m_in.clear();
    // A slot of opened() may delete the client, so self is tested before m_state is read.
    QPointer<WebSocketClient> self(this);
    emit opened();
    return self && m_state == State::Open;
}

// Handles each frame already received, in order. Any emit may close or delete the client, so both
// conditions are tested again before the next event. The event is a local copy, so its data
// outlives the reader.
void WebSocketClient::readFrames()
{
    QPointer<WebSocketClient> self(this);
    while (self && m_state == State::Open) {
        Frames::Event e = m_frames.next();
        switch (e.kind) {
        case Frames::Event::NeedMore:
            return;
        case Frames::Event::Error:
            // fail() and handleClose() end in closed(), whose slot may delete the client, so
            // nothing may follow them here.
            return fail(e.code, e.reason);
        case Frames::Event::Message:
            if (e.opcode == Text)
                emit textMessage(e.data);
            else
                emit binaryMessage(e.data);
            continue;
        case Frames::Event::Ping:
            sendFrame(Pong, e.data);
            continue;
        case Frames::Event::Pong:
            continue;
        case Frames::Event::Closed:
            return handleClose(e.code, e.reason);
        }
    }
}

void WebSocketClient::handleClose(int code, const QString& reason)
{
    // Answered with the same status (an empty close frame answers an empty one).
    QByteArray answer;
    // Code 1000 is answered with the bytes 03 E8. NoStatus only stands for an empty close frame
    // and is not sent.
    if (code != Frames::NoStatus) {
        answer.resize(2);
        qToBigEndian<quint16>(quint16(code), answer.data());
    }
    // The answer has to go before finish(), which sets Closed and would make sendFrame() drop it.
    // Only 1000 or no status counts as an end without error; 1001, for one, is reported with its
    // text.
    sendCloseAndLetGo(answer, true);
    finish(code == kNormal || code == Frames::NoStatus ? std::nullopt : std::optional<QString>(closedText(code, reason)));
}

void WebSocketClient::sendFrame(int opcode, QByteArrayView payload)
{
    if (!m_socket || m_state != State::Open)
        return;
    // Each frame gets a fresh random mask key.
    m_socket->write(frame(opcode, payload, true, QRandomGenerator::global()->generate()));
}

void WebSocketClient::sendText(const QByteArray& utf8)
{
    if (m_state == State::Open)
        sendFrame(Text, utf8);
}

void WebSocketClient::sendPing(const QByteArray& payload)
{
    // A control frame may carry at most 125 bytes, so a longer payload is cut.
    if (m_state == State::Open)
        sendFrame(Ping, payload.left(125));
}

void WebSocketClient::sendCloseAndLetGo(const QByteArray& body, bool closeReceived)
{
    if (!m_socket || m_state != State::Open)
        return;
    sendFrame(Close, body);
    QSslSocket* socket = m_socket;
    // Clearing m_socket and cutting its signals keeps the later dropSocket() from aborting the
    // connection before the close frame is flushed.
    m_socket = nullptr;
    socket->disconnect(this);
    // The server's frames are still read for its answer unless it came already or the stream
    // can no longer be read (a protocol error).
    std::optional<WebSocketFrameReader> frames;
    // Only a close with 1000 that this side began hands its reader over, along with any
    // half-received frame in it. The client keeps a fresh reader, so a running readFrames() loop
    // still has a valid object.
    if (!closeReceived && body.size() >= 2 && qFromBigEndian<quint16>(body.constData()) == kNormal)
        frames.emplace(std::exchange(m_frames, WebSocketFrameReader(m_maxMessageBytes)));
    // The object has no parent and deletes itself in done().
    new ClosingSocket(socket, std::move(frames), m_closeWaitMs);
}

// Works in any state: an open connection sends 1000 and lets its socket go, an unfinished one is
// aborted, and an idle client can no longer be opened.
void WebSocketClient::close()
{
    // From here on this side asked for the end: no signal is emitted.
    if (m_state == State::Open) {
        QByteArray body(2, Qt::Uninitialized);
        qToBigEndian<quint16>(quint16(kNormal), body.data());
        sendCloseAndLetGo(body, false);
    }
    m_state = State::Closed;
    dropSocket();
}

void WebSocketClient::fail(int code, const QString& reason)
{
    if (m_state == State::Closed)
        return;
    if (m_state == State::Open) {
        QByteArray body(2, Qt::Uninitialized);
        qToBigEndian<quint16>(quint16(code), body.data());
        // At most 123 bytes of reason, never a character cut in two.
        QByteArray text = reason.toUtf8();
        // A control frame holds 125 bytes, two of them the code, which leaves 123. After the cut,
        // trailing continuation bytes and then their lead byte are removed: if the 123rd byte is
        // the first of a two-byte character, 122 remain.
        if (text.size() > 123) {
            text.truncate(123);
            while (!text.isEmpty() && (uchar(text.back()) & 0xC0) == 0x80)
                text.chop(1);
            if (!text.isEmpty() && (uchar(text.back()) & 0x80))
                text.chop(1);
        }
        body.append(text);
        sendCloseAndLetGo(body, false);
    }
    m_in.clear();
    m_frames.reset();
    finish(closedText(code, reason));
}

// Sends no close frame, since before the upgrade there is no WebSocket connection to close.
void WebSocketClient::failToConnect(const QString& reason)
{
    finish(QStringLiteral("WebSocket failed to connect: %1").arg(reason));
}

// The one place that emits closed(). The Closed state is set first, so a later error or a nested
// call returns at the top, and the emit comes last because its slot may delete the client.
void WebSocketClient::finish(const std::optional<QString>& error)
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    dropSocket(); // a close frame went with its socket already
    emit closed(error);
}

void WebSocketClient::dropSocket()
{
    if (m_upgradeTimer)
        m_upgradeTimer->stop();
    if (!m_socket)
        return;
    QSslSocket* socket = m_socket;
    m_socket = nullptr;
    // abort() can emit disconnected(), which would re-enter onDisconnected(). The deletion is
    // deferred because this may run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// A connection that ends while still Open had no close handshake, so it is reported as 1006, a
// code made locally and not received.
void WebSocketClient::onDisconnected()
{
    if (m_state == State::Open)
        finish(closedText(1006, QString()));
    else if (m_state == State::Connecting || m_state == State::Handshaking)
        failToConnect(QStringLiteral("the connection was closed"));
}

void WebSocketClient::onSocketError(QAbstractSocket::SocketError error)
{
    if (!m_socket)
        return;
    if (m_state == State::Connecting || m_state == State::Handshaking) {
        // The error text is read before finish() drops the socket. Dropping it also cuts its
        // signals, so a following disconnected() cannot report a second, vaguer reason.
        failToConnect(m_socket->errorString());
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // disconnected() follows
    if (m_state == State::Open)
        finish(closedText(1006, QString()));
}

} // namespace lv::signalr
