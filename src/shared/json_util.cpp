/*
 * Reads optional typed values from JSON objects. The typed readers fetch through field(), which
 * tries both spellings of the key, and then check the type without converting, so the string "5"
 * is no number to optInt().
 */
#include "shared/json_util.h"

#include <QJsonDocument>
#include <cmath>

namespace lv::json {

QString pascal(const QString& camelKey)
{
    if (camelKey.isEmpty())
        return camelKey;
    QString out = camelKey;
    out[0] = out[0].toUpper();
    return out;
}

QJsonValue field(const QJsonObject& obj, const QString& camelKey)
{
    const auto it = obj.constFind(camelKey);
    if (it != obj.constEnd() && !it->isNull() && !it->isUndefined())
        return *it;
    const auto p = obj.constFind(pascal(camelKey));
    // A null found here is returned as it is; the typed readers reject it like any other wrong
    // type.
    if (p != obj.constEnd())
        return *p;
    return QJsonValue(QJsonValue::Undefined);
}

std::optional<QString> optString(const QJsonObject& obj, const QString& key)
{
    const QJsonValue v = field(obj, key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

std::optional<bool> optBool(const QJsonObject& obj, const QString& key)
{
    const QJsonValue v = field(obj, key);
    if (v.isBool())
        return v.toBool();
    return std::nullopt;
}

std::optional<qint64> optInt(const QJsonObject& obj, const QString& key)
{
    const QJsonValue v = field(obj, key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // 3.0 passes and gives 3, 3.5 gives none. The value travels as a double, which is exact for
    // integers up to 2^53.
    if (!std::isfinite(d) || std::floor(d) != d)
        return std::nullopt;
    return qint64(d);
}

std::optional<double> optDouble(const QJsonObject& obj, const QString& key)
{
    const QJsonValue v = field(obj, key);
    if (v.isDouble())
        return v.toDouble();
    return std::nullopt;
}

QByteArray compact(const QJsonObject& obj) { return QJsonDocument(obj).toJson(QJsonDocument::Compact); }

} // namespace lv::json
