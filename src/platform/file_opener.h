#pragma once
// Opening a local file with the system's default application and a web address with the system's
// handler. Implementations:
//  - Linux: the freedesktop portal (org.freedesktop.portal.OpenURI.OpenFile) when it runs on the
//    session bus, else xdg-open, whose exit status says whether an application took the file.
//  - Windows (Q_OS_WIN): the shell (QDesktopServices, ShellExecute underneath).
//  - Tests: a fake (tests/support/fake_file_opener.h).

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>

namespace lv {

struct OpenFileResult {
    enum class Type { Done, FileNotFound, NoAppToOpen, PermissionDenied, Error };
    Type type = Type::Done;
    QString message; // what went wrong (English, from the system), empty when done

    bool ok() const { return type == Type::Done; }
    static QString typeName(Type type);
};

class FileOpener {
public:
    virtual ~FileOpener() = default;
    // Opens the file at path with its default application; the result says whether that worked.
    virtual QCoro::Task<OpenFileResult> openFile(QString path) = 0;
    // Opens a web address (or any URL) with the system's handler; false when nothing took it.
    virtual bool openUrl(const QUrl& url) = 0;

    static std::unique_ptr<FileOpener> createDefault();
};

} // namespace lv
