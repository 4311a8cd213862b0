/*
 * Turns agent names, message fields and URLs into download paths and file names, and creates
 * folders and sets file modes to match. An agent's folder is the root from the path lookup joined
 * with a name made safe; AgentFolders then keeps the result in one mutex-guarded table for the
 * whole process. File names go through a chain of fallbacks, with unsafe characters replaced only
 * after percent-decoding. Folder creation and file modes both depend on whether the path lies
 * inside the Downloads folder.
 */
#include "services/download_layout.h"

#include "platform/file_modes.h"
#include "platform/path_provider.h"
#include "shared/logger.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QUrl>
#include <exception>

namespace lv {

namespace {

const QString kPhoneDownloads = QStringLiteral("/storage/emulated/0/Download");

bool isUnsafeNameChar(QChar c)
{
    switch (c.unicode()) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return false;
    }
}

// The last segment of the URL's path, percent-decoded; none when the text is not a URL or the path
// has no segment.
std::optional<QString> lastPathSegment(const QString& url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid())
        return std::nullopt;
    // Split before decoding, so that an encoded "/" stays inside its segment.
    const QString path = parsed.path(QUrl::FullyEncoded);
    if (path.isEmpty() || path == QLatin1String("/"))
        return std::nullopt;
    // Decoding can bring a "/" back ("a%2Fb" gives "a/b"), so callers must pass the result through
    // replaceUnsafeNameChars. A path ending in "/" gives an empty string, not none.
    return QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(u'/') + 1).toUtf8());
}

} // namespace

QString replaceUnsafeNameChars(QString name)
{
    for (QChar& c : name)
        if (isUnsafeNameChar(c))
            c = u'_';
    return name;
}

bool isDotsOnlyName(const QString& name)
{
    // Without this an empty name would pass the loop and count as dots only; callers test for
    // empty separately.
    if (name.isEmpty())
        return false;
    for (QChar c : name)
        if (c != u'.')
            return false;
    return true;
}

QString resolveLumenvaleRootDir()
{
    std::optional<QString> base;
    bool phoneLayout = false;
    try {
        const std::optional<QString> downloads = PathProvider::instance().downloadsDir();
        if (downloads && downloads->contains(QLatin1String("/Android/data/"))) {
            phoneLayout = true;
            const QStringList segments = downloads->split(u'/');
            const qsizetype android = segments.indexOf(QStringLiteral("Android"));
            if (android > 0) {
                // Keeps what stands before the first "Android" segment:
                // "/storage/emulated/0/Android/data/x" has it at index 4, so segments 0 to 3 give
                // "/storage/emulated/0" and the result is "/storage/emulated/0/Download".
                base = segments.mid(0, android).join(u'/') + QStringLiteral("/Download");
                console(QStringLiteral("[DownloadDir] Derived public path: %1").arg(*base));
            }
        } else if (downloads) {
            base = *downloads;
            console(QStringLiteral("[DownloadDir] Downloads dir: %1").arg(*base));
        }
    } catch (const std::exception& e) {
        // base stays unset here, so a failed lookup ends in the same fallback as having no
        // Downloads folder.
        console(QStringLiteral("[DownloadDir] Downloads dir lookup failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!base || base->isEmpty()) {
        // A phone's public folder when the layout is a phone's; elsewhere the documents folder,
        // where start-up creates the base folder in that case too (a path under "/storage" is
        // no place on a desktop).
        base = phoneLayout ? kPhoneDownloads : PathProvider::instance().documentsDir();
        console(QStringLiteral("[DownloadDir] Fallback to: %1").arg(*base));
    }
    const QString root = *base + QStringLiteral("/lumenvale");
    console(QStringLiteral("[DownloadDir] Root resolved: %1").arg(root));
    return root;
}

QString sanitizeDirName(const QString& name)
{
    // Trimming comes before the dots test, so that " .. " is seen as ".." and becomes "__" instead
    // of naming the parent folder.
    QString safe = replaceUnsafeNameChars(name).trimmed();
    if (isDotsOnlyName(safe))
        safe.fill(u'_');
    return safe;
}

QString resolveAgentDownloadDir(const QString& agentId, const QString& agentName)
{
    const QString fallback = QStringLiteral("Agent_%1").arg(agentId);
    QString folder = sanitizeDirName(agentName.isEmpty() ? fallback : agentName);
    // The fallback can't come out empty, as it starts with "Agent_"; without it the path would be
    // the root itself, shared with other agents.
    if (folder.isEmpty())
        folder = sanitizeDirName(fallback);
    const QString path = resolveLumenvaleRootDir() + u'/' + folder;
    console(QStringLiteral("[DownloadDir] Resolved: %1").arg(path));
    return path;
}

namespace {
struct FolderBook {
    QMutex mutex;
    QHash<QString, QString> folders; // agent id -> folder
    quint64 paths = PathProvider::generation();
    // The folders are under the path lookup's download folder: another lookup (a test's) starts afresh.
    void forgetIfMoved()
    {
        // Reads and changes both fields, so the caller must hold the mutex.
        if (paths == PathProvider::generation())
            return;
        paths = PathProvider::generation();
        folders.clear();
    }
};
FolderBook& folderBook()
{
    static FolderBook book;
    return book;
}
} // namespace

std::optional<QString> AgentFolders::settled(const QString& agentId)
{
    FolderBook& b = folderBook();
    QMutexLocker lock(&b.mutex);
    b.forgetIfMoved();
    const auto it = b.folders.constFind(agentId);
    if (it == b.folders.constEnd())
        return std::nullopt;
    return *it;
}

QString AgentFolders::settle(const QString& agentId, const QString& name)
{
    if (const auto folder = settled(agentId))
        return *folder;
    // Resolved without the lock held: settled() has released it, and the mutex is not recursive.
    // Another thread may settle the same agent meanwhile, hence the second lookup below, where the
    // first folder inserted wins and this one is dropped.
    const QString folder = resolveAgentDownloadDir(agentId, name);
    FolderBook& b = folderBook();
    QMutexLocker lock(&b.mutex);
    b.forgetIfMoved();
    const auto it = b.folders.constFind(agentId);
    if (it != b.folders.constEnd())
        return *it;
    b.folders.insert(agentId, folder);
    console(QStringLiteral("[DownloadDir] Folder of agent %1 for this run: %2").arg(agentId, folder));
    return folder;
}

void AgentFolders::_clear()
{
    FolderBook& b = folderBook();
    QMutexLocker lock(&b.mutex);
    b.folders.clear();
}

QString resolveAttachmentFileName(const MessageModel& message)
{
    const QString fallback = QStringLiteral("attachment_%1").arg(message.id);
    const QString url = message.mediaUrl.value_or(QString());

    QString name = message.mediaFileName.value_or(QString());
    if (name.isEmpty())
        name = message.content;
    if (name.isEmpty() || name.startsWith(QLatin1String("voice:"))) {
        const std::optional<QString> segment = lastPathSegment(url);
        name = segment ? *segment : fallback;
    }
    name = replaceUnsafeNameChars(name);
    // Catches an empty URL segment and names such as "..". The fallback needs no further test
    // because it starts with "attachment_", but the id in it may hold unsafe characters.
    if (name.isEmpty() || isDotsOnlyName(name))
        name = replaceUnsafeNameChars(fallback);
    // A dot anywhere counts as an extension, so "report v1.2" is returned as it is.
    if (name.contains(u'.'))
        return name;

    if (const std::optional<QString> segment = lastPathSegment(url)) {
        const qsizetype dot = segment->lastIndexOf(u'.');
        // For the name "photo" and a URL ending in "img.jpg?s=1", the query is not part of the
        // path, dot is 3 and the result is "photo.jpg". A segment with only a leading dot (".env")
        // adds nothing, and "a.tar.gz" adds just ".gz".
        if (dot > 0 && !isDotsOnlyName(*segment))
            name += replaceUnsafeNameChars(segment->mid(dot));
    }
    return name;
}

QString resolveMediaItemFileName(const MediaItemModel& item)
{
    QString name = item.mediaFileName.value_or(QString()).trimmed();
    if (name.isEmpty())
        name = lastPathSegment(item.mediaUrl.value_or(QString())).value_or(QString());
    name = replaceUnsafeNameChars(name);
    if (name.isEmpty() || isDotsOnlyName(name))
        return QStringLiteral("attachment");
    return name;
}

bool isInUserDownloads(const QString& path)
{
    std::optional<QString> downloads;
    try {
        downloads = PathProvider::instance().downloadsDir();
    } catch (const std::exception&) {
        // An unknown Downloads folder counts as outside, so callers take the branch for private
        // places.
        return false;
    }
    if (!downloads || downloads->isEmpty())
        return false;
    const QString base = QDir::cleanPath(*downloads);
    const QString p = QDir::cleanPath(QDir(path).absolutePath());
    // The added "/" keeps a sibling such as "Downloads2" from matching "Downloads"; cleaning both
    // paths first resolves ".." segments, which could otherwise lead out of the folder.
    return p == base || p.startsWith(base + u'/');
}

bool makeDownloadFolder(const QString& folder)
{
    if (isInUserDownloads(folder))
        return FileModes::makeUserFolder(folder);
    // mkpath also succeeds when the folder already exists, so repeated saves into it pass.
    return QDir().mkpath(folder);
}

void settleDownloadedFileMode(const QString& file)
{
    if (isInUserDownloads(file))
        FileModes::setUserFileMode(file);
}

QString resolveMediaUrl(const QString& origin, const QString& url)
{
    // An empty URL stays empty; otherwise the last line would turn it into the origin with a "/".
    if (url.isEmpty())
        return url;
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        return url;
    if (url.startsWith(u'/'))
        return origin + url;
    return origin + u'/' + url;
}

} // namespace lv
