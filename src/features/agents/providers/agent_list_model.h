#pragma once
// AgentListModel: the agent list screen's rows (each agent of the agents holder with the unread
// count of its conversation) and the state the screen shows instead of them (loading, error,
// empty). It follows both holders row by row: a status event or a new unread count changes one
// row, a reload changes only the rows that differ.

#include "models/agent.h"
#include "shared/ordered_store.h"
#include "shared/store_list_model.h"

#include <QHash>
#include <QPointer>

namespace lv {

class AgentsNotifier;
class ChatListNotifier;

struct AgentRow {
    AgentModel agent;
    int position = 0; // the place in the server's order
    int unreadCount = 0;
    bool operator==(const AgentRow&) const = default;
};

struct AgentRowOrder {
    static QString idOf(const AgentRow& row) { return row.agent.id; }
    static bool less(const AgentRow& a, const AgentRow& b)
    {
        return a.position != b.position ? a.position < b.position : a.agent.id < b.agent.id;
    }
};

class AgentListModel : public StoreListModel {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
public:
    // What the screen's body shows.
    enum Status { Loading, Error, Empty, List };
    Q_ENUM(Status)

    enum Role {
        AgentIdRole = Qt::UserRole + 1,
        NameRole,
        DescriptionTextRole, // the description or "暂无描述"
        AvatarBase64Role,
        UnreadCountRole,
        BadgeTextRole,       // "" (no badge), "1" .. "99", "99+"
        BadgeWideRole,
        StatusTextRole,
        StatusColorRole,
    };
    Q_ENUM(Role)

    explicit AgentListModel(QObject* parent = nullptr);
    ~AgentListModel() override;

    // The holders followed; neither is owned. The conversation list may be null (no counts).
    void setAgents(AgentsNotifier* agents);
    void setChatList(ChatListNotifier* chatList);

    Status status() const { return m_status; }
    // "加载失败: {error}" in the error state.
    QString errorText() const { return m_errorText; }

    // The screen's first frame, the pull-down gesture, the refresh action and F5, "重试", and a
    // pairing from the list: reloads the agents.
    Q_INVOKABLE void refresh();

    const OrderedStore<AgentRow, AgentRowOrder>& store() const { return m_store; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    void storeDestroyed() override {}

signals:
    void statusChanged();

private:
    void syncAgents();
    void syncUnread();
    int unreadOf(const QString& agentId) const;
    void setStatus(Status status, QString errorText);

    QPointer<AgentsNotifier> m_agents;
    QPointer<ChatListNotifier> m_chatList;
    QMetaObject::Connection m_agentsConnection;
    QMetaObject::Connection m_chatListConnection;
    QMetaObject::Connection m_chatListGone;
    QHash<QString, int> m_unread; // agent id -> count of the last loaded conversation list
    OrderedStore<AgentRow, AgentRowOrder> m_store;
    Status m_status = Loading;
    QString m_errorText;
};

} // namespace lv
