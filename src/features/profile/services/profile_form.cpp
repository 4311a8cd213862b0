/*
 * Gathers what the profile screen shows from several notifiers and passes the user's actions back
 * to them. Getters compute their value on each read instead of caching it, and the notifiers'
 * change signals are forwarded as the form's own, which makes bindings read again. Before
 * attach(), or when a source is missing, getters fall back to empty or false values and actions do
 * nothing.
 */
#include "features/profile/services/profile_form.h"

#include "features/auth/providers/auth_provider.h"
#include "features/profile/models/profile_display.h"
#include "features/profile/providers/close_to_tray_setting.h"
#include "features/switcher/models/shortcut_map.h"
#include "providers/theme_provider.h"
#include "services/notification_service.h"
#include "shared/constants.h"
#include "shared/server_origin.h"

#include <QVariantMap>

namespace lv {

void ProfileForm::attach(AuthNotifier* auth, ThemeNotifier* theme, ServerOrigin* origin, NotificationService* notifications)
{
    // Call this once: connections made by an earlier call are not removed.
    m_auth = auth;
    m_theme = theme;
    m_origin = origin;
    m_notifications = notifications;
    if (auth)
        connect(auth, &AuthNotifier::stateChanged, this, &ProfileForm::userChanged);
    if (theme)
        connect(theme, &ThemeNotifier::changed, this, &ProfileForm::themeChanged);
    if (origin)
        connect(origin, &ServerOrigin::changed, this, &ProfileForm::serverChanged);
    // Bindings may have been read before the sources were set, so all three groups are announced
    // once the members are in place.
    emit userChanged();
    emit themeChanged();
    emit serverChanged();
}

void ProfileForm::attachCloseToTray(CloseToTraySetting* setting, bool trayAvailable)
{
    m_closeToTray = setting;
    // A snapshot taken at attach time; a tray that appears later is not noticed without another
    // call.
    m_trayAvailable = trayAvailable;
    if (setting)
        connect(setting, &CloseToTraySetting::changed, this, &ProfileForm::closeToTrayChanged);
    emit closeToTrayChanged();
}

bool ProfileForm::closeToTray() const { return m_closeToTray && m_closeToTray->isEnabled(); }

void ProfileForm::setCloseToTray(bool enabled)
{
    if (m_closeToTray)
        m_closeToTray->setEnabled(enabled);
}

QString ProfileForm::closeToTraySubtitle() const
{
    // Depends on the tray alone, not on whether the choice is on.
    return m_trayAvailable ? QStringLiteral("开启后关闭窗口不退出，可从托盘图标重新打开")
                           : QStringLiteral("当前桌面没有系统托盘");
}

QVariantList ProfileForm::shortcutLines()
{
    QVariantList rows;
    // The lv:: qualifier is required: inside the class the plain name finds this member function,
    // not the free function that supplies the lines.
    for (const ShortcutLine& line : lv::shortcutLines())
        rows.append(QVariantMap{{QStringLiteral("keys"), line.keys}, {QStringLiteral("description"), line.description}});
    return rows;
}

// The getters for the user's fields test this first, which is what makes dereferencing the
// optional user valid. A destroyed notifier also counts as no user, because m_auth is a QPointer.
bool ProfileForm::hasUser() const { return m_auth && m_auth->state().user.has_value(); }

QString ProfileForm::initial() const { return hasUser() ? profileInitial(displayName(), username()) : QString(); }

QString ProfileForm::displayName() const { return hasUser() ? m_auth->state().user->displayName : QString(); }

QString ProfileForm::username() const { return hasUser() ? m_auth->state().user->username : QString(); }

// Without a user this is a lone "@", so a view has to consult hasUser.
QString ProfileForm::usernameLine() const { return QStringLiteral("@") + username(); }

QString ProfileForm::createdAtText() const
{
    return hasUser() ? profileCreatedAtText(m_auth->state().user->createdAt) : QString();
}

QString ProfileForm::themeMode() const { return m_theme ? m_theme->modeName() : QString(); }

QString ProfileForm::themeLabel() const { return m_theme ? themeOptionLabel(m_theme->themeMode()) : QString(); }

bool ProfileForm::darkChosen() const { return m_theme && m_theme->themeMode() == ThemeModeOption::dark; }

QString ProfileForm::themeRowIcon() const
{
    return darkChosen() ? QStringLiteral("dark_mode") : QStringLiteral("brightness_2");
}

QVariantList ProfileForm::themeOptions() const
{
    QVariantList rows;
    // The order of this list is the order of the picker's rows.
    for (ThemeModeOption o : {ThemeModeOption::light, ThemeModeOption::dark, ThemeModeOption::system})
        rows.append(QVariantMap{{QStringLiteral("name"), themeModeName(o)},
                                {QStringLiteral("label"), themeOptionLabel(o)},
                                {QStringLiteral("icon"), themeOptionIcon(o)}});
    return rows;
}

QString ProfileForm::serverOrigin() const { return m_origin ? m_origin->url() : QString(); }

QString ProfileForm::versionText() const { return QStringLiteral("v") + AppConstants::appVersion(); }

QString ProfileForm::aboutVersionLine() const { return QStringLiteral("Windows 桌面版 v") + AppConstants::appVersion(); }

void ProfileForm::chooseTheme(const QString& name)
{
    if (m_theme)
        m_theme->setThemeModeName(name);
}

void ProfileForm::openNotificationSettings()
{
    // A raw pointer, unlike the other sources: it does not turn null when the service is
    // destroyed, so the service must outlive the form.
    if (m_notifications)
        m_notifications->openSystemSettings();
}

void ProfileForm::signOut()
{
    if (m_auth)
        m_auth->logout();
}

} // namespace lv
