/*
 * Drives a SignalR hub connection at record level: an HTTP negotiate call yields a connection
 * token, the token opens a WebSocket, and incoming text is cut into records at the 0x1e separator.
 * The first record is kept as the handshake reply; later ones are parsed into m_records in arrival
 * order. The wait methods spin the event loop and rescan that whole list, so they also match a
 * record that arrived before the wait began. Nothing clears the list or the handshake flag, so a
 * client object serves one connection.
 */
#include "hub_test_client.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTest>
#include <QUrlQuery>

HubTestClient::HubTestClient(const lvtest::ReferenceServer& server, QObject* parent)
    : QObject(parent), m_server(server)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &HubTestClient::onText);
}

bool HubTestClient::open(const QString& token, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const auto negotiated = m_server.send("POST", QStringLiteral("/hubs/chat/negotiate?negotiateVersion=1"), {},
                                          {{"Authorization", "Bearer " + token.toLatin1()}});
    if (negotiated.status != 200)
        return fail(QStringLiteral("negotiate answered %1").arg(negotiated.status));
    const QJsonObject n = negotiated.object();
    m_connectionId = n.value(QStringLiteral("connectionId")).toString();
    QUrl url(m_server.hubUrl());
    url.setScheme(QStringLiteral("wss"));
    QUrlQuery query;
    // The connection token, not the connection id, identifies the socket to the server; the id is
    // only kept for the test to read.
    query.addQueryItem(QStringLiteral("id"), n.value(QStringLiteral("connectionToken")).toString());
    query.addQueryItem(QStringLiteral("access_token"), token);
    url.setQuery(query);
    m_socket.setSslConfiguration(m_server.sslConfiguration());
    m_socket.open(QNetworkRequest(url));
    // Stopping on either state lets a refused connection end the wait early; the second check then
    // tells success from refusal or timeout.
    if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState
                                         || m_socket.state() == QAbstractSocket::UnconnectedState; },
                         5000)
        || m_socket.state() != QAbstractSocket::ConnectedState)
        return fail(QStringLiteral("WebSocket did not open: ") + m_socket.errorString());
    return true;
}

bool HubTestClient::connectWith(const QString& token, QString* error)
{
    if (!open(token, error))
        return false;
    m_socket.sendTextMessage(QStringLiteral("{\"protocol\":\"json\",\"version\":1}\x1e"));
    if (!QTest::qWaitFor([this] { return m_handshakeDone; }, 5000)) {
        if (error)
            *error = QStringLiteral("no handshake response");
        return false;
    }
    // A refused handshake returns false without setting error; its text is in handshakeReply().
    return m_handshake == QLatin1String("{}");
}

void HubTestClient::sendRecord(const QJsonObject& record)
{
    // The JSON writer escapes control characters inside strings, so the only raw 0x1e is the
    // terminator added here.
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)) + QChar(0x1e));
}

QString HubTestClient::invoke(const QString& target, const QJsonArray& args)
{
    const QString id = QString::number(m_nextId++);
    sendRecord(QJsonObject{{QStringLiteral("type"), 1},
                           {QStringLiteral("invocationId"), id},
                           {QStringLiteral("target"), target},
                           {QStringLiteral("arguments"), args}});
    return id;
}

void HubTestClient::onText(const QString& text)
{
    m_buffer += text;
    qsizetype end;
    // Messages and records need not line up: "A", 0x1e, "B", 0x1e, "C" gives records A and B, and
    // "C" stays buffered for the next message.
    while ((end = m_buffer.indexOf(QChar(0x1e))) >= 0) {
        const QString record = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (!m_handshakeDone) {
            m_handshake = record;
            m_handshakeDone = true;
            continue;
        }
        // Text that is not a JSON object is still appended, as an empty object.
        m_records.append(QJsonDocument::fromJson(record.toUtf8()).object());
    }
}

QJsonObject HubTestClient::waitRecord(const std::function<bool(const QJsonObject&)>& accept, int timeoutMs)
{
    QJsonObject found;
    (void)QTest::qWaitFor(
        [&] {
            for (const QJsonObject& r : std::as_const(m_records))
                if (accept(r)) {
                    found = r;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

QJsonObject HubTestClient::waitCompletion(const QString& invocationId, int timeoutMs)
{
    return waitRecord(
        [&](const QJsonObject& r) {
            return r.value(QStringLiteral("type")).toInt() == 3
                && r.value(QStringLiteral("invocationId")).toString() == invocationId;
        },
        timeoutMs);
}

// A timeout and an event without arguments both come back as an empty array.
QJsonArray HubTestClient::waitEvent(const QString& target, const std::function<bool(const QJsonArray&)>& accept,
                                    int timeoutMs)
{
    return waitRecord(
               [&](const QJsonObject& r) {
                   return r.value(QStringLiteral("type")).toInt() == 1
                       && r.value(QStringLiteral("target")).toString() == target
                       && (!accept || accept(r.value(QStringLiteral("arguments")).toArray()));
               },
               timeoutMs)
        .value(QStringLiteral("arguments"))
        .toArray();
}

bool HubTestClient::waitDisconnected(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

QStringList HubTestClient::eventNames() const
{
    QStringList names;
    for (const QJsonObject& r : m_records)
        if (r.value(QStringLiteral("type")).toInt() == 1)
            names << r.value(QStringLiteral("target")).toString();
    return names;
}
