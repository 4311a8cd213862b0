#include "platform/windows/explorer_file_manager.h"

#include <QDir>
#include <QProcess>

namespace lv {

std::unique_ptr<FileManager> FileManager::createDefault() { return std::make_unique<ExplorerFileManager>(); }

bool ExplorerFileManager::showInFolder(const QString& path, QString* error)
{
    // Explorer's exit code says nothing about success; only a failure to start counts.
    QProcess explorer;
    explorer.start(QStringLiteral("explorer"), {QStringLiteral("/select,"), QDir::toNativeSeparators(path)});
    if (!explorer.waitForStarted()) {
        if (error)
            *error = explorer.errorString();
        return false;
    }
    explorer.waitForFinished(-1);
    return true;
}

} // namespace lv
