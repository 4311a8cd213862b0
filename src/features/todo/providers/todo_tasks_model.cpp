#include "features/todo/providers/todo_tasks_model.h"

#include "features/agents/providers/agents_provider.h"
#include "features/todo/providers/todo_list_provider.h"
#include "shared/clock.h"

namespace lv {

namespace {
QString str(const char* s) { return QString::fromUtf8(s); }

QString toneName(TodoDueChip::Tone tone)
{
    switch (tone) {
    case TodoDueChip::Tone::Overdue:
        return str("overdue");
    case TodoDueChip::Tone::Today:
        return str("today");
    case TodoDueChip::Tone::Normal:
        break;
    }
    return str("normal");
}
} // namespace

TodoTasksModel::TodoTasksModel(QObject* parent) : StoreListModel(parent) {}

TodoTasksModel::~TodoTasksModel()
{
    // An observer left registered would be called after its destruction. After storeDestroyed()
    // there is nothing to deregister from.
    if (m_list && m_observing)
        m_list->store().removeObserver(this);
}

void TodoTasksModel::setList(TodoListNotifier* list)
{
    if (list == m_list)
        return;
    // The lists are swapped inside the reset, so views drop their old indexes and rowCount()
    // answers for the new store afterwards.
    beginResetModel();
    if (m_list && m_observing)
        m_list->store().removeObserver(this);
    m_list = list;
    m_observing = list != nullptr;
    if (list)
        list->store().addObserver(this);
    endResetModel();
}

void TodoTasksModel::setAgents(AgentsNotifier* agents)
{
    if (agents == m_agents)
        return;
    if (m_agents)
        disconnect(m_agents, nullptr, this, nullptr);
    m_agents = agents;
    if (agents)
        connect(agents, &AgentsNotifier::stateChanged, this, &TodoTasksModel::readAvatars);
    // Also run for null: the map then comes out empty and the old avatars are dropped.
    readAvatars();
}

void TodoTasksModel::readAvatars()
{
    QHash<QString, QString> avatars;
    if (m_agents)
        if (const QList<AgentModel>* list = m_agents->state().valueOrNull())
            for (const AgentModel& a : *list)
                if (a.avatarBase64 && !a.avatarBase64->isEmpty())
                    avatars.insert(a.id, *a.avatarBase64);
    // A failed or running reload keeps the avatars already known.
    if ((m_agents && !m_agents->state().valueOrNull()) || avatars == m_avatars)
        return;
    m_avatars = std::move(avatars);
    const int rows = rowCount();
    // Only the avatar role is announced, so other values need not be read again. With 3 rows the
    // range is 0 to 2.
    if (rows > 0)
        emit dataChanged(index(0), index(rows - 1), {AvatarRole});
}

void TodoTasksModel::storeDestroyed()
{
    beginResetModel();
    // The store is going away, so the model does not deregister; clearing the flag makes
    // rowCount() return 0 and data() return nothing.
    m_observing = false;
    m_list = nullptr;
    endResetModel();
}

int TodoTasksModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    if (parent.isValid() || !m_list || !m_observing)
        return 0;
    return int(m_list->store().size());
}

QVariant TodoTasksModel::data(const QModelIndex& index, int role) const
{
    // checkIndex rejects foreign, out-of-range and child indexes, so at() below gets an existing
    // row.
    if (!m_list || !m_observing || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const TodoTask& t = m_list->store().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return t.title;
    case IdRole:
        return t.id;
    case NotesRole:
        return t.notes ? t.notes->trimmed() : QString();
    case StatusRole:
        return t.status();
    case IsCompletedRole:
        return t.isCompleted;
    case IsCancelledRole:
        return t.isCancelled();
    case HasDueRole:
        return t.dueDate.has_value();
    case DueTextRole:
        // Worked out from the clock at each read, so the same task can give another text or tone
        // later without having changed.
        return t.dueDate ? todoDueChip(t, Clock::instance().now()).text : QString();
    case DueToneRole:
        return t.dueDate ? toneName(todoDueChip(t, Clock::instance().now()).tone) : QString();
    case PriorityRole:
        return t.priority;
    case PriorityLabelRole:
        return t.priorityLabel();
    case CreatorLabelRole:
        return t.creatorLabel();
    case IsMineRole:
        return t.isCreatedByMe();
    case AgentIdRole:
        return t.agentId.value_or(QString());
    case AvatarRole:
        // An agent without a known avatar gives an empty string, just like a task without an
        // agent.
        return t.agentId ? m_avatars.value(*t.agentId) : QString();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> TodoTasksModel::roleNames() const
{
    // Delegates bind to these names, so renaming one here requires the same change in the views.
    return {
        {IdRole, "taskId"},
        {TitleRole, "title"},
        {NotesRole, "notes"},
        {StatusRole, "status"},
        {IsCompletedRole, "isCompleted"},
        {IsCancelledRole, "isCancelled"},
        {HasDueRole, "hasDue"},
        {DueTextRole, "dueText"},
        {DueToneRole, "dueTone"},
        {PriorityRole, "priority"},
        {PriorityLabelRole, "priorityLabel"},
        {CreatorLabelRole, "creatorLabel"},
        {IsMineRole, "isMine"},
        {AgentIdRole, "agentId"},
        {AvatarRole, "avatarBase64"},
    };
}

TodoFilterModel::TodoFilterModel(TodoTasksModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(source);
    // Rows are judged again when their data changes, so a task completed under the open filter
    // drops out.
    setDynamicSortFilter(true);
}

void TodoFilterModel::setStatusFilter(TodoStatusFilter filter)
{
    if (filter == m_status)
        return;
    m_status = filter;
    // The effective creator stays as it is, since it depends on the chosen key and the tasks but
    // not on the status.
    invalidateFilter();
}

void TodoFilterModel::setCreatorFilter(const QString& key)
{
    if (key == m_creator)
        return;
    m_creator = key;
    m_effective = computeEffective();
    invalidateFilter();
}

void TodoFilterModel::listChanged()
{
    const QString effective = computeEffective();
    if (effective == m_effective)
        return;
    m_effective = effective;
    invalidateFilter();
}

QString TodoFilterModel::computeEffective() const
{
    TodoListNotifier* list = m_source->list();
    if (!list)
        return QString();
    // The chosen key survives while it does not apply: with "a1" chosen and rejected for the
    // current tasks, the result is empty but m_creator stays "a1", so the filter returns once it
    // applies again.
    return todoCreatorFilterApplies(m_creator, list->tasks()) ? m_creator : QString();
}

bool TodoFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    TodoListNotifier* list = m_source->list();
    // Guards at() below against a row number beyond the end of the list.
    if (!list || sourceRow >= list->count())
        return false;
    return todoPassesFilters(list->store().at(sourceRow), m_status, m_effective);
}

} // namespace lv
