#pragma once
// One client connection of the HTTPS front end: the TLS handshake (with a time-out), then
// HTTP/1.1 requests one after another on the same connection. A request's head is read first and
// offered to the admission check, so that a refusal (no token, body too large) is answered before
// any of the body is read; bodies beyond a small size are streamed into a temporary file. A
// connection that stays silent too long is closed, and a request head must be complete within a
// total time that arriving bytes do not extend. WebSocket upgrades leave this class with the
// socket, their request still unread. The front end may shed a connection (close it at once) to
// make room for a newcomer.

#include "http_types.h"

#include <QHostAddress>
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
    int headTimeoutMs = 10000;         // a request head, from its first byte to its end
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

    // What closing the connection now would cost, cheapest first: it is closing anyway; it waits
    // for a request head (or idles between requests); it is in its TLS handshake (whose cost is
    // partly paid); it receives a body; it is being answered (never shed).
    enum class Standing { Closing, Waiting, Handshaking, Receiving, Answering };
    Standing standing() const;
    QHostAddress peer() const { return m_peer; }
    // When the connection entered what it is doing now (ms since the epoch).
    qint64 phaseStartMs() const { return m_phaseStartMs; }
    // Body bytes per second received so far (while Receiving).
    double bodyRate() const;
    // Closes the connection at once, without an answer.
    void shed();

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
    void enter(State state);
    bool keepAliveRequested() const;

    QSslSocket* m_socket = nullptr;
    HttpLimits m_limits;
    Hooks m_hooks;
    QTimer m_timer;
    QTimer m_headTimer; // the head's total deadline, from its first byte
    State m_state = State::Handshake;
    QHostAddress m_peer;
    qint64 m_phaseStartMs = 0;
    qsizetype m_headScanned = 0; // bytes of the waiting head already searched for its end
    qint64 m_bodyReceived = 0;
    bool m_finished = false;
    HttpRequest m_request;
    QByteArray m_version;
    qint64 m_remaining = 0;
    std::unique_ptr<QTemporaryFile> m_bodyFile;
};

} // namespace lvs
