#pragma once
// Explorer with "/select," and the path: the folder opens with the file selected.

#include "platform/file_manager.h"

namespace lv {

class ExplorerFileManager : public FileManager {
public:
    bool showInFolder(const QString& path, QString* error) override;
};

} // namespace lv
