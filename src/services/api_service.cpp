#include "services/api_service.h"

namespace lv {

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

ApiService::~ApiService() = default;

ApiException ApiService::typeError(const QJsonValue& body, const QString& expected, const QString& what)
{
    return ApiException(ApiException::Kind::Type, std::nullopt, body,
                        QStringLiteral("expected a JSON %1 from %2").arg(expected, what));
}

QCoro::Task<QJsonObject> ApiService::requestObject(QByteArray verb, QString path, QUrlQuery query,
                                                   std::optional<QJsonValue> body)
{
    const QJsonValue v = co_await request(verb, path, query, body);
    if (!v.isObject())
        throw typeError(v, QStringLiteral("object"), path);
    co_return v.toObject();
}

QCoro::Task<QJsonArray> ApiService::requestArray(QByteArray verb, QString path, QUrlQuery query,
                                                 std::optional<QJsonValue> body)
{
    const QJsonValue v = co_await request(verb, path, query, body);
    if (!v.isArray())
        throw typeError(v, QStringLiteral("array"), path);
    co_return v.toArray();
}

} // namespace lv
