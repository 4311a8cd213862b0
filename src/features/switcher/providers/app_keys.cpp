/*
 * Turns action names from the shortcut table into calls on the hooks or into signals for the
 * window. The window reads the global bindings, passes the pressed key's action to activate(), and
 * the sign-in check comes before the dispatch. Quitting takes two steps while a recording runs: a
 * signal asks the user, and confirmQuit() then goes on.
 */
#include "features/switcher/providers/app_keys.h"

#include "features/switcher/models/shortcut_map.h"
#include "features/switcher/providers/unread_navigation.h"
#include "platform/tray_icon.h"

#include <QVariantMap>

namespace lv {

QVariantList AppKeys::bindings()
{
    QVariantList out;
    for (const AppShortcut& s : appShortcuts())
        if (s.global)
            out.append(QVariantMap{{QStringLiteral("action"), s.action},
                                   {QStringLiteral("sequence"), s.sequence},
                                   // Quitting works while a dialog is open too; the others wait for it.
                                   {QStringLiteral("applicationWide"), s.action == QLatin1String("quit")}});
    return out;
}

QString AppKeys::quitConfirmText() const
{
    const int seconds = m_hooks.recordingSeconds ? m_hooks.recordingSeconds() : 0;
    return QStringLiteral("正在录音（已录 %1），退出将结束录音并保存已录内容。确定要退出吗？").arg(recordingElapsedText(seconds));
}

bool AppKeys::activate(const QString& action)
{
    // Without a signedIn hook the user counts as signed in. Quit passes in either case.
    if (action != QLatin1String("quit") && m_hooks.signedIn && !m_hooks.signedIn())
        return false;
    if (action == QLatin1String("switcher")) {
        emit switcherRequested();
    } else if (action == QLatin1String("search")) {
        if (m_hooks.open)
            m_hooks.open(QStringLiteral("/search"));
    } else if (action.startsWith(QLatin1String("tab")) && action.size() == 4) {
        // "tab3" gives index 2. "tab0" gives -1 and "tab9" gives 8, both rejected as unknown; a
        // last character that is no digit has the value -1 and ends at -2.
        const int index = action.back().digitValue() - 1;
        if (index < 0 || index > 4)
            return false;
        if (m_hooks.showTab)
            m_hooks.showTab(index);
    } else if (action == QLatin1String("nextUnread")) {
        moveToUnread(1);
    } else if (action == QLatin1String("previousUnread")) {
        moveToUnread(-1);
    } else if (action == QLatin1String("quit")) {
        if (m_hooks.recording && m_hooks.recording())
            emit quitConfirmationRequested();
        else
            quit();
    } else {
        return false;
    }
    // True means that the action is known, even if its hook is empty or there was no unread
    // conversation to open.
    return true;
}

void AppKeys::confirmQuit()
{
    // Goes straight to quit(), since activate() would ask again while the recording is still
    // running.
    quit();
}

void AppKeys::quit()
{
    if (m_hooks.quit)
        m_hooks.quit();
}

void AppKeys::moveToUnread(int step)
{
    const QList<ChatPreview>* list = m_hooks.conversations ? m_hooks.conversations() : nullptr;
    if (!list || !m_hooks.openChat)
        return;
    const QString current = m_hooks.currentChatAgentId ? m_hooks.currentChatAgentId() : QString();
    // The step is 1 for the next and -1 for the previous conversation; without a target the view
    // stays as it is.
    if (const auto target = unreadNeighbour(*list, current, step))
        m_hooks.openChat(target->agent.id, target->agent.name);
}

} // namespace lv
