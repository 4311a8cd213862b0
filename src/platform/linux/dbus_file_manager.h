#pragma once
// The freedesktop file manager interface (org.freedesktop.FileManager1.ShowItems) on the session
// bus; when no file manager answers there, the folder is opened with its default handler.

#include "platform/file_manager.h"

namespace lv {

class DbusFileManager : public FileManager {
public:
    bool showInFolder(const QString& path, QString* error) override;
};

} // namespace lv
