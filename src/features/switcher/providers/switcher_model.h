#pragma once
// SwitcherModel: the quick switcher's list. It collects the places it can open when it is opened
// (the screens, the user's agents, the meeting rooms), ranks them against the typed query
// (see switcher_ranking) and opens the chosen one, which then counts as the most recent choice.
//
// The rows are the ranked result of the query; a new query replaces them (the list is a filter of
// at most kLimit rows, not a screen that follows live events).

#include "features/switcher/models/switcher_entry.h"
#include "features/switcher/providers/switcher_recents.h"
#include "models/agent.h"

#include <QAbstractListModel>
#include <QList>
#include <functional>
#include <optional>

namespace lv {

struct MeetingRoom;

// Where the switcher's entries come from and where a choice goes; every part may be left empty.
struct SwitcherSources {
    std::function<std::optional<QList<AgentModel>>()> agents;
    std::function<std::optional<QList<MeetingRoom>>()> meetings;
    // "/chat/{id}?name={name}", properly encoded.
    std::function<QString(const QString& agentId, const QString& agentName)> chatLocation;
    // Shows tab index of the shell (going back to the shell when a screen is on top of it).
    std::function<void(int index)> showTab;
    // Pushes a location on top of what is shown.
    std::function<void(const QString& location)> open;
};

// The fixed entries: the five tabs and the screens reached from them.
QList<SwitcherEntry> switcherScreenEntries();
QList<SwitcherEntry> switcherAgentEntries(const QList<AgentModel>& agents,
                                          const std::function<QString(const QString&, const QString&)>& chatLocation);
QList<SwitcherEntry> switcherMeetingEntries(const QList<MeetingRoom>& rooms);

class SwitcherModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY countChanged)
public:
    static constexpr int kLimit = 50;
    enum Role { KeyRole = Qt::UserRole + 1, TitleRole, SubtitleRole, IconRole, KindRole };
    Q_ENUM(Role)

    explicit SwitcherModel(QObject* parent = nullptr);

    void setSources(SwitcherSources sources) { m_sources = std::move(sources); }
    const QList<SwitcherEntry>& rows() const { return m_rows; }
    const SwitcherRecents& recents() const { return m_recents; }

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    // "没有匹配的结果" when a query matches nothing.
    QString emptyText() const;

    // The switcher opens: collects the entries again and starts with an empty query.
    Q_INVOKABLE void reset();
    // Up and Down in the field: moves the highlighted row (wrapping around).
    Q_INVOKABLE void moveCurrent(int step);
    // Enter: opens the highlighted row. Returns whether something was opened.
    Q_INVOKABLE bool activateCurrent();
    // A click: opens row.
    Q_INVOKABLE bool activate(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void queryChanged();
    void countChanged();
    void currentIndexChanged();
    // A row was opened: the popup closes.
    void activated();

private:
    void rerank();

    SwitcherSources m_sources;
    SwitcherRecents m_recents;
    QList<SwitcherEntry> m_entries;
    QList<SwitcherEntry> m_rows;
    QString m_query;
    int m_current = -1;
};

} // namespace lv
