#pragma once
// An in-memory SignalR hub for tests: it is the network seam of the hub client (negotiate and the
// WebSocket), so tests run without sockets and every delivery is a posted event. settle() runs the
// event loop until nothing is in flight, instead of waiting for a fixed time.

#include "signalr/hub_transport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace lv {
class Timer;
}

namespace lvtest {

class MemorySocket;

struct NegotiateRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QHash<QByteArray, QByteArray> headers; // lower-case names
};

class FakeHub : public QObject {
    Q_OBJECT
public:
    explicit FakeHub(QObject* parent = nullptr);
    ~FakeHub() override;

    // The seam to give to HubConnectionOptions::transports or SignalRService.
    std::shared_ptr<lv::signalr::HubTransports> transports() const { return m_transports; }
    QString origin() const { return QStringLiteral("http://hub.test"); }
    QUrl hubUrl(const QString& query = QString()) const;

    // Pings every client every ms of lv::Clock time (like a server's keep-alive); 0: off.
    void setKeepAlive(qint64 ms);
    // Runs the event loop until no delivery is in flight (and the work it caused has run).
    void settle();

    // Negotiate behaviour. negotiateHandler, when set, answers (status, body) instead of the default
    // version 1 response with a fresh connection id and token.
    std::function<std::pair<int, QByteArray>(const NegotiateRequest&)> negotiateHandler;
    int negotiateStatus = 200; // used by the default answer
    QList<NegotiateRequest> negotiateRequests;

    // Handshake answer (without the separator); none: no answer at all.
    std::optional<QByteArray> handshakeResponse = QByteArray("{}");
    QByteArray afterHandshake; // raw bytes sent in the same WebSocket message after the answer
    QList<QByteArray> messagesAfterHandshake; // sent right behind it, one WebSocket message each
    // Every connection is dropped as soon as it is up (on the client's first record after the
    // handshake, its ping): a server that accepts and then fails every connection.
    bool dropAfterHandshake = false;

    // Invocations from the client: answered with a null result unless listed here.
    QHash<QString, QJsonValue> results;    // target -> result
    QHash<QString, QString> errors;        // target -> error text
    QSet<QString> silentTargets;           // never answered

    // What clients sent, decoded (handshake excluded) in order, with the socket index.
    struct Received {
        int client;
        QJsonObject record;
    };
    QList<Received> received;
    QList<QString> rawMessages; // every text message as received
    QList<QUrl> upgradeUrls;
    QList<QByteArray> upgradeAuthorization;
    int connectionCount() const { return int(m_clients.size()); }
    int openClientCount() const;

    // Sending to the last connected client.
    void sendRaw(const QString& text);
    void sendBinary(const QByteArray& bytes);
    void sendRecord(const QJsonObject& record);
    void sendInvocation(const QString& target, const QJsonArray& arguments,
                        const std::optional<QString>& invocationId = std::nullopt);
    // Drops every client without a close handshake (a lost network).
    void dropAll();
    // Stops answering: negotiate requests and upgrades wait (unanswered) until resume().
    void pause() { m_paused = true; }
    void resume();

    // Records of a type from any client.
    QList<QJsonObject> recordsOfType(int type) const;
    QList<QJsonObject> invocationsOf(const QString& target) const;

signals:
    void recordReceived(const QJsonObject& record);
    void clientConnected();

private:
    friend class MemorySocket;
    friend class MemoryTransports;
    // Runs fn from the event loop, counted as in flight until it ran.
    void post(QObject* context, std::function<void()> fn);
    void negotiate(const QUrl& url, const lv::signalr::HttpHeaders& headers, QObject* context,
                   std::function<void(lv::signalr::NegotiateReply)> done);
    void accept(MemorySocket* socket, const QUrl& url, const lv::signalr::HttpHeaders& headers);
    void onClientText(MemorySocket* socket, const QByteArray& text);
    MemorySocket* lastClient() const;

    std::shared_ptr<lv::signalr::HubTransports> m_transports;
    QList<QPointer<MemorySocket>> m_clients;
    QHash<MemorySocket*, bool> m_handshaken;
    QHash<MemorySocket*, QByteArray> m_buffers;
    int m_nextId = 1;
    int m_inFlight = 0;
    bool m_paused = false;
    QList<std::function<void()>> m_held; // work waiting for resume()
    lv::Timer* m_keepAlive = nullptr;
};

// The client end of an in-memory WebSocket.
class MemorySocket final : public lv::signalr::HubTransport {
    Q_OBJECT
public:
    MemorySocket(FakeHub* hub, QObject* parent) : HubTransport(parent), m_hub(hub) {}
    void open(const QUrl& url, const lv::signalr::HttpHeaders& headers) override;
    void sendText(const QByteArray& utf8) override;
    void close() override;
    bool isOpen() const { return m_open; }

    // Server side.
    void deliver(const QByteArray& text, bool binary = false);
    void drop(const QString& error);

private:
    friend class FakeHub;
    QPointer<FakeHub> m_hub;
    bool m_open = false;
    bool m_closed = false;
};

} // namespace lvtest
