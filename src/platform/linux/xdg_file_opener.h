#pragma once
// Opening files on Linux: the desktop portal when present, else xdg-open (see file_opener.h).

#include "platform/file_opener.h"

namespace lv {

class XdgFileOpener final : public FileOpener {
public:
    QCoro::Task<OpenFileResult> openFile(QString path) override;
    bool openUrl(const QUrl& url) override;

private:
    static bool openWithPortal(const QString& path, QString* error);
};

} // namespace lv
