#pragma once
// The realtime hub at /hubs/chat: negotiate, WebSocket connections speaking the JSON hub protocol
// (handshake, keep-alive pings, client time-out, invocations with completions, Close), and the
// delivery of server events to a user's connections or to a named group of connections.

#include "http_types.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>

class QWebSocket;

namespace lvs {

struct HubCaller {
    QString connectionId;
    QString userId;
};

struct HubResult {
    QJsonValue result;        // sent as "result" (null when void)
    QString error;            // non-empty: sent as "error"
    bool isVoid = false;      // true: a completion without "result"
    static HubResult value(const QJsonValue& v) { return HubResult{v, {}, false}; }
    static HubResult none() { return HubResult{QJsonValue(), {}, true}; }
    static HubResult failure(const QString& e) { return HubResult{QJsonValue(), e, false}; }
};

class ChatHub : public QObject {
    Q_OBJECT
public:
    using Method = std::function<HubResult(const HubCaller&, const QJsonArray& args)>;
    using Authenticator = std::function<QString(const QString& token)>; // user id or empty

    explicit ChatHub(Authenticator authenticate, QObject* parent = nullptr);
    ~ChatHub() override;

    void setTimeouts(int keepAliveMs, int clientTimeoutMs, int handshakeTimeoutMs);
    void registerMethod(const QString& name, Method method);

    // POST {hub}/negotiate. 401 without a valid token.
    HttpResponse negotiate(const HttpRequest& request);
    // Status for a WebSocket upgrade request: 0 (accept), 404 (unknown path or connection id),
    // 401 (no valid token for that connection).
    int checkUpgrade(const HttpRequest& request) const;
    // A WebSocket accepted by the HTTP front end (any path; others are refused here).
    void acceptSocket(QWebSocket* socket);

    void sendToUser(const QString& userId, const QString& target, const QJsonArray& args);
    void sendToConnection(const QString& connectionId, const QString& target, const QJsonArray& args);
    void sendToGroup(const QString& group, const QString& target, const QJsonArray& args);
    void addToGroup(const QString& connectionId, const QString& group);
    void removeFromGroup(const QString& connectionId, const QString& group);

    // Fault injection: ends every connection, with a Close record first or abruptly.
    int dropAll(bool sendClose, bool allowReconnect, const QString& error);
    // Fault injection: for ms milliseconds nothing is written to any connection (pings,
    // completions and events are dropped), as on a link that silently stopped carrying data.
    void silenceFor(int ms);
    // Fault injection: the next count invocations of method (-1: until cleared) run delayMs later
    // and/or fail with error (the method is then not run at all). Answers the fault's id.
    int addInvocationFault(const QString& method, int delayMs, const QString& error, int count);
    int clearInvocationFaults();
    // Ends the user's connections (account deleted or tokens revoked).
    void dropUser(const QString& userId);
    // Ends the connections opened with token (signed out). Connections whose token stops being
    // valid otherwise (expired) are ended within about a second.
    void dropToken(const QString& token);

    int connectionCount() const;
    int userConnectionCount(const QString& userId) const;
    QJsonArray connectionsInfo() const;
    qint64 eventsSent() const { return m_eventsSent; }

signals:
    void connected(const QString& connectionId, const QString& userId);
    void disconnected(const QString& connectionId, const QString& userId);

private:
    struct Connection {
        QString id;
        QString userId;
        QWebSocket* socket = nullptr;
        bool handshaken = false;
        bool closing = false;
        QString buffer;
        qint64 openedMs = 0;
        qint64 lastReceivedMs = 0;
        QSet<QString> groups;
        QString token;          // the bearer token it was opened with (never logged)
        qint64 checkedMs = 0;   // when the token was last found valid
    };
    struct Pending {
        QString connectionId;
        QString userId;
        qint64 createdMs = 0;
    };

    struct InvocationFault {
        int id = 0;
        QString method;
        int delayMs = 0;
        QString error;
        int remaining = -1;
    };

    void onText(Connection* c, const QString& text);
    void onBinary(Connection* c);
    void handleHandshake(Connection* c, const QString& record);
    void handleRecord(Connection* c, const QString& record);
    void handleInvocation(Connection* c, const QJsonObject& record);
    void invoke(const QString& connectionId, const QString& invocationId, const QString& target,
                const QJsonArray& args, const QString& injectedError);
    void protocolError(Connection* c, const QString& error);
    void send(Connection* c, const QJsonObject& record);
    void closeConnection(Connection* c);
    void removeConnection(const QString& connectionId);
    void tick();
    bool tokenStillValid(Connection* c, qint64 now);
    void keepAlive();
    QString tokenFrom(const QUrlQuery& query, const QByteArray& authorization) const;

    Authenticator m_authenticate;
    QHash<QString, Method> m_methods;
    QHash<QString, Pending> m_pending;           // by connection token
    QHash<QString, Connection*> m_connections;   // by connection id
    QHash<QString, QSet<QString>> m_byUser;      // user id -> connection ids
    QHash<QString, QSet<QString>> m_groups;      // group -> connection ids
    QTimer m_tickTimer;
    QTimer m_keepAliveTimer;
    int m_keepAliveMs = 15000;
    int m_clientTimeoutMs = 30000;
    int m_handshakeTimeoutMs = 15000;
    qint64 m_silentUntilMs = 0;
    qint64 m_eventsSent = 0;
    qint64 m_maxRecordChars = 1024 * 1024;
    QList<InvocationFault> m_invocationFaults;
    int m_nextFaultId = 1;
};

} // namespace lvs
