/*
 * Converts a user between JSON and UserModel, with requiredString() as the gate for each key read.
 * The first bad key throws, so a caller never receives a half-filled user, and toJson() writes the
 * same four keys that fromJson() looks up.
 */
#include "models/user.h"

#include "models/message.h"
#include "shared/json_util.h"

namespace lv {

namespace {

QString requiredString(const QJsonObject& json, const QString& key)
{
    const QJsonValue v = json::field(json, key);
    if (v.isUndefined() || v.isNull())
        throw ModelParseError(QStringLiteral("missing required key '%1'").arg(key));
    if (!v.isString())
        throw ModelParseError(QStringLiteral("'%1' must be a string").arg(key));
    return v.toString();
}

} // namespace

UserModel UserModel::fromJson(const QJsonObject& json)
{
    UserModel u;
    u.id = requiredString(json, QStringLiteral("id"));
    u.username = requiredString(json, QStringLiteral("username"));
    u.displayName = requiredString(json, QStringLiteral("displayName"));
    const QString created = requiredString(json, QStringLiteral("createdAt"));
    const auto t = parseIsoDateTime(created);
    // A string that does not parse is rejected too; the error quotes at most its first 64
    // characters, so oversized input cannot swell the message.
    if (!t)
        throw ModelParseError(QStringLiteral("'createdAt' is not an ISO 8601 date-time: %1").arg(created.left(64)));
    u.createdAt = *t;
    return u;
}

QJsonObject UserModel::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("username"), username);
    o.insert(QStringLiteral("displayName"), displayName);
    o.insert(QStringLiteral("createdAt"), formatIsoUtc(createdAt));
    return o;
}

} // namespace lv
