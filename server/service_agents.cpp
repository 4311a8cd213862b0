// Agents of a user and pairing by six-digit code.

#include "service.h"

#include "hub/chat_hub.h"
#include "simulated_agent.h"
#include "util.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace lvs {

namespace {
// Lets a user list, read, rename and delete agents, replace an agent's API key, and bind an agent
// with a six-digit code. Handlers that are given an agent id first compare its owner with the
// caller and give the same 404 for an unknown agent and for another user's, so the two cases look
// alike. Pairing does its database work in one transaction and tells the user's connections about
// the agent after the commit.
HttpResponse agentNotFound()
{
    return HttpResponse::error(404, QStringLiteral("代理不存在"));
}
} // namespace

HttpResponse Service::onListAgents(HttpRequest& r)
{
    // rowid settles the order of agents created in the same millisecond, so the list stays stable
    // between calls.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT id FROM agents WHERE user_id = ? ORDER BY created_ms, rowid"), {r.userId});
    QJsonArray out;
    while (q.next())
        out.append(agentRecord(q.value(0).toString()));
    return HttpResponse::json(out);
}

HttpResponse Service::onGetAgent(HttpRequest& r)
{
    const QString id = r.params.value(0);
    if (agentOwner(id) != r.userId)
        return agentNotFound();
    return HttpResponse::json(agentRecord(id));
}

HttpResponse Service::onUpdateAgent(HttpRequest& r)
{
    const QString id = r.params.value(0);
    if (agentOwner(id) != r.userId)
        return agentNotFound();
    QJsonObject body;
    HttpResponse failure;
    if (!parseJsonObject(r.body, &body, &failure))
        return failure;
    const QJsonValue name = body.value(QStringLiteral("name"));
    // The name is required in every update, even one meant for the description alone. Its length
    // is measured after trimming, as is the value stored.
    if (!name.isString() || name.toString().trimmed().isEmpty() || name.toString().trimmed().size() > 50)
        return HttpResponse::error(400, QStringLiteral("名称不能为空且不超过 50 个字符"));
    const QJsonValue description = body.value(QStringLiteral("description"));
    // toString() gives an empty string for a missing or null description, so the length test
    // applies to real strings only.
    if (!(description.isUndefined() || description.isNull() || description.isString())
        || description.toString().size() > 500)
        return HttpResponse::error(400, QStringLiteral("描述必须是不超过 500 个字符的字符串或 null"));
    // A missing description keeps the stored one, null sets the column to NULL, and an empty
    // string is stored as such.
    if (description.isUndefined()) {
        m_db.run(QStringLiteral("UPDATE agents SET name = ? WHERE id = ?"), {name.toString().trimmed(), id});
    } else {
        m_db.run(QStringLiteral("UPDATE agents SET name = ?, description = ? WHERE id = ?"),
                 {name.toString().trimmed(),
                  description.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(description.toString()), id});
    }
    return HttpResponse::json(agentRecord(id));
}

HttpResponse Service::onDeleteAgent(HttpRequest& r)
{
    const QString id = r.params.value(0);
    if (agentOwner(id) != r.userId)
        return agentNotFound();
    m_simulator->cancel(id);
    m_db.run(QStringLiteral("DELETE FROM messages WHERE agent_id = ?"), {id});
    m_db.run(QStringLiteral("DELETE FROM agents WHERE id = ?"), {id});
    return HttpResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("代理已删除")}});
}

HttpResponse Service::onRegenerateKey(HttpRequest& r)
{
    const QString id = r.params.value(0);
    if (agentOwner(id) != r.userId)
        return agentNotFound();
    const QString key = QStringLiteral("lvk_") + randomHex(20);
    // The row holds a single key, so this overwrites the previous one.
    m_db.run(QStringLiteral("UPDATE agents SET api_key = ? WHERE id = ?"), {key, id});
    return HttpResponse::json(QJsonObject{{QStringLiteral("apiKey"), key}, {QStringLiteral("agent"), agentRecord(id)}});
}

HttpResponse Service::onBindPairing(HttpRequest& r)
{
    QJsonObject body;
    HttpResponse failure;
    if (!parseJsonObject(r.body, &body, &failure))
        return failure;
    const QJsonValue codeValue = body.value(QStringLiteral("code"));
    const QJsonValue agentIdValue = body.value(QStringLiteral("agentId"));
    if (!(agentIdValue.isUndefined() || agentIdValue.isNull() || agentIdValue.isString()))
        return HttpResponse::error(400, QStringLiteral("agentId 必须是字符串"));
    static const QRegularExpression codeRe(QStringLiteral("^[0-9]{6}$"));
    const QString code = codeValue.toString();
    // The code must be a JSON string: an unquoted 123456 is refused, with the same text as an
    // expired code.
    if (!codeValue.isString() || !codeRe.match(code).hasMatch())
        return HttpResponse::error(400, QStringLiteral("配对码无效或已过期"));
    // A missing, null or empty agentId means that a new agent is to be created.
    const QString agentId = agentIdValue.toString();
    if (!agentId.isEmpty() && agentOwner(agentId) != r.userId)
        return agentNotFound();

    // The lookup, the used mark and the agent change share one transaction, so a failure after the
    // mark rolls it back too and the code is not spent.
    if (!m_db.begin())
        return HttpResponse::error(500, QStringLiteral("存储不可用"));
    QSqlQuery q = m_db.run(QStringLiteral("SELECT agent_name FROM pairing_codes WHERE code = ? AND used = 0 AND expires_ms > ?"),
                           {code, nowMs()});
    if (!q.next()) {
        m_db.rollback();
        return HttpResponse::error(400, QStringLiteral("配对码无效或已过期"));
    }
    const QString presetName = q.value(0).toString();
    bool ok = false;
    m_db.run(QStringLiteral("UPDATE pairing_codes SET used = 1 WHERE code = ?"), {code}, &ok);
    QJsonObject agent;
    if (ok && agentId.isEmpty()) {
        // The default name takes the user's current number of agents plus one: with two agents the
        // new one is number 3.
        const int n = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM agents WHERE user_id = ?"), {r.userId}).toInt();
        const QString name = presetName.isEmpty() ? QStringLiteral("OpenClaw 代理 %1").arg(n + 1) : presetName;
        agent = createAgent(r.userId, name, QStringLiteral("通过配对码连接的代理"), true);
    } else if (ok) {
        // Binding an existing agent also gives it a new key in place of the old one.
        m_db.run(QStringLiteral("UPDATE agents SET api_key = ?, is_online = 1, in_grace = 0, last_seen_ms = ? WHERE id = ?"),
                 {QStringLiteral("lvk_") + randomHex(20), nowMs(), agentId}, &ok);
        agent = ok ? agentRecord(agentId) : QJsonObject();
    }
    // An empty agent stands for a failure in an earlier step, and commit is then not tried.
    if (agent.isEmpty() || !m_db.commit()) {
        m_db.rollback();
        return HttpResponse::error(500, QStringLiteral("配对失败"));
    }
    const QString id = agent.value(QStringLiteral("id")).toString();
    logLine(QStringLiteral("[Pairing] code used: agent %1 bound").arg(id));
    // Sent after the commit, so that clients are not told of a binding that was rolled back.
    m_hub->sendToUser(r.userId, QStringLiteral("AgentStatusChanged"), QJsonArray{id, true, false});
    if (code == m_publicPairingCode)
        ensurePublicPairingCode();
    return HttpResponse::json(
        QJsonObject{{QStringLiteral("agent"), agent}, {QStringLiteral("message"), QStringLiteral("代理已创建并绑定成功")}});
}

} // namespace lvs
