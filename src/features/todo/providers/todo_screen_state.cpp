#include "features/todo/providers/todo_screen_state.h"

#include "features/todo/providers/todo_list_provider.h"
#include "features/todo/services/todo_api_service.h"

#include <QVariantMap>

namespace lv {

namespace {
QString str(const char* s) { return QString::fromUtf8(s); }
}

// m_model is declared before m_filter and so already exists when the filter takes it as its
// source.
TodoScreenState::TodoScreenState(QObject* parent) : QObject(parent), m_filter(&m_model)
{
    connect(&m_filter, &QAbstractItemModel::rowsInserted, this, &TodoScreenState::rowsChanged);
    connect(&m_filter, &QAbstractItemModel::rowsRemoved, this, &TodoScreenState::rowsChanged);
    connect(&m_filter, &QAbstractItemModel::modelReset, this, &TodoScreenState::rowsChanged);
    connect(&m_filter, &QAbstractItemModel::layoutChanged, this, &TodoScreenState::rowsChanged);
}

void TodoScreenState::setList(TodoListNotifier* list)
{
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    // Set before the model, whose reset reaches rowsChanged through the filter; emptyKind then
    // already reads the new list.
    m_list = list;
    m_model.setList(list);
    if (list)
        connect(list, &TodoListNotifier::listChanged, this, &TodoScreenState::onListChanged);
    onListChanged();
}

void TodoScreenState::onListChanged()
{
    m_filter.listChanged();
    QVariantList creators;
    if (m_list)
        for (const TodoCreator& c : todoCreators(m_list->tasks()))
            creators.append(QVariantMap{{str("key"), c.key}, {str("label"), c.label}});
    // Compared first, so that a change to a task's title, for example, does not rebuild the chips.
    if (creators != m_creators) {
        m_creators = creators;
        emit creatorsChanged();
    }
    // Needed even when no filtered row moves: if the only task is completed and hidden by the open
    // filter, deleting it keeps 0 rows but turns "filtered" into "empty".
    emit rowsChanged();
}

void TodoScreenState::setStatusFilter(int filter)
{
    // The range check keeps the cast below within the four filter values.
    if (filter < 0 || filter > 3 || filter == statusFilter())
        return;
    m_filter.setStatusFilter(TodoStatusFilter(filter));
    emit filtersChanged();
    emit rowsChanged();
}

void TodoScreenState::setCreatorFilter(const QString& key)
{
    if (key == creatorFilter())
        return;
    m_filter.setCreatorFilter(key);
    emit filtersChanged();
    emit rowsChanged();
}

QString TodoScreenState::emptyKind() const
{
    if (!m_list || m_list->count() == 0)
        return str("empty");
    return m_filter.rowCount() == 0 ? str("filtered") : QString();
}

void TodoScreenState::reload()
{
    if (m_list)
        m_list->load();
}

void TodoScreenState::toggle(const QString& id) { runToggle(id); }

// id is taken by value, since a reference from the caller could dangle once the coroutine is
// suspended.
QCoro::Task<> TodoScreenState::runToggle(QString id)
{
    const TodoTask* task = m_list ? m_list->find(id) : nullptr;
    if (!task || task->isCancelled())
        co_return;
    // toggleCompleted changes the store before its first wait, so it gets a copy and not the
    // pointer into the store.
    const TodoTask copy = *task;
    const bool complete = !copy.isCompleted;
    QPointer<TodoScreenState> self(this);
    QString failure;
    try {
        co_await m_list->toggleCompleted(copy, complete);
    } catch (const std::exception& e) {
        failure = describeTodoError(e);
    }
    if (self && !failure.isEmpty())
        emit message(str("操作失败：") + failure, 4000, true);
}

QString TodoScreenState::deleteQuestion(const QString& id) const
{
    const TodoTask* task = m_list ? m_list->find(id) : nullptr;
    const QString title = task ? task->title : QString();
    return str("确定要删除「") + title + str("」吗？\n\n此操作不可恢复。");
}

void TodoScreenState::deleteTask(const QString& id) { runDelete(id); }

QCoro::Task<> TodoScreenState::runDelete(QString id)
{
    if (!m_list)
        co_return;
    QPointer<TodoScreenState> self(this);
    QString failure;
    // A separate flag, so that a failure with an empty text is not announced as a successful
    // deletion.
    bool failed = false;
    try {
        co_await m_list->deleteTodo(id);
    } catch (const std::exception& e) {
        failed = true;
        failure = describeTodoError(e);
    }
    if (!self)
        co_return;
    if (failed)
        emit message(str("删除失败：") + failure, 4000, true);
    else
        emit message(str("任务已删除"), 2000, false);
}

} // namespace lv
