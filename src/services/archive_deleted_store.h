#pragma once
// The persisted set of message ids whose attachments the user deleted from the archive. The
// conversation cache never writes those messages, the automatic download skips them and the
// archive never lists them again. Ids are only ever added.
//
// Kept in the preference store under "archive_deleted_ids" as a list of texts and cached in
// memory after the first read. No operation fails: a read failure logs a warning and caches an
// empty set; a write failure logs a warning and keeps the ids in memory for this run.
//
// One instance for the run, owned by the application container and handed to its readers.

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace lv {

class ArchiveDeletedStore {
public:
    static constexpr const char* kKey = "archive_deleted_ids";

    // Where the list is kept. read() returns the stored list (empty when absent); both throw a
    // std::exception on failure. The default uses the preference store.
    struct Backend {
        std::function<QStringList()> read;
        std::function<void(const QStringList&)> write;
    };
    static Backend preferencesBackend();

    explicit ArchiveDeletedStore(Backend backend = preferencesBackend());

    QSet<QString> load();
    bool contains(const QString& id);
    void addAll(const QSet<QString>& ids);
    void addAll(const QStringList& ids);

    // Forgets the in-memory copy so that the next call reads the store again (tests).
    void _resetCache() { m_cached = false; m_ids.clear(); }

private:
    Backend m_backend;
    bool m_cached = false;
    QSet<QString> m_ids;
};

} // namespace lv
