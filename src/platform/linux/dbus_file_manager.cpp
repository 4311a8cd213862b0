/*
 * Shows a file through a blocking ShowItems call on the session bus, and opens the containing
 * folder with the desktop's URL handler if that fails. A missing bus, an error reply and a timeout
 * all lead to the same fallback, so the caller gets false only when both ways failed.
 */
#include "platform/linux/dbus_file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace lv {

std::unique_ptr<FileManager> FileManager::createDefault() { return std::make_unique<DbusFileManager>(); }

bool DbusFileManager::showInFolder(const QString& path, QString* error)
{
    const QFileInfo info(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        const QDBusMessage answer = bus.call(call, QDBus::Block, 5000);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // No file manager on the bus: open the folder itself.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath())))
        return true;
    // The caller may pass null. For "/tmp/a/b.txt" the message names "/tmp/a", the folder that was
    // tried.
    if (error)
        *error = QStringLiteral("cannot open %1").arg(info.absolutePath());
    return false;
}

} // namespace lv
