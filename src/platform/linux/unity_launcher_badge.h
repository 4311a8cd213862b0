#pragma once
// The launcher badge of Linux desktops through the Unity LauncherEntry protocol: the signal
// com.canonical.Unity.LauncherEntry.Update on the session bus, carrying the application's
// desktop entry URI and the properties "count" (int64) and "count-visible" (boolean). Docks and
// panels that show launcher counts (Ubuntu Dock, Dash to Dock, Plasma task manager ...) listen for
// it; with no listener the signal is simply not received.

#include "platform/app_badge.h"

#include <QDBusConnection>
#include <QString>

namespace lv {

class UnityLauncherBadge final : public AppBadge {
public:
    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* kSignal = "Update";
    static constexpr const char* kObjectPath = "/com/lumenvale/LauncherEntry";

    // desktopFile: the desktop entry name, e.g. "lumenvale.desktop" (default: the application's
    // desktop file name, else "lumenvale.desktop").
    explicit UnityLauncherBadge(QDBusConnection connection = QDBusConnection::sessionBus(),
                                QString desktopFile = QString());

    bool isSupported() const override;
    void setCount(int count) override;
    void remove() override;

    // "application://{desktopFile}".
    QString appUri() const;

private:
    void send(qint64 count, bool visible);

    QDBusConnection m_connection;
    QString m_desktopFile;
};

} // namespace lv
