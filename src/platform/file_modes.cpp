/*
 * Gives files and folders explicit permission bits, either private to the owner or as the user's
 * own umask would have them. On Unix, adoptPrivateUmask() makes everything the process creates
 * afterwards private and remembers the mask it replaced. makeUserFolder() and setUserFileMode()
 * work from that remembered mask, since plain creation would now leave their results closed to
 * group and others.
 */
#include "platform/file_modes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace lv::FileModes {

namespace {

// Lies outside the range of a real umask (at most 0777), so it can't be mistaken for an adopted
// one.
constexpr unsigned kNotAdopted = 0xFFFFFFFFu;
unsigned g_userUmask = kNotAdopted;

#ifndef Q_OS_UNIX
QFileDevice::Permissions permissionsOf(unsigned mode)
{
    QFileDevice::Permissions p;
    if (mode & 0400)
        p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200)
        p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0100)
        p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & 040)
        p |= QFileDevice::ReadGroup;
    if (mode & 020)
        p |= QFileDevice::WriteGroup;
    if (mode & 010)
        p |= QFileDevice::ExeGroup;
    if (mode & 04)
        p |= QFileDevice::ReadOther;
    if (mode & 02)
        p |= QFileDevice::WriteOther;
    if (mode & 01)
        p |= QFileDevice::ExeOther;
    return p;
}
#endif

void setMode(const QString& path, unsigned mode)
{
#ifdef Q_OS_UNIX
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
#else
    QFile::setPermissions(path, permissionsOf(mode));
#endif
}

} // namespace

void adoptPrivateUmask()
{
#ifdef Q_OS_UNIX
    const mode_t previous = ::umask(077);
    // Only the first call stores the mask: a second one gets 077 back and would lose the user's.
    if (g_userUmask == kNotAdopted)
        g_userUmask = unsigned(previous);
#endif
}

unsigned userUmask()
{
    if (g_userUmask != kNotAdopted)
        return g_userUmask;
#ifdef Q_OS_UNIX
    // umask() can be read only by setting it, so the old value is put back at once.
    const mode_t current = ::umask(022);
    ::umask(current);
    return unsigned(current);
#else
    return 022;
#endif
}

bool makeUserFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    // The folders that are missing, outermost first.
    QStringList missing;
    // With only /a present, /a/b/c gives /a/b, then /a/b/c.
    for (QString p = clean; !p.isEmpty() && !QFileInfo::exists(p);) {
        missing.prepend(p);
        const QString parent = QFileInfo(p).path();
        if (parent == p)
            break;
        p = parent;
    }
    if (!QDir().mkpath(clean))
        return false;
    // A umask of 022 gives 0755; folders that already existed keep their mode.
    const unsigned mode = 0777 & ~userUmask();
    for (const QString& p : std::as_const(missing))
        setMode(p, mode);
    return true;
}

void setUserFileMode(const QString& file) { setMode(file, 0666 & ~userUmask()); }

void setPrivateFileMode(const QString& file) { setMode(file, 0600); }

void makePrivateTree(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return;
    setMode(folder, 0700);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // chmod follows links and would change a target that may lie outside the tree.
        if (info.isSymLink())
            continue;
        setMode(info.filePath(), info.isDir() ? 0700 : 0600);
    }
}

} // namespace lv::FileModes
