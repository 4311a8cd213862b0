/*
 * Gathers agents, meeting rooms and fixed screens into one entry list, ranks it against the query
 * and opens the chosen row. reset() has to run before there is anything to rank, since it fills
 * m_entries; later query changes rank that same snapshot again. Each ranking replaces m_rows and
 * puts the highlight back on the first row. Choosing a row records its key in the recents, which
 * feed the next ranking, and then calls a hook for a tab or a location.
 */
#include "features/switcher/providers/switcher_model.h"

#include "features/meeting/models/meeting_models.h"
#include "features/switcher/services/switcher_ranking.h"

namespace lv {

namespace {

// A tab of 0 or more marks a tab of the shell and leaves the location empty; -1 marks a pushed
// screen, which needs a location. The key is what the recents store, so renaming one makes its
// past choices stop matching.
SwitcherEntry screen(QString name, QString title, QStringList aliases, QString icon, int tab, QString location = {})
{
    SwitcherEntry e;
    e.kind = SwitcherEntry::Kind::Screen;
    e.key = QStringLiteral("screen:") + name;
    e.title = std::move(title);
    e.subtitle = tab >= 0 ? QStringLiteral("标签页") : QStringLiteral("页面");
    e.aliases = std::move(aliases);
    e.icon = std::move(icon);
    e.tab = tab;
    e.location = std::move(location);
    return e;
}

} // namespace

QList<SwitcherEntry> switcherScreenEntries()
{
    static const QList<SwitcherEntry> screens{
        screen(QStringLiteral("agents"), QStringLiteral("代理"), {QStringLiteral("Agents")}, QStringLiteral("smart_toy"), 0),
        screen(QStringLiteral("meetings"), QStringLiteral("会议室"), {QStringLiteral("Meetings")}, QStringLiteral("group"), 1),
        screen(QStringLiteral("todos"), QStringLiteral("待办"), {QStringLiteral("Todos")}, QStringLiteral("check_circle"), 2),
        screen(QStringLiteral("archive"), QStringLiteral("档案"), {QStringLiteral("Archive")}, QStringLiteral("folder"), 3),
        screen(QStringLiteral("profile"), QStringLiteral("我的"), {QStringLiteral("Profile"), QStringLiteral("个人资料")},
               QStringLiteral("person"), 4),
        screen(QStringLiteral("recordings"), QStringLiteral("会议录音"), {QStringLiteral("Recordings")},
               QStringLiteral("mic"), -1, QStringLiteral("/recordings")),
        screen(QStringLiteral("record"), QStringLiteral("开始录音"), {QStringLiteral("Record")},
               QStringLiteral("fiber_manual_record"), -1, QStringLiteral("/recordings/record")),
        screen(QStringLiteral("meetingCreate"), QStringLiteral("创建会议"), {QStringLiteral("New meeting")},
               QStringLiteral("add_circle_outline"), -1, QStringLiteral("/meetings/create")),
        screen(QStringLiteral("serverSettings"), QStringLiteral("服务器设置"), {QStringLiteral("Server settings")},
               QStringLiteral("dns"), -1, QStringLiteral("/settings/server")),
    };
    return screens;
}

QList<SwitcherEntry> switcherAgentEntries(const QList<AgentModel>& agents,
                                          const std::function<QString(const QString&, const QString&)>& chatLocation)
{
    QList<SwitcherEntry> out;
    for (const AgentModel& a : agents) {
        SwitcherEntry e;
        e.kind = SwitcherEntry::Kind::Agent;
        e.key = QStringLiteral("agent:") + a.id;
        e.title = a.name;
        // The grace period goes first, as in the agent list: the link is being restored.
        e.subtitle = a.isInGracePeriod ? QStringLiteral("代理 · 重新连接中")
                     : a.isOnline      ? QStringLiteral("代理 · 在线")
                                       : QStringLiteral("代理 · 离线");
        e.icon = QStringLiteral("smart_toy");
        e.location = chatLocation ? chatLocation(a.id, a.name) : QString();
        out.append(e);
    }
    return out;
}

QList<SwitcherEntry> switcherMeetingEntries(const QList<MeetingRoom>& rooms)
{
    QList<SwitcherEntry> out;
    for (const MeetingRoom& room : rooms) {
        SwitcherEntry e;
        e.kind = SwitcherEntry::Kind::Meeting;
        e.key = QStringLiteral("meeting:") + room.id;
        e.title = room.topic;
        // Ended rooms stay in the list and can still be opened; only the second line tells them
        // apart.
        e.subtitle = room.status == MeetingStatus::Ended ? QStringLiteral("会议室 · 已结束") : QStringLiteral("会议室");
        e.icon = QStringLiteral("groups");
        e.location = QStringLiteral("/meeting/") + room.id;
        out.append(e);
    }
    return out;
}

SwitcherModel::SwitcherModel(QObject* parent) : QAbstractListModel(parent) {}

void SwitcherModel::reset()
{
    m_entries.clear();
    // Agents first: they are what the switcher is opened for most.
    if (m_sources.agents)
        if (const auto agents = m_sources.agents())
            m_entries += switcherAgentEntries(*agents, m_sources.chatLocation);
    if (m_sources.meetings)
        if (const auto rooms = m_sources.meetings())
            m_entries += switcherMeetingEntries(*rooms);
    m_entries += switcherScreenEntries();
    const bool queryChange = !m_query.isEmpty();
    // Cleared here and not through setQuery(), which returns early when the query is already empty
    // and would leave the new entries unranked. This way rerank() runs exactly once, whatever the
    // query was.
    m_query.clear();
    if (queryChange)
        emit queryChanged();
    rerank();
}

void SwitcherModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    rerank();
}

void SwitcherModel::rerank()
{
    // The rows may only be swapped between the begin and end calls, so that views drop their old
    // indexes first. countChanged also notifies emptyText, which depends on the rows. The
    // highlight is set last, against the new row count; if it was 0 before, currentIndexChanged is
    // not emitted although another entry may now be in that row.
    beginResetModel();
    m_rows = rankSwitcherEntries(m_entries, m_query, m_recents.keys(), kLimit);
    endResetModel();
    emit countChanged();
    setCurrentIndex(m_rows.isEmpty() ? -1 : 0);
}

void SwitcherModel::setCurrentIndex(int index)
{
    // An index out of range falls back to the first row, or to -1 in an empty list: 7 with 3 rows
    // becomes 0. An explicit -1 is accepted and means no highlight.
    if (index < -1 || index >= m_rows.size())
        index = m_rows.isEmpty() ? -1 : 0;
    if (index == m_current)
        return;
    m_current = index;
    emit currentIndexChanged();
}

void SwitcherModel::moveCurrent(int step)
{
    if (m_rows.isEmpty())
        return;
    const int n = int(m_rows.size());
    // step % n keeps the sign of step in C++, so n is added before the last modulo to avoid a
    // negative row. With 5 rows, going up from row 0 gives (0 - 1 + 5) % 5 = 4, and going down
    // from row 4 gives (4 + 1 + 5) % 5 = 0. No highlight counts as row 0.
    setCurrentIndex(((m_current < 0 ? 0 : m_current) + step % n + n) % n);
}

QString SwitcherModel::emptyText() const
{
    return m_rows.isEmpty() ? QStringLiteral("没有匹配的结果") : QString();
}

bool SwitcherModel::activateCurrent()
{
    return activate(m_current);
}

bool SwitcherModel::activate(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    // A copy, because a slot on activated() or a hook may call reset() and replace m_rows while
    // the entry is still needed. The choice is remembered before the signal, so such a reset
    // already ranks with it.
    const SwitcherEntry entry = m_rows.at(row);
    m_recents.remember(entry.key);
    emit activated();
    if (entry.tab >= 0) {
        if (m_sources.showTab)
            m_sources.showTab(entry.tab);
    } else if (!entry.location.isEmpty() && m_sources.open) {
        m_sources.open(entry.location);
    }
    return true;
}

int SwitcherModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SwitcherModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes, rows out of range and indexes of another model, so at() below stays
    // within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SwitcherEntry& e = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return e.key;
    case Qt::DisplayRole:
    case TitleRole:
        return e.title;
    case SubtitleRole:
        return e.subtitle;
    case IconRole:
        return e.icon;
    case KindRole:
        return int(e.kind);
    default:
        return {};
    }
}

QHash<int, QByteArray> SwitcherModel::roleNames() const
{
    // These names are what QML delegates use to read the roles; the icon's is "iconName", unlike
    // its enum name.
    return {{KeyRole, "key"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}, {IconRole, "iconName"}, {KindRole, "kind"}};
}

} // namespace lv
