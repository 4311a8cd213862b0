#pragma once
// A deliberately small SignalR JSON hub client over QWebSocket for testing the reference service
// at the wire level: it can send raw, split, batched or broken records, which a real client never
// does.

#include "reference_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QWebSocket>

#include <functional>

class HubTestClient : public QObject {
    Q_OBJECT
public:
    explicit HubTestClient(const lvtest::ReferenceServer& server, QObject* parent = nullptr);

    // Negotiates, opens the socket and completes the handshake.
    bool connectWith(const QString& token, QString* error = nullptr);
    // Negotiates and opens the socket only (the handshake is up to the test).
    bool open(const QString& token, QString* error = nullptr);

    void sendRaw(const QString& text) { m_socket.sendTextMessage(text); }
    void sendRecord(const QJsonObject& record);
    QString invoke(const QString& target, const QJsonArray& args); // returns the invocation id

    // Waits for a completion of the invocation id (an empty object after timeoutMs).
    QJsonObject waitCompletion(const QString& invocationId, int timeoutMs = 5000);
    // Waits for an invocation of target whose arguments satisfy accept; returns the arguments.
    QJsonArray waitEvent(const QString& target, const std::function<bool(const QJsonArray&)>& accept = {},
                         int timeoutMs = 5000);
    QJsonObject waitRecord(const std::function<bool(const QJsonObject&)>& accept, int timeoutMs = 5000);
    bool waitDisconnected(int timeoutMs = 5000);

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QList<QJsonObject> records() const { return m_records; }
    // Names of the events received so far, in order.
    QStringList eventNames() const;
    QString handshakeReply() const { return m_handshake; }
    QString connectionId() const { return m_connectionId; }
    QWebSocket& socket() { return m_socket; }
    int upgradeStatus() const { return m_upgradeStatus; }

private:
    void onText(const QString& text);

    const lvtest::ReferenceServer& m_server;
    QWebSocket m_socket;
    QString m_buffer;
    QString m_handshake;
    bool m_handshakeDone = false;
    QList<QJsonObject> m_records;
    QString m_connectionId;
    int m_nextId = 0;
    int m_upgradeStatus = 0;
};
