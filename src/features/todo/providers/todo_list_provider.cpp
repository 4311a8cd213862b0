#include "features/todo/providers/todo_list_provider.h"

#include "services/api_service.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "shared/logger.h"

#include <QPointer>
#include <exception>

namespace lv {

namespace {

QString str(const char* s) { return QString::fromUtf8(s); }

const Logger& todoLog()
{
    static const Logger log(QStringLiteral("TodoListNotifier"));
    return log;
}

QString failureText(const std::exception& e)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&e))
        return api->toString();
    return QString::fromUtf8(e.what());
}

} // namespace

TodoListNotifier::TodoListNotifier(ApiService* api, SignalRService* hub, QObject* parent)
    : QObject(parent), m_api(api), m_hub(hub), m_todoApi(api)
{
    // A QCoro task runs as soon as it is called and carries on when the returned task is dropped,
    // so nothing has to wait for it here.
    start();
}

TodoListNotifier::~TodoListNotifier() { dispose(); }

void TodoListNotifier::dispose()
{
    // start() reads this flag after the first load, so disposing during that load prevents a later
    // subscription. Clearing the list lets the destructor call dispose() a second time without
    // effect.
    m_disposed = true;
    for (const QMetaObject::Connection& c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
}

QCoro::Task<> TodoListNotifier::start()
{
    QPointer<TodoListNotifier> self(this);
    co_await load();
    // self is tested first, since m_disposed belongs to an object that may be gone. A failed first
    // load gets here too, because load() handles its exceptions.
    if (self && !m_disposed)
        subscribe();
}

void TodoListNotifier::subscribe()
{
    if (!m_hub)
        return;
    m_subscriptions = {
        connect(m_hub, &SignalRService::todoChanged, this, &TodoListNotifier::onTodoChanged),
        connect(m_hub, &SignalRService::connectionStateChanged, this,
                [this](bool connected) {
                    if (connected)
                        load();
                }),
        connect(m_hub, &SignalRService::appResumed, this,
                [this] {
                    todoLog().info(str("App resumed, refreshing todos"));
                    load();
                }),
    };
}

void TodoListNotifier::listTouched()
{
    // The counts are stored before the signal, so a slot that reads openCount() sees the figures
    // of the new list.
    const TodoStats stats = todoStats(m_store.items());
    m_stats = stats;
    emit listChanged();
}

void TodoListNotifier::publishList(QList<TodoTask> tasks)
{
    m_store.reset(std::move(tasks));
    // stateChanged covers only the step from no list to a list; a reload over existing data emits
    // listChanged alone.
    const bool wasData = m_hasData;
    m_hasData = true;
    m_error.clear();
    listTouched();
    if (!wasData)
        emit stateChanged();
}

void TodoListNotifier::_upsert(const TodoTask& task)
{
    m_store.put(task);
    // One task is enough to count as data: after a failed first load, a hub event or a created
    // task clears the error.
    if (!m_hasData) {
        m_hasData = true;
        m_error.clear();
        emit stateChanged();
    }
    listTouched();
}

void TodoListNotifier::removeId(const QString& id)
{
    // An id the store does not hold causes no signal, as when the hub reports a deletion that
    // deleteTodo already applied here.
    if (m_store.remove(id))
        listTouched();
}

QCoro::Task<> TodoListNotifier::load()
{
    // Reconnecting, resuming and a manual reload can coincide. The later callers return at once
    // and do not wait for the running load.
    if (m_loadRunning)
        co_return;
    m_loadRunning = true;
    QPointer<TodoListNotifier> self(this);
    try {
        const QList<QJsonObject> objects = co_await m_todoApi.getTodos();
        if (!self)
            co_return;
        const QDateTime now = Clock::instance().now();
        QList<TodoTask> tasks;
        tasks.reserve(objects.size());
        for (const QJsonObject& o : objects) {
            TodoTask t = TodoTask::fromJson(o, now);
            if (t.id.isEmpty()) {
                todoLog().warning(str("Skipped a todo without id: ") + t.title);
                continue;
            }
            tasks.append(std::move(t));
        }
        publishList(std::move(tasks));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        todoLog().warning(str("Failed to load todos: ") + failureText(e));
        // With a list on show the failure is only logged. Without one, the error text also ends
        // isLoading().
        if (!m_hasData) {
            m_error = describeTodoError(e);
            emit stateChanged();
        }
    }
    // Reached after success and after a handled failure; the early returns skip it only because
    // the object no longer exists.
    m_loadRunning = false;
}

QCoro::Task<std::optional<TodoTask>> TodoListNotifier::createTodo(QString title, std::optional<QString> notes,
                                                                  std::optional<QDateTime> dueDate, int priority)
{
    QPointer<TodoListNotifier> self(this);
    const QJsonObject answer = co_await m_todoApi.createTodo(title, notes, dueDate, priority);
    if (!self)
        co_return std::nullopt;
    const TodoTask task = TodoTask::fromJson(answer);
    // Without an id the answer is not stored: the list is reloaded instead, and the caller gets
    // nullopt although the request did not fail.
    if (task.id.isEmpty()) {
        co_await load();
        co_return std::nullopt;
    }
    _upsert(task);
    todoLog().info(str("Created todo: id=%1, title=%2").arg(task.id, task.title));
    co_return task;
}

QCoro::Task<> TodoListNotifier::updateTodo(QString id, QString title, std::optional<QString> notes, bool clearNotes,
                                           std::optional<QDateTime> dueDate, bool clearDueDate, int priority)
{
    QPointer<TodoListNotifier> self(this);
    const QJsonObject answer
        = co_await m_todoApi.updateTodo(id, title, notes, clearNotes, dueDate, clearDueDate, priority);
    if (!self)
        co_return;
    // Looked up after the wait, because a hub event may have removed the task meanwhile; dropping
    // the answer then keeps it from reappearing.
    const TodoTask* current = m_store.find(id);
    if (!current)
        co_return;
    const TodoTask fromServer = TodoTask::fromJson(answer);
    if (!fromServer.id.isEmpty()) {
        _upsert(fromServer);
        co_return;
    }
    TodoTask::Changes c;
    c.title = title;
    c.notes = notes;
    // Absent notes count as cleared: notes = nullopt with clearNotes = false still gives true. An
    // absent dueDate does not set its clear flag.
    c.clearNotes = clearNotes || !notes;
    c.dueDate = dueDate;
    c.clearDueDate = clearDueDate;
    c.priority = priority;
    _upsert(current->copyWith(c));
}

QCoro::Task<> TodoListNotifier::deleteTodo(QString id)
{
    const TodoTask* current = m_store.find(id);
    // Copied by value before removeId, as current points into the store. An unknown id leaves this
    // empty, yet the request is still sent.
    const std::optional<TodoTask> removed = current ? std::optional<TodoTask>(*current) : std::nullopt;
    removeId(id);
    QPointer<TodoListNotifier> self(this);
    std::exception_ptr failure;
    try {
        co_await m_todoApi.deleteTodo(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // The task is put back first, then the same exception goes on to the caller, even if the
    // notifier is gone.
    if (failure) {
        if (self && removed)
            _upsert(*removed);
        std::rethrow_exception(failure);
    }
    todoLog().info(str("Deleted todo: ") + id);
}

QCoro::Task<> TodoListNotifier::toggleCompleted(TodoTask task, bool completed)
{
    TodoTask::Changes c;
    c.isCompleted = completed;
    if (completed)
        c.completedAt = Clock::instance().now().toUTC();
    else
        c.clearCompletedAt = true;
    // Shown before the request is sent. The parameter itself stays unchanged and serves as the
    // undo copy.
    _upsert(task.copyWith(c));
    QPointer<TodoListNotifier> self(this);
    std::exception_ptr failure;
    try {
        co_await m_todoApi.setCompleted(task.id, completed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            _upsert(task);
        std::rethrow_exception(failure);
    }
}

TodoTask TodoListNotifier::_applyStatus(const TodoTask& task, const QString& status, const QDateTime& now)
{
    TodoTask::Changes c;
    if (status == str("completed")) {
        c.isCompleted = true;
        c.completedAt = now;
    } else if (status == str("cancelled")) {
        c.cancelledAt = now;
    } else {
        // Any text but the two exact, case-sensitive words above reopens the task by clearing both
        // times.
        c.isCompleted = false;
        c.clearCompletedAt = true;
        c.clearCancelledAt = true;
    }
    return task.copyWith(c);
}

QCoro::Task<> TodoListNotifier::setStatus(QString id, QString status, std::optional<QString> notes)
{
    const TodoTask* current = m_store.find(id);
    if (!current)
        co_return;
    const TodoTask before = *current;
    const TodoTask optimistic = _applyStatus(before, status, Clock::instance().now().toUTC());
    _upsert(optimistic);
    QPointer<TodoListNotifier> self(this);
    std::optional<TodoTask> fromServer;
    std::exception_ptr failure;
    try {
        fromServer = co_await m_todoApi.setStatus(id, status, notes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _upsert(before);
        std::rethrow_exception(failure);
    }
    // A failure has been rethrown by now, so fromServer holds a value. Its task replaces the
    // optimistic one unless it lacks an id.
    _upsert(fromServer->id.isEmpty() ? optimistic : *fromServer);
    todoLog().info(str("Todo status updated: id=%1, status=%2").arg(id, status));
}

void TodoListNotifier::onTodoChanged(const QString& eventType, const QJsonObject& taskJson)
{
    try {
        // Lowercasing lets "Deleted" match below; other non-empty types all insert or replace the
        // task.
        const QString type = eventType.toLower();
        if (type.isEmpty())
            return;
        const TodoTask task = TodoTask::fromJson(taskJson);
        if (task.id.isEmpty()) {
            todoLog().warning(str("Failed to apply TodoChanged: the task has no id"));
            return;
        }
        if (type == str("deleted"))
            removeId(task.id);
        else
            _upsert(task);
    } catch (const std::exception& e) {
        todoLog().warning(str("Failed to apply TodoChanged: ") + failureText(e));
    }
}

} // namespace lv
