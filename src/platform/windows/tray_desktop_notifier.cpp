/*
 * Shows desktop notifications as messages of a tray icon that this class owns. initialize() must
 * succeed before show(), since it creates the icon; both report failure by throwing
 * DesktopNotifierError out of the awaited task.
 */
#include <QtGlobal>

#if defined(Q_OS_WIN)

#include "platform/windows/tray_desktop_notifier.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QUrl>

namespace lv {

std::unique_ptr<DesktopNotifier> DesktopNotifier::createDefault() { return std::make_unique<TrayDesktopNotifier>(); }

TrayDesktopNotifier::TrayDesktopNotifier(QObject* parent) : QObject(parent) {}

// The icon is created without a parent, so nothing else deletes it. Without a successful
// initialize() the pointer is null and delete does nothing.
TrayDesktopNotifier::~TrayDesktopNotifier() { delete m_tray; }

QCoro::Task<> TrayDesktopNotifier::initialize(DesktopNotifierSettings settings)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw DesktopNotifierError(QStringLiteral("system tray not available"));
    if (!QSystemTrayIcon::supportsMessages())
        throw DesktopNotifierError(QStringLiteral("system tray messages not supported"));
    m_settings = std::move(settings);
    // A repeated call keeps the existing icon instead of adding a second one to the tray.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(QGuiApplication::windowIcon());
        m_tray->setToolTip(m_settings.appName);
        // Qt shows messages only for an icon that is visible.
        m_tray->show();
    }
    co_return;
}

QCoro::Task<> TrayDesktopNotifier::show(quint32 /*id*/, QString title, QString body)
{
    // The tray shows one message at a time; a new one takes the place of the one shown.
    if (!m_tray)
        throw DesktopNotifierError(QStringLiteral("not initialised"));
    m_tray->showMessage(title, body, QSystemTrayIcon::NoIcon, kDisplayMs);
    co_return;
}

QCoro::Task<bool> TrayDesktopNotifier::openSystemSettings()
{
    co_return QDesktopServices::openUrl(QUrl(QStringLiteral("ms-settings:notifications")));
}

} // namespace lv

#endif // Q_OS_WIN
