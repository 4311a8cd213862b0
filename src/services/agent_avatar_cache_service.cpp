/*
 * Maps an agent id to a file in the cache folder and reads, replaces or removes the avatar text in
 * it. Both getAvatar() and updateIfChanged() go through filePathFor(), which joins the folder from
 * _cacheDir() with the name from fileNameFor(). The first such call in a run also creates the
 * folder and clears out leftovers. The folder is process-wide state without a lock, so calls
 * belong on one thread.
 */
#include "services/agent_avatar_cache_service.h"

#include "platform/path_provider.h"
#include "services/stale_save_files.h"
#include "shared/logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lv {

namespace {

const Logger& log()
{
    static const Logger logger(QStringLiteral("AgentAvatarCache"));
    return logger;
}

// Empty until _cacheDir() has settled on a folder, and again after resetCacheDir().
std::optional<QString>& cachedDir()
{
    static std::optional<QString> dir;
    return dir;
}

// Windows reserves these names in any letter case and even with an extension, so "con.b64" would
// open the console device instead of a file.
bool isReservedDeviceName(const QString& name)
{
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    const QString upper = name.toUpper();
    if (fixed.contains(upper))
        return true;
    // The size test comes first and protects upper[3]. "COM1" is reserved, "COM10" is not.
    return upper.size() == 4 && (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))) &&
           upper[3].isDigit();
}

// Letters, digits, "-" and "_", beginning with a letter or digit.
bool isPlainId(const QString& id)
{
    if (id.isEmpty() || id.size() > 100)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id[i].unicode();
        // Compared by ASCII range because QChar's own tests would also accept letters and digits
        // of other scripts.
        const bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alnum && (i == 0 || (c != u'-' && c != u'_')))
            return false;
    }
    return !isReservedDeviceName(id);
}

} // namespace

QString AgentAvatarCacheService::_cacheDir()
{
    // The fallback is remembered too: once the temporary folder is chosen, the documents folder is
    // not tried again until resetCacheDir().
    if (cachedDir())
        return *cachedDir();
    const QString documents = PathProvider::instance().documentsDir();
    const QString path = documents + QStringLiteral("/lumenvale/avatars");
    QString error;
    if (documents.isEmpty())
        error = QStringLiteral("no documents folder");
    else if (!QDir().mkpath(path))
        error = QStringLiteral("cannot create %1").arg(path);
    if (error.isEmpty()) {
        // The sweep for leftovers runs only in the avatar folder, never in the shared temporary
        // folder.
        cachedDir() = path;
        log().fine(QStringLiteral("Avatar cache dir: %1").arg(path));
        // Avatar files whose save a crash interrupted (saves run on this thread, none is under way).
        if (const int removed = removeStaleSaveFiles(path, {QStringLiteral("*.b64")}))
            log().fine(QStringLiteral("Removed %1 stale temporary file(s)").arg(removed));
    } else {
        cachedDir() = PathProvider::instance().temporaryDir();
        log().warning(QStringLiteral("Failed to create avatar cache dir, using temp: %1").arg(error));
    }
    return *cachedDir();
}

void AgentAvatarCacheService::resetCacheDir() { cachedDir().reset(); }

QString AgentAvatarCacheService::fileNameFor(const QString& agentId)
{
    if (isPlainId(agentId))
        return agentId + QStringLiteral(".b64");
    // Also taken for an empty id. The leading "_" keeps hashed names apart from plain ones, since
    // isPlainId() refuses an id that begins with it. The name has a fixed length of 1 + 64 + 4 =
    // 69 characters.
    const QByteArray digest = QCryptographicHash::hash(agentId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QLatin1Char('_') + QString::fromLatin1(digest) + QStringLiteral(".b64");
}

QString AgentAvatarCacheService::filePathFor(const QString& agentId)
{
    return _cacheDir() + QLatin1Char('/') + fileNameFor(agentId);
}

std::optional<QString> AgentAvatarCacheService::getAvatar(const QString& agentId)
{
    const QString path = filePathFor(agentId);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        log().fine(QStringLiteral("getAvatar error for %1: %2").arg(agentId, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so only error() tells a partial read
    // from a complete one.
    if (file.error() != QFileDevice::NoError) {
        log().fine(QStringLiteral("getAvatar error for %1: %2").arg(agentId, file.errorString()));
        return std::nullopt;
    }
    if (bytes.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

void AgentAvatarCacheService::updateIfChanged(const QString& agentId, const std::optional<QString>& base64)
{
    const QString path = filePathFor(agentId);
    // No value and an empty value both mean that the agent has no avatar.
    if (!base64 || base64->isEmpty()) {
        QFile file(path);
        if (file.exists()) {
            if (!file.remove()) {
                log().warning(QStringLiteral("Failed to update avatar for %1: %2").arg(agentId, file.errorString()));
                return;
            }
        }
        log().fine(QStringLiteral("Avatar removed for %1 (server returned empty)").arg(agentId));
        return;
    }
    const QByteArray wanted = base64->toUtf8();
    {
        // The inner block closes this file before the save below, because Windows does not replace
        // a file that is still open. A file that cannot be read counts as different and is written
        // again.
        QFile current(path);
        if (current.exists() && current.open(QIODevice::ReadOnly) && current.readAll() == wanted)
            return;
    }
    QSaveFile out(path);
    // commit() is reached only after the whole text was accepted. On an earlier failure QSaveFile
    // discards its temporary file and the old avatar stays in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(wanted) != wanted.size() || !out.commit()) {
        log().warning(QStringLiteral("Failed to update avatar for %1: %2").arg(agentId, out.errorString()));
        return;
    }
    log().fine(QStringLiteral("Avatar updated for %1").arg(agentId));
}

} // namespace lv
