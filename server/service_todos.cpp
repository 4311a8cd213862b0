// The shared todo list: REST for the user, the same operations for the agents' todo tool, the
// authorisation mode (0: agents may change any task; 1: only the tasks they created), and the
// TodoChanged event to the user's connections after every change.

#include "service.h"

#include "hub/chat_hub.h"
#include "util.h"

#include <QSqlQuery>

namespace lvs {

namespace {

// Both limits count UTF-16 units, as QString::size does. The title is measured after trimming, the
// notes before it.
constexpr int kMaxTitle = 200;
constexpr int kMaxNotes = 4000;

const char* const kTodoColumns = "id, title, notes, due_ms, priority, is_completed, completed_ms, cancelled_ms, "
                                 "created_ms, updated_ms, agent_id, agent_name";

// Keeps SQL NULL apart from a stored time: NULL becomes JSON null, while 0 is still formatted as a
// date.
QJsonValue optTime(const QVariant& v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(isoFromMs(v.toLongLong()));
}

// NULL becomes JSON null, but an empty stored text stays an empty string.
QJsonValue optText(const QVariant& v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(v.toString());
}

// A typed null variant, which the SQL driver binds as NULL. Passing an empty QString instead would
// not express that there is no value.
QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

// The same for integer columns such as due_ms.
QVariant nullInt()
{
    return QVariant(QMetaType::fromType<qint64>());
}

// The fields of a create or update body that are present, checked. Answers a 400 text on error.
struct TodoFields {
    // The flags separate a field that was left out from one sent to be cleared. With hasNotes
    // false an update leaves the column alone; with hasNotes true and a null variant in notes it
    // writes NULL.
    bool hasTitle = false, hasNotes = false, hasDue = false, hasPriority = false;
    QString title;
    QVariant notes;
    QVariant dueMs;
    int priority = 1;
};

QString readFields(const QJsonObject& b, TodoFields* f)
{
    const QJsonValue title = b.value(QStringLiteral("title"));
    // Undefined means the key is absent. An explicit null counts as present and fails the string
    // test below, since a title cannot be cleared.
    if (!title.isUndefined()) {
        if (!title.isString() || title.toString().trimmed().isEmpty())
            return QStringLiteral("title 必须是非空字符串");
        if (title.toString().trimmed().size() > kMaxTitle)
            return QStringLiteral("标题不能超过 %1 个字符").arg(kMaxTitle);
        f->hasTitle = true;
        f->title = title.toString().trimmed();
    }
    const QJsonValue notes = b.value(QStringLiteral("notes"));
    if (!notes.isUndefined()) {
        if (!(notes.isNull() || notes.isString()))
            return QStringLiteral("notes 必须是字符串或 null");
        // For null notes toString gives an empty string, so the length test passes without a
        // special case.
        if (notes.toString().size() > kMaxNotes)
            return QStringLiteral("备注不能超过 %1 个字符").arg(kMaxNotes);
        f->hasNotes = true;
        // Blank notes are stored as NULL, so clients see null and not a run of spaces. Other notes
        // keep their surrounding whitespace, unlike the title.
        f->notes = notes.toString().trimmed().isEmpty() ? nullText() : QVariant(notes.toString());
    }
    const QJsonValue due = b.value(QStringLiteral("dueDate"));
    if (!due.isUndefined()) {
        // An explicit null removes the due date; hasDue is still set below so that an update
        // writes it.
        if (due.isNull()) {
            f->dueMs = nullInt();
        } else {
            // A value that is not a string is mapped to -1 and so shares the error path of an
            // unreadable date. Any negative result is refused.
            const qint64 ms = due.isString() ? msFromIso(due.toString()) : -1;
            if (ms < 0)
                return QStringLiteral("dueDate 不是有效的 ISO 8601 时间");
            f->dueMs = ms;
        }
        f->hasDue = true;
    }
    const QJsonValue priority = b.value(QStringLiteral("priority"));
    // Unlike notes and dueDate, a null priority is treated as absent: an update keeps the old
    // value and a create falls back to 1.
    if (!(priority.isUndefined() || priority.isNull())) {
        const double d = priority.toDouble(-1);
        if (!priority.isDouble() || d != double(int(d)) || d < 0 || d > 2)
            return QStringLiteral("priority 必须是 0、1 或 2");
        f->hasPriority = true;
        f->priority = int(d);
    }
    return {};
}

} // namespace

QJsonObject Service::todoRecord(const QString& id) const
{
    // run is not callable on a const Database, hence the cast; the statement itself only reads.
    QSqlQuery q = const_cast<Database&>(m_db).run(
        QStringLiteral("SELECT %1 FROM todos WHERE id = ?").arg(QLatin1String(kTodoColumns)), {id});
    if (!q.next())
        return {};
    // A cancelled task is recognised by its cancel time alone. Cancellation wins over completion
    // in the status: a row with is_completed 1 and cancelled_ms set is reported as "cancelled",
    // although isCompleted stays true.
    const bool cancelled = !q.value(7).isNull();
    const bool completed = q.value(5).toInt() != 0;
    return QJsonObject{{QStringLiteral("id"), q.value(0).toString()},
                       {QStringLiteral("title"), q.value(1).toString()},
                       {QStringLiteral("notes"), optText(q.value(2))},
                       {QStringLiteral("dueDate"), optTime(q.value(3))},
                       {QStringLiteral("priority"), q.value(4).toInt()},
                       {QStringLiteral("isCompleted"), completed},
                       {QStringLiteral("completedAt"), optTime(q.value(6))},
                       {QStringLiteral("cancelledAt"), optTime(q.value(7))},
                       {QStringLiteral("createdAt"), isoFromMs(q.value(8).toLongLong())},
                       {QStringLiteral("updatedAt"), isoFromMs(q.value(9).toLongLong())},
                       {QStringLiteral("agentId"), optText(q.value(10))},
                       {QStringLiteral("agentName"), optText(q.value(11))},
                       {QStringLiteral("status"), cancelled ? QStringLiteral("cancelled")
                                                  : completed ? QStringLiteral("completed")
                                                              : QStringLiteral("open")}};
}

void Service::notifyTodo(const QString& userId, const QString& eventType, const QJsonObject& task)
{
    // Clients expect one of two argument shapes: the event type and the task as two arguments, or
    // one object holding both. m_todoChangedPair selects which one is sent.
    const QJsonArray args = m_todoChangedPair
        ? QJsonArray{eventType, task}
        : QJsonArray{QJsonObject{{QStringLiteral("eventType"), eventType}, {QStringLiteral("task"), task}}};
    m_hub->sendToUser(userId, QStringLiteral("TodoChanged"), args);
}

namespace {
// An agent's change of a task it did not create, while the mode allows agents their own tasks only.
bool agentRefused(Database& db, const Service::TodoActor& actor, const QString& taskAgentId)
{
    // An empty agentId marks the user acting through REST, who is never refused. A task the user
    // created has a NULL agent_id, read as an empty string, so it matches no agent and counts as
    // foreign to all of them.
    if (actor.agentId.isEmpty() || taskAgentId == actor.agentId)
        return false;
    // The mode belongs to the user who owns the list, not to the agent, and is read afresh on each
    // check, so a changed setting applies to the next operation.
    return db.scalar(QStringLiteral("SELECT auth_mode FROM todo_settings WHERE user_id = ?"), {actor.userId}).toInt() == 1;
}

HttpResponse refusal()
{
    return HttpResponse::error(403, QStringLiteral("当前为「各自管理」模式：代理只能修改自己创建的任务"));
}
} // namespace

// Serves the REST create and the agents' tool alike. Creating is not subject to the authorisation
// mode, which concerns changes to existing tasks only. A non-empty sourceKey makes the call
// repeatable.
HttpResponse Service::todoCreate(const TodoActor& actor, const QJsonObject& body, const QString& sourceKey)
{
    TodoFields f;
    const QString problem = readFields(body, &f);
    if (!problem.isEmpty())
        return HttpResponse::error(400, problem);
    if (!f.hasTitle)
        return HttpResponse::error(400, QStringLiteral("title 必须是非空字符串"));
    if (!sourceKey.isEmpty()) {
        // The title is part of the match because one source may yield several tasks. A repeat
        // returns the stored task and sends no event. If that task was renamed or deleted in the
        // meantime nothing matches, and it is created again.
        const QString existing = m_db.scalar(QStringLiteral("SELECT id FROM todos WHERE user_id = ? AND source_key = ? AND title = ?"),
                                             {actor.userId, sourceKey, f.title})
                                     .toString();
        if (!existing.isEmpty())
            return HttpResponse::json(todoRecord(existing)); // already created from this source
    }
    const QString id = newId();
    // One clock reading serves both columns, so a new task has equal creation and update times.
    const qint64 now = nowMs();
    bool ok = false;
    m_db.run(QStringLiteral("INSERT INTO todos(id, user_id, title, notes, due_ms, priority, created_ms, updated_ms, agent_id, "
                            "agent_name, source_key) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {id, actor.userId, f.title, f.hasNotes ? f.notes : nullText(), f.hasDue ? f.dueMs : nullInt(),
              f.hasPriority ? f.priority : 1, now, now, actor.agentId.isEmpty() ? nullText() : QVariant(actor.agentId),
              actor.agentName.isEmpty() ? nullText() : QVariant(actor.agentName),
              sourceKey.isEmpty() ? nullText() : QVariant(sourceKey)},
             &ok);
    if (!ok)
        return HttpResponse::error(500, QStringLiteral("任务保存失败"));
    // The row is read back so that the answer and the event carry what was really stored,
    // including columns the insert left to their defaults.
    const QJsonObject task = todoRecord(id);
    notifyTodo(actor.userId, QStringLiteral("created"), task);
    return HttpResponse::json(task);
}

HttpResponse Service::todoUpdate(const TodoActor& actor, const QString& id, const QJsonObject& body)
{
    // Filtering by user makes another user's task look like a missing one, 404 in both cases. The
    // later statements use the id alone and rely on this check having passed.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT agent_id FROM todos WHERE id = ? AND user_id = ?"), {id, actor.userId});
    if (!q.next())
        return HttpResponse::error(404, QStringLiteral("任务不存在"));
    if (agentRefused(m_db, actor, q.value(0).toString()))
        return refusal();
    TodoFields f;
    const QString problem = readFields(body, &f);
    if (!problem.isEmpty())
        return HttpResponse::error(400, problem);
    // The update time is always written, so the SET list is never empty: even an empty body gives
    // valid SQL, moves updated_ms and sends an event.
    QStringList sets{QStringLiteral("updated_ms = ?")};
    QVariantList values{nowMs()};
    if (f.hasTitle) {
        sets << QStringLiteral("title = ?");
        values << f.title;
    }
    if (f.hasNotes) {
        sets << QStringLiteral("notes = ?");
        values << f.notes;
    }
    if (f.hasDue) {
        sets << QStringLiteral("due_ms = ?");
        values << f.dueMs;
    }
    if (f.hasPriority) {
        sets << QStringLiteral("priority = ?");
        values << f.priority;
    }
    // The id goes in last because its placeholder follows the SET list. A body with title and
    // priority gives "updated_ms = ?, title = ?, priority = ?" and the values now, title,
    // priority, id. Each column added above has to append to both lists in step.
    values << id;
    m_db.run(QStringLiteral("UPDATE todos SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", "))), values);
    const QJsonObject task = todoRecord(id);
    notifyTodo(actor.userId, QStringLiteral("updated"), task);
    return HttpResponse::json(task);
}

HttpResponse Service::todoSetStatus(const TodoActor& actor, const QString& id, const QJsonObject& body)
{
    QSqlQuery q = m_db.run(QStringLiteral("SELECT agent_id FROM todos WHERE id = ? AND user_id = ?"), {id, actor.userId});
    if (!q.next())
        return HttpResponse::error(404, QStringLiteral("任务不存在"));
    if (agentRefused(m_db, actor, q.value(0).toString()))
        return refusal();
    const QString status = body.value(QStringLiteral("status")).toString();
    const QJsonValue notes = body.value(QStringLiteral("notes"));
    // Checked before any write, so a request with bad notes does not leave a changed status
    // behind.
    if (!(notes.isUndefined() || notes.isNull() || notes.isString()) || notes.toString().size() > kMaxNotes)
        return HttpResponse::error(400, QStringLiteral("notes 必须是不超过 %1 个字符的字符串").arg(kMaxNotes));
    const qint64 now = nowMs();
    if (status == QLatin1String("open")) {
        // Reopening clears both end states, whichever one the task was in.
        m_db.run(QStringLiteral("UPDATE todos SET is_completed = 0, completed_ms = NULL, cancelled_ms = NULL, updated_ms = ? WHERE id = ?"),
                 {now, id});
    } else if (status == QLatin1String("completed")) {
        m_db.run(QStringLiteral("UPDATE todos SET is_completed = 1, completed_ms = ?, cancelled_ms = NULL, updated_ms = ? WHERE id = ?"),
                 {now, now, id});
    } else if (status == QLatin1String("cancelled")) {
        // The completion columns are left as they are, so a task that was completed and then
        // cancelled keeps its completion time.
        m_db.run(QStringLiteral("UPDATE todos SET cancelled_ms = ?, updated_ms = ? WHERE id = ?"), {now, now, id});
    } else {
        // An unknown or missing status ends here, before the notes are stored and before any
        // event.
        return HttpResponse::error(400, QStringLiteral("status 必须是 open、completed 或 cancelled"));
    }
    if (notes.isString() && !notes.toString().trimmed().isEmpty())
        m_db.run(QStringLiteral("UPDATE todos SET notes = ? WHERE id = ?"), {notes.toString(), id});
    const QJsonObject task = todoRecord(id);
    notifyTodo(actor.userId, QStringLiteral("updated"), task);
    return HttpResponse::json(task);
}

HttpResponse Service::todoDelete(const TodoActor& actor, const QString& id)
{
    QSqlQuery q = m_db.run(QStringLiteral("SELECT agent_id FROM todos WHERE id = ? AND user_id = ?"), {id, actor.userId});
    if (!q.next())
        return HttpResponse::error(404, QStringLiteral("任务不存在"));
    if (agentRefused(m_db, actor, q.value(0).toString()))
        return refusal();
    // Read before the delete, because the event carries the full task and the row is gone
    // afterwards.
    const QJsonObject task = todoRecord(id);
    m_db.run(QStringLiteral("DELETE FROM todos WHERE id = ?"), {id});
    notifyTodo(actor.userId, QStringLiteral("deleted"), task);
    return HttpResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("任务已删除")}});
}

// --- REST ------------------------------------------------------------------------------------------

HttpResponse Service::onListTodos(HttpRequest& r)
{
    // Leaving the parameter out means all tasks, whereas an empty "status=" is a value of its own
    // and gets the 400 below.
    const QString status = r.query.hasQueryItem(QStringLiteral("status")) ? r.queryValue(QStringLiteral("status"))
                                                                          : QStringLiteral("all");
    QString where = QStringLiteral("user_id = ?");
    if (status == QLatin1String("open"))
        where += QStringLiteral(" AND is_completed = 0 AND cancelled_ms IS NULL");
    else if (status == QLatin1String("completed"))
        where += QStringLiteral(" AND is_completed = 1 AND cancelled_ms IS NULL");
    else if (status == QLatin1String("cancelled"))
        where += QStringLiteral(" AND cancelled_ms IS NOT NULL");
    else if (status != QLatin1String("all"))
        return HttpResponse::error(400, QStringLiteral("status 必须是 all、open、completed 或 cancelled"));
    QSqlQuery q = m_db.run(QStringLiteral("SELECT id FROM todos WHERE %1 ORDER BY created_ms DESC").arg(where), {r.userId});
    QJsonArray tasks;
    while (q.next())
        tasks.append(todoRecord(q.value(0).toString()));
    return HttpResponse::json(tasks);
}

HttpResponse Service::onCreateTodo(HttpRequest& r)
{
    QJsonObject body;
    HttpResponse failure;
    if (!parseJsonObject(r.body, &body, &failure))
        return failure;
    // Empty agent fields make the user the actor: the task is stored without an agent, and no
    // source key is passed, so equal titles create separate tasks.
    return todoCreate(TodoActor{r.userId, {}, {}}, body);
}

HttpResponse Service::onUpdateTodo(HttpRequest& r)
{
    QJsonObject body;
    HttpResponse failure;
    if (!parseJsonObject(r.body, &body, &failure))
        return failure;
    // The empty agentId makes agentRefused pass, so the user may change tasks of any agent in
    // either mode.
    return todoUpdate(TodoActor{r.userId, {}, {}}, r.params.value(0), body);
}

HttpResponse Service::onDeleteTodo(HttpRequest& r)
{
    return todoDelete(TodoActor{r.userId, {}, {}}, r.params.value(0));
}

HttpResponse Service::onTodoStatus(HttpRequest& r)
{
    QJsonObject body;
    HttpResponse failure;
    if (!parseJsonObject(r.body, &body, &failure))
        return failure;
    return todoSetStatus(TodoActor{r.userId, {}, {}}, r.params.value(0), body);
}

HttpResponse Service::onGetTodoSettings(HttpRequest& r)
{
    const int mode = m_db.scalar(QStringLiteral("SELECT auth_mode FROM todo_settings WHERE user_id = ?"), {r.userId}).toInt();
    return HttpResponse::json(QJsonObject{{QStringLiteral("authMode"), mode}});
}

HttpResponse Service::onPutTodoSettings(HttpRequest& r)
{
    QJsonObject body;
    HttpResponse failure;
    if (!parseJsonObject(r.body, &body, &failure))
        return failure;
    const QJsonValue v = body.value(QStringLiteral("authMode"));
    // Strings and booleans fail isDouble, and a fraction such as 0.5 equals neither value. The
    // conversion to int below is therefore exact.
    if (!v.isDouble() || (v.toDouble() != 0 && v.toDouble() != 1))
        return HttpResponse::error(400, QStringLiteral("authMode 必须是 0（全局授权）或 1（各自管理）"));
    const int mode = v.toInt();
    // The first save inserts the user's row and later ones overwrite its mode. This needs user_id
    // to be unique in the table.
    m_db.run(QStringLiteral("INSERT INTO todo_settings(user_id, auth_mode) VALUES(?, ?) "
                            "ON CONFLICT(user_id) DO UPDATE SET auth_mode = excluded.auth_mode"),
             {r.userId, mode});
    return HttpResponse::json(QJsonObject{{QStringLiteral("authMode"), mode}});
}

} // namespace lvs
