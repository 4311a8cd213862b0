// Windows: the hosted QtQuick.Dialogs FileDialog is the system's own dialog there.
#include "platform/file_picker.h"

namespace lv {

#ifdef Q_OS_WIN
std::unique_ptr<FilePicker> FilePicker::createDefault(FileDialogHost* host)
{
    return std::make_unique<DialogFilePicker>(host);
}
#endif

} // namespace lv
