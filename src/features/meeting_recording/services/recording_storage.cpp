/*
 * Keeps recording sessions on disk, one folder per session id with a meta.json beside the segment
 * files. The class holds no data: callers load or create a session, change their own copy and pass
 * it to saveMeta. Paths are built in a chain from baseDir through sessionDir, which checks the id
 * and creates the folder. Saving and deleting throw on failure, whereas loading logs and returns
 * nothing or a shorter list. repairSessionDurations brings a session in line with its files but
 * changes only the object in memory.
 */
#include "features/meeting_recording/services/recording_storage.h"

#include "platform/path_provider.h"
#include "services/audio_duration.h"
#include "services/local_storage_status.h"
#include "shared/clock.h"
#include "shared/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace lv {

namespace {

const Logger& log()
{
    static const Logger l(QStringLiteral("RecordingStorage"));
    return l;
}

QString ensureDir(const QString& path)
{
    // mkpath also creates missing parent folders.
    if (!QFileInfo::exists(path) && !QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("cannot create folder %1").arg(path).toStdString());
    return path;
}

// The id becomes a folder name, so anything that could point elsewhere is refused, such as "..",
// "a/b" or an empty string. Hidden names with a leading dot are refused too.
bool isSafeName(const QString& id)
{
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") && !id.contains(u'/')
           && !id.contains(u'\\') && !id.startsWith(u'.');
}

// Repair messages are logged under the recorder's name, apart from this class's own messages.
const Logger& recorderLog()
{
    static const Logger l(QStringLiteral("MeetingRecorder"));
    return l;
}

} // namespace

QString RecordingStorage::baseDir()
{
    return ensureDir(PathProvider::instance().documentsDir() + QStringLiteral("/lumenvale/recordings"));
}

QString RecordingStorage::sessionDir(const QString& id)
{
    if (!isSafeName(id))
        throw std::invalid_argument(QStringLiteral("invalid recording id: %1").arg(id).toStdString());
    // Merely asking for a path creates the session's folder, so loadMeta with an unknown id leaves
    // an empty folder behind.
    return ensureDir(baseDir() + u'/' + id);
}

QString RecordingStorage::segmentPath(const QString& id, const QString& fileName)
{
    // An empty fileName yields the path of the session folder itself, which exists; callers must
    // test for the empty name separately.
    return sessionDir(id) + u'/' + fileName;
}

QString RecordingStorage::metaPath(const QString& id)
{
    return sessionDir(id) + QStringLiteral("/meta.json");
}

QString RecordingStorage::newSessionId()
{
    QDateTime t = Clock::instance().now();
    const QString base = baseDir();
    QString id = RecordingSession::idFor(t);
    // If the folder for this millisecond exists, the next millisecond is tried until a name is
    // free. The folder itself is only created later, when a path inside it is requested.
    while (QFileInfo::exists(base + u'/' + id)) {
        t = t.addMSecs(1);
        id = RecordingSession::idFor(t);
    }
    return id;
}

RecordingSession RecordingStorage::createSession()
{
    RecordingSession s;
    s.id = newSessionId();
    const QDateTime now = Clock::instance().now().toLocalTime();
    s.title = RecordingSession::defaultTitle(now);
    s.createdAt = now;
    s.status = RecordingSessionStatus::recording;
    // Saving creates the folder, which takes the id. loadAll leaves the session out until a
    // segment has been saved with it.
    saveMeta(s);
    log().info(QStringLiteral("Created recording session: %1").arg(s.id));
    return s;
}

void RecordingStorage::saveMeta(const RecordingSession& session)
{
    const QByteArray bytes = session.toMetaJson();
    // Declared outside the try block so that the handler can tell where the write failed. It is
    // still empty if metaPath itself threw, and the base folder is then used instead.
    QString path;
    try {
        path = metaPath(session.id);
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            throw std::runtime_error(out.errorString().toStdString());
        // Access is limited to the owner before any content is written.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A short write counts as a failure. Leaving the block without commit() discards the
        // temporary file and keeps the existing meta.json.
        if (out.write(bytes) != bytes.size())
            throw std::runtime_error(out.errorString().toStdString());
        if (!out.commit())
            throw std::runtime_error(out.errorString().toStdString());
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("Failed to save meta for %1: %2").arg(session.id, QString::fromUtf8(e.what())));
        LocalStorageStatus::instance().reportFailure(
            LocalStorageStatus::Place::Recordings,
            LocalStorageStatus::classifyWriteFailure(
                path.isEmpty() ? PathProvider::instance().documentsDir() + QStringLiteral("/lumenvale/recordings") : path,
                bytes.size()));
        // Rethrown so that the caller does not go on as if the state were stored;
        // RecordingSender::send, for one, stops here.
        throw;
    }
    LocalStorageStatus::instance().reportSuccess(LocalStorageStatus::Place::Recordings);
}

std::optional<RecordingSession> RecordingStorage::loadMeta(const QString& id)
{
    try {
        QFile in(metaPath(id));
        // A missing file is a normal result and gives no warning, unlike one that cannot be read.
        if (!in.exists())
            return std::nullopt;
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(in.errorString().toStdString());
        return RecordingSession::fromMetaJson(in.readAll(), Clock::instance().now());
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("Failed to load meta for %1: %2").arg(id, QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

QList<RecordingSession> RecordingStorage::loadAll()
{
    QList<RecordingSession> sessions;
    try {
        const QDir base(baseDir());
        if (!base.exists())
            throw std::runtime_error("the recordings folder does not exist");
        const QStringList names = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            // Skipped here because sessionDir would throw for such a name and loadMeta would log a
            // warning each time.
            if (!isSafeName(name))
                continue;
            // loadMeta handles its own exceptions, so one damaged session does not hide the
            // others.
            std::optional<RecordingSession> s = loadMeta(name);
            if (s && !s->segments.isEmpty())
                sessions.append(std::move(*s));
        }
    } catch (const std::exception& e) {
        // The error ends here; the caller gets the sessions gathered so far, possibly none.
        log().warning(QStringLiteral("Failed to list recording sessions: %1").arg(QString::fromUtf8(e.what())));
    }
    // Newest first; sessions with the same createdAt keep the name order of the folder listing.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const RecordingSession& a, const RecordingSession& b) { return a.createdAt > b.createdAt; });
    return sessions;
}

void RecordingStorage::deleteSession(const QString& id)
{
    try {
        QDir dir(sessionDir(id));
        if (dir.exists() && !dir.removeRecursively())
            throw std::runtime_error(QStringLiteral("cannot remove %1").arg(dir.path()).toStdString());
        log().info(QStringLiteral("Deleted recording session: %1").arg(id));
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("Failed to delete session %1: %2").arg(id, QString::fromUtf8(e.what())));
        throw;
    }
}

bool RecordingStorage::repairSessionDurations(RecordingSession& session)
{
    bool changed = false;
    bool dropped = false;
    // A segment into which the device delivered nothing has no file (the recorder makes none
    // rather than an empty one): it holds no audio, and it goes.
    for (qsizetype i = session.segments.size() - 1; i >= 0; --i) {
        // The list is walked from the end so that removeAt() does not shift entries still to be
        // visited. seg refers into the list, so it must not be used after the removal.
        const RecordingSegment& seg = session.segments.at(i);
        // A segment that has been uploaded or delivered is kept even when its local file is gone,
        // since sending no longer needs the file.
        if (seg.uploaded || seg.mediaUrl)
            continue;
        const QFileInfo info(segmentPath(session.id, seg.fileName));
        // The name is tested as well because an empty one resolves to the session folder, which
        // does exist.
        if (seg.fileName.isEmpty() || !info.exists() || info.size() == 0) {
            recorderLog().info(QStringLiteral("Dropping segment %1 of %2: it holds no audio").arg(seg.fileName, session.id));
            session.segments.removeAt(i);
            dropped = true;
        }
    }
    // Removing a segment affects the offsets of those after it, so they are recomputed once, after
    // all removals.
    if (dropped)
        session.recomputeOffsets();
    changed = dropped;
    for (RecordingSegment& seg : session.segments) {
        // A known duration is never read again; at most the missing size is filled in.
        if (seg.durationMs >= 1) {
            // A segment whose recording ended just before a crash has its duration but not yet
            // its size.
            if (seg.bytes < 1) {
                const QFileInfo info(segmentPath(session.id, seg.fileName));
                if (info.exists() && info.size() > 0) {
                    seg.bytes = info.size();
                    changed = true;
                }
            }
            continue;
        }
        try {
            const QString path = segmentPath(session.id, seg.fileName);
            const QFileInfo info(path);
            // Possible for a segment kept above because it was already uploaded; its values stay
            // as they are.
            if (!info.exists())
                continue;
            seg.bytes = info.size();
            // A duration that cannot be read becomes 0, which is still below 1, so a later call
            // tries again.
            seg.durationMs = readAudioDurationMs(path).value_or(0);
            changed = true;
        } catch (const std::exception& e) {
            // A failure concerns this segment only, and the loop goes on with the next.
            recorderLog().warning(QStringLiteral("Repair segment %1 failed: %2").arg(seg.fileName, QString::fromUtf8(e.what())));
        }
    }
    return changed;
}

} // namespace lv
