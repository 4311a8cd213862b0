/*
 * Reads agent records from JSON and writes them back. The helpers sort each field into absent,
 * wrongly typed or usable: an absent one gets a default or stays unset, except for the required id
 * and name, and a wrongly typed one throws ModelParseError. fromJson lets that error out, while
 * tryFromJson turns it into an empty result. toJson supplies the values for toJsonText, which adds
 * a fixed key order.
 */
#include "models/agent.h"

#include "models/message.h" // ISO 8601 reading and writing shared by the records
#include "shared/clock.h"
#include "shared/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <utility>

namespace lv {

namespace {

[[noreturn]] void fail(const QString& message) { throw ModelParseError(message); }

// A missing key and an explicit null are treated alike by all the readers below.
bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

QString requiredString(const QJsonObject& json, const QString& key)
{
    const QJsonValue v = json::field(json, key);
    if (isAbsent(v))
        fail(QStringLiteral("AgentModel: missing required key \"%1\"").arg(key));
    // Only the type is checked, so an empty string is accepted as an id or name.
    if (!v.isString())
        fail(QStringLiteral("AgentModel: \"%1\" is not a string").arg(key));
    return v.toString();
}

std::optional<QString> optionalString(const QJsonObject& json, const QString& key)
{
    const QJsonValue v = json::field(json, key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isString())
        fail(QStringLiteral("AgentModel: \"%1\" is not a string").arg(key));
    return v.toString();
}

bool flag(const QJsonObject& json, const QString& key)
{
    const QJsonValue v = json::field(json, key);
    if (isAbsent(v))
        return false;
    if (!v.isBool())
        fail(QStringLiteral("AgentModel: \"%1\" is not a boolean").arg(key));
    return v.toBool();
}

std::optional<QDateTime> optionalDate(const QJsonObject& json, const QString& key)
{
    const std::optional<QString> text = optionalString(json, key);
    if (!text)
        return std::nullopt;
    const std::optional<QDateTime> t = parseIsoDateTime(*text);
    // A date that is present but unreadable fails the whole record instead of passing as unset.
    if (!t)
        fail(QStringLiteral("AgentModel: \"%1\" is not an ISO 8601 date: %2").arg(key, *text));
    return t;
}

// Unset fields are written as explicit nulls, so the key stays in the output and fromJson reads it
// back as unset.
QJsonValue orNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

} // namespace

AgentModel AgentModel::fromJson(const QJsonObject& json)
{
    AgentModel a;
    a.id = requiredString(json, QStringLiteral("id"));
    a.name = requiredString(json, QStringLiteral("name"));
    a.description = optionalString(json, QStringLiteral("description"));
    a.apiKey = optionalString(json, QStringLiteral("apiKey"));
    a.avatarUrl = optionalString(json, QStringLiteral("avatarUrl"));
    a.avatarBase64 = optionalString(json, QStringLiteral("avatarBase64"));
    a.isOnline = flag(json, QStringLiteral("isOnline"));
    a.lastSeenAt = optionalDate(json, QStringLiteral("lastSeenAt"));
    const std::optional<QDateTime> created = optionalDate(json, QStringLiteral("createdAt"));
    // Without a creation date the current time stands in, so reading the same record twice can
    // give two different values.
    a.createdAt = created ? *created : Clock::instance().now().toLocalTime();
    a.isInGracePeriod = flag(json, QStringLiteral("isInGracePeriod"));
    return a;
}

std::optional<AgentModel> AgentModel::tryFromJson(const QJsonObject& json, QString* error)
{
    // Only ModelParseError becomes an empty result; other exceptions pass through. error may be
    // null, and it is left untouched on success.
    try {
        return fromJson(json);
    } catch (const ModelParseError& e) {
        if (error)
            *error = e.message();
        return std::nullopt;
    }
}

QJsonObject AgentModel::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("description"), orNull(description));
    o.insert(QStringLiteral("apiKey"), orNull(apiKey));
    o.insert(QStringLiteral("avatarUrl"), orNull(avatarUrl));
    o.insert(QStringLiteral("avatarBase64"), orNull(avatarBase64));
    o.insert(QStringLiteral("isOnline"), isOnline);
    o.insert(QStringLiteral("lastSeenAt"), lastSeenAt ? QJsonValue(formatIsoUtc(*lastSeenAt)) : QJsonValue());
    o.insert(QStringLiteral("createdAt"), formatIsoUtc(createdAt));
    o.insert(QStringLiteral("isInGracePeriod"), isInGracePeriod);
    return o;
}

QByteArray AgentModel::toJsonText() const
{
    // QJsonObject keeps its keys sorted, so the order of the text is spelled out here. A key added
    // to toJson must be added to this list too, or it will be missing from the text.
    static const char* const order[] = {"id",           "name",     "description", "apiKey",    "avatarUrl",
                                        "avatarBase64", "isOnline", "lastSeenAt",  "createdAt", "isInGracePeriod"};
    const QJsonObject o = toJson();
    QByteArray out = "{";
    for (const char* key : order) {
        // The opening brace accounts for a size of 1, so the first key gets no comma.
        if (out.size() > 1)
            out += ',';
        // A value alone is not a JSON document: encode it inside an array and drop the brackets.
        const QByteArray wrapped = QJsonDocument(QJsonArray{o.value(QLatin1String(key))}).toJson(QJsonDocument::Compact);
        // The keys are plain literals without quotes or backslashes, so they need no escaping; the
        // values were escaped by QJsonDocument.
        out += '"';
        out += key;
        out += "\":";
        // For the name Bo the wrapped text is ["Bo"], 6 bytes; taking 4 bytes from position 1
        // leaves "Bo" with its quotes.
        out += wrapped.mid(1, wrapped.size() - 2);
    }
    out += '}';
    return out;
}

AgentModel AgentModel::copyWith(const AgentChanges& changes) const
{
    // Starts from a full copy, so a change left unset keeps the current value. That is why
    // isOnline set to false differs from isOnline not given.
    AgentModel a = *this;
    if (changes.isOnline)
        a.isOnline = *changes.isOnline;
    if (changes.isInGracePeriod)
        a.isInGracePeriod = *changes.isInGracePeriod;
    if (changes.avatarBase64)
        a.avatarBase64 = *changes.avatarBase64;
    return a;
}

} // namespace lv
