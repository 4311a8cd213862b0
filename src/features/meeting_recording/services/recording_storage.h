#pragma once
// RecordingStorage: stateless file operations on the recordings under
// "{documents}/lumenvale/recordings", one folder per session holding its segment files and its
// meta.json. Each call runs to completion on the calling thread (the files are small; a meta.json
// is a few hundred bytes); failures are exceptions, logged with the texts below. meta.json is written
// atomically (QSaveFile: temporary file, then rename), so a crash during a write leaves the
// previous description intact.
//
// Also repairSessionDurations (shared with the sender and the screens): durations and
// sizes of segments that an interruption left unknown, read from the files on disk.

#include "features/meeting_recording/models/recording_session.h"

#include <QString>
#include <optional>
#include <stdexcept>

namespace lv {

class RecordingStorage {
public:
    // Every path getter creates the missing folders.
    static QString baseDir();
    // Throws std::invalid_argument for an id that would leave the base folder.
    static QString sessionDir(const QString& id);
    static QString segmentPath(const QString& id, const QString& fileName);
    static QString metaPath(const QString& id);

    // "mrec_" + now in milliseconds; made unique among the existing folders.
    static QString newSessionId();
    // A new session (status recording, no segments), saved; logs "Created recording session: {id}".
    static RecordingSession createSession();
    // Replaces the whole meta.json atomically. Failure: warning "Failed to save meta for {id}:
    // {error}", then rethrown.
    static void saveMeta(const RecordingSession& session);
    // None when meta.json does not exist, is not a JSON object or cannot be read (warning
    // "Failed to load meta for {id}: {error}").
    static std::optional<RecordingSession> loadMeta(const QString& id);
    // Every readable session with at least one segment, newest first.
    static QList<RecordingSession> loadAll();
    // Removes the session's folder; logs "Deleted recording session: {id}". Failure: warning
    // "Failed to delete session {id}: {error}", then rethrown.
    static void deleteSession(const QString& id);

    // Drops the segments not yet sent whose file is missing or empty (the device delivered
    // nothing into them; the offsets of the others follow), and fills in durationMs (from the
    // file's audio) and bytes of every segment whose durationMs is below 1 and whose file exists;
    // true when anything changed. The caller saves.
    static bool repairSessionDurations(RecordingSession& session);
};

} // namespace lv
