#pragma once
// Opening files on Windows through the shell (see file_opener.h).

#include "platform/file_opener.h"

namespace lv {

class ShellFileOpener final : public FileOpener {
public:
    QCoro::Task<OpenFileResult> openFile(QString path) override;
    bool openUrl(const QUrl& url) override;
};

} // namespace lv
