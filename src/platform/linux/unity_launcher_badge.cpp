/*
 * Publishes the launcher count as a broadcast D-Bus signal, so no reply is awaited and success
 * says only that the message was handed to the bus. The constructor settles the desktop file name
 * that identifies the application; setCount() and remove() both go through send(), which throws
 * when sending fails.
 */
#include "platform/linux/unity_launcher_badge.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>
#include <stdexcept>

namespace lv {

std::unique_ptr<AppBadge> AppBadge::createDefault()
{
    return std::make_unique<UnityLauncherBadge>();
}

UnityLauncherBadge::UnityLauncherBadge(QDBusConnection connection, QString desktopFile)
    : m_connection(std::move(connection)), m_desktopFile(std::move(desktopFile))
{
    if (m_desktopFile.isEmpty()) {
        m_desktopFile = QGuiApplication::desktopFileName();
        if (m_desktopFile.isEmpty())
            m_desktopFile = QStringLiteral("lumenvale");
    }
    if (!m_desktopFile.endsWith(QLatin1String(".desktop")))
        m_desktopFile += QStringLiteral(".desktop");
}

QString UnityLauncherBadge::appUri() const
{
    return QStringLiteral("application://") + m_desktopFile;
}

bool UnityLauncherBadge::isSupported() const
{
    return m_connection.isConnected();
}

void UnityLauncherBadge::setCount(int count)
{
    // Zero or a negative count is sent as not visible, which hides the badge.
    send(count, count > 0);
}

void UnityLauncherBadge::remove()
{
    send(0, false);
}

void UnityLauncherBadge::send(qint64 count, bool visible)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
                                                     QString::fromLatin1(kSignal));
    QVariantMap properties;
    // The explicit qint64 fixes the D-Bus type as int64; a plain int would travel as int32.
    properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count));
    properties.insert(QStringLiteral("count-visible"), visible);
    signal << appUri() << properties;
    if (!m_connection.send(signal))
        throw std::runtime_error(("D-Bus signal not sent: " + m_connection.lastError().message()).toStdString());
}

} // namespace lv
