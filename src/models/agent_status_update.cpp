/*
 * Reads an agent's status report from JSON and writes it back. Both readers fetch a value through
 * json::field, treat undefined and null alike as absent, and throw ModelParseError on a wrong
 * type, so a caller gets a whole record or none. Absent texts become empty and an absent timestamp
 * 0, while toolName stays unset.
 */
#include "models/agent_status_update.h"

#include "shared/json_util.h"

#include <cmath>

namespace lv {

namespace {

bool present(const QJsonValue& v) { return !v.isUndefined() && !v.isNull(); }

QString readString(const QJsonObject& json, const QString& key, const QString& fallback = QString())
{
    const QJsonValue v = json::field(json, key);
    if (!present(v))
        return fallback;
    if (!v.isString())
        throw ModelParseError(QStringLiteral("AgentStatusUpdate: '%1' must be a string").arg(key));
    return v.toString();
}

bool isIntegral(const QJsonValue& v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The bound lies just under the qint64 limit of about 9.22e18, so readInt() can cast without
    // overflow. 5.0 passes, 5.5 does not.
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18;
}

std::optional<qint64> readInt(const QJsonObject& json, const QString& key)
{
    const QJsonValue v = json::field(json, key);
    if (!present(v))
        return std::nullopt;
    if (!isIntegral(v))
        throw ModelParseError(QStringLiteral("AgentStatusUpdate: '%1' must be an integer").arg(key));
    return qint64(v.toDouble());
}

} // namespace

AgentStatusUpdate AgentStatusUpdate::fromJson(const QJsonObject& json)
{
    AgentStatusUpdate u;
    u.agentId = readString(json, QStringLiteral("agentId"), QStringLiteral(""));
    u.conversationId = readString(json, QStringLiteral("conversationId"), QStringLiteral(""));
    u.status = readString(json, QStringLiteral("status"), QStringLiteral(""));
    u.label = readString(json, QStringLiteral("label"), QStringLiteral(""));
    // Read without readString() so that an absent name stays distinct from an empty one; toJson()
    // then writes null for the former.
    const QJsonValue tool = json::field(json, QStringLiteral("toolName"));
    if (present(tool)) {
        if (!tool.isString())
            throw ModelParseError(QStringLiteral("AgentStatusUpdate: 'toolName' must be a string"));
        u.toolName = tool.toString();
    }
    u.timestamp = readInt(json, QStringLiteral("timestamp")).value_or(0);
    // Validated, not kept.
    readInt(json, QStringLiteral("stage"));
    readInt(json, QStringLiteral("totalStages"));
    return u;
}

QJsonObject AgentStatusUpdate::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("agentId"), agentId);
    o.insert(QStringLiteral("conversationId"), conversationId);
    o.insert(QStringLiteral("status"), status);
    o.insert(QStringLiteral("label"), label);
    o.insert(QStringLiteral("toolName"), toolName ? QJsonValue(*toolName) : QJsonValue(QJsonValue::Null));
    // JSON numbers are doubles here, exact for whole values up to 2^53.
    o.insert(QStringLiteral("timestamp"), double(timestamp));
    return o;
}

bool AgentStatusUpdate::isRunning() const
{
    // An empty or unlisted status counts as not running.
    return status == QLatin1String("thinking") || status == QLatin1String("searching") ||
           status == QLatin1String("writing") || status == QLatin1String("tool_calling");
}

} // namespace lv
