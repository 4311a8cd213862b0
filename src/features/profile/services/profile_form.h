#pragma once
// The profile screen's state and actions: the signed-in user, the theme choice, the server origin,
// the notification settings, the version and sign-out.

#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace lv {

class AuthNotifier;
class CloseToTraySetting;
class NotificationService;
class ServerOrigin;
class ThemeNotifier;

class ProfileForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY userChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY userChanged)
    Q_PROPERTY(QString username READ username NOTIFY userChanged)
    Q_PROPERTY(QString usernameLine READ usernameLine NOTIFY userChanged)
    Q_PROPERTY(QString createdAtText READ createdAtText NOTIFY userChanged)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeChanged)
    Q_PROPERTY(QString themeLabel READ themeLabel NOTIFY themeChanged)
    Q_PROPERTY(bool darkChosen READ darkChosen NOTIFY themeChanged)
    // The theme row's icon: the filled moon when the dark option is chosen, else the outlined one.
    Q_PROPERTY(QString themeRowIcon READ themeRowIcon NOTIFY themeChanged)
    // The picker's rows in order: {name, label, icon}.
    Q_PROPERTY(QVariantList themeOptions READ themeOptions CONSTANT)
    Q_PROPERTY(QString serverOrigin READ serverOrigin NOTIFY serverChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString aboutVersionLine READ aboutVersionLine CONSTANT)
    // The notification settings' "关闭窗口时保留在托盘": the stored choice, whether the desktop
    // has a tray at all, and the row's subtitle.
    Q_PROPERTY(bool closeToTray READ closeToTray WRITE setCloseToTray NOTIFY closeToTrayChanged)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY closeToTrayChanged)
    Q_PROPERTY(QString closeToTraySubtitle READ closeToTraySubtitle NOTIFY closeToTrayChanged)
    // The about dialog's list of keyboard shortcuts: [{keys, description}].
    Q_PROPERTY(QVariantList shortcutLines READ shortcutLines CONSTANT)
public:
    explicit ProfileForm(QObject* parent = nullptr) : QObject(parent) {}
    // Not owned; each must outlive the form. notifications may be null.
    void attach(AuthNotifier* auth, ThemeNotifier* theme, ServerOrigin* origin, NotificationService* notifications);
    // The close-to-tray choice (not owned, may be null) and whether a tray is shown.
    void attachCloseToTray(CloseToTraySetting* setting, bool trayAvailable);

    bool hasUser() const;
    QString initial() const;
    QString displayName() const;
    QString username() const;
    QString usernameLine() const;
    QString createdAtText() const;
    QString themeMode() const;
    QString themeLabel() const;
    bool darkChosen() const;
    QString themeRowIcon() const;
    QVariantList themeOptions() const;
    QString serverOrigin() const;
    QString versionText() const;
    QString aboutVersionLine() const;
    bool closeToTray() const;
    void setCloseToTray(bool enabled);
    bool trayAvailable() const { return m_trayAvailable; }
    QString closeToTraySubtitle() const;
    static QVariantList shortcutLines();

    Q_INVOKABLE void chooseTheme(const QString& name);
    Q_INVOKABLE void openNotificationSettings();
    // The confirmation's "退出": signs out (the redirect then shows the sign-in screen).
    Q_INVOKABLE void signOut();

signals:
    void userChanged();
    void themeChanged();
    void serverChanged();
    void closeToTrayChanged();

private:
    QPointer<AuthNotifier> m_auth;
    QPointer<ThemeNotifier> m_theme;
    QPointer<ServerOrigin> m_origin;
    NotificationService* m_notifications = nullptr;
    QPointer<CloseToTraySetting> m_closeToTray;
    bool m_trayAvailable = false;
};

} // namespace lv
