/*
 * Talks to the server's REST API over one QNetworkAccessManager and turns replies into JSON values
 * or an ApiException. An endpoint method builds path, query and body; request() passes them to
 * send(), which resolves the URL, adds the bearer token, if there is one, unless the path is
 * public, and leaves the reply to finish(). Uploads build a multipart body in uploadImpl() but
 * share the token lookup and finish(). The token lives in m_cachedToken with the secure store
 * behind it. send() and uploadImpl() check after the token lookup that the service still exists
 * before they use the client.
 */
#include "services/rest_api_service.h"

#include "platform/secure_store.h"
#include "shared/server_origin.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <algorithm>

namespace lv {

namespace {

const QStringList& publicFragments()
{
    // Matched anywhere in the path, so "/auth/login" also covers "/api/auth/login". An agent id
    // cannot match by accident, as segment() turns its slashes into %2F.
    static const QStringList f{QStringLiteral("/auth/login"), QStringLiteral("/auth/register"),
                               QStringLiteral("/auth/quota"), QStringLiteral("/auth/forgot-password"),
                               QStringLiteral("/activation/resend")};
    return f;
}

QJsonValue decodeBody(const QByteArray& bytes)
{
    // An empty body becomes Undefined, which stays distinct from a literal null, decoded as Null.
    if (bytes.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error == QJsonParseError::NoError) {
        if (doc.isObject())
            return doc.object();
        if (doc.isArray())
            return doc.array();
    }
    // Scalars and non-JSON bodies are kept as text.
    const QByteArray t = bytes.trimmed();
    if (t == "null")
        return QJsonValue(QJsonValue::Null);
    if (t == "true" || t == "false")
        return QJsonValue(t == "true");
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok)
        return QJsonValue(d);
    // The parser takes only an object or array at the top level, so a quoted string is wrapped in
    // brackets to have its escapes decoded. The size check keeps a lone quote mark, which both
    // starts and ends the text, out of here.
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"')) {
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + t + "]");
        if (wrapped.isArray())
            return wrapped.array().at(0);
    }
    return QJsonValue(QString::fromUtf8(bytes));
}

} // namespace

RestApiService::RestApiService(const ServerOrigin* origin, SecureStore* store, _DevHttpOverrides http,
                               RestLimits limits, QObject* parent)
    : ApiService(parent), m_origin(origin), m_store(store), m_limits(limits)
{
    // The lambda reads the host when it is called instead of capturing a value, so it follows a
    // changed origin, and yields an empty host once the origin object is gone.
    QPointer<const ServerOrigin> o(origin);
    m_nam = http.createNetworkAccessManager(this, [o] { return o ? o->host() : QString(); });
}

RestApiService::~RestApiService() = default;

QString RestApiService::origin() const { return m_origin ? m_origin->url() : QString(); }

// Encodes an id for use as one path segment: a/b becomes a%2Fb and so cannot add a level to the
// path.
QString RestApiService::segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QString RestApiService::isoUtc(const QDateTime& t)
{
    // A time of 10:00:00.250 two hours ahead of UTC ends in T08:00:00.250Z. The Z form has no plus
    // sign, which a query string would need to escape.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

bool RestApiService::isPublicPath(const QString& path)
{
    return std::any_of(publicFragments().begin(), publicFragments().end(),
                       [&](const QString& f) { return path.contains(f); });
}

// ---- token -----------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> RestApiService::loadToken()
{
    // Reads the store even when a token is cached, and the result replaces the cache, also when it
    // is empty. If the read throws, the cache keeps its old value.
    auto token = co_await m_store->read(QString::fromLatin1(kTokenKey));
    m_cachedToken = token;
    co_return token;
}

QCoro::Task<> RestApiService::saveToken(QString token)
{
    // Cached before the write, so a request sent while the store is still busy already carries the
    // new token; it also stays cached if the write throws.
    m_cachedToken = token;
    co_await m_store->write(QString::fromLatin1(kTokenKey), token);
}

// Clears the cache first, then the store. If the store fails to remove the token, the value is
// overwritten with an empty one before a second removal, so that the token itself is gone even if
// that removal fails too. An error of the overwrite or of the second removal reaches the caller.
QCoro::Task<> RestApiService::deleteToken()
{
    m_cachedToken.reset();
    const QString key = QString::fromLatin1(kTokenKey);
    // co_await is not allowed inside a catch handler, so the handler only sets this flag and the
    // second attempt runs after it.
    bool firstFailed = false;
    try {
        co_await m_store->remove(key);
    } catch (const SecureStoreError&) {
        firstFailed = true;
    }
    if (firstFailed) {
        co_await m_store->write(key, QString());
        co_await m_store->remove(key);
    }
}

QCoro::Task<std::optional<QString>> RestApiService::tokenForRequest()
{
    if (m_cachedToken) {
        // A copy: QCoro moves from a non-const lvalue given to co_return.
        const std::optional<QString> cached = m_cachedToken;
        co_return cached;
    }
    std::optional<QString> token;
    try {
        token = co_await m_store->read(QString::fromLatin1(kTokenKey));
    } catch (const SecureStoreError&) {
        // An unreadable store counts as no token: the request goes out without an Authorization
        // header instead of failing.
        token.reset();
    }
    // Only a found token is cached; after a miss the next request asks the store again.
    if (token)
        m_cachedToken = token;
    co_return token;
}

QCoro::Task<> RestApiService::forgetTokenAfter401()
{
    m_cachedToken.reset();
    try {
        co_await m_store->remove(QString::fromLatin1(kTokenKey));
    } catch (const SecureStoreError&) {
        // One attempt only; the HTTP failure is what the caller sees.
    }
}

// ---- the shared client -------------------------------------------------------------------------

QCoro::Task<QJsonValue> RestApiService::request(QByteArray verb, QString path, QUrlQuery query,
                                                std::optional<QJsonValue> body)
{
    co_return co_await send(std::move(verb), std::move(path), std::move(query), std::move(body));
}

QCoro::Task<QJsonValue> RestApiService::send(QByteArray verb, QString path, QUrlQuery query,
                                             std::optional<QJsonValue> body)
{
    // Request interceptor: the origin is read now, so a changed origin applies at once.
    QUrl url = urlFor(path);
    if (!query.isEmpty())
        url.setQuery(query);

    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    req.setTransferTimeout(m_limits.inactivityMs);
    setHttpLimits(req, jsonLimits(m_limits.inactivityMs, m_limits.deadlineMs));
    if (!isPublicPath(path)) {
        // tokenForRequest() may suspend on the store, and the service can be destroyed meanwhile;
        // m_nam must not be touched then, so the caller gets a Connection error.
        QPointer<RestApiService> self(this);
        const auto token = co_await tokenForRequest();
        if (!self)
            throw ApiException(ApiException::Kind::Connection, std::nullopt, QJsonValue(QJsonValue::Undefined),
                               QStringLiteral("the REST client was closed"));
        if (token)
            req.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }

    QByteArray payload;
    if (body) {
        if (body->isObject())
            payload = QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
        else if (body->isArray())
            payload = QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact);
    }

    QNetworkReply* reply = body ? m_nam->sendCustomRequest(req, verb, payload) : m_nam->sendCustomRequest(req, verb);
    // The coroutine may resume from the reply's own finished signal, where deleting the sender
    // directly would be undefined; deleteLater() waits for the event loop. The guard also frees
    // the reply when finish() throws.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(reply, [](QNetworkReply* r) { r->deleteLater(); });
    co_return co_await finish(reply);
}

QUrl RestApiService::urlFor(const QString& path) const
{
    const QString base = origin();
    QUrl url(base + path, QUrl::StrictMode);
    // A relative or malformed address is refused here, before any network call, and is reported in
    // the same way as a lost connection.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ApiException(ApiException::Kind::Connection, std::nullopt, QJsonValue(QJsonValue::Undefined),
                           QStringLiteral("invalid server address: %1").arg(base));
    return url;
}

HttpLimits RestApiService::jsonLimits(int inactivityMs, int deadlineMs) const
{
    HttpLimits limits = HttpLimits::json();
    limits.maxBytes = m_limits.maxJsonBytes;
    limits.inactivityMs = inactivityMs;
    limits.deadlineMs = deadlineMs;
    return limits;
}

QCoro::Task<QJsonValue> RestApiService::finish(QNetworkReply* reply)
{
    QPointer<RestApiService> self(this);
    if (!reply->isFinished())
        co_await reply;
    // A limit hit is a network failure like a lost connection: no status, no body.
    if (const auto hit = httpLimitHit(reply))
        throw ApiException(ApiException::Kind::Connection, std::nullopt, QJsonValue(QJsonValue::Undefined), *hit);

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An aborted or timed-out reply is closed and has nothing left to read. The network client
    // never let more than the cap arrive.
    const QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();
    if (!statusAttr.isValid()) {
        // Without a status no HTTP answer arrived. Qt's transfer time-out aborts the reply, which
        // can surface as OperationCanceledError, so both codes count as Timeout.
        const auto err = reply->error();
        const bool timedOut = err == QNetworkReply::TimeoutError || err == QNetworkReply::OperationCanceledError;
        throw ApiException(timedOut ? ApiException::Kind::Timeout : ApiException::Kind::Connection, std::nullopt,
                           QJsonValue(QJsonValue::Undefined), reply->errorString());
    }
    const int status = statusAttr.toInt();
    const QJsonValue decoded = decodeBody(bytes);
    // Only 200 to 299 succeed: a 304 throws as a 404 does, with the decoded body attached to the
    // exception.
    if (status < 200 || status > 299) {
        // Error interceptor: an expired token is forgotten; the caller decides what to show.
        // Only the token this request carried is forgotten: a late 401 for a request sent without a
        // token (or with an older one) must not wipe the session a sign-in has just stored.
        if (status == 401 && self) {
            // The header is read back from the request, so token A refused after a sign-in stored
            // B gives "Bearer A" against "Bearer B" and nothing is forgotten. The self check above
            // guards the access to m_cachedToken.
            const QByteArray sent = reply->request().rawHeader("Authorization");
            if (!sent.isEmpty() && m_cachedToken && sent == "Bearer " + m_cachedToken->toUtf8())
                co_await forgetTokenAfter401();
        }
        throw ApiException(ApiException::Kind::Http, status, decoded, reply->errorString());
    }
    co_return decoded;
}

// ---- accounts ----------------------------------------------------------------------------------

QCoro::Task<QJsonObject> RestApiService::login(QString username, QString password)
{
    // The path is a public one, so no token goes with it, and a 401 for a wrong password leaves
    // the stored token alone.
    const QJsonObject body{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    co_return co_await requestObject(QByteArrayLiteral("POST"), QStringLiteral("/api/auth/login"), {}, body);
}

QCoro::Task<QJsonObject> RestApiService::registerUser(QString username, QString displayName, QString email,
                                                  QString password)
{
    const QJsonObject body{{QStringLiteral("username"), username},
                           {QStringLiteral("displayName"), displayName},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("password"), password}};
    co_return co_await requestObject(QByteArrayLiteral("POST"), QStringLiteral("/api/auth/register"), {}, body);
}

QCoro::Task<> RestApiService::resendActivation(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email}};
    co_await request(QByteArrayLiteral("POST"), QStringLiteral("/api/activation/resend"), {}, body);
}

QCoro::Task<> RestApiService::forgotPassword(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email}};
    co_await request(QByteArrayLiteral("POST"), QStringLiteral("/api/auth/forgot-password"), {}, body);
}

QCoro::Task<QJsonObject> RestApiService::getQuota()
{
    co_return co_await requestObject(QByteArrayLiteral("GET"), QStringLiteral("/api/auth/quota"));
}

QCoro::Task<QJsonObject> RestApiService::getProfile()
{
    co_return co_await requestObject(QByteArrayLiteral("GET"), QStringLiteral("/api/auth/me"));
}

// ---- agents ------------------------------------------------------------------------------------

QCoro::Task<QJsonArray> RestApiService::getAgents() { co_return co_await requestArray(QByteArrayLiteral("GET"), QStringLiteral("/api/agents")); }

QCoro::Task<QJsonObject> RestApiService::getAgent(QString id)
{
    co_return co_await requestObject(QByteArrayLiteral("GET"), QStringLiteral("/api/agents/") + segment(id));
}

QCoro::Task<QJsonObject> RestApiService::updateAgent(QString id, QString name, std::optional<QString> description)
{
    QJsonObject body{{QStringLiteral("name"), name}};
    // A missing description is sent as an explicit null, not left out as the agentId of
    // bindPairingCode() is.
    body.insert(QStringLiteral("description"), description ? QJsonValue(*description) : QJsonValue(QJsonValue::Null));
    co_return co_await requestObject(QByteArrayLiteral("PUT"), QStringLiteral("/api/agents/") + segment(id), {}, body);
}

QCoro::Task<> RestApiService::deleteAgent(QString id)
{
    co_await request(QByteArrayLiteral("DELETE"), QStringLiteral("/api/agents/") + segment(id));
}

QCoro::Task<QJsonObject> RestApiService::regenerateKey(QString id)
{
    // The id goes in by a single arg() call. An encoded id can contain %2F, and a second arg()
    // would take its %2 for a placeholder.
    co_return co_await requestObject(QByteArrayLiteral("POST"), QStringLiteral("/api/agents/%1/regenerate-key").arg(segment(id)));
}

QCoro::Task<QJsonObject> RestApiService::bindPairingCode(std::optional<QString> agentId, QString code)
{
    QJsonObject body{{QStringLiteral("code"), code}};
    if (agentId)
        body.insert(QStringLiteral("agentId"), *agentId);
    co_return co_await requestObject(QByteArrayLiteral("POST"), QStringLiteral("/api/pairing/bind"), {}, body);
}

// ---- messages ----------------------------------------------------------------------------------

QCoro::Task<QJsonObject> RestApiService::getMessages(QString agentId, MessagesQuery q)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(q.pageSize));
    if (q.before)
        query.addQueryItem(QStringLiteral("before"), isoUtc(*q.before));
    if (q.after)
        query.addQueryItem(QStringLiteral("after"), isoUtc(*q.after));
    co_return co_await requestObject(QByteArrayLiteral("GET"), QStringLiteral("/api/agents/%1/messages").arg(segment(agentId)), query);
}

QCoro::Task<QJsonObject> RestApiService::sendMessage(QString agentId, QString content, SendMessageOptions o)
{
    QJsonObject body{{QStringLiteral("content"), content}, {QStringLiteral("contentType"), o.contentType}};
    if (o.mediaUrl)
        body.insert(QStringLiteral("mediaUrl"), *o.mediaUrl);
    // Sent as a double, which is exact for whole numbers up to 2^53.
    if (o.mediaBytes)
        body.insert(QStringLiteral("mediaBytes"), double(*o.mediaBytes));
    if (o.mediaMime)
        body.insert(QStringLiteral("mediaMime"), *o.mediaMime);
    if (o.mediaFileName)
        body.insert(QStringLiteral("mediaFileName"), *o.mediaFileName);
    if (!o.mediaItems.isEmpty()) {
        QJsonArray items;
        for (const auto& item : o.mediaItems)
            items.append(item.toJson());
        body.insert(QStringLiteral("mediaItems"), items);
    }
    co_return co_await requestObject(QByteArrayLiteral("POST"), QStringLiteral("/api/agents/%1/messages").arg(segment(agentId)), {},
                                     body);
}

QCoro::Task<QJsonObject> RestApiService::clearMessages(QString agentId)
{
    co_return co_await requestObject(QByteArrayLiteral("DELETE"), QStringLiteral("/api/agents/%1/messages/clear").arg(segment(agentId)));
}

QCoro::Task<QJsonObject> RestApiService::getUnreadCount()
{
    co_return co_await requestObject(QByteArrayLiteral("GET"), QStringLiteral("/api/agents/unread-count"));
}

// ---- media -------------------------------------------------------------------------------------

QCoro::Task<QJsonObject> RestApiService::uploadFile(UploadFile file)
{
    const QJsonValue v = co_await uploadImpl(std::move(file), {}, false);
    // A success without a JSON object fails as well: an empty 2xx body decodes to Undefined and
    // ends in typeError().
    if (!v.isObject())
        throw typeError(v, QStringLiteral("object"), QStringLiteral("/api/media/upload"));
    co_return v.toObject();
}

QCoro::Task<QJsonObject> RestApiService::uploadFileWithProgress(UploadFile file, std::function<void(double)> onProgress)
{
    const QJsonValue v = co_await uploadImpl(std::move(file), std::move(onProgress), true);
    if (!v.isObject())
        throw typeError(v, QStringLiteral("object"), QStringLiteral("/api/media/upload"));
    co_return v.toObject();
}

QCoro::Task<QJsonValue> RestApiService::uploadImpl(UploadFile file, std::function<void(double)> onProgress,
                                                   bool withProgress)
{
    // Resolved first, so a bad origin throws before the file is opened.
    const QUrl url = urlFor(QStringLiteral("/api/media/upload"));

    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // Locals are destroyed in reverse order, so the reply's guard, declared later, queues its
    // deletion first and the multipart body outlives the reply that reads from it.
    std::unique_ptr<QHttpMultiPart, void (*)(QHttpMultiPart*)> multiGuard(multi,
                                                                          [](QHttpMultiPart* m) { m->deleteLater(); });
    // The part streams from this file without owning it; as a child of the multipart object it
    // stays open until that is deleted.
    auto* device = new QFile(file.path, multi);
    if (!device->open(QIODevice::ReadOnly))
        throw ApiException(ApiException::Kind::File, std::nullopt, QJsonValue(QJsonValue::Undefined),
                           QStringLiteral("cannot read %1: %2").arg(file.path, device->errorString()));

    // A quote would end the quoted file name and a line break would end the header line, so
    // a"b.png goes out as a_b.png.
    QString safeName = file.fileName;
    safeName.replace(QLatin1Char('"'), QLatin1Char('_')).replace(QLatin1Char('\r'), QLatin1Char('_'))
        .replace(QLatin1Char('\n'), QLatin1Char('_'));
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader,
                   file.contentType.isEmpty() ? QStringLiteral("application/octet-stream") : file.contentType);
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"file\"; filename=\"" + safeName.toUtf8() + "\"");
    part.setBodyDevice(device); // streamed from disk
    multi->append(part);

    // No content type is set here, unlike in send(): post() with a multipart body fills it in with
    // the boundary.
    QNetworkRequest req(url);
    // The plain upload has the ordinary time-outs; the one with progress, the longer upload ones.
    const int inactivityMs = withProgress ? m_limits.uploadInactivityMs : m_limits.inactivityMs;
    // withProgress, not the callback, picks the times, so uploadFileWithProgress() keeps the
    // longer ones even with an empty callback.
    req.setTransferTimeout(inactivityMs);
    setHttpLimits(req, jsonLimits(inactivityMs, withProgress ? m_limits.uploadDeadlineMs : m_limits.deadlineMs));
    QPointer<RestApiService> self(this);
    const auto token = co_await tokenForRequest();
    if (!self)
        throw ApiException(ApiException::Kind::Connection, std::nullopt, QJsonValue(QJsonValue::Undefined),
                           QStringLiteral("the REST client was closed"));
    if (token)
        req.setRawHeader("Authorization", "Bearer " + token->toUtf8());

    QNetworkReply* reply = m_nam->post(req, multi);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(reply, [](QNetworkReply* r) { r->deleteLater(); });
    if (onProgress) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [onProgress](qint64 sent, qint64 total) {
            // total is -1 while the size is unknown, and 0 would divide by zero. 512 of 2048 bytes
            // reports 0.25.
            if (total <= 0)
                return;
            onProgress(std::clamp(double(sent) / double(total), 0.0, 1.0));
        });
    }
    co_return co_await finish(reply);
}

} // namespace lv
