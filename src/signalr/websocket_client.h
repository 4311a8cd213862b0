#pragma once
// A WebSocket client (RFC 6455) over QSslSocket for the hub: the opening handshake, masked
// frames, fragmented messages, ping/pong, the close handshake and size limits. Text messages are
// checked as UTF-8 across their fragments, so a character cut between two frames is fine; only
// a message that is invalid as a whole ends the connection (status 1007). wss:// uses TLS with
// the program's certificate rule. No extensions and no subprotocol are negotiated.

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
    static constexpr int kCloseWaitMs = 2000;

    explicit WebSocketClient(QObject* parent = nullptr, qsizetype maxMessageBytes = kDefaultMaxMessageBytes);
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

    // Builds one client frame (masked with maskKey). Exposed for tests.
    static QByteArray frame(int opcode, QByteArrayView payload, bool fin, quint32 maskKey);

private:
    enum class State { Idle, Connecting, Handshaking, Open, Closing, Closed };

    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    bool readHandshake();
    void readFrames();
    // The server's close frame (the answer to ours, or its own close).
    void handleClose(int code, const QString& reason);
    void sendFrame(int opcode, QByteArrayView payload);
    // Fails the connection: a close frame with code and reason, then closed(error).
    void fail(int code, const QString& reason);
    void failToConnect(const QString& reason);
    void finish(const std::optional<QString>& error);
    void dropSocket();

    QPointer<QSslSocket> m_socket;
    QTimer* m_closeTimer = nullptr;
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
