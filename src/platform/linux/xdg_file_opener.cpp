/*
 * Opens a file with the user's preferred application. openFile() first rules out missing and
 * unreadable files, then tries the portal with a file descriptor, and runs xdg-open only if the
 * portal did not take the file. The outcome of that process is translated into a result type and a
 * message, with the portal's error text used when xdg-open is not installed.
 */
#include "platform/linux/xdg_file_opener.h"

#include <QCoro/QCoroProcess>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace lv {

namespace {
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
constexpr int kPortalTimeoutMs = 3000;
constexpr int kXdgOpenTimeoutMs = 15000;
} // namespace

std::unique_ptr<FileOpener> FileOpener::createDefault() { return std::make_unique<XdgFileOpener>(); }

// Returns true only when the portal replied without an error. The error text is set only after a
// failed call; with no portal, or a file that cannot be opened, it stays untouched and the caller
// sees an empty string.
bool XdgFileOpener::openWithPortal(const QString& path, QString* error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kPortal).value())
        return false;
    // The portal's OpenFile takes an open descriptor instead of a path. O_CLOEXEC keeps it from
    // leaking into child processes started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.OpenURI"),
                                                       QStringLiteral("OpenFile"));
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << QVariantMap();
    ::close(fd); // QDBusUnixFileDescriptor holds its own duplicate
    // Blocks for up to 3 seconds. A timeout comes back as an error message and so takes the
    // failure path below.
    const QDBusMessage answer = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = answer.errorMessage();
    return false;
}

QCoro::Task<OpenFileResult> XdgFileOpener::openFile(QString path)
{
    const QFileInfo info(path);
    // A directory or a dangling link is not a file either, and is reported as not found.
    if (!info.isFile())
        co_return OpenFileResult{OpenFileResult::Type::FileNotFound, QStringLiteral("file not found: ") + path};
    if (!info.isReadable())
        co_return OpenFileResult{OpenFileResult::Type::PermissionDenied, QStringLiteral("permission denied: ") + path};
    QString portalError;
    if (openWithPortal(info.absoluteFilePath(), &portalError))
        co_return OpenFileResult{};
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        co_return OpenFileResult{OpenFileResult::Type::NoAppToOpen,
                                 portalError.isEmpty() ? QStringLiteral("xdg-open not found") : portalError};
    }
    QProcess process;
    process.setProgram(xdgOpen);
    process.setArguments({info.absoluteFilePath()});
    // Error output is merged in, so that the readAll() below also picks up what xdg-open prints to
    // stderr.
    process.setProcessChannelMode(QProcess::MergedChannels);
    auto coProcess = qCoro(process);
    // False when the program could not be started within the limit. Starting and finishing each
    // get their own 15 seconds.
    if (!co_await coProcess.start(QIODevice::ReadOnly, std::chrono::milliseconds(kXdgOpenTimeoutMs)))
        co_return OpenFileResult{OpenFileResult::Type::Error, process.errorString()};
    if (!co_await coProcess.waitForFinished(kXdgOpenTimeoutMs)) {
        // Still running: a handler that stays attached (some launchers do); it took the file.
        process.kill();
        co_return OpenFileResult{};
    }
    const int code = process.exitCode();
    // The exit status is tested too, so that a crashed process is not taken for success by its
    // code alone.
    if (process.exitStatus() == QProcess::NormalExit && code == 0)
        co_return OpenFileResult{};
    // The process's own words become the message. If it printed nothing, code 4 gives type Error
    // and "xdg-open exited with 4".
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // xdg-open: 2 file not found, 3 no tool to open it, 4 the tool failed.
    const auto type = code == 2 ? OpenFileResult::Type::FileNotFound
                      : code == 3 ? OpenFileResult::Type::NoAppToOpen
                                  : OpenFileResult::Type::Error;
    co_return OpenFileResult{type, output.isEmpty() ? QStringLiteral("xdg-open exited with %1").arg(code) : output};
}

bool XdgFileOpener::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

} // namespace lv
