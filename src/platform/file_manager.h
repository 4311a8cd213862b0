#pragma once
// Showing a file in the system file manager (the downloaded update package): the folder opens
// with the file selected where the platform can, else the folder is opened.

#include <QString>
#include <memory>

namespace lv {

class FileManager {
public:
    virtual ~FileManager() = default;
    // Opens the folder of path with the file selected; false with *error set when nothing opened.
    virtual bool showInFolder(const QString& path, QString* error) = 0;

    // The file manager of this platform (freedesktop FileManager1 over D-Bus on Linux, Explorer on
    // Windows).
    static std::unique_ptr<FileManager> createDefault();
};

} // namespace lv
