// Admin calls of the meeting and todo areas (listed at the top of service_admin.cpp): the agents'
// todo tool, the fault that drops the hub in the middle of a meeting round, and faults on hub
// invocations (delayed, failed).

#include "service.h"

#include "hub/chat_hub.h"
#include "meeting_simulator.h"
#include "util.h"

namespace lvs {

void Service::buildFeatureAdminRoutes()
{
    Router& R = m_router;
    // Acts as the agent on behalf of its owner: the actor carries the owner's user id, the agent
    // id and the agent's current name. An empty record means there is no such agent, and then
    // *actor is left untouched.
    const auto actorFor = [this](const QString& agentId, TodoActor* actor) {
        const QJsonObject agent = agentRecord(agentId);
        if (agent.isEmpty())
            return false;
        *actor = TodoActor{agentOwner(agentId), agentId, agent.value(QStringLiteral("name")).toString()};
        return true;
    };
    // A blank body counts as an empty object, so a call whose fields are all optional can be sent
    // without one. When this returns false, failure holds the response to send.
    const auto body = [](HttpRequest& r, QJsonObject* out, HttpResponse* failure) {
        if (r.body.trimmed().isEmpty()) {
            *out = QJsonObject();
            return true;
        }
        return parseJsonObject(r.body, out, failure);
    };

    // The helper lambdas are captured by copy because the handlers run after this function has
    // returned and its locals are gone.
    R.add("POST", QStringLiteral("/admin/agents/{}/todos"), Access::Admin, [this, actorFor, body](HttpRequest& r) {
        TodoActor actor;
        QJsonObject b;
        HttpResponse failure;
        if (!actorFor(r.params.value(0), &actor))
            return HttpResponse::error(404, QStringLiteral("no such agent"));
        if (!body(r, &b, &failure))
            return failure;
        return todoCreate(actor, b);
    });
    R.add("PUT", QStringLiteral("/admin/agents/{}/todos/{}"), Access::Admin, [this, actorFor, body](HttpRequest& r) {
        TodoActor actor;
        QJsonObject b;
        HttpResponse failure;
        if (!actorFor(r.params.value(0), &actor))
            return HttpResponse::error(404, QStringLiteral("no such agent"));
        if (!body(r, &b, &failure))
            return failure;
        return todoUpdate(actor, r.params.value(1), b);
    });
    R.add("PATCH", QStringLiteral("/admin/agents/{}/todos/{}/status"), Access::Admin, [this, actorFor, body](HttpRequest& r) {
        TodoActor actor;
        QJsonObject b;
        HttpResponse failure;
        if (!actorFor(r.params.value(0), &actor))
            return HttpResponse::error(404, QStringLiteral("no such agent"));
        if (!body(r, &b, &failure))
            return failure;
        return todoSetStatus(actor, r.params.value(1), b);
    });
    R.add("DELETE", QStringLiteral("/admin/agents/{}/todos/{}"), Access::Admin, [this, actorFor](HttpRequest& r) {
        TodoActor actor;
        if (!actorFor(r.params.value(0), &actor))
            return HttpResponse::error(404, QStringLiteral("no such agent"));
        return todoDelete(actor, r.params.value(1));
    });

    R.add("POST", QStringLiteral("/admin/meetings/drop-hub"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        // A missing or non-boolean "close" counts as true.
        m_meetings->armHubDrop(b.value(QStringLiteral("close")).toBool(true));
        logLine(QStringLiteral("[Admin] hub drop armed for the next meeting turn"));
        return HttpResponse::json(QJsonObject{{QStringLiteral("armed"), true}});
    });
    R.add("POST", QStringLiteral("/admin/hub/faults"), Access::Admin, [this, body](HttpRequest& r) {
        QJsonObject b;
        HttpResponse failure;
        if (!body(r, &b, &failure))
            return failure;
        const QString method = b.value(QStringLiteral("method")).toString();
        // A negative delay becomes 0, which the check below treats as no delay: -5 without an
        // error text is refused.
        const int delayMs = qMax(0, b.value(QStringLiteral("delayMs")).toInt());
        const QString error = b.value(QStringLiteral("error")).toString();
        // A missing count becomes -1 and passes the check below, while an explicit 0 is refused.
        const int count = b.value(QStringLiteral("count")).toInt(-1);
        // Delay and error may be combined; at least one of them must be given.
        if (method.isEmpty() || (delayMs == 0 && error.isEmpty()) || count == 0)
            return HttpResponse::error(400, QStringLiteral("method and a delayMs or error are required"));
        const int id = m_hub->addInvocationFault(method, delayMs, error, count);
        logLine(QStringLiteral("[Admin] hub fault %1 on %2: delay %3 ms%4").arg(QString::number(id), method, QString::number(delayMs),
                                                                                 error.isEmpty() ? QString() : QStringLiteral(", fails")));
        return HttpResponse::json(QJsonObject{{QStringLiteral("id"), id}});
    });
    R.add("DELETE", QStringLiteral("/admin/hub/faults"), Access::Admin, [this](HttpRequest&) {
        return HttpResponse::json(QJsonObject{{QStringLiteral("cleared"), m_hub->clearInvocationFaults()}});
    });
}

} // namespace lvs
