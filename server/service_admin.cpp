// Admin calls: set-up and fault injection for tests and demos.
//
// Served to loopback clients only, and only with the header "X-Admin-Secret" equal to the contents
// of {data}/admin-secret (random, written on first start). 403 from elsewhere, 401 without the secret.
// Bodies and answers are JSON objects.
//
//   GET    /admin/health                       {ok, origin, connections}
//   GET    /admin/stats                        {rssKb, connections, eventsSent}
//   POST   /admin/config                       change run-time settings, answers them all:
//                                              {mediaItems, agentStepMs, maxUploadBytes, registrationEnabled,
//                                               registerDailyQuota, keepAliveMs, clientTimeoutMs, handshakeTimeoutMs,
//                                               meetingTimesWithoutZone (meeting times without "Z"),
//                                               todoChangedShape ("object": one {eventType, task} argument;
//                                               "pair": the two arguments eventType, task)}
//   POST   /admin/users                        {username, password, displayName?, email?, activated? = true}
//                                              -> {user, token}; no quota, no e-mail
//   POST   /admin/users/{username}             {activated?, frozen?, activationDeadline? (ISO 8601)} -> {user}
//                                              frozen: true = not activated and past the deadline
//   POST   /admin/users/{username}/token       -> {token}: a session without the password
//   GET    /admin/users/{username}/links       -> {activationUrl, resetUrl}: the last links "mailed" (or null)
//   POST   /admin/pairing-codes                {agentName?, expiresInSeconds? = 600} -> {code, expiresAt};
//                                              a negative lifetime gives an already expired code
//   GET    /admin/pairing-codes/current        -> {code}: the code printed in the log
//   POST   /admin/agents                       {username, name, description?, online? = true} -> agent record
//   POST   /admin/agents/{id}/status           {state: "online"|"offline"|"grace", seconds? = 30} -> agent record;
//                                              sends AgentStatusChanged (and AgentGracePeriodStarted); a grace
//                                              period that is not ended by "online" turns into offline
//   POST   /admin/agents/{id}/avatar           {avatarBase64?} (a new generated image when absent) -> agent record;
//                                              sends AgentAvatarUpdated
//   POST   /admin/agents/{id}/messages         {content, contentType? = 1, mediaUrl?, mediaBytes?, mediaMime?,
//                                               mediaFileName?, mediaItems?} -> the stored record; the agent
//                                              "says" it: ReceiveMessage and UnreadCountChanged
//   POST   /admin/hub/send                     {username, target, arguments = [], count? = 1} -> {connections, sent}:
//                                              any server event, count times, to the user's connections
//   GET    /admin/hub/connections              {count, connections: [{connectionId, userId, groups}]}
//   POST   /admin/hub/drop                     {close? = true, allowReconnect? = true, error?} -> {dropped}:
//                                              ends every hub connection, with a Close record first or abruptly
//   POST   /admin/hub/silence                  {ms}: for ms milliseconds nothing is written to hub connections
//                                              (no pings, completions or events); 0 ends it
//   POST   /admin/faults                       {path, method?, status?, delayMs?, count? = -1, body?} -> {id}:
//                                              requests under /api/, /hubs/ and /media/ whose path starts with
//                                              path answer status (with body, default {"message": "Injected
//                                              fault"}) and/or after delayMs; count answers, -1 until cleared
//   GET    /admin/faults                       {faults: [...]}
//   DELETE /admin/faults                       clears every fault
//   PUT    /admin/update-manifest              the manifest object, written to downloads/windows/app-version.json
//
// Meetings and todos (service_admin_features.cpp):
//   POST   /admin/agents/{id}/todos            the agent's todo tool: create (the REST body of POST /api/todos)
//   PUT    /admin/agents/{id}/todos/{taskId}   update; PATCH .../{taskId}/status: status; DELETE: delete.
//                                              Answers as the REST call; 403 {message} when the authorisation
//                                              mode keeps the agent to its own tasks. Each change sends TodoChanged.
//   POST   /admin/meetings/drop-hub            {close? = true} -> {armed}: in the next agent turn of any meeting,
//                                              every hub connection is dropped while the agent is typing (once)
//   POST   /admin/hub/faults                   {method, delayMs?, error?, count? = -1} -> {id}: the next count hub
//                                              invocations of method run (and are answered) delayMs later, and/or
//                                              fail with the completion error `error` without running
//   DELETE /admin/hub/faults                   {cleared}
// REST faults (/admin/faults) cover /api/meetings and /api/todos like every other path.

#include "service.h"

#include "hub/chat_hub.h"
#include "sample_media.h"
#include "util.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSqlQuery>

namespace lvs {

namespace {

QString userIdByName(Database& db, const QString& username)
{
    return db.scalar(QStringLiteral("SELECT id FROM users WHERE username = ?"), {username}).toString();
}

qint64 rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

void Service::buildAdminRoutes()
{
    Router& R = m_router;
    const auto body = [](HttpRequest& r, QJsonObject* out, HttpResponse* failure) {
        if (r.body.trimmed().isEmpty()) {
            *out = QJsonObject();
            return true;
        }
        return parseJsonObject(r.body, out, failure);
    };

    buildFeatureAdminRoutes();

    R.add("GET", QStringLiteral("/admin/health"), Access::Admin, [this](HttpRequest&) {
        return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true},
                                              {QStringLiteral("origin"), m_origin},
                                              {QStringLiteral("connections"), m_hub->connectionCount()}});
    });

    R.add("GET", QStringLiteral("/admin/stats"), Access::Admin, [this](HttpRequest&) {
        return HttpResponse::json(QJsonObject{{QStringLiteral("rssKb"), rssKb()},
                                              {QStringLiteral("connections"), m_hub->connectionCount()},
                                              {QStringLiteral("eventsSent"), m_hub->eventsSent()}});
    });

    R.add("POST", QStringLiteral("/admin/config"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        ServerConfig& c = m_config;
        if (b.value(QStringLiteral("mediaItems")).isBool())
            c.mediaItems = b.value(QStringLiteral("mediaItems")).toBool();
        if (b.value(QStringLiteral("registrationEnabled")).isBool())
            c.registrationEnabled = b.value(QStringLiteral("registrationEnabled")).toBool();
        if (b.value(QStringLiteral("agentStepMs")).isDouble())
            c.agentStepMs = qMax(0, b.value(QStringLiteral("agentStepMs")).toInt());
        if (b.value(QStringLiteral("maxUploadBytes")).isDouble())
            c.maxUploadBytes = qMax<qint64>(0, qint64(b.value(QStringLiteral("maxUploadBytes")).toDouble()));
        if (b.value(QStringLiteral("registerDailyQuota")).isDouble())
            c.registerDailyQuota = qMax(0, b.value(QStringLiteral("registerDailyQuota")).toInt());
        if (b.value(QStringLiteral("keepAliveMs")).isDouble())
            c.keepAliveMs = b.value(QStringLiteral("keepAliveMs")).toInt();
        if (b.value(QStringLiteral("clientTimeoutMs")).isDouble())
            c.clientTimeoutMs = b.value(QStringLiteral("clientTimeoutMs")).toInt();
        if (b.value(QStringLiteral("handshakeTimeoutMs")).isDouble())
            c.handshakeTimeoutMs = b.value(QStringLiteral("handshakeTimeoutMs")).toInt();
        if (b.value(QStringLiteral("meetingTimesWithoutZone")).isBool())
            m_meetingTimesWithoutZone = b.value(QStringLiteral("meetingTimesWithoutZone")).toBool();
        if (b.value(QStringLiteral("todoChangedShape")).isString())
            m_todoChangedPair = b.value(QStringLiteral("todoChangedShape")).toString() == QLatin1String("pair");
        m_hub->setTimeouts(c.keepAliveMs, c.clientTimeoutMs, c.handshakeTimeoutMs);
        return HttpResponse::json(QJsonObject{{QStringLiteral("mediaItems"), c.mediaItems},
                                              {QStringLiteral("agentStepMs"), c.agentStepMs},
                                              {QStringLiteral("maxUploadBytes"), c.maxUploadBytes},
                                              {QStringLiteral("registrationEnabled"), c.registrationEnabled},
                                              {QStringLiteral("registerDailyQuota"), c.registerDailyQuota},
                                              {QStringLiteral("keepAliveMs"), c.keepAliveMs},
                                              {QStringLiteral("clientTimeoutMs"), c.clientTimeoutMs},
                                              {QStringLiteral("handshakeTimeoutMs"), c.handshakeTimeoutMs},
                                              {QStringLiteral("meetingTimesWithoutZone"), m_meetingTimesWithoutZone},
                                              {QStringLiteral("todoChangedShape"),
                                               m_todoChangedPair ? QStringLiteral("pair") : QStringLiteral("object")}});
    });

    R.add("POST", QStringLiteral("/admin/users"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const QString username = b.value(QStringLiteral("username")).toString();
        const QString password = b.value(QStringLiteral("password")).toString();
        if (username.isEmpty() || password.isEmpty())
            return HttpResponse::error(400, QStringLiteral("username and password are required"));
        const QString displayName = b.value(QStringLiteral("displayName")).toString(username);
        const QString email = b.value(QStringLiteral("email")).toString(username + QStringLiteral("@example.com"));
        QString error;
        const QString id = createUser(username, displayName, email, password,
                                      b.value(QStringLiteral("activated")).toBool(true), false, &error);
        if (id.isEmpty())
            return HttpResponse::error(409, QStringLiteral("username or e-mail taken"));
        return HttpResponse::json(QJsonObject{{QStringLiteral("user"), userRecord(id)},
                                              {QStringLiteral("token"), issueToken(id)}});
    });

    R.add("POST", QStringLiteral("/admin/users/{}"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const QString id = userIdByName(m_db, r.params.value(0));
        if (id.isEmpty())
            return HttpResponse::error(404, QStringLiteral("no such user"));
        if (b.value(QStringLiteral("activated")).isBool())
            m_db.run(QStringLiteral("UPDATE users SET activated = ? WHERE id = ?"),
                     {b.value(QStringLiteral("activated")).toBool() ? 1 : 0, id});
        if (b.value(QStringLiteral("frozen")).isBool()) {
            const bool frozen = b.value(QStringLiteral("frozen")).toBool();
            m_db.run(QStringLiteral("UPDATE users SET activated = 0, activation_deadline_ms = ? WHERE id = ?"),
                     {frozen ? nowMs() - 1000 : nowMs() + qint64(m_config.activationDays) * 24 * 3600 * 1000, id});
        }
        if (b.value(QStringLiteral("activationDeadline")).isString()) {
            const qint64 ms = msFromIso(b.value(QStringLiteral("activationDeadline")).toString());
            if (ms < 0)
                return HttpResponse::error(400, QStringLiteral("activationDeadline is not ISO 8601"));
            m_db.run(QStringLiteral("UPDATE users SET activation_deadline_ms = ? WHERE id = ?"), {ms, id});
        }
        return HttpResponse::json(QJsonObject{{QStringLiteral("user"), userRecord(id)}});
    });

    R.add("POST", QStringLiteral("/admin/users/{}/token"), Access::Admin, [this](HttpRequest& r) {
        const QString id = userIdByName(m_db, r.params.value(0));
        if (id.isEmpty())
            return HttpResponse::error(404, QStringLiteral("no such user"));
        return HttpResponse::json(QJsonObject{{QStringLiteral("token"), issueToken(id)}});
    });

    R.add("GET", QStringLiteral("/admin/users/{}/links"), Access::Admin, [this](HttpRequest& r) {
        const QString id = userIdByName(m_db, r.params.value(0));
        if (id.isEmpty())
            return HttpResponse::error(404, QStringLiteral("no such user"));
        const auto link = [this, &id](const QString& kind) {
            const QString url = m_lastLinks.value(kind + QLatin1Char(':') + id);
            return url.isEmpty() ? QJsonValue() : QJsonValue(url);
        };
        return HttpResponse::json(QJsonObject{{QStringLiteral("activationUrl"), link(QStringLiteral("activation"))},
                                              {QStringLiteral("resetUrl"), link(QStringLiteral("reset"))}});
    });

    R.add("POST", QStringLiteral("/admin/pairing-codes"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const int lifetime = b.value(QStringLiteral("expiresInSeconds")).toInt(m_config.pairingCodeMinutes * 60);
        const QString code = issuePairingCode(b.value(QStringLiteral("agentName")).toString(), lifetime);
        if (code.isEmpty())
            return HttpResponse::error(500, QStringLiteral("no code"));
        logLine(QStringLiteral("Pairing code: %1 (expires in %2 minutes)").arg(code).arg(qMax(0, lifetime) / 60));
        return HttpResponse::json(QJsonObject{{QStringLiteral("code"), code},
                                              {QStringLiteral("expiresAt"), isoFromMs(nowMs() + qint64(lifetime) * 1000)}});
    });

    R.add("GET", QStringLiteral("/admin/pairing-codes/current"), Access::Admin, [this](HttpRequest&) {
        ensurePublicPairingCode();
        return HttpResponse::json(QJsonObject{{QStringLiteral("code"), m_publicPairingCode}});
    });

    R.add("POST", QStringLiteral("/admin/agents"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const QString userId = userIdByName(m_db, b.value(QStringLiteral("username")).toString());
        const QString name = b.value(QStringLiteral("name")).toString();
        if (userId.isEmpty() || name.isEmpty())
            return HttpResponse::error(400, QStringLiteral("an existing username and a name are required"));
        const QJsonValue description = b.value(QStringLiteral("description"));
        const QJsonObject agent = createAgent(userId, name, description.isString() ? description.toString() : QString(),
                                              b.value(QStringLiteral("online")).toBool(true));
        if (agent.isEmpty())
            return HttpResponse::error(500, QStringLiteral("cannot create the agent"));
        return HttpResponse::json(agent);
    });

    R.add("POST", QStringLiteral("/admin/agents/{}/status"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const QString id = r.params.value(0);
        const QString state = b.value(QStringLiteral("state")).toString();
        if (agentOwner(id).isEmpty())
            return HttpResponse::error(404, QStringLiteral("no such agent"));
        if (state != QLatin1String("online") && state != QLatin1String("offline") && state != QLatin1String("grace"))
            return HttpResponse::error(400, QStringLiteral("state must be online, offline or grace"));
        setAgentPresence(id, state, b.value(QStringLiteral("seconds")).toInt(30));
        return HttpResponse::json(agentRecord(id));
    });

    R.add("POST", QStringLiteral("/admin/agents/{}/avatar"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const QString id = r.params.value(0);
        const QString userId = agentOwner(id);
        if (userId.isEmpty())
            return HttpResponse::error(404, QStringLiteral("no such agent"));
        QString avatar = b.value(QStringLiteral("avatarBase64")).toString();
        if (avatar.isEmpty()) {
            const quint32 seed = quint32(nowMs());
            avatar = QString::fromLatin1(makePng(64, 64, 0x404040 + (seed & 0x3F3F3F), 0xC0C0C0 - (seed & 0x3F3F3F)).toBase64());
        }
        m_db.run(QStringLiteral("UPDATE agents SET avatar_base64 = ? WHERE id = ?"), {avatar, id});
        m_hub->sendToUser(userId, QStringLiteral("AgentAvatarUpdated"), QJsonArray{id});
        return HttpResponse::json(agentRecord(id));
    });

    R.add("POST", QStringLiteral("/admin/agents/{}/messages"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const QString id = r.params.value(0);
        const QString userId = agentOwner(id);
        if (userId.isEmpty())
            return HttpResponse::error(404, QStringLiteral("no such agent"));
        if (!b.value(QStringLiteral("content")).isString())
            return HttpResponse::error(400, QStringLiteral("content is required"));
        MessageDraft d;
        d.userId = userId;
        d.agentId = id;
        d.senderType = 1;
        d.content = b.value(QStringLiteral("content")).toString();
        d.contentType = b.value(QStringLiteral("contentType")).toInt(1);
        for (const char* key : {"mediaUrl", "mediaBytes", "mediaMime", "mediaFileName"})
            if (b.contains(QLatin1String(key)))
                d.media.insert(QLatin1String(key), b.value(QLatin1String(key)));
        if (m_config.mediaItems)
            d.mediaItems = b.value(QStringLiteral("mediaItems")).toArray();
        const QJsonObject record = storeMessage(d);
        if (record.isEmpty())
            return HttpResponse::error(500, QStringLiteral("cannot store the message"));
        deliverMessage(record);
        notifyUnread(userId, id);
        return HttpResponse::json(record);
    });

    R.add("POST", QStringLiteral("/admin/hub/send"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const QString userId = userIdByName(m_db, b.value(QStringLiteral("username")).toString());
        const QString target = b.value(QStringLiteral("target")).toString();
        if (userId.isEmpty() || target.isEmpty())
            return HttpResponse::error(400, QStringLiteral("an existing username and a target are required"));
        const QJsonArray args = b.value(QStringLiteral("arguments")).toArray();
        const int count = qBound(1, b.value(QStringLiteral("count")).toInt(1), 1000000);
        for (int i = 0; i < count; ++i)
            m_hub->sendToUser(userId, target, args);
        return HttpResponse::json(QJsonObject{{QStringLiteral("connections"), m_hub->userConnectionCount(userId)},
                                              {QStringLiteral("sent"), count}});
    });

    R.add("GET", QStringLiteral("/admin/hub/connections"), Access::Admin, [this](HttpRequest&) {
        return HttpResponse::json(QJsonObject{{QStringLiteral("count"), m_hub->connectionCount()},
                                              {QStringLiteral("connections"), m_hub->connectionsInfo()}});
    });

    R.add("POST", QStringLiteral("/admin/hub/drop"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const int n = m_hub->dropAll(b.value(QStringLiteral("close")).toBool(true),
                                     b.value(QStringLiteral("allowReconnect")).toBool(true),
                                     b.value(QStringLiteral("error")).toString(QStringLiteral("Server dropped the connection.")));
        logLine(QStringLiteral("[Admin] dropped %1 hub connection(s)").arg(n));
        return HttpResponse::json(QJsonObject{{QStringLiteral("dropped"), n}});
    });

    R.add("POST", QStringLiteral("/admin/hub/silence"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const int ms = b.value(QStringLiteral("ms")).toInt();
        m_hub->silenceFor(ms);
        logLine(QStringLiteral("[Admin] hub silent for %1 ms").arg(ms));
        return HttpResponse::json(QJsonObject{{QStringLiteral("ms"), ms}});
    });

    R.add("POST", QStringLiteral("/admin/faults"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        FaultRule f;
        f.id = m_nextFaultId++;
        f.pathPrefix = b.value(QStringLiteral("path")).toString();
        f.method = b.value(QStringLiteral("method")).toString().toUpper().toLatin1();
        f.status = b.value(QStringLiteral("status")).toInt();
        f.delayMs = qMax(0, b.value(QStringLiteral("delayMs")).toInt());
        f.remaining = b.value(QStringLiteral("count")).toInt(-1);
        if (b.contains(QStringLiteral("body")))
            f.body = b.value(QStringLiteral("body"));
        else
            f.body = QJsonValue(QJsonValue::Undefined);
        if (!f.pathPrefix.startsWith(QLatin1Char('/')) || (f.status == 0 && f.delayMs == 0) || f.remaining == 0)
            return HttpResponse::error(400, QStringLiteral("path (starting with /) and a status or delayMs are required"));
        m_faults.append(f);
        logLine(QStringLiteral("[Admin] fault %1 on %2: status %3, delay %4 ms")
                    .arg(QString::number(f.id), f.pathPrefix, QString::number(f.status), QString::number(f.delayMs)));
        return HttpResponse::json(QJsonObject{{QStringLiteral("id"), f.id}});
    });

    R.add("GET", QStringLiteral("/admin/faults"), Access::Admin, [this](HttpRequest&) {
        QJsonArray out;
        for (const FaultRule& f : std::as_const(m_faults))
            out.append(QJsonObject{{QStringLiteral("id"), f.id},
                                   {QStringLiteral("path"), f.pathPrefix},
                                   {QStringLiteral("method"), QString::fromLatin1(f.method)},
                                   {QStringLiteral("status"), f.status},
                                   {QStringLiteral("delayMs"), f.delayMs},
                                   {QStringLiteral("count"), f.remaining}});
        return HttpResponse::json(QJsonObject{{QStringLiteral("faults"), out}});
    });

    R.add("DELETE", QStringLiteral("/admin/faults"), Access::Admin, [this](HttpRequest&) {
        const int n = int(m_faults.size());
        m_faults.clear();
        return HttpResponse::json(QJsonObject{{QStringLiteral("cleared"), n}});
    });

    R.add("PUT", QStringLiteral("/admin/update-manifest"), Access::Admin, [this](HttpRequest& r) {
        QJsonObject manifest;
        HttpResponse failure;
        if (!parseJsonObject(r.body, &manifest, &failure))
            return failure;
        QSaveFile f(m_config.dataDir + QStringLiteral("/downloads/windows/app-version.json"));
        if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(manifest).toJson()) < 0 || !f.commit())
            return HttpResponse::error(500, QStringLiteral("cannot write the manifest"));
        return HttpResponse::json(manifest);
    });
}

} // namespace lvs
