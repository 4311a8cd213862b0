#pragma once
// The state of the main shell: its five tabs, the selected one, the layout rule, and what selecting
// a tab starts besides showing it.

#include <QObject>
#include <QVariantList>
#include <functional>

namespace lv {

struct ShellTab {
    QString label;
    QString icon;         // Material icon name when not selected
    QString selectedIcon; // when selected
};

class MainShellState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QVariantList tabs READ tabsVariant CONSTANT)
    Q_PROPERTY(int railBreakpoint READ railBreakpoint CONSTANT)
public:
    static constexpr int kRailBreakpoint = 800;
    enum Tab { Agents = 0, Meetings = 1, Todos = 2, Archive = 3, Profile = 4 };

    explicit MainShellState(QObject* parent = nullptr);

    static const QList<ShellTab>& tabs();
    QVariantList tabsVariant() const;

    int selectedIndex() const { return m_index; }
    // Makes index current and starts what that tab reloads on selection.
    Q_INVOKABLE void selectTab(int index);

    // The navigation rail above the breakpoint, the bottom bar at it or below.
    Q_INVOKABLE static bool useRail(qreal availableWidth) { return availableWidth > kRailBreakpoint; }
    int railBreakpoint() const { return kRailBreakpoint; }

    // Set by the container once the holders behind them exist.
    std::function<void()> reloadTodoAuthMode;
    std::function<void()> reloadArchiveOverview;

signals:
    void selectedIndexChanged();

private:
    int m_index = 0;
};

} // namespace lv
