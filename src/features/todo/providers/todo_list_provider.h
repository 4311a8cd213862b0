#pragma once
// TodoListNotifier: the shared todo list of the user and their agents. Loads the list, keeps it in
// order, changes it optimistically (undoing a change the server refuses), applies the hub's
// TodoChanged events, and reloads when the hub connection comes back or the application returns
// to the foreground.

#include "features/todo/models/todo_task.h"
#include "features/todo/services/todo_api_service.h"
#include "features/todo/services/todo_rules.h"
#include "shared/ordered_store.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <optional>

namespace lv {

class ApiService;
class SignalRService;

class TodoListNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(int openCount READ openCount NOTIFY listChanged)
    Q_PROPERTY(int completedCount READ completedCount NOTIFY listChanged)
    Q_PROPERTY(int cancelledCount READ cancelledCount NOTIFY listChanged)
public:
    using Store = OrderedStore<TodoTask, TodoOrder>;

    // api and hub are not owned and must outlive the holder (or its dispose()). Loads at once and
    // subscribes to the hub when that first load has finished.
    TodoListNotifier(ApiService* api, SignalRService* hub, QObject* parent = nullptr);
    ~TodoListNotifier() override;

    // Loading until the first list arrives; then the list (a failed reload keeps it), or the
    // error of the first load.
    bool isLoading() const { return !m_hasData && m_error.isEmpty(); }
    bool hasData() const { return m_hasData; }
    QString errorText() const { return m_hasData ? QString() : m_error; }

    // The ordered list (empty while there is none), with row signals for the views.
    Store& store() { return m_store; }
    const QList<TodoTask>& tasks() const { return m_store.items(); }
    const TodoTask* find(const QString& id) const { return m_store.find(id); }
    int count() const { return int(m_store.size()); }
    TodoStats stats() const { return m_stats; }
    int openCount() const { return m_stats.open; }
    int completedCount() const { return m_stats.completed; }
    int cancelledCount() const { return m_stats.cancelled; }
    bool isLoadRunning() const { return m_loadRunning; }

    // Reloads the whole list; does nothing while a load runs.
    QCoro::Task<> load();
    // The operations below pass failures on to the caller after undoing their optimistic change.
    QCoro::Task<std::optional<TodoTask>> createTodo(QString title, std::optional<QString> notes,
                                                    std::optional<QDateTime> dueDate, int priority);
    QCoro::Task<> updateTodo(QString id, QString title, std::optional<QString> notes, bool clearNotes,
                             std::optional<QDateTime> dueDate, bool clearDueDate, int priority);
    QCoro::Task<> deleteTodo(QString id);
    QCoro::Task<> toggleCompleted(TodoTask task, bool completed);
    QCoro::Task<> setStatus(QString id, QString status, std::optional<QString> notes = std::nullopt);

    // The optimistic copy of a status change (now in UTC).
    static TodoTask _applyStatus(const TodoTask& task, const QString& status, const QDateTime& now);

    // Cancels the three hub subscriptions.
    void dispose();

signals:
    void stateChanged();
    // The list or its counts changed (rows are reported by the store).
    void listChanged();

private:
    QCoro::Task<> start();
    void subscribe();
    void publishList(QList<TodoTask> tasks);
    void _upsert(const TodoTask& task);
    void removeId(const QString& id);
    void listTouched();
    void onTodoChanged(const QString& eventType, const QJsonObject& task);

    ApiService* m_api;
    SignalRService* m_hub;
    TodoApiService m_todoApi;
    Store m_store;
    TodoStats m_stats;
    bool m_hasData = false;
    QString m_error;
    bool m_loadRunning = false;
    bool m_disposed = false;
    QList<QMetaObject::Connection> m_subscriptions;
};

} // namespace lv
