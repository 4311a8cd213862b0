/*
 * Plays the server and the wire of a SignalR connection inside one process: MemoryTransports hands
 * the client its negotiate answers and sockets, and FakeHub replies to what they carry. Traffic in
 * both directions goes through FakeHub::post(), which queues it on the hub and counts it in
 * m_inFlight, so settle() can tell when nothing is left. A connection passes negotiate(), then
 * accept(), then a first record taken as the handshake in onClientText(), before later records are
 * decoded, stored and answered. While the hub is paused, negotiate requests and upgrades are
 * parked in m_held, and resume() queues them again in order.
 */
#include "fake_hub.h"

#include "shared/clock.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace lvtest {

using lv::signalr::HttpHeaders;
using lv::signalr::NegotiateReply;

// The client shares ownership of this object and may keep it longer than the hub lives, hence the
// QPointer: once the hub is gone, negotiate() does nothing and its callback is not run.
class MemoryTransports final : public lv::signalr::HubTransports {
public:
    explicit MemoryTransports(FakeHub* hub) : m_hub(hub) {}
    std::function<void()> negotiate(const QUrl& url, const HttpHeaders& headers, QObject* context,
                                    std::function<void(NegotiateReply)> done) override
    {
        // The flag is shared by the reply callback and the returned cancel function. Canceling
        // does not take the request out of the hub's queue, it only swallows the answer, so a
        // canceled request still shows up in negotiateRequests.
        auto canceled = std::make_shared<bool>(false);
        if (m_hub)
            m_hub->negotiate(url, headers, context, [canceled, done = std::move(done)](NegotiateReply r) {
                if (!*canceled)
                    done(std::move(r));
            });
        return [canceled] { *canceled = true; };
    }
    lv::signalr::HubTransport* createTransport(QObject* parent) override { return new MemorySocket(m_hub, parent); }

private:
    QPointer<FakeHub> m_hub;
};

// ---- socket -------------------------------------------------------------------------------------

void MemorySocket::open(const QUrl& url, const HttpHeaders& headers)
{
    if (!m_hub)
        return;
    // The upgrade is posted, so open() returns before the hub has seen the socket. A close() in
    // between sets m_closed and the socket is then not accepted or counted as a connection.
    m_hub->post(this, [this, url, headers] {
        if (!m_closed && m_hub)
            m_hub->accept(this, url, headers);
    });
}

void MemorySocket::sendText(const QByteArray& utf8)
{
    if (!m_open || !m_hub)
        return;
    // The hub is the context and m_open is not checked again, so a message sent just before
    // close() still arrives as long as the socket object exists. A client's last Close record
    // depends on this.
    m_hub->post(m_hub, [hub = m_hub, self = QPointer<MemorySocket>(this), utf8] {
        if (self && hub)
            hub->onClientText(self, utf8);
    });
}

void MemorySocket::close()
{
    // No signal is emitted for a local close. Clearing m_open discards deliveries still in the
    // queue, and m_closed silences a later drop().
    m_open = false;
    m_closed = true;
}

void MemorySocket::deliver(const QByteArray& text, bool binary)
{
    if (!m_hub)
        return;
    // Whether the socket is open is decided when the delivery runs, not when it is queued: data
    // overtaken by a close or a drop is lost.
    m_hub->post(this, [this, text, binary] {
        if (!m_open)
            return;
        if (binary)
            emit binaryMessage(text);
        else
            emit textMessage(text);
    });
}

void MemorySocket::drop(const QString& error)
{
    if (!m_hub)
        return;
    m_hub->post(this, [this, error] {
        if (m_closed)
            return;
        // Both flags change before the signal, so a slot sees a closed socket, and a second queued
        // drop() finds m_closed set and emits nothing.
        m_open = false;
        m_closed = true;
        emit closed(error);
    });
}

// ---- hub ----------------------------------------------------------------------------------------

FakeHub::FakeHub(QObject* parent) : QObject(parent), m_transports(std::make_shared<MemoryTransports>(this)) {}

FakeHub::~FakeHub() = default;

QUrl FakeHub::hubUrl(const QString& query) const
{
    QUrl url(origin() + QStringLiteral("/hubs/chat"));
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

void FakeHub::post(QObject* context, std::function<void()> fn)
{
    // Counted here and uncounted when the queued call runs, even if the context has died by then
    // and fn is skipped; otherwise settle() would wait for work that can no longer happen.
    // Everything is queued on the hub itself, whatever the context, which keeps the order between
    // sockets and negotiate replies.
    ++m_inFlight;
    QPointer<FakeHub> self(this);
    QPointer<QObject> ctx(context);
    QMetaObject::invokeMethod(
        this,
        [self, ctx, fn = std::move(fn)] {
            if (self)
                --self->m_inFlight;
            if (ctx)
                fn();
        },
        Qt::QueuedConnection);
}

void FakeHub::settle()
{
    // Deliveries cause work (coroutines resumed through posted events) that may post more. A
    // client that never stops talking (a reconnect storm) ends the loop after a bounded number of
    // rounds; the test's assertions then tell what happened.
    for (int idle = 0, rounds = 0; idle < 5 && rounds < 20'000; ++rounds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents() leaves deleteLater() objects of this level alive, so they are deleted
        // explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // One idle round is not enough, as a resumed coroutine may post again. Five in a row are
        // needed, and a delivery in flight sets the count back to 0.
        idle = m_inFlight == 0 ? idle + 1 : 0;
    }
}

void FakeHub::setKeepAlive(qint64 ms)
{
    if (!m_keepAlive) {
        // The timer belongs to the clock installed at the first call, so a test must install its
        // ManualClock before that.
        m_keepAlive = lv::Clock::instance().createTimer(this);
        connect(m_keepAlive, &lv::Timer::timeout, this, [this] {
            for (const auto& c : std::as_const(m_clients))
                if (c && c->isOpen() && m_handshaken.value(c))
                    c->deliver(QByteArrayLiteral("{\"type\":6}\x1e"));
        });
    }
    m_keepAlive->stop();
    if (ms > 0)
        m_keepAlive->start(ms);
}

int FakeHub::openClientCount() const
{
    int n = 0;
    for (const auto& c : m_clients)
        if (c && c->isOpen())
            ++n;
    return n;
}

MemorySocket* FakeHub::lastClient() const
{
    for (auto it = m_clients.crbegin(); it != m_clients.crend(); ++it)
        if (*it && (*it)->isOpen())
            return *it;
    return nullptr;
}

void FakeHub::negotiate(const QUrl& url, const HttpHeaders& headers, QObject* context, std::function<void(NegotiateReply)> done)
{
    NegotiateRequest req;
    req.method = "POST";
    req.target = url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery())
        req.target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    for (const auto& [name, value] : headers)
        req.headers.insert(name.toLower(), value);
    QPointer<QObject> ctx(context);
    // The request is recorded when it is answered, not when it arrives. A held one runs through
    // negotiate() again after resume(), so it is listed once. The held closure checks ctx itself
    // because post() guards only its own call.
    post(context, [this, ctx, url, headers, req, done] {
        if (m_paused) {
            m_held.append([this, ctx, url, headers, done] {
                if (ctx)
                    negotiate(url, headers, ctx, done);
            });
            return;
        }
        negotiateRequests.append(req);
        int status = negotiateStatus;
        QByteArray body;
        if (negotiateHandler) {
            std::tie(status, body) = negotiateHandler(req);
        } else if (status == 200) {
            // The number advances only for a default 200 answer: after conn-1, a refused request
            // and another success, the next id is conn-2.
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
        done(NegotiateReply{status, body, QString()});
    });
}

void FakeHub::accept(MemorySocket* socket, const QUrl& url, const HttpHeaders& headers)
{
    if (m_paused) {
        m_held.append([this, s = QPointer<MemorySocket>(socket), url, headers] {
            if (s && !s->m_closed)
                accept(s, url, headers);
        });
        return;
    }
    m_clients.append(socket);
    upgradeUrls.append(url);
    QByteArray auth;
    for (const auto& [name, value] : headers)
        if (name.compare("authorization", Qt::CaseInsensitive) == 0)
            auth = value;
    // Appended even when there is no such header, so that index i in this list and in upgradeUrls
    // means the same connection.
    upgradeAuthorization.append(auth);
    // The hub can send from here on, while the client hears of it through the posted opened()
    // signal, which is skipped if the socket closed meanwhile.
    socket->m_open = true;
    post(socket, [socket] {
        if (socket->m_open)
            emit socket->opened();
    });
    emit clientConnected();
}

void FakeHub::onClientText(MemorySocket* socket, const QByteArray& text)
{
    rawMessages.append(QString::fromUtf8(text));
    // A record may span messages and a message may hold several records, so bytes collect per
    // socket and are cut at each 0x1e. An unfinished tail stays for the next message.
    QByteArray& buf = m_buffers[socket];
    buf.append(text);
    const int index = int(m_clients.indexOf(socket));
    qsizetype sep;
    while ((sep = buf.indexOf('\x1e')) >= 0) {
        const QByteArray rec = buf.left(sep);
        buf.remove(0, sep + 1);
        const QJsonObject obj = QJsonDocument::fromJson(rec).object();
        if (!m_handshaken.value(socket)) {
            // The first record of a socket counts as the handshake whatever it contains, and is
            // kept out of received.
            m_handshaken.insert(socket, true);
            if (handshakeResponse)
                socket->deliver(*handshakeResponse + '\x1e' + afterHandshake);
            for (const QByteArray& m : std::as_const(messagesAfterHandshake))
                socket->deliver(m);
            continue;
        }
        if (dropAfterHandshake) {
            // Closed before drop() is queued, so deliveries already waiting, such as
            // messagesAfterHandshake, are discarded too.
            socket->m_open = false;
            socket->drop(QStringLiteral("WebSocket closed with status code: 1006 (no reason given)."));
            return;
        }
        received.append({index, obj});
        emit recordReceived(obj);
        if (obj.value(QStringLiteral("type")).toInt() == 1 && obj.contains(QStringLiteral("invocationId"))) {
            const QString target = obj.value(QStringLiteral("target")).toString();
            if (silentTargets.contains(target))
                continue;
            QJsonObject c{{QStringLiteral("type"), 3}, {QStringLiteral("invocationId"), obj.value(QStringLiteral("invocationId"))}};
            // A target listed in both errors and results is answered with the error.
            if (errors.contains(target))
                c.insert(QStringLiteral("error"), errors.value(target));
            else
                c.insert(QStringLiteral("result"), results.value(target, QJsonValue(QJsonValue::Null)));
            socket->deliver(QJsonDocument(c).toJson(QJsonDocument::Compact) + '\x1e');
        }
    }
}

void FakeHub::resume()
{
    m_paused = false;
    // The list is emptied before its entries are queued. If pause() is called again before they
    // run, they are parked in the new list.
    const auto held = std::exchange(m_held, {});
    for (const auto& fn : held)
        post(this, fn);
}

void FakeHub::sendRaw(const QString& text)
{
    if (MemorySocket* s = lastClient())
        s->deliver(text.toUtf8());
}

void FakeHub::sendBinary(const QByteArray& bytes)
{
    if (MemorySocket* s = lastClient())
        s->deliver(bytes, true);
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
        if (c && c->isOpen()) {
            // Marked closed at once, so openClientCount() falls immediately and queued deliveries
            // are lost; the client learns of it when the posted drop() runs.
            c->m_open = false;
            c->drop(QStringLiteral("WebSocket closed with status code: 1006 (no reason given)."));
        }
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
