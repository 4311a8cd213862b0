#pragma once
// The rules of the todo list and its screen: the order of the list, the counts, the due chip, the
// creator entries and the filters.

#include "features/todo/models/todo_task.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace lv {

// open 0, completed 1, cancelled 2.
int todoStatusRank(const TodoTask& task);
// Negative when a comes first: status rank, due date (set before unset, earlier first), priority
// (higher first), createdAt (newer first).
int compareTasks(const TodoTask& a, const TodoTask& b);

// The order of the list's store: compareTasks, ties broken by id.
struct TodoOrder {
    static QString idOf(const TodoTask& t) { return t.id; }
    static bool less(const TodoTask& a, const TodoTask& b)
    {
        const int c = compareTasks(a, b);
        return c != 0 ? c < 0 : a.id < b.id;
    }
};

struct TodoStats {
    int open = 0;
    int completed = 0;
    int cancelled = 0;
    bool operator==(const TodoStats&) const = default;
};
TodoStats todoStats(const QList<TodoTask>& tasks);

struct TodoDueChip {
    enum class Tone { Overdue, Today, Normal };
    Tone tone = Tone::Normal;
    QString text;
};
// The due chip of a task with a due date (now in any time spec; shown in local time).
TodoDueChip todoDueChip(const TodoTask& task, const QDateTime& now);
// "yyyy-MM-dd HH:mm" with a time of day, "yyyy-MM-dd" without (local time).
QString todoDueFullText(const QDateTime& due);

struct TodoCreator {
    QString key; // "@me" or an agent id
    QString label;
    bool operator==(const TodoCreator&) const = default;
};
QList<TodoCreator> todoCreators(const QList<TodoTask>& tasks);

enum class TodoStatusFilter { All = 0, Open = 1, Completed = 2, Cancelled = 3 };

// Whether a task passes both filters; creatorFilter is empty for none. allTasks decides whether an
// agent filter is still meaningful (an agent that has no task any more is ignored).
bool todoPassesFilters(const TodoTask& task, TodoStatusFilter status, const QString& creatorFilter,
                       const QList<TodoTask>& allTasks);
bool todoCreatorFilterApplies(const QString& creatorFilter, const QList<TodoTask>& allTasks);
// As above with the creator filter in effect already decided (empty: none).
bool todoPassesFilters(const TodoTask& task, TodoStatusFilter status, const QString& effectiveCreator);

} // namespace lv
