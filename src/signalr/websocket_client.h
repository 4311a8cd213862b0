#pragma once
// A WebSocket client (RFC 6455) over QSslSocket for the hub: the opening handshake, masked
// frames, fragmented messages, ping/pong, the close handshake and size limits. Text messages are
// checked as UTF-8 across their fragments, so a character cut between two frames is fine; only
// a message that is invalid as a whole ends the connection (status 1007). wss:// uses TLS with
// the program's certificate rule. No extensions and no subprotocol are negotiated.
//
// The opening handshake (TCP, TLS and the upgrade) has a deadline of its own.
//
// Closing: whoever ends an open connection (this side's close(), the server's close frame, or a
// protocol error with 1002, 1007 or 1009), a close frame is sent, and the socket then lives on by
// itself: its close frame is flushed, the server's answer (or its end of the TCP connection) is
// awaited for at most closeWaitMs, and only then is the socket dropped. So deleting the client at
// once after closed() or close() never throws the close frame away. closingSocketCount() and
// waitForClosingSockets() let the program's quit path wait for these handshakes (bounded).

#include "platform/http_overrides.h"
#include "signalr/hub_transport.h"
#include "signalr/websocket_frame_reader.h"

#include <QAbstractSocket>
#include <QPointer>

class QSslSocket;
class QTimer;

namespace lv::signalr {

class WebSocketClient final : public HubTransport {
    Q_OBJECT
public:
    // Largest message accepted (all fragments together); a larger one closes with 1009.
    static constexpr qsizetype kDefaultMaxMessageBytes = 64 * 1024 * 1024;
    static constexpr qsizetype kMaxHandshakeBytes = 16 * 1024;
    // How long a closing socket waits for the server's answer before it is dropped.
    static constexpr int kCloseWaitMs = 1500;
    // How long the opening handshake may take, from connecting to the upgrade response.
    static constexpr int kUpgradeTimeoutMs = 15'000;

    explicit WebSocketClient(QObject* parent = nullptr, qsizetype maxMessageBytes = kDefaultMaxMessageBytes);
    // An open connection is closed as by close().
    ~WebSocketClient() override;

    void open(const QUrl& url, const HttpHeaders& headers) override;
    void sendText(const QByteArray& utf8) override;
    void close() override;

    // The host whose untrusted certificate the development option accepts besides loopback.
    void setTrustedHost(const QString& host) { m_trustedHost = host; }
    // The certificate rule (the default is strict).
    void setHttpOverrides(const _DevHttpOverrides& http) { m_http = http; }
    // Sends a ping (tests and diagnostics).
    void sendPing(const QByteArray& payload = QByteArray());
    void setUpgradeTimeoutMs(int ms) { m_upgradeTimeoutMs = ms; }
    void setCloseWaitMs(int ms) { m_closeWaitMs = ms; }

    // Sockets of closed clients still finishing their close handshake.
    static int closingSocketCount();
    // Runs the event loop until no socket is closing or timeoutMs passed; true when none is left.
    static bool waitForClosingSockets(int timeoutMs);

    // Builds one client frame (masked with maskKey). Exposed for tests.
    static QByteArray frame(int opcode, QByteArrayView payload, bool fin, quint32 maskKey);

private:
    enum class State { Idle, Connecting, Handshaking, Open, Closed };

    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    bool readHandshake();
    void readFrames();
    // The server's close frame: answered, then closed().
    void handleClose(int code, const QString& reason);
    void sendFrame(int opcode, QByteArrayView payload);
    // Fails the connection: a close frame with code and reason, then closed(error).
    void fail(int code, const QString& reason);
    void failToConnect(const QString& reason);
    void finish(const std::optional<QString>& error);
    // Sends a close frame (body: the status code and reason, or empty) and hands the socket over
    // to finish the close handshake by itself. closeReceived: the server's close frame came already.
    void sendCloseAndLetGo(const QByteArray& body, bool closeReceived);
    void dropSocket();

    QPointer<QSslSocket> m_socket;
    QTimer* m_upgradeTimer = nullptr;
    int m_upgradeTimeoutMs = kUpgradeTimeoutMs;
    int m_closeWaitMs = kCloseWaitMs;
    qsizetype m_maxMessageBytes;
    State m_state = State::Idle;
    QUrl m_url;
    QString m_trustedHost;
    _DevHttpOverrides m_http;
    HttpHeaders m_headers;
    QByteArray m_key;
    QByteArray m_in; // the upgrade response
    WebSocketFrameReader m_frames;
};

} // namespace lv::signalr
