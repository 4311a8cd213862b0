// The tray on Linux desktops: Qt's system tray icon (StatusNotifierItem over D-Bus, or the XEmbed
// tray), where the desktop has one. A click opens the window; the menu does the rest.

#include "platform/tray_icon.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace lv {

std::unique_ptr<TrayIcon> TrayIcon::createDefault()
{
    // QSystemTrayIcon is a widget facility: without a QApplication (tests, tools) there is no tray.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QSystemTrayIcon::isSystemTrayAvailable())
        return std::make_unique<NoTrayIcon>();
    return std::make_unique<QtSystemTrayIcon>(false);
}

} // namespace lv
