#pragma once
// TodoTasksModel: the shared todo list as a list model, row by row from the list holder's store (a
// live event is one inserted, changed or removed row). TodoFilterModel: the rows that pass the
// screen's status and creator filters.

#include "features/todo/services/todo_rules.h"
#include "shared/store_list_model.h"

#include <QPointer>
#include <QSortFilterProxyModel>

namespace lv {

class AgentsNotifier;
class TodoListNotifier;

class TodoTasksModel : public StoreListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        NotesRole,     // trimmed; empty when blank
        StatusRole,    // "open", "completed", "cancelled"
        IsCompletedRole,
        IsCancelledRole,
        HasDueRole,
        DueTextRole,
        DueToneRole,   // "overdue", "today", "normal"
        PriorityRole,
        PriorityLabelRole,
        CreatorLabelRole,
        IsMineRole,
        AgentIdRole,   // empty when none
        AvatarRole,    // the creating agent's avatar image (base64 text); empty when not known
    };
    Q_ENUM(Role)

    explicit TodoTasksModel(QObject* parent = nullptr);
    ~TodoTasksModel() override;

    void setList(TodoListNotifier* list);
    TodoListNotifier* list() const { return m_list; }
    // The agents list the avatars are looked up in (by agentId); not owned, may be null.
    void setAgents(AgentsNotifier* agents);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    void storeDestroyed() override;

private:
    void readAvatars();

    QPointer<TodoListNotifier> m_list;
    QPointer<AgentsNotifier> m_agents;
    QHash<QString, QString> m_avatars; // agent id -> avatar text
    bool m_observing = false;
};

class TodoFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TodoFilterModel(TodoTasksModel* source, QObject* parent = nullptr);

    TodoStatusFilter statusFilter() const { return m_status; }
    void setStatusFilter(TodoStatusFilter filter);
    QString creatorFilter() const { return m_creator; }
    void setCreatorFilter(const QString& key);
    // The creator filter in effect: empty when none is set or it names an agent without tasks.
    QString effectiveCreator() const { return m_effective; }
    // Re-checks whether the creator filter still applies (after the list changed).
    void listChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString computeEffective() const;
    TodoTasksModel* m_source;
    TodoStatusFilter m_status = TodoStatusFilter::Open;
    QString m_creator;
    QString m_effective;
};

} // namespace lv
