#include "features/todo/services/todo_rules.h"

#include <QHash>
#include <algorithm>

namespace lv {

namespace {
QString str(const char* s) { return QString::fromUtf8(s); }
const QString kMe = QStringLiteral("@me");
} // namespace

int todoStatusRank(const TodoTask& task)
{
    // Tested first so that a task both completed and cancelled ranks 2, not 1.
    if (task.cancelledAt)
        return 2;
    return task.isCompleted ? 1 : 0;
}

int compareTasks(const TodoTask& a, const TodoTask& b)
{
    const int ra = todoStatusRank(a), rb = todoStatusRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    // The priority decides only when the due dates are equal or both missing. A dated task of
    // priority 0 therefore comes before an undated one of priority 3.
    if (a.dueDate && b.dueDate) {
        if (*a.dueDate != *b.dueDate)
            return *a.dueDate < *b.dueDate ? -1 : 1;
    } else if (a.dueDate || b.dueDate) {
        return a.dueDate ? -1 : 1;
    }
    if (a.priority != b.priority)
        return a.priority > b.priority ? -1 : 1;
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt ? -1 : 1;
    return 0;
}

TodoStats todoStats(const QList<TodoTask>& tasks)
{
    TodoStats s;
    for (const TodoTask& t : tasks) {
        if (t.cancelledAt)
            ++s.cancelled;
        else if (t.isCompleted)
            ++s.completed;
        else
            ++s.open;
    }
    return s;
}

QString todoDueFullText(const QDateTime& due)
{
    const QDateTime local = due.toLocalTime();
    // Local midnight stands for "no time of day". Seconds are not looked at, so 00:00:30 also
    // shows the date alone.
    const bool timed = local.time().hour() != 0 || local.time().minute() != 0;
    return local.toString(timed ? str("yyyy-MM-dd HH:mm") : str("yyyy-MM-dd"));
}

TodoDueChip todoDueChip(const TodoTask& task, const QDateTime& now)
{
    if (!task.dueDate)
        return {};
    const QDateTime local = task.dueDate->toLocalTime();
    const bool timed = task.hasDueTime();
    // The overdue test comes before the one for today, so a task that meets both gets the overdue
    // tone.
    if (task.isOverdue(now))
        return {TodoDueChip::Tone::Overdue, str("已逾期 · ") + todoDueFullText(*task.dueDate)};
    if (task.isDueToday(now))
        return {TodoDueChip::Tone::Today, timed ? str("今天 ") + local.toString(str("HH:mm")) : str("今天到期")};
    // Both years are taken in local time. With now at 2024-12-30, a task due 2025-01-02 shows its
    // full date, because "01-02" alone would be ambiguous.
    if (local.date().year() != now.toLocalTime().date().year())
        return {TodoDueChip::Tone::Normal, todoDueFullText(*task.dueDate)};
    return {TodoDueChip::Tone::Normal, local.toString(timed ? str("MM-dd HH:mm") : str("MM-dd"))};
}

QList<TodoCreator> todoCreators(const QList<TodoTask>& tasks)
{
    QList<TodoCreator> out;
    bool mine = false;
    QList<QString> order;
    QHash<QString, QString> labels;
    for (const TodoTask& t : tasks) {
        if (t.isCreatedByMe()) {
            mine = true;
            continue;
        }
        if (!t.agentId)
            continue;
        // A QHash has no dependable order, so the first appearance of each agent is recorded
        // apart. The label is overwritten by each later task, so the last one in the list decides
        // it.
        if (!labels.contains(*t.agentId))
            order.append(*t.agentId);
        labels.insert(*t.agentId, t.agentName->trimmed());
    }
    QList<TodoCreator> agents;
    // Agents are collected in order of first appearance, and the stable sort keeps that order
    // among those sharing a label.
    for (const QString& id : std::as_const(order))
        agents.append({id, labels.value(id)});
    // QString's operator< compares UTF-16 code units.
    std::stable_sort(agents.begin(), agents.end(), [](const TodoCreator& a, const TodoCreator& b) { return a.label < b.label; });
    // Added before the sorted agents, so the user's own entry leads whatever its label would sort
    // as.
    if (mine)
        out.append({kMe, str("我")});
    out.append(agents);
    return out;
}

bool todoCreatorFilterApplies(const QString& creatorFilter, const QList<TodoTask>& allTasks)
{
    if (creatorFilter.isEmpty())
        return false;
    // This key stays in effect even when the user has no task, whereas an agent id needs at least
    // one matching task in the list.
    if (creatorFilter == kMe)
        return true;
    return std::any_of(allTasks.cbegin(), allTasks.cend(),
                       [&](const TodoTask& t) { return t.agentId && *t.agentId == creatorFilter; });
}

bool todoPassesFilters(const TodoTask& task, TodoStatusFilter status, const QString& creatorFilter,
                       const QList<TodoTask>& allTasks)
{
    // This may scan the whole list for a single task. To filter many rows, decide the effective
    // creator once and call the other overload.
    return todoPassesFilters(task, status,
                             todoCreatorFilterApplies(creatorFilter, allTasks) ? creatorFilter : QString());
}

bool todoPassesFilters(const TodoTask& task, TodoStatusFilter status, const QString& effectiveCreator)
{
    const QString& creatorFilter = effectiveCreator;
    switch (status) {
    case TodoStatusFilter::All:
        break;
    case TodoStatusFilter::Open:
        if (!task.isOpen())
            return false;
        break;
    case TodoStatusFilter::Completed:
        // A task completed and then cancelled is left out here and belongs to the Cancelled
        // filter.
        if (!task.isCompleted || task.isCancelled())
            return false;
        break;
    case TodoStatusFilter::Cancelled:
        if (!task.isCancelled())
            return false;
        break;
    }
    if (creatorFilter.isEmpty())
        return true;
    if (creatorFilter == kMe)
        return task.isCreatedByMe();
    return task.agentId && *task.agentId == creatorFilter;
}

} // namespace lv
