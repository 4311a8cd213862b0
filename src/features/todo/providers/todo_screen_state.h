#pragma once
// TodoScreenState: what the todo screen shows and does. The filtered rows, the creator chips, the
// empty view, and the tile actions with their short messages.

#include "features/todo/providers/todo_list_provider.h"
#include "features/todo/providers/todo_tasks_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace lv {

class TodoListNotifier;

class TodoScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* tasks READ tasks CONSTANT)
    // 0 all, 1 open (the default), 2 completed, 3 cancelled.
    Q_PROPERTY(int statusFilter READ statusFilter WRITE setStatusFilter NOTIFY filtersChanged)
    // "" none, "@me", or an agent id.
    Q_PROPERTY(QString creatorFilter READ creatorFilter WRITE setCreatorFilter NOTIFY filtersChanged)
    // [{key, label}]: "@me" first when the user has tasks, then the agents by label.
    Q_PROPERTY(QVariantList creators READ creators NOTIFY creatorsChanged)
    // "" (rows to show), "empty" (no task at all) or "filtered" (the filters leave nothing).
    Q_PROPERTY(QString emptyKind READ emptyKind NOTIFY rowsChanged)
public:
    explicit TodoScreenState(QObject* parent = nullptr);

    void setList(TodoListNotifier* list);
    // The agents list the tiles take their creators' avatars from (may be null).
    void setAgents(AgentsNotifier* agents) { m_model.setAgents(agents); }
    QAbstractItemModel* tasks() { return &m_filter; }
    int statusFilter() const { return int(m_filter.statusFilter()); }
    void setStatusFilter(int filter);
    QString creatorFilter() const { return m_filter.creatorFilter(); }
    void setCreatorFilter(const QString& key);
    QVariantList creators() const { return m_creators; }
    QString emptyKind() const;

    Q_INVOKABLE void reload();
    // Completes an open task or reopens a completed one.
    Q_INVOKABLE void toggle(const QString& id);
    // The question of the delete confirmation.
    Q_INVOKABLE QString deleteQuestion(const QString& id) const;
    Q_INVOKABLE void deleteTask(const QString& id);

signals:
    void filtersChanged();
    void creatorsChanged();
    void rowsChanged();
    // A short message for the window; error: a failure, shown on the error colour.
    void message(const QString& text, int durationMs, bool error);

private:
    void onListChanged();
    QCoro::Task<> runToggle(QString id);
    QCoro::Task<> runDelete(QString id);

    QPointer<TodoListNotifier> m_list;
    TodoTasksModel m_model;
    TodoFilterModel m_filter;
    QVariantList m_creators;
};

} // namespace lv
