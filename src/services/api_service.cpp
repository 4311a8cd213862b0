#include "services/api_service.h"

#include "platform/secure_store.h"
#include "services/http_overrides.h"
#include "shared/constants.h"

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
    static const QStringList f{QStringLiteral("/auth/login"), QStringLiteral("/auth/register"),
                               QStringLiteral("/auth/quota"), QStringLiteral("/auth/forgot-password"),
                               QStringLiteral("/activation/resend")};
    return f;
}

QJsonValue decodeBody(const QByteArray& bytes)
{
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
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"')) {
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + t + "]");
        if (wrapped.isArray())
            return wrapped.array().at(0);
    }
    return QJsonValue(QString::fromUtf8(bytes));
}

QJsonObject expectObject(const QJsonValue& v, const QString& what)
{
    if (!v.isObject())
        throw ApiException(ApiException::Kind::Type, std::nullopt, v,
                           QStringLiteral("expected a JSON object from %1").arg(what));
    return v.toObject();
}

} // namespace

QJsonObject MediaItemPayload::toJson() const
{
    QJsonObject o;
    if (mediaUrl)
        o.insert(QStringLiteral("mediaUrl"), *mediaUrl);
    if (mediaBytes)
        o.insert(QStringLiteral("mediaBytes"), double(*mediaBytes));
    if (mediaMime)
        o.insert(QStringLiteral("mediaMime"), *mediaMime);
    if (mediaFileName)
        o.insert(QStringLiteral("mediaFileName"), *mediaFileName);
    return o;
}

ApiService::ApiService(SecureStore* store, QObject* parent)
    : QObject(parent), m_store(store), m_nam(_DevHttpOverrides::createNetworkAccessManager(this))
{
}

ApiService::~ApiService() = default;

QString ApiService::segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QString ApiService::isoUtc(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

bool ApiService::isPublicPath(const QString& path)
{
    return std::any_of(publicFragments().begin(), publicFragments().end(),
                       [&](const QString& f) { return path.contains(f); });
}

// ---- token -----------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> ApiService::loadToken()
{
    auto token = co_await m_store->read(QString::fromLatin1(kTokenKey));
    m_cachedToken = token;
    co_return token;
}

QCoro::Task<> ApiService::saveToken(QString token)
{
    m_cachedToken = token;
    co_await m_store->write(QString::fromLatin1(kTokenKey), token);
}

QCoro::Task<> ApiService::deleteToken()
{
    m_cachedToken.reset();
    const QString key = QString::fromLatin1(kTokenKey);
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

QCoro::Task<std::optional<QString>> ApiService::tokenForRequest()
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
        token.reset();
    }
    if (token)
        m_cachedToken = token;
    co_return token;
}

QCoro::Task<> ApiService::forgetTokenAfter401()
{
    m_cachedToken.reset();
    try {
        co_await m_store->remove(QString::fromLatin1(kTokenKey));
    } catch (const SecureStoreError&) {
        // One attempt only; the HTTP failure is what the caller sees.
    }
}

// ---- the shared client -------------------------------------------------------------------------

QCoro::Task<QJsonValue> ApiService::request(QByteArray verb, QString path, QUrlQuery query,
                                            std::optional<QJsonValue> body, int timeoutMs)
{
    // Request interceptor: the origin is read now, so a changed origin applies at once.
    QUrl url = urlFor(path);
    if (!query.isEmpty())
        url.setQuery(query);

    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    req.setTransferTimeout(timeoutMs > 0 ? timeoutMs : m_timeoutMs);
    if (!isPublicPath(path)) {
        const auto token = co_await tokenForRequest();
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
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(reply, [](QNetworkReply* r) { r->deleteLater(); });
    co_return co_await finish(reply);
}

QUrl ApiService::urlFor(const QString& path)
{
    QUrl url(AppConstants::_baseUrl + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ApiException(ApiException::Kind::Connection, std::nullopt, QJsonValue(QJsonValue::Undefined),
                           QStringLiteral("invalid server address: %1").arg(AppConstants::_baseUrl));
    return url;
}

QCoro::Task<QJsonValue> ApiService::finish(QNetworkReply* reply)
{
    co_await reply;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    if (!statusAttr.isValid()) {
        const auto err = reply->error();
        const bool timedOut = err == QNetworkReply::TimeoutError || err == QNetworkReply::OperationCanceledError;
        throw ApiException(timedOut ? ApiException::Kind::Timeout : ApiException::Kind::Connection, std::nullopt,
                           QJsonValue(QJsonValue::Undefined), reply->errorString());
    }
    const int status = statusAttr.toInt();
    const QJsonValue decoded = decodeBody(bytes);
    if (status < 200 || status > 299) {
        // Error interceptor: an expired token is forgotten; the caller decides what to show.
        if (status == 401)
            co_await forgetTokenAfter401();
        throw ApiException(ApiException::Kind::Http, status, decoded, reply->errorString());
    }
    co_return decoded;
}

QCoro::Task<QJsonObject> ApiService::requestObject(QByteArray verb, QString path, QUrlQuery query,
                                                   std::optional<QJsonValue> body)
{
    const QJsonValue v = co_await request(verb, path, query, body);
    co_return expectObject(v, path);
}

QCoro::Task<QJsonArray> ApiService::requestArray(QByteArray verb, QString path, QUrlQuery query,
                                                 std::optional<QJsonValue> body)
{
    const QJsonValue v = co_await request(verb, path, query, body);
    if (!v.isArray())
        throw ApiException(ApiException::Kind::Type, std::nullopt, v,
                           QStringLiteral("expected a JSON array from %1").arg(path));
    co_return v.toArray();
}

// ---- accounts ----------------------------------------------------------------------------------

QCoro::Task<QJsonObject> ApiService::login(QString username, QString password)
{
    const QJsonObject body{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    co_return co_await requestObject(QByteArrayLiteral("POST"), QStringLiteral("/api/auth/login"), {}, body);
}

QCoro::Task<QJsonObject> ApiService::registerUser(QString username, QString displayName, QString email,
                                                  QString password)
{
    const QJsonObject body{{QStringLiteral("username"), username},
                           {QStringLiteral("displayName"), displayName},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("password"), password}};
    co_return co_await requestObject(QByteArrayLiteral("POST"), QStringLiteral("/api/auth/register"), {}, body);
}

QCoro::Task<> ApiService::resendActivation(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email}};
    co_await request(QByteArrayLiteral("POST"), QStringLiteral("/api/activation/resend"), {}, body);
}

QCoro::Task<> ApiService::forgotPassword(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email}};
    co_await request(QByteArrayLiteral("POST"), QStringLiteral("/api/auth/forgot-password"), {}, body);
}

QCoro::Task<QJsonObject> ApiService::getQuota()
{
    co_return co_await requestObject(QByteArrayLiteral("GET"), QStringLiteral("/api/auth/quota"));
}

QCoro::Task<QJsonObject> ApiService::getProfile()
{
    co_return co_await requestObject(QByteArrayLiteral("GET"), QStringLiteral("/api/auth/me"));
}

// ---- agents ------------------------------------------------------------------------------------

QCoro::Task<QJsonArray> ApiService::getAgents() { co_return co_await requestArray(QByteArrayLiteral("GET"), QStringLiteral("/api/agents")); }

QCoro::Task<QJsonObject> ApiService::getAgent(QString id)
{
    co_return co_await requestObject(QByteArrayLiteral("GET"), QStringLiteral("/api/agents/") + segment(id));
}

QCoro::Task<QJsonObject> ApiService::updateAgent(QString id, QString name, std::optional<QString> description)
{
    QJsonObject body{{QStringLiteral("name"), name}};
    body.insert(QStringLiteral("description"), description ? QJsonValue(*description) : QJsonValue(QJsonValue::Null));
    co_return co_await requestObject(QByteArrayLiteral("PUT"), QStringLiteral("/api/agents/") + segment(id), {}, body);
}

QCoro::Task<> ApiService::deleteAgent(QString id)
{
    co_await request(QByteArrayLiteral("DELETE"), QStringLiteral("/api/agents/") + segment(id));
}

QCoro::Task<QJsonObject> ApiService::regenerateKey(QString id)
{
    co_return co_await requestObject(QByteArrayLiteral("POST"), QStringLiteral("/api/agents/%1/regenerate-key").arg(segment(id)));
}

QCoro::Task<QJsonObject> ApiService::bindPairingCode(std::optional<QString> agentId, QString code)
{
    QJsonObject body{{QStringLiteral("code"), code}};
    if (agentId)
        body.insert(QStringLiteral("agentId"), *agentId);
    co_return co_await requestObject(QByteArrayLiteral("POST"), QStringLiteral("/api/pairing/bind"), {}, body);
}

// ---- messages ----------------------------------------------------------------------------------

QCoro::Task<QJsonObject> ApiService::getMessages(QString agentId, MessagesQuery q)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(q.pageSize));
    if (q.before)
        query.addQueryItem(QStringLiteral("before"), isoUtc(*q.before));
    if (q.after)
        query.addQueryItem(QStringLiteral("after"), isoUtc(*q.after));
    co_return co_await requestObject(QByteArrayLiteral("GET"), QStringLiteral("/api/agents/%1/messages").arg(segment(agentId)), query);
}

QCoro::Task<QJsonObject> ApiService::sendMessage(QString agentId, QString content, SendMessageOptions o)
{
    QJsonObject body{{QStringLiteral("content"), content}, {QStringLiteral("contentType"), o.contentType}};
    if (o.mediaUrl)
        body.insert(QStringLiteral("mediaUrl"), *o.mediaUrl);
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

QCoro::Task<QJsonObject> ApiService::clearMessages(QString agentId)
{
    co_return co_await requestObject(QByteArrayLiteral("DELETE"), QStringLiteral("/api/agents/%1/messages/clear").arg(segment(agentId)));
}

QCoro::Task<QJsonObject> ApiService::getUnreadCount()
{
    co_return co_await requestObject(QByteArrayLiteral("GET"), QStringLiteral("/api/agents/unread-count"));
}

// ---- media -------------------------------------------------------------------------------------

QCoro::Task<QJsonObject> ApiService::uploadFile(UploadFile file)
{
    const QJsonValue v = co_await uploadImpl(std::move(file), {}, m_timeoutMs);
    co_return expectObject(v, QStringLiteral("/api/media/upload"));
}

QCoro::Task<QJsonObject> ApiService::uploadFileWithProgress(UploadFile file, std::function<void(double)> onProgress)
{
    const QJsonValue v = co_await uploadImpl(std::move(file), std::move(onProgress), m_uploadTimeoutMs);
    co_return expectObject(v, QStringLiteral("/api/media/upload"));
}

QCoro::Task<QJsonValue> ApiService::uploadImpl(UploadFile file, std::function<void(double)> onProgress,
                                               int timeoutMs)
{
    const QUrl url = urlFor(QStringLiteral("/api/media/upload"));

    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    std::unique_ptr<QHttpMultiPart, void (*)(QHttpMultiPart*)> multiGuard(multi,
                                                                          [](QHttpMultiPart* m) { m->deleteLater(); });
    auto* device = new QFile(file.path, multi);
    if (!device->open(QIODevice::ReadOnly))
        throw ApiException(ApiException::Kind::File, std::nullopt, QJsonValue(QJsonValue::Undefined),
                           QStringLiteral("cannot read %1: %2").arg(file.path, device->errorString()));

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

    QNetworkRequest req(url);
    req.setTransferTimeout(timeoutMs);
    const auto token = co_await tokenForRequest();
    if (token)
        req.setRawHeader("Authorization", "Bearer " + token->toUtf8());

    QNetworkReply* reply = m_nam->post(req, multi);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(reply, [](QNetworkReply* r) { r->deleteLater(); });
    if (onProgress) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [onProgress](qint64 sent, qint64 total) {
            if (total <= 0)
                return;
            onProgress(std::clamp(double(sent) / double(total), 0.0, 1.0));
        });
    }
    co_return co_await finish(reply);
}

} // namespace lv
