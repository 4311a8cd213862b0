/*
 * Start-up helpers that choose the download folder, tighten the modes of the program's own data
 * and report foreground changes. The two folder functions keep no state and work from the paths
 * they are given. The observer turns the application's state signal into a bool for its setter.
 */
#include "app/startup.h"

#include "platform/file_modes.h"
#include "platform/path_provider.h"
#include "shared/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace lv {

QString _ensureLumenvaleDownloadDir(const PathProvider& paths)
{
    QString path;
    try {
        std::optional<QString> base;
        try {
            // A lookup that throws counts the same as no Downloads folder, so both cases go on to
            // the documents folder.
            base = paths.downloadsDir();
        } catch (...) {
            base.reset();
        }
        if (!base || base->isEmpty())
            base = paths.documentsDir();
        path = *base + QStringLiteral("/lumenvale");
        QDir dir(path);
        // The user's own mode in the Downloads folder; private under the documents folder.
        const bool inDownloads = base != paths.documentsDir();
        // A folder that already exists keeps its mode. A failed creation throws only as far as the
        // handler below, which prints the reason and lets the function return an empty string.
        if (!dir.exists() && !(inDownloads ? FileModes::makeUserFolder(path) : QDir().mkpath(path)))
            throw std::runtime_error(QStringLiteral("cannot create %1").arg(path).toStdString());
        console(QStringLiteral("[Init] Download base dir: %1").arg(path));
        return path;
    } catch (const std::exception& e) {
        console(QStringLiteral("[Init] Failed to create Download/lumenvale: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        console(QStringLiteral("[Init] Failed to create Download/lumenvale: unknown error"));
    }
    return {};
}

void _makeOwnDataPrivate(const PathProvider& paths, const QString& settingsFile)
{
    const QString documents = paths.documentsDir();
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        // A folder needs the execute bit to be entered, so the owner gets it along with read and
        // write.
        QFile::setPermissions(documents, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        FileModes::makePrivateTree(documents + QStringLiteral("/search"));
        FileModes::makePrivateTree(documents + QStringLiteral("/lumenvale/avatars"));
        FileModes::makePrivateTree(documents + QStringLiteral("/lumenvale/recordings"));
    }
    if (!settingsFile.isEmpty() && QFileInfo::exists(settingsFile)) {
        FileModes::setPrivateFileMode(settingsFile);
        FileModes::makePrivateTree(QFileInfo(settingsFile).absolutePath());
    }
}

AppForegroundObserver::AppForegroundObserver(Setter setForeground, QObject* parent)
    : QObject(parent), m_set(std::move(setForeground))
{
    // Under a plain QCoreApplication the cast gives null: nothing is connected and the setter
    // hears only the first value.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &AppForegroundObserver::didChangeAppLifecycleState);
    }
    // The signal reports later changes only, so the starting value is sent here.
    if (m_set)
        m_set(true);
}

void AppForegroundObserver::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    // Inactive, hidden and suspended all count as background.
    if (m_set)
        m_set(state == Qt::ApplicationActive);
}

} // namespace lv
