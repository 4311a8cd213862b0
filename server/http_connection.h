#pragma once
// One client connection of the HTTPS front end: the TLS handshake (with a time-out), then
// HTTP/1.1 requests one after another on the same connection. A request's head is read first and
// offered to the admission check, so that a refusal (no token, body too large) is answered before
// any of the body is read; bodies beyond a small size are streamed into a temporary file. A
// connection that stays silent too long is closed. WebSocket upgrades leave this class with the
// socket, their request still unread.

#include "http_types.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QSslConfiguration;
class QSslSocket;
class QTcpSocket;
class QTemporaryFile;

namespace lvs {

struct HttpLimits {
    int handshakeTimeoutMs = 10000;    // TLS handshake, from the TCP connection on
    int idleTimeoutMs = 60000;         // no data while a request is expected or being received
    qsizetype maxHeadBytes = 64 * 1024;
    qint64 memoryBodyBytes = 256 * 1024; // larger bodies go to a temporary file
    QString bodyFolder;                // of those files; empty: the system's temporary folder
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Decides on a request from its head and declared body length; a response refuses it.
        std::function<std::optional<HttpResponse>(const HttpRequest&, qint64)> admit;
        // Answers a complete request: the response and a delay before it is written.
        std::function<std::pair<HttpResponse, int>(HttpRequest&)> handle;
        // A WebSocket upgrade request (head only): 0 lets it through, another value refuses it.
        std::function<int(const HttpRequest&)> upgradeCheck;
        // Takes over a socket whose upgrade request was accepted (the request is still unread).
        std::function<void(QTcpSocket*)> upgrade;
    };

    HttpConnection(qintptr descriptor, const QSslConfiguration& ssl, const HttpLimits& limits, const Hooks& hooks,
                   QObject* parent);
    ~HttpConnection() override;

signals:
    void finished(); // the connection is over; the object deletes itself later

private:
    enum class State { Handshake, Head, Body, Responding, Draining, Done };

    void onReadyRead();
    bool readHead();
    bool readBody();
    void respond();
    void write(HttpResponse response, bool close);
    void refuse(const HttpResponse& response);
    void finish();
    void armIdle();
    bool keepAliveRequested() const;

    QSslSocket* m_socket = nullptr;
    HttpLimits m_limits;
    Hooks m_hooks;
    QTimer m_timer;
    State m_state = State::Handshake;
    bool m_finished = false;
    HttpRequest m_request;
    QByteArray m_version;
    qint64 m_remaining = 0;
    std::unique_ptr<QTemporaryFile> m_bodyFile;
};

} // namespace lvs
