#pragma once
// An in-process SignalR hub for tests: plain HTTP negotiate and a WebSocket endpoint on the same
// port (the client derives the WebSocket URL from the hub URL). Upgrade requests are handed to a
// QWebSocketServer; everything else is answered here as negotiate.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketServer>
#include <functional>
#include <optional>

class QTcpSocket;
namespace lv {
class Timer;
}
class QWebSocket;

namespace lvtest {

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

    bool listen();
    // Pings every client every ms of lv::Clock time (like a server's keep-alive); 0: off.
    void setKeepAlive(qint64 ms);
    quint16 port() const { return m_tcp.serverPort(); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    QUrl hubUrl(const QString& query = QString()) const;

    // Negotiate behaviour. negotiateHandler, when set, answers (status, body) instead of the default
    // version 1 response with a fresh connection id and token.
    std::function<std::pair<int, QByteArray>(const NegotiateRequest&)> negotiateHandler;
    int negotiateStatus = 200; // used by the default answer
    QList<NegotiateRequest> negotiateRequests;

    // Handshake answer (without the separator); none: no answer at all.
    std::optional<QByteArray> handshakeResponse = QByteArray("{}");
    QByteArray afterHandshake; // raw bytes sent in the same WebSocket message after the answer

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
    int connectionCount() const { return m_clients.size(); }
    int openClientCount() const;
    QWebSocket* lastClient() const;

    // Sending to the last connected client.
    void sendRaw(const QString& text);
    void sendBinary(const QByteArray& bytes);
    void sendRecord(const QJsonObject& record);
    void sendInvocation(const QString& target, const QJsonArray& arguments,
                        const std::optional<QString>& invocationId = std::nullopt);
    // Drops every client without a close handshake (a lost network).
    void dropAll();
    // Stops accepting; refused connections until resume().
    void pause() { m_tcp.pauseAccepting(); }
    void resume() { m_tcp.resumeAccepting(); }

    // Records of a type from any client.
    QList<QJsonObject> recordsOfType(int type) const;
    QList<QJsonObject> invocationsOf(const QString& target) const;

signals:
    void recordReceived(const QJsonObject& record);
    void clientConnected();

private:
    void onTcpConnection();
    void onTcpReadable(QTcpSocket* socket);
    void onWebSocket();
    void onClientText(QWebSocket* socket, const QString& text);

    QTcpServer m_tcp;
    QWebSocketServer m_ws{QStringLiteral("fake-hub"), QWebSocketServer::NonSecureMode};
    QList<QPointer<QWebSocket>> m_clients;
    QHash<QWebSocket*, bool> m_handshaken;
    QHash<QWebSocket*, QByteArray> m_buffers;
    int m_nextId = 1;
    lv::Timer* m_keepAlive = nullptr;
};

} // namespace lvtest
