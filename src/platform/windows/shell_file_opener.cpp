/*
 * Hands files and URLs to the Windows shell through QDesktopServices, with a check beforehand that
 * tells a missing file from one that could not be opened.
 */
#include "platform/windows/shell_file_opener.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace lv {

std::unique_ptr<FileOpener> FileOpener::createDefault() { return std::make_unique<ShellFileOpener>(); }

QCoro::Task<OpenFileResult> ShellFileOpener::openFile(QString path)
{
    const QFileInfo info(path);
    // False for a folder too, which is therefore reported as FileNotFound.
    if (!info.isFile())
        co_return OpenFileResult{OpenFileResult::Type::FileNotFound, QStringLiteral("file not found: ") + path};
    // ShellExecute fails when no application is associated with the file's type.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
        co_return OpenFileResult{};
    // openUrl() gives only a bool, so every failure to open is reported as NoAppToOpen.
    co_return OpenFileResult{OpenFileResult::Type::NoAppToOpen,
                             QStringLiteral("no application is associated with ") + info.fileName()};
}

bool ShellFileOpener::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

} // namespace lv
