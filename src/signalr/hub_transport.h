#pragma once
// The seam between the hub client and the network: the negotiate request and the WebSocket that
// carries the records. HubConnection uses only these two interfaces, so tests can run it over an
// in-memory hub in virtual time; the real implementation is NetworkHubTransports.

#include "platform/http_overrides.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace lv::signalr {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One WebSocket connection. Text messages are delivered whole (every fragment joined) and are
// valid UTF-8; a message with invalid UTF-8 ends the connection with status 1007 instead.
class HubTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HubTransport() override = default;

    // Opens the connection to a ws:// or wss:// URL. Ends in opened() or in closed(error).
    virtual void open(const QUrl& url, const HttpHeaders& headers) = 0;
    // Sends one text message (UTF-8). Ignored unless open.
    virtual void sendText(const QByteArray& utf8) = 0;
    // Closes from this side (close handshake when open). No signal is emitted afterwards.
    virtual void close() = 0;

signals:
    void opened();
    void textMessage(const QByteArray& utf8);
    void binaryMessage(const QByteArray& data);
    // The connection ended (failed to open, closed by the peer, lost, or failed on bad input).
    // error: none only for a normal closure by the peer. Emitted once; nothing follows it.
    void closed(const std::optional<QString>& error);
};

// The answer to a negotiate request: the HTTP status (0 when no answer came) and the body, or the
// network error's name (or the limit the answer passed).
struct NegotiateReply {
    int status = 0;
    QByteArray body;
    QString networkError;
};

class HubTransports {
public:
    virtual ~HubTransports() = default;
    // Posts an empty negotiate request to url with the given headers. done runs once, from the
    // event loop, unless context is destroyed or the returned cancel function runs first.
    virtual std::function<void()> negotiate(const QUrl& url, const HttpHeaders& headers, QObject* context,
                                            std::function<void(NegotiateReply)> done) = 0;
    // A new, unopened WebSocket owned by parent.
    virtual HubTransport* createTransport(QObject* parent) = 0;
};

// Negotiate over the program's network client (its certificate rule and the JSON answer limits of
// platform/http_limits.h) and WebSocketClient for the socket.
class NetworkHubTransports final : public HubTransports {
public:
    // trustedHost: the host whose untrusted certificate the development option accepts besides
    // loopback. http: the certificate rule (the default is strict).
    explicit NetworkHubTransports(QString trustedHost = QString(), _DevHttpOverrides http = {});
    ~NetworkHubTransports() override;
    std::function<void()> negotiate(const QUrl& url, const HttpHeaders& headers, QObject* context,
                                    std::function<void(NegotiateReply)> done) override;
    HubTransport* createTransport(QObject* parent) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
    QString m_trustedHost;
    _DevHttpOverrides m_http;
};

} // namespace lv::signalr
