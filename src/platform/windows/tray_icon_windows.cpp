// The tray on Windows: Qt's system tray icon in the notification area. A click or a double click
// opens the window, as Windows users expect.

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include "platform/tray_icon.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace lv {

std::unique_ptr<TrayIcon> TrayIcon::createDefault()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QSystemTrayIcon::isSystemTrayAvailable())
        return std::make_unique<NoTrayIcon>();
    return std::make_unique<QtSystemTrayIcon>(true);
}

} // namespace lv

#endif // Q_OS_WIN
