/*
 * Holds the selected tab of the shell and the fixed list the views draw. A row's position in
 * tabs() is its index, so the rows must stay in the order of the Tab enum, which selectTab()
 * compares against.
 */
#include "app/main_shell.h"

#include <QVariantMap>

namespace lv {

MainShellState::MainShellState(QObject* parent) : QObject(parent) {}

const QList<ShellTab>& MainShellState::tabs()
{
    // The icon font has no outlined robot; the robot keeps its shape and the selection shows in
    // colour and the indicator.
    static const QList<ShellTab> t{
        {QStringLiteral("代理"), QStringLiteral("smart_toy"), QStringLiteral("smart_toy")},
        {QStringLiteral("会议室"), QStringLiteral("people_outline"), QStringLiteral("group")},
        {QStringLiteral("待办"), QStringLiteral("check_circle_outline"), QStringLiteral("check_circle")},
        {QStringLiteral("档案"), QStringLiteral("folder_open"), QStringLiteral("folder")},
        {QStringLiteral("我的"), QStringLiteral("person_outline"), QStringLiteral("person")},
    };
    return t;
}

QVariantList MainShellState::tabsVariant() const
{
    QVariantList out;
    for (const auto& t : tabs())
        out.append(QVariantMap{{QStringLiteral("label"), t.label},
                               {QStringLiteral("icon"), t.icon},
                               {QStringLiteral("selectedIcon"), t.selectedIcon}});
    return out;
}

void MainShellState::selectTab(int index)
{
    // An index outside the list, such as -1 or 5, changes nothing and reloads nothing.
    if (index < 0 || index >= tabs().size())
        return;
    if (index != m_index) {
        m_index = index;
        emit selectedIndexChanged();
    }
    // This also runs when the tab was already current, so choosing it again refreshes it. The
    // callbacks are checked because calling an empty std::function throws.
    if (index == Todos && reloadTodoAuthMode)
        reloadTodoAuthMode();
    else if (index == Archive && reloadArchiveOverview)
        reloadArchiveOverview();
}

} // namespace lv
