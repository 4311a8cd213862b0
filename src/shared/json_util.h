#pragma once
// Reading server JSON: keys in camel case first, Pascal case when absent or null.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace lv::json {

// "mediaUrl" -> "MediaUrl".
QString pascal(const QString& camelKey);

// The value under camelKey, or under its Pascal form when the camel one is absent or null.
QJsonValue field(const QJsonObject& obj, const QString& camelKey);

// Typed reads through field(); none when the value is absent, null or of another type.
std::optional<QString> optString(const QJsonObject& obj, const QString& key);
std::optional<bool> optBool(const QJsonObject& obj, const QString& key);
// Integral numbers only (a JSON number with no fractional part).
std::optional<qint64> optInt(const QJsonObject& obj, const QString& key);
std::optional<double> optDouble(const QJsonObject& obj, const QString& key);

// Compact serialisation of an object.
QByteArray compact(const QJsonObject& obj);

} // namespace lv::json
