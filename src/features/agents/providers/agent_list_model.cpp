/*
 * Merges two sources into one store of rows that views read by role. The agents list decides which
 * rows exist, while the shell's conversation list supplies only their unread counts. The counts
 * are cached by agent id in m_unread, so either source may arrive first. Each source's
 * stateChanged signal runs its own sync method, which writes just the rows that differ.
 */
#include "features/agents/providers/agent_list_model.h"

#include "features/agents/models/agent_display.h"
#include "features/agents/providers/agents_provider.h"
#include "features/chat/providers/chat_list_provider.h"

namespace lv {

AgentListModel::AgentListModel(QObject* parent) : StoreListModel(parent)
{
    // The model observes its own store from here until the destructor, which takes the
    // registration back while the store still exists.
    m_store.addObserver(this);
}

AgentListModel::~AgentListModel()
{
    m_store.removeObserver(this);
}

void AgentListModel::setAgents(AgentsNotifier* agents)
{
    if (agents == m_agents)
        return;
    disconnect(m_agentsConnection);
    m_agents = agents;
    if (agents)
        m_agentsConnection = connect(agents, &AgentsNotifier::stateChanged, this, &AgentListModel::syncAgents);
    // Run at once, because the new list may already hold its data and send no further signal.
    syncAgents();
}

void AgentListModel::setChatList(ChatListNotifier* chatList)
{
    // Null always goes on, even when m_chatList already reads null, so that syncUnread() runs and
    // clears the counts of a list that has gone.
    if (chatList && chatList == m_chatList)
        return;
    disconnect(m_chatListConnection);
    // The destroyed connection of the old list must go too; otherwise its later end would detach
    // the list set here.
    disconnect(m_chatListGone);
    m_chatList = chatList;
    if (chatList) {
        m_chatListConnection = connect(chatList, &ChatListNotifier::stateChanged, this, &AgentListModel::syncUnread);
        // When the shell's conversation list goes, so do its counts.
        m_chatListGone = connect(chatList, &QObject::destroyed, this, [this] { setChatList(nullptr); });
    }
    syncUnread();
}

void AgentListModel::refresh()
{
    if (m_agents)
        m_agents->load();
}

void AgentListModel::setStatus(Status status, QString errorText)
{
    // Views are told only of a real change, so a reload that repeats the same status sends no
    // signal.
    if (status == m_status && errorText == m_errorText)
        return;
    m_status = status;
    m_errorText = std::move(errorText);
    emit statusChanged();
}

int AgentListModel::unreadOf(const QString& agentId) const { return m_unread.value(agentId, 0); }

void AgentListModel::syncAgents()
{
    if (!m_agents) {
        setStatus(Loading, QString());
        return;
    }
    const AgentsNotifier::State& state = m_agents->state();
    if (state.isLoading()) {
        // The rows stay as they were: a reload changes only what differs.
        setStatus(Loading, QString());
        return;
    }
    // The rows are kept on failure as well; only the status and its text change.
    if (state.hasError()) {
        setStatus(Error, QStringLiteral("加载失败: ") + state.errorText());
        return;
    }

    // The new rows in the server's order; a repeated id keeps its first place and its last record.
    QList<AgentRow> rows;
    // Maps an id to its index in rows. For the ids A, B, A the third record overwrites rows[0],
    // leaving A with its newer record at 0 and B at 1.
    QHash<QString, qsizetype> rowOf;
    for (const AgentModel& agent : state.value()) {
        const auto it = rowOf.constFind(agent.id);
        if (it != rowOf.cend()) {
            rows[*it].agent = agent;
            continue;
        }
        rowOf.insert(agent.id, rows.size());
        rows.append(AgentRow{agent, int(rows.size()), unreadOf(agent.id)});
    }
    // The ids are gathered first and removed afterwards, since removing from the store while
    // walking its items would disturb the loop.
    QStringList gone;
    for (const AgentRow& row : m_store.items())
        if (!rowOf.contains(row.agent.id))
            gone.append(row.agent.id);
    for (const QString& id : std::as_const(gone))
        m_store.remove(id);
    for (AgentRow& row : rows) {
        // A row equal to the stored one is skipped, so an unchanged agent causes no store change
        // on reload.
        const AgentRow* existing = m_store.find(row.agent.id);
        if (!existing || !(*existing == row))
            m_store.put(std::move(row));
    }
    // Set last, when the store already holds the new rows, so List or Empty matches what a view
    // finds on statusChanged.
    setStatus(m_store.isEmpty() ? Empty : List, QString());
}

void AgentListModel::syncUnread()
{
    if (m_chatList) {
        const ChatListNotifier::State& state = m_chatList->state();
        if (state.isLoading())
            return; // the counts shown stay until the new ones arrive
        // Cleared before the state is looked at: after a failed load there is no data, and each
        // count falls to 0. Agents without a conversation also read as 0 through unreadOf().
        m_unread.clear();
        if (state.hasData())
            for (const ChatPreview& preview : state.value())
                m_unread.insert(preview.agent.id, preview.unreadCount);
    } else {
        m_unread.clear();
    }
    // The loop walks a copy of the list because update() changes the store underneath it.
    const QList<AgentRow> rows = m_store.items();
    for (const AgentRow& row : rows) {
        const int count = unreadOf(row.agent.id);
        if (count != row.unreadCount)
            m_store.update(row.agent.id, [count](AgentRow& r) { r.unreadCount = count; });
    }
}

int AgentListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_store.size());
}

QVariant AgentListModel::data(const QModelIndex& index, int role) const
{
    // Refuses an invalid or out-of-range index before it is used to read the store.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const AgentRow& row = m_store.at(index.row());
    const AgentModel& a = row.agent;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return a.name;
    case AgentIdRole:
        return a.id;
    case DescriptionTextRole:
        return AgentDisplay::descriptionText(a.description);
    case AvatarBase64Role:
        return a.avatarBase64.value_or(QString());
    case UnreadCountRole:
        return row.unreadCount;
    case BadgeTextRole:
        return AgentDisplay::unreadBadgeText(row.unreadCount);
    case BadgeWideRole:
        return AgentDisplay::unreadBadgeWide(row.unreadCount);
    case StatusTextRole:
        return AgentDisplay::presence(a.isOnline, a.isInGracePeriod).text;
    case StatusColorRole:
        return AgentDisplay::presence(a.isOnline, a.isInGracePeriod).color;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> AgentListModel::roleNames() const
{
    return {
        {AgentIdRole, "agentId"},
        {NameRole, "name"},
        {DescriptionTextRole, "descriptionText"},
        {AvatarBase64Role, "avatarBase64"},
        {UnreadCountRole, "unreadCount"},
        {BadgeTextRole, "badgeText"},
        {BadgeWideRole, "badgeWide"},
        {StatusTextRole, "statusText"},
        {StatusColorRole, "statusColor"},
    };
}

} // namespace lv
