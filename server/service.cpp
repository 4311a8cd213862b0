/*
 * Brings the HTTPS service up and supplies the accounts, messages, media and agent state that its
 * REST handlers, hub and simulators work on. A request passes from the front end through an
 * optional injected fault to dispatch(), which finds the route, checks who is calling and runs the
 * handler. Data goes to the database first and is then pushed to the owning user through the hub,
 * so a client that reacts to a push by asking again finds the new state. start() has to succeed
 * before the rest is used: the hub, simulator and front-end pointers are null until then, and mail
 * links are built from the origin it works out.
 */
#include "service.h"

#include "http_frontend.h"
#include "hub/chat_hub.h"
#include "meeting_simulator.h"
#include "sample_media.h"
#include "simulated_agent.h"
#include "util.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include "tls_setup.h"

namespace lvs {

namespace {
// messageToJson() reads these columns by position, 0 for id up to 15 for media_items. Adding,
// removing or moving a column means changing the indexes there too.
const char* const kMessageColumns =
    "id, agent_id, sender_type, content, content_type, sent_ms, is_delivered, is_read, read_ms, is_recalled, "
    "edited_ms, media_url, media_bytes, media_mime, media_file_name, media_items";

// SQL NULL becomes JSON null, while an empty string stays "", so clients can tell "not set" from
// "set to nothing".
QJsonValue optText(const QVariant& v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(v.toString());
}
QJsonValue optInt(const QVariant& v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(v.toLongLong());
}
QJsonValue optTime(const QVariant& v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(isoFromMs(v.toLongLong()));
}
} // namespace

// Only stores the configuration. Everything that can fail waits for start(), which can report an
// error.
Service::Service(ServerConfig config, QObject* parent) : QObject(parent), m_config(std::move(config)) {}

Service::~Service() = default;

bool Service::start(QString* error)
{
    QDir dir;
    // mkpath() also succeeds when the folder already exists, so a restart on the same data passes
    // here.
    if (!dir.mkpath(m_config.dataDir) || !dir.mkpath(m_config.dataDir + QStringLiteral("/media"))) {
        *error = QStringLiteral("cannot create the data folder ") + m_config.dataDir;
        return false;
    }
    // Made absolute once, so the paths built from it later do not depend on the working directory.
    m_config.dataDir = QDir(m_config.dataDir).absolutePath();
    if (!m_db.open(m_config.dataDir + QStringLiteral("/lumenvale.db"), error) || !createFeatureTables(error))
        return false;

    // Admin secret: random on first start, kept in the data folder.
    const QString secretPath = m_config.dataDir + QStringLiteral("/admin-secret");
    QFile secretFile(secretPath);
    if (secretFile.open(QIODevice::ReadOnly))
        m_adminSecret = secretFile.readAll().trimmed();
    secretFile.close();
    // A file that is missing, unreadable, empty or only whitespace leads here; otherwise the
    // stored secret is kept, so admin callers can go on using it after a restart.
    if (m_adminSecret.isEmpty()) {
        m_adminSecret = randomHex(32).toLatin1();
        QSaveFile out(secretPath);
        // QSaveFile writes to a temporary file and puts it in place on commit(), so an interrupted
        // first start leaves no half-written secret to be read next time.
        if (!out.open(QIODevice::WriteOnly) || out.write(m_adminSecret) != m_adminSecret.size() || !out.commit()) {
            *error = QStringLiteral("cannot write ") + secretPath;
            return false;
        }
        QFile::setPermissions(secretPath, QFile::ReadOwner | QFile::WriteOwner);
    }

    if (!loadOrCreateCertificate(m_config.dataDir, m_config.certFile, m_config.keyFile, &m_certificate, &m_key,
                                 error))
        return false;

    writeDefaultDownloads();

    // The hub resolves tokens through the same lookup as the REST calls, so a token that expires
    // is refused by both. The hub is created before the front end because the front end's
    // callbacks use m_hub.
    m_hub = new ChatHub([this](const QString& token) { return userForToken(token); }, this);
    m_hub->setTimeouts(m_config.keepAliveMs, m_config.clientTimeoutMs, m_config.handshakeTimeoutMs);
    m_simulator = new AgentSimulator(this, this);
    m_meetings = new MeetingSimulator(this, this);
    registerHubMethods();
    buildRoutes();
    buildAdminRoutes();

    m_http = new HttpFrontend(
        [this](HttpRequest& r) {
            // The time logged covers the handling alone. An injected delay is handed back in the
            // outcome, not waited for here, and is logged separately.
            const qint64 started = nowMs();
            HttpFrontend::Outcome outcome;
            // takeFault() uses up a rule's count, so it is called only for paths that may be
            // faulted.
            const std::optional<FaultRule> fault = isFaultable(r.path) ? takeFault(r) : std::nullopt;
            if (fault) {
                outcome.delayMs = fault->delayMs;
                // A fault with a status replaces the call: dispatch() is not run, so there is no
                // token check and nothing is stored. With status 0 the call takes full effect and
                // only its answer is delayed.
                if (fault->status > 0) {
                    // Only an undefined body gets the default error answer. A JSON null is a body
                    // in its own right and is sent as given.
                    outcome.response = fault->body.isUndefined()
                        ? HttpResponse::error(fault->status, QStringLiteral("Injected fault"))
                        : HttpResponse::json(fault->body, fault->status);
                } else {
                    outcome.response = dispatch(r);
                }
            } else {
                outcome.response = dispatch(r);
            }
            // The path only: queries may carry tokens.
            logLine(QStringLiteral("[HTTP] %1 %2 -> %3 (%4 ms%5)")
                        .arg(QString::fromLatin1(r.method), r.path, QString::number(outcome.response.status),
                             QString::number(nowMs() - started),
                             outcome.delayMs > 0 ? QStringLiteral(", delayed %1 ms").arg(outcome.delayMs) : QString()));
            return outcome;
        },
        this);
    m_http->onWebSocket = [this](QWebSocket* socket) { m_hub->acceptSocket(socket); };
    m_http->admit = [this](const HttpRequest& head, qint64 bodyBytes) { return admitRequest(head, bodyBytes); };
    m_http->setTimeouts(m_config.tlsHandshakeTimeoutMs, m_config.idleTimeoutMs);
    m_http->setHeadTimeout(m_config.headTimeoutMs);
    m_http->setConnectionLimits(m_config.maxConnections, m_config.maxConnectionsPerAddress);
    m_http->setBodyFolder(m_config.dataDir + QStringLiteral("/incoming"));
    // A result of 0 from checkUpgrade() means the upgrade may go ahead, which the log shows as
    // 101; any other value is the HTTP status of the refusal.
    m_http->upgradeCheck = [this](const HttpRequest& r) {
        const int status = m_hub->checkUpgrade(r);
        logLine(QStringLiteral("[HTTP] GET %1 (WebSocket upgrade) -> %2")
                    .arg(r.path, QString::number(status == 0 ? 101 : status)));
        return status;
    };
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(m_certificate);
    ssl.setPrivateKey(m_key);
    // Clients are not asked for a certificate; users identify themselves with bearer tokens
    // instead.
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_http->sslSetup(ssl);
    // QHostAddress parses numeric addresses and does no name lookup, so a host given as
    // "localhost" is null here and is rejected.
    const QHostAddress address(m_config.host);
    if (address.isNull()) {
        *error = QStringLiteral("invalid --host ") + m_config.host;
        return false;
    }
    // The port that listen() returns, not the configured one, goes into m_origin and so into mail
    // links. 0 means that listening failed.
    m_port = m_http->listen(address, m_config.port);
    if (m_port == 0) {
        *error = QStringLiteral("cannot listen on %1:%2").arg(m_config.host).arg(m_config.port);
        return false;
    }
    const QString host = (address == QHostAddress::Any || address == QHostAddress::AnyIPv4)
        ? QStringLiteral("127.0.0.1")
        : m_config.host;
    m_origin = QStringLiteral("https://%1:%2").arg(host).arg(m_port);

    if (m_config.demo) {
        seedDemo();
        logLine(QStringLiteral("Demo account: username=demo password=demo12345"));
    }
    ensurePublicPairingCode();
    // Last, so that whoever waits for this line finds everything above it already printed.
    logLine(QStringLiteral("LumenVale reference service listening on %1").arg(m_origin));
    // The timer only checks again: the code is replaced once it is used or close to expiry, so a
    // used code may stand for up to 15 seconds before a new one is printed.
    auto* pairingTimer = new QTimer(this);
    connect(pairingTimer, &QTimer::timeout, this, &Service::ensurePublicPairingCode);
    pairingTimer->start(15000);
    return true;
}

// --- dispatch, authentication, faults -------------------------------------------------------------

bool Service::isFaultable(const QString& path) const
{
    // Faults apply to these three prefixes only. The hub's negotiate call is among them, but a
    // WebSocket upgrade goes through upgradeCheck and takes no fault rule.
    return !m_faults.isEmpty()
        && (path.startsWith(QLatin1String("/api/")) || path.startsWith(QLatin1String("/hubs/"))
            || path.startsWith(QLatin1String("/media/")));
}

// Returns the first rule in list order that fits, so an earlier broad rule hides a later narrow
// one. An empty prefix fits every path. The method is compared as received, so a rule for GET does
// not catch a HEAD request, although dispatch() answers HEAD through the GET route.
std::optional<FaultRule> Service::takeFault(const HttpRequest& request)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        FaultRule& f = m_faults[i];
        if (!f.method.isEmpty() && f.method != request.method)
            continue;
        if (!request.path.startsWith(f.pathPrefix))
            continue;
        // Copied first, because removeAt() below ends the life of the element that f refers to.
        const FaultRule taken = f;
        // With remaining at 2, the first request lowers it to 1 and the second to 0, which removes
        // the rule, so the third is answered normally. Values of 0 or less are not counted down,
        // and such a rule stays in the list.
        if (f.remaining > 0 && --f.remaining == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

HttpResponse Service::dispatch(HttpRequest& r)
{
    // The hub answers negotiation itself, ahead of the router and of the access and body size
    // checks below.
    if (r.method == "POST" && (r.path == QLatin1String("/hubs/chat/negotiate")))
        return m_hub->negotiate(r);
    // HEAD is matched as GET, but r.method is left alone, so a handler can still tell the two
    // apart.
    Router::Match match = m_router.match(r.method == "HEAD" ? QByteArray("GET") : r.method, r.path);
    if (!match.handler) {
        // pathKnown separates a known path called with the wrong method (405) from a path that no
        // route has (404).
        if (match.pathKnown)
            return HttpResponse::error(405, QStringLiteral("Method not allowed"));
        return HttpResponse::error(404, QStringLiteral("Not found"));
    }
    r.params = match.params;
    if (match.access == Access::Admin) {
        // The address is checked before the secret, so a remote caller gets the same 403 whether
        // or not the secret is right.
        if (!r.remote.isLoopback())
            return HttpResponse::error(403, QStringLiteral("Admin calls are served to loopback only"));
        if (!constantTimeEquals(r.header("X-Admin-Secret"), m_adminSecret))
            return HttpResponse::error(401, QStringLiteral("Missing or wrong X-Admin-Secret"));
    } else if (match.access == Access::User) {
        // Handlers of user routes rely on r.userId being set here; on admin and open routes this
        // function leaves it as it was.
        r.userId = userForToken(r.bearerToken());
        if (r.userId.isEmpty())
            return HttpResponse::error(401, QStringLiteral("未登录或登录已过期"));
        // A valid token is not enough once the activation deadline has passed. The code
        // ACCOUNT_FROZEN and the email let a client tell this 403 from others and name the
        // account.
        if (userFrozen(r.userId)) {
            const QString email = m_db.scalar(QStringLiteral("SELECT email FROM users WHERE id = ?"), {r.userId}).toString();
            return HttpResponse::error(403, QStringLiteral("账号未在期限内激活，已被冻结"),
                                       QJsonObject{{QStringLiteral("error"), QStringLiteral("ACCOUNT_FROZEN")},
                                                   {QStringLiteral("email"), email}});
        }
    }
    // Applies to open, user and admin routes alike, with only the upload path exempt. A body of
    // exactly 1,048,576 bytes still passes.
    if (r.path != QLatin1String("/api/media/upload") && r.body.size() > 1024 * 1024)
        return HttpResponse::error(413, QStringLiteral("请求体过大"));
    return (*match.handler)(r);
}

// Tokens are stored only as hashes, so the lookup hashes what the caller sent; overlong input is
// turned away before that work. The age limit is exclusive: with a lifetime of 1000 ms, a token
// created at 5000 works at 5999 and fails at 6000. Since only the creation time is stored, a
// changed lifetime also applies to tokens already issued.
QString Service::userForToken(const QString& token) const
{
    if (token.isEmpty() || token.size() > 512)
        return {};
    return const_cast<Database&>(m_db)
        .scalar(QStringLiteral("SELECT user_id FROM tokens WHERE token_hash = ? AND created_ms > ?"),
                {QString::fromLatin1(sha256Hex(token.toUtf8())), nowMs() - m_config.tokenLifetimeMs})
        .toString();
}

// The return value is the one place the clear token appears; the table gets its hash. Earlier
// tokens of the user are left alone, so several logins can be active together.
QString Service::issueToken(const QString& userId)
{
    const QString token = randomHex(32);
    m_db.run(QStringLiteral("INSERT INTO tokens(token_hash, user_id, created_ms) VALUES(?, ?, ?)"),
             {QString::fromLatin1(sha256Hex(token.toUtf8())), userId, nowMs()});
    return token;
}

QJsonObject Service::userRecord(const QString& userId) const
{
    QSqlQuery q = const_cast<Database&>(m_db).run(
        QStringLiteral("SELECT id, username, display_name, email, created_ms, activated FROM users WHERE id = ?"),
        {userId});
    if (!q.next())
        return {};
    return QJsonObject{{QStringLiteral("id"), q.value(0).toString()},
                       {QStringLiteral("username"), q.value(1).toString()},
                       {QStringLiteral("displayName"), q.value(2).toString()},
                       {QStringLiteral("email"), q.value(3).toString()},
                       {QStringLiteral("createdAt"), isoFromMs(q.value(4).toLongLong())},
                       {QStringLiteral("isActivated"), q.value(5).toInt() != 0}};
}

// Frozen is worked out on each call and not stored, so activating the account lifts it at once.
// The deadline does not matter for an activated account, and an unknown user counts as not frozen.
bool Service::userFrozen(const QString& userId) const
{
    QSqlQuery q = const_cast<Database&>(m_db).run(
        QStringLiteral("SELECT activated, activation_deadline_ms FROM users WHERE id = ?"), {userId});
    return q.next() && q.value(0).toInt() == 0 && q.value(1).toLongLong() < nowMs();
}

QString Service::createUser(const QString& username, const QString& displayName, const QString& email,
                            const QString& password, bool activated, bool selfRegistered, QString* error,
                            const QString& fixedId)
{
    // Either a taken username or a taken email is a conflict. The caller is not told which of the
    // two it was.
    const QVariant taken = m_db.scalar(
        QStringLiteral("SELECT COUNT(*) FROM users WHERE username = ? OR email = ?"), {username, email});
    if (taken.toInt() > 0) {
        *error = QStringLiteral("conflict");
        return {};
    }
    const QString id = fixedId.isEmpty() ? newId() : fixedId;
    const qint64 now = nowMs();
    bool ok = false;
    // The qint64 cast comes first so that the product is not computed in int: 30 days are
    // 2,592,000,000 ms, more than an int holds. The deadline is stored for activated accounts as
    // well, where userFrozen() disregards it.
    m_db.run(QStringLiteral("INSERT INTO users(id, username, display_name, email, password_hash, created_ms, "
                            "activated, activation_deadline_ms, self_registered) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {id, username, displayName, email, hashPassword(password, m_config.pbkdf2Iterations), now,
              activated ? 1 : 0, now + qint64(m_config.activationDays) * 24 * 3600 * 1000, selfRegistered ? 1 : 0},
             &ok);
    // A failed insert is also reported as "conflict", so callers have one error value to handle.
    if (!ok) {
        *error = QStringLiteral("conflict");
        return {};
    }
    return id;
}

// Creates a link that is valid for 24 hours. Older tokens of the same kind are deleted first, so
// only the newest link of each kind works, while a reset link leaves an activation link untouched.
QString Service::issueMailLink(const QString& userId, const QString& kind)
{
    const QString token = randomHex(32);
    m_db.run(QStringLiteral("DELETE FROM mail_tokens WHERE user_id = ? AND kind = ?"), {userId, kind});
    m_db.run(QStringLiteral("INSERT INTO mail_tokens(token_hash, user_id, kind, expires_ms) VALUES(?, ?, ?, ?)"),
             {QString::fromLatin1(sha256Hex(token.toUtf8())), userId, kind, nowMs() + 24LL * 3600 * 1000});
    // Any kind other than "activation" leads to the password reset page.
    const QString path = kind == QLatin1String("activation") ? QStringLiteral("/api/activation/activate")
                                                             : QStringLiteral("/api/auth/reset-password");
    const QString url = m_origin + path + QStringLiteral("?token=") + token;
    // The table keeps only the hash, so the full URL has to be remembered here to be available
    // later. A newer link of the same kind replaces the entry.
    m_lastLinks.insert(kind + QLatin1Char(':') + userId, url);
    const QString username = m_db.scalar(QStringLiteral("SELECT username FROM users WHERE id = ?"), {userId}).toString();
    logLine(QStringLiteral("[Mail] %1 link for %2: %3")
                .arg(kind == QLatin1String("activation") ? QStringLiteral("Activation") : QStringLiteral("Password reset"),
                     username, url));
    return url;
}

// --- messages, media, agents shared by the handlers and the simulated agents ----------------------

QJsonObject Service::messageToJson(const QSqlQuery& q, bool withMediaItems)
{
    // The query must already stand on a row and must have selected kMessageColumns in that order.
    QJsonObject o{
        {QStringLiteral("id"), q.value(0).toString()},
        {QStringLiteral("agentId"), q.value(1).toString()},
        {QStringLiteral("senderType"), q.value(2).toInt()},
        {QStringLiteral("content"), q.value(3).toString()},
        {QStringLiteral("contentType"), q.value(4).toInt()},
        {QStringLiteral("sentAt"), isoFromMs(q.value(5).toLongLong())},
        {QStringLiteral("isDelivered"), q.value(6).toInt() != 0},
        {QStringLiteral("isRead"), q.value(7).toInt() != 0},
        {QStringLiteral("readAt"), optTime(q.value(8))},
        {QStringLiteral("isRecalled"), q.value(9).toInt() != 0},
        {QStringLiteral("editedAt"), optTime(q.value(10))},
        {QStringLiteral("mediaUrl"), optText(q.value(11))},
        {QStringLiteral("mediaBytes"), optInt(q.value(12))},
        {QStringLiteral("mediaMime"), optText(q.value(13))},
        {QStringLiteral("mediaFileName"), optText(q.value(14))},
    };
    // With the switch off the key is left out altogether; with it on, a message without items has
    // the key with null.
    if (withMediaItems) {
        const QVariant items = q.value(15);
        o.insert(QStringLiteral("mediaItems"),
                 items.isNull() ? QJsonValue() : QJsonValue(QJsonDocument::fromJson(items.toByteArray()).array()));
    }
    return o;
}

QJsonArray Service::receiveMessageArgs(const QJsonObject& m)
{
    // The client reads these 13 arguments by position. The null at index 9 has to stay, or the
    // file name and the two flags would each move down by one. Note that sentAt comes before
    // contentType here, the reverse of the column order.
    return QJsonArray{m.value(QStringLiteral("id")),
                      m.value(QStringLiteral("agentId")),
                      m.value(QStringLiteral("senderType")),
                      m.value(QStringLiteral("content")),
                      m.value(QStringLiteral("sentAt")),
                      m.value(QStringLiteral("contentType")),
                      m.value(QStringLiteral("mediaUrl")),
                      m.value(QStringLiteral("mediaBytes")),
                      m.value(QStringLiteral("mediaMime")),
                      QJsonValue(),
                      m.value(QStringLiteral("mediaFileName")),
                      m.value(QStringLiteral("isDelivered")),
                      m.value(QStringLiteral("isRead"))};
}

QJsonObject Service::messageRecord(const QString& messageId) const
{
    QSqlQuery q = const_cast<Database&>(m_db).run(
        QStringLiteral("SELECT %1 FROM messages WHERE id = ?").arg(QLatin1String(kMessageColumns)), {messageId});
    if (!q.next())
        return {};
    return messageToJson(q, m_config.mediaItems);
}

QJsonObject Service::storeMessage(const MessageDraft& d)
{
    // Sent times are strictly increasing so that the paging cursors are never ambiguous.
    const qint64 sent = qMax(nowMs(), m_lastSentMs + 1);
    m_lastSentMs = sent;
    const QString id = d.id.isEmpty() ? newId() : d.id;
    // A missing or non-string value becomes a typed null, so the column holds NULL and optText()
    // later gives JSON null instead of an empty string.
    const auto text = [&d](const char* key) {
        const QJsonValue v = d.media.value(QLatin1String(key));
        return v.isString() ? QVariant(v.toString()) : QVariant(QMetaType::fromType<QString>());
    };
    const QJsonValue bytes = d.media.value(QStringLiteral("mediaBytes"));
    bool ok = false;
    // The read, recall and edit columns are not listed, so a new message starts with their table
    // defaults.
    m_db.run(QStringLiteral("INSERT INTO messages(id, user_id, agent_id, sender_type, content, content_type, sent_ms, "
                            "is_delivered, media_url, media_bytes, media_mime, media_file_name, media_items) "
                            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {id, d.userId, d.agentId, d.senderType, d.content, d.contentType, sent, d.delivered ? 1 : 0,
              text("mediaUrl"), bytes.isDouble() ? QVariant(qint64(bytes.toDouble())) : QVariant(QMetaType::fromType<qint64>()),
              text("mediaMime"), text("mediaFileName"),
              d.mediaItems.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                     : QVariant(QString::fromUtf8(QJsonDocument(d.mediaItems).toJson(QJsonDocument::Compact)))},
             &ok);
    if (!ok)
        return {};
    // Read back from the table, so the sender's answer has the same form as messageRecord() gives
    // later.
    return messageRecord(id);
}

// The record carries no user id, so the receiver is found through the agent; if the agent is gone,
// nothing is sent. Sending does not mark the message as delivered in the table.
void Service::deliverMessage(const QJsonObject& record)
{
    const QString userId = agentOwner(record.value(QStringLiteral("agentId")).toString());
    if (!userId.isEmpty())
        m_hub->sendToUser(userId, QStringLiteral("ReceiveMessage"), receiveMessageArgs(record));
}

void Service::notifyUnread(const QString& userId, const QString& agentId)
{
    // Sends the full count and not a change, so a client that missed an event is right again after
    // the next one, and 0 is sent too. Recalled messages do not count, so the figure is current
    // only if this runs after the recall is stored.
    const int count = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM messages WHERE user_id = ? AND agent_id = ? "
                                                 "AND sender_type = 1 AND is_read = 0 AND is_recalled = 0"),
                                  {userId, agentId})
                          .toInt();
    m_hub->sendToUser(userId, QStringLiteral("UnreadCountChanged"), QJsonArray{agentId, count});
}

// Wraps the bytes in a buffer so that small files and large uploads share one copy loop. The
// buffer is local, which works because storeMediaAs() has finished reading when it returns.
QJsonObject Service::storeMedia(const QString& userId, const QString& fileName, const QString& mime,
                                const QByteArray& data, const QString& fixedId)
{
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    return storeMediaAs(fixedId.isEmpty() ? randomHex(16) : fixedId, userId, fileName, mime, &in, data.size());
}

QJsonObject Service::storeMedia(const QString& userId, const QString& fileName, const QString& mime, QIODevice* in, qint64 size)
{
    return storeMediaAs(randomHex(16), userId, fileName, mime, in, size);
}

QJsonObject Service::storeMediaAs(const QString& id, const QString& userId, const QString& fileName, const QString& mime,
                                  QIODevice* in, qint64 size)
{
    // Until commit() the data is in a temporary file, so each early return below drops it and
    // leaves nothing under the final name.
    QSaveFile out(m_config.dataDir + QStringLiteral("/media/") + id);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    // Copies at most 256 KiB at a time to keep memory use flat: 614,400 bytes go as 262,144,
    // 262,144 and 90,112. A source that ends before size bytes gives an empty chunk and fails the
    // call. A size of 0 skips the loop and stores an empty file.
    for (qint64 left = size; left > 0;) {
        const QByteArray chunk = in->read(qMin<qint64>(left, 256 * 1024));
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return {};
        left -= chunk.size();
    }
    if (!out.commit())
        return {};
    bool ok = false;
    // The row is added after the file is in place, so a row never points to a file still being
    // written. If the insert fails, the file is removed again.
    m_db.run(QStringLiteral("INSERT INTO media(id, user_id, file_name, mime, bytes, created_ms) VALUES(?, ?, ?, ?, ?, ?)"),
             {id, userId, fileName, mime, size, nowMs()}, &ok);
    if (!ok) {
        QFile::remove(m_config.dataDir + QStringLiteral("/media/") + id);
        return {};
    }
    // Encoding also covers "/", "?" and "#", so the name stays one path segment and fits the
    // pattern in isIssuedMedia(). "my photo.png" becomes "my%20photo.png".
    const QString url = QStringLiteral("/media/%1/%2")
                            .arg(id, QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
    return QJsonObject{{QStringLiteral("mediaUrl"), url},
                       {QStringLiteral("mediaBytes"), size},
                       {QStringLiteral("mediaMime"), mime},
                       {QStringLiteral("mediaFileName"), fileName}};
}

bool Service::isIssuedMedia(const QString& url, const QString& userId) const
{
    // The exact form storeMedia hands out: no scheme, host, query or fragment, no dot segments.
    static const QRegularExpression re(QStringLiteral("^/media/([0-9a-f]{32})(?:/([^/?#]*))?$"));
    // The id must have the 32 hex digits that randomHex(16) produces. Group 2 has start -1 when no
    // name part is given, which is accepted; a bare trailing slash gives an empty name, which is
    // compared with the stored one like any other.
    const QRegularExpressionMatch m = re.match(url);
    if (!m.hasMatch())
        return false;
    // The owner is part of the condition, so another user's file is treated the same as an unknown
    // id.
    QSqlQuery q = const_cast<Database&>(m_db).run(QStringLiteral("SELECT file_name FROM media WHERE id = ? AND user_id = ?"),
                                                  {m.captured(1), userId});
    if (!q.next())
        return false;
    // The name part, when present, is the stored file's name (percent-encoded or not).
    return m.capturedStart(2) < 0 || QUrl::fromPercentEncoding(m.captured(2).toUtf8()) == q.value(0).toString();
}

QJsonObject Service::agentRecord(const QString& agentId) const
{
    QSqlQuery q = const_cast<Database&>(m_db).run(
        QStringLiteral("SELECT id, name, description, api_key, avatar_url, avatar_base64, is_online, last_seen_ms, "
                       "created_ms, in_grace FROM agents WHERE id = ?"),
        {agentId});
    if (!q.next())
        return {};
    // Grace is reported only together with online, so a client does not see an offline agent in
    // its grace period.
    const bool online = q.value(6).toInt() != 0;
    return QJsonObject{{QStringLiteral("id"), q.value(0).toString()},
                       {QStringLiteral("name"), q.value(1).toString()},
                       {QStringLiteral("description"), optText(q.value(2))},
                       {QStringLiteral("apiKey"), q.value(3).toString()},
                       {QStringLiteral("avatarUrl"), optText(q.value(4))},
                       {QStringLiteral("avatarBase64"), optText(q.value(5))},
                       {QStringLiteral("isOnline"), online},
                       {QStringLiteral("lastSeenAt"), optTime(q.value(7))},
                       {QStringLiteral("createdAt"), isoFromMs(q.value(8).toLongLong())},
                       {QStringLiteral("isInGracePeriod"), online && q.value(9).toInt() != 0}};
}

// An unknown agent gives an empty string, which callers here take as a sign to do nothing.
QString Service::agentOwner(const QString& agentId) const
{
    return const_cast<Database&>(m_db).scalar(QStringLiteral("SELECT user_id FROM agents WHERE id = ?"), {agentId}).toString();
}

bool Service::agentIsOnline(const QString& agentId) const
{
    return const_cast<Database&>(m_db).scalar(QStringLiteral("SELECT is_online FROM agents WHERE id = ?"), {agentId}).toInt() != 0;
}

QJsonObject Service::createAgent(const QString& userId, const QString& name, const QString& description, bool online,
                                 const QString& fixedId)
{
    static const quint32 palette[][2] = {{0x5B8DEF, 0x9B6BF2}, {0x2EC4B6, 0x3A86FF}, {0xFF9F1C, 0xFF4D6D},
                                         {0x06D6A0, 0x118AB2}, {0xF72585, 0x7209B7}, {0x8AC926, 0x1982C4}};
    // Counts the agents of all users to rotate through the six colour pairs: with 7 agents stored,
    // the next takes pair 1. Deleting agents can make a pair come up again sooner.
    const int count = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM agents")).toInt();
    const auto& colours = palette[count % 6];
    const QString avatar = QString::fromLatin1(makePng(64, 64, colours[0], colours[1]).toBase64());
    const QString id = fixedId.isEmpty() ? newId() : fixedId;
    const qint64 now = nowMs();
    bool ok = false;
    // A null description is stored as NULL, while an empty but non-null one is stored as an empty
    // string. last_seen_ms starts at the creation time even for an agent created offline.
    m_db.run(QStringLiteral("INSERT INTO agents(id, user_id, name, description, api_key, avatar_base64, is_online, "
                            "in_grace, last_seen_ms, created_ms) VALUES(?, ?, ?, ?, ?, ?, ?, 0, ?, ?)"),
             {id, userId, name, description.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(description),
              QStringLiteral("lvk_") + randomHex(20), avatar, online ? 1 : 0, now, now},
             &ok);
    return ok ? agentRecord(id) : QJsonObject();
}

void Service::setAgentPresence(const QString& agentId, const QString& state, int graceSeconds)
{
    const QString userId = agentOwner(agentId);
    if (userId.isEmpty())
        return;
    // Any new state ends a running grace period, so an agent that comes back is not set offline by
    // the old timer. deleteLater() is needed because the timer's own timeout also leads here, and
    // an object must not be deleted while it is emitting a signal.
    if (QTimer* t = m_graceTimers.take(agentId))
        t->deleteLater();
    const qint64 now = nowMs();
    if (state == QLatin1String("online")) {
        m_db.run(QStringLiteral("UPDATE agents SET is_online = 1, in_grace = 0, last_seen_ms = ? WHERE id = ?"), {now, agentId});
        m_hub->sendToUser(userId, QStringLiteral("AgentStatusChanged"), QJsonArray{agentId, true, false});
    } else if (state == QLatin1String("grace")) {
        // The agent stays online during grace; only the flag changes, so agentIsOnline() still
        // returns true until the timer below runs out.
        m_db.run(QStringLiteral("UPDATE agents SET is_online = 1, in_grace = 1, last_seen_ms = ? WHERE id = ?"), {now, agentId});
        m_hub->sendToUser(userId, QStringLiteral("AgentStatusChanged"), QJsonArray{agentId, true, true});
        m_hub->sendToUser(userId, QStringLiteral("AgentGracePeriodStarted"), QJsonArray{agentId, graceSeconds});
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, agentId] { setAgentPresence(agentId, QStringLiteral("offline"), 0); });
        // A grace of 30 gives 30,000 ms. Zero or a negative value gives 0, so the agent goes
        // offline when the event loop next handles timers, after this call has returned.
        timer->start(qMax(0, graceSeconds) * 1000);
        m_graceTimers.insert(agentId, timer);
    } else {
        // Every state other than "online" and "grace" ends here as offline. The simulators are
        // told last, when the stored state already says that the agent is gone.
        m_db.run(QStringLiteral("UPDATE agents SET is_online = 0, in_grace = 0, last_seen_ms = ? WHERE id = ?"), {now, agentId});
        m_hub->sendToUser(userId, QStringLiteral("AgentStatusChanged"), QJsonArray{agentId, false, false});
        m_simulator->cancel(agentId);
        m_meetings->agentOffline(agentId);
    }
}

// Tries up to 20 random codes. A used or expired row with the same code is deleted first so that
// its digits can serve again; a code still live makes the insert fail and leads to another try.
// The result is empty if all attempts fail, so callers must allow for that.
QString Service::issuePairingCode(const QString& agentName, int lifetimeSeconds)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString code = randomDigits(6);
        bool ok = false;
        m_db.run(QStringLiteral("DELETE FROM pairing_codes WHERE code = ? AND (used = 1 OR expires_ms < ?)"), {code, nowMs()});
        m_db.run(QStringLiteral("INSERT INTO pairing_codes(code, expires_ms, agent_name) VALUES(?, ?, ?)"),
                 {code, nowMs() + qint64(lifetimeSeconds) * 1000,
                  agentName.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(agentName)},
                 &ok);
        if (ok)
            return code;
    }
    return {};
}

void Service::ensurePublicPairingCode()
{
    if (!m_publicPairingCode.isEmpty()) {
        QSqlQuery q = m_db.run(QStringLiteral("SELECT used, expires_ms FROM pairing_codes WHERE code = ?"), {m_publicPairingCode});
        // The 5 second margin keeps a code from being left on offer when it is about to expire. If
        // issuing fails, the member stays empty and the next timer run tries again.
        if (q.next() && q.value(0).toInt() == 0 && q.value(1).toLongLong() > nowMs() + 5000)
            return;
    }
    m_publicPairingCode = issuePairingCode(QString(), m_config.pairingCodeMinutes * 60);
    logLine(QStringLiteral("Pairing code: %1 (expires in %2 minutes)").arg(m_publicPairingCode).arg(m_config.pairingCodeMinutes));
}

// Each file is written only if it is missing, so a manifest or package put there by hand survives
// a restart. Write errors are not reported, and start() goes on without the file.
void Service::writeDefaultDownloads()
{
    const QString dir = m_config.dataDir + QStringLiteral("/downloads/windows");
    QDir().mkpath(dir);
    // The name is used for both the file and the manifest's downloadUrl, so the two stay in step.
    const QString packageName = QStringLiteral("LumenVale-1.8.0-windows.zip");
    if (!QFile::exists(dir + QStringLiteral("/app-version.json"))) {
        const QJsonObject manifest{
            {QStringLiteral("latestVersion"), QStringLiteral("1.8.0")},
            {QStringLiteral("minVersion"), QStringLiteral("0.0.0")},
            {QStringLiteral("downloadUrl"), QStringLiteral("/api/downloads/windows/") + packageName},
            {QStringLiteral("forceUpdate"), false},
            {QStringLiteral("changelog"), QStringLiteral("- 稳定性改进")},
        };
        QSaveFile f(dir + QStringLiteral("/app-version.json"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QJsonDocument(manifest).toJson());
            f.commit();
        }
    }
    if (!QFile::exists(dir + QLatin1Char('/') + packageName)) {
        QByteArray filler;
        filler.reserve(512 * 1024);
        // The loop adds whole 29-byte phrases and stops at the first total that reaches 524,288,
        // which is 18,079 phrases or 524,291 bytes.
        while (filler.size() < 512 * 1024)
            filler += "LumenVale reference package. ";
        QSaveFile f(dir + QLatin1Char('/') + packageName);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(makeZip(QStringLiteral("README.txt"), filler));
            f.commit();
        }
    }
}

} // namespace lvs
