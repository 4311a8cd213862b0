#include "fake_hub.h"

#include "shared/clock.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

namespace lvtest {

FakeHub::FakeHub(QObject* parent) : QObject(parent)
{
    connect(&m_tcp, &QTcpServer::newConnection, this, &FakeHub::onTcpConnection);
    connect(&m_ws, &QWebSocketServer::newConnection, this, &FakeHub::onWebSocket);
}

FakeHub::~FakeHub()
{
    for (const auto& c : std::as_const(m_clients))
        if (c)
            c->abort();
}

bool FakeHub::listen() { return m_tcp.listen(QHostAddress::LocalHost, 0); }

void FakeHub::setKeepAlive(qint64 ms)
{
    if (!m_keepAlive) {
        m_keepAlive = lv::Clock::instance().createTimer(this);
        connect(m_keepAlive, &lv::Timer::timeout, this, [this] {
            for (const auto& c : std::as_const(m_clients))
                if (c && c->state() == QAbstractSocket::ConnectedState && m_handshaken.value(c))
                    c->sendTextMessage(QStringLiteral("{\"type\":6}\x1e"));
        });
    }
    m_keepAlive->stop();
    if (ms > 0)
        m_keepAlive->start(ms);
}

QUrl FakeHub::hubUrl(const QString& query) const
{
    QUrl url(origin() + QStringLiteral("/hubs/chat"));
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

int FakeHub::openClientCount() const
{
    int n = 0;
    for (const auto& c : m_clients)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

QWebSocket* FakeHub::lastClient() const
{
    for (auto it = m_clients.crbegin(); it != m_clients.crend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

void FakeHub::onTcpConnection()
{
    while (QTcpSocket* s = m_tcp.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onTcpReadable(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        if (s->bytesAvailable())
            onTcpReadable(s);
    }
}

void FakeHub::onTcpReadable(QTcpSocket* s)
{
    const QByteArray head = s->peek(s->bytesAvailable());
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    if (head.toLower().contains("upgrade: websocket")) {
        s->disconnect(this);
        disconnect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        m_ws.handleConnection(s);
        return;
    }
    s->read(end + 4); // negotiate carries an empty body
    NegotiateRequest req;
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    negotiateRequests.append(req);

    int status = negotiateStatus;
    QByteArray body;
    if (negotiateHandler) {
        std::tie(status, body) = negotiateHandler(req);
    } else if (status == 200) {
        const int n = m_nextId++;
        QJsonObject o{{QStringLiteral("connectionId"), QStringLiteral("conn-%1").arg(n)},
                      {QStringLiteral("connectionToken"), QStringLiteral("token-%1").arg(n)},
                      {QStringLiteral("negotiateVersion"), 1},
                      {QStringLiteral("availableTransports"),
                       QJsonArray{QJsonObject{{QStringLiteral("transport"), QStringLiteral("WebSockets")},
                                              {QStringLiteral("transferFormats"),
                                               QJsonArray{QStringLiteral("Text"), QStringLiteral("Binary")}}}}}};
        body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    } else {
        body = "{}";
    }
    QByteArray resp = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    s->write(resp);
    s->disconnectFromHost();
}

void FakeHub::onWebSocket()
{
    while (QWebSocket* ws = m_ws.nextPendingConnection()) {
        ws->setParent(this);
        m_clients.append(ws);
        upgradeUrls.append(ws->requestUrl());
        upgradeAuthorization.append(ws->request().rawHeader("Authorization"));
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& t) { onClientText(ws, t); });
        // Forget the socket's state before it goes: a later socket may get the same address.
        connect(ws, &QWebSocket::disconnected, this, [this, ws] {
            m_handshaken.remove(ws);
            m_buffers.remove(ws);
            ws->deleteLater();
        });
        m_handshaken.remove(ws);
        m_buffers.remove(ws);
        emit clientConnected();
    }
}

void FakeHub::onClientText(QWebSocket* ws, const QString& text)
{
    rawMessages.append(text);
    QByteArray& buf = m_buffers[ws];
    buf.append(text.toUtf8());
    const int index = int(m_clients.indexOf(ws));
    qsizetype sep;
    while ((sep = buf.indexOf('\x1e')) >= 0) {
        const QByteArray rec = buf.left(sep);
        buf.remove(0, sep + 1);
        const QJsonObject obj = QJsonDocument::fromJson(rec).object();
        if (!m_handshaken.value(ws)) {
            m_handshaken.insert(ws, true);
            if (handshakeResponse)
                ws->sendTextMessage(QString::fromUtf8(*handshakeResponse + '\x1e' + afterHandshake));
            continue;
        }
        received.append({index, obj});
        emit recordReceived(obj);
        if (obj.value(QStringLiteral("type")).toInt() == 1 && obj.contains(QStringLiteral("invocationId"))) {
            const QString target = obj.value(QStringLiteral("target")).toString();
            if (silentTargets.contains(target))
                continue;
            QJsonObject c{{QStringLiteral("type"), 3}, {QStringLiteral("invocationId"), obj.value(QStringLiteral("invocationId"))}};
            if (errors.contains(target))
                c.insert(QStringLiteral("error"), errors.value(target));
            else
                c.insert(QStringLiteral("result"), results.value(target, QJsonValue(QJsonValue::Null)));
            ws->sendTextMessage(QString::fromUtf8(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\x1e'));
        }
    }
}

void FakeHub::sendRaw(const QString& text)
{
    if (QWebSocket* ws = lastClient())
        ws->sendTextMessage(text);
}

void FakeHub::sendBinary(const QByteArray& bytes)
{
    if (QWebSocket* ws = lastClient())
        ws->sendBinaryMessage(bytes);
}

void FakeHub::sendRecord(const QJsonObject& record)
{
    sendRaw(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\x1e'));
}

void FakeHub::sendInvocation(const QString& target, const QJsonArray& arguments, const std::optional<QString>& invocationId)
{
    QJsonObject o{{QStringLiteral("type"), 1}, {QStringLiteral("target"), target}, {QStringLiteral("arguments"), arguments}};
    if (invocationId)
        o.insert(QStringLiteral("invocationId"), *invocationId);
    sendRecord(o);
}

void FakeHub::dropAll()
{
    for (const auto& c : std::as_const(m_clients))
        if (c)
            c->abort();
}

QList<QJsonObject> FakeHub::recordsOfType(int type) const
{
    QList<QJsonObject> out;
    for (const auto& r : received)
        if (r.record.value(QStringLiteral("type")).toInt() == type)
            out.append(r.record);
    return out;
}

QList<QJsonObject> FakeHub::invocationsOf(const QString& target) const
{
    QList<QJsonObject> out;
    for (const auto& r : received)
        if (r.record.value(QStringLiteral("type")).toInt() == 1 && r.record.value(QStringLiteral("target")).toString() == target)
            out.append(r.record);
    return out;
}

} // namespace lvtest
