#pragma once
// SearchIndexStore: the message search index in one SQLite file, used from one thread (the one
// that opened it). An FTS5 table with the trigram tokenizer holds the searchable text of every
// cached message; a plain table beside it says which message each row is, and a third one which
// cache files (by size and modification time) the index reflects.
//
// Row keys follow the send time backwards (minus milliseconds × 64, less a free slot), so the
// newest matches come first straight from the index, in the order it reads fastest, and a search
// reads only as many rows as it shows.
//
// A query of three or more code points is one FTS5 phrase (substring match, case-insensitive,
// any script); a shorter one is matched by a scan of the stored texts, newest first. The query is
// always bound as a parameter: its characters are searched for as they are.
//
// Nothing here throws. A failed statement is logged and reported by its return value; when SQLite
// says the file is damaged, corrupted() turns true and the owner resets the store and rebuilds it
// from the caches.

#include "models/message.h"

#include <QHash>
#include <QList>
#include <QString>

class QSqlError;
class QSqlQuery;

namespace lv {

struct SearchHit {
    QString agentId;
    QString messageId;
    qint64 sentAtMs = 0;
    int senderType = 0;
    QString text;
};

// One change of the index: a message to add, a changed text, or a message to drop.
struct SearchIndexOp {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Insert;
    qint64 key = 0; // the row (updates and deletes)
    QString messageId;
    qint64 sentAtMs = 0;
    int senderType = 0;
    QString text;
    qint64 digest = 0;
};

// What makes the index of one agent equal to a list of messages.
struct SearchIndexPlan {
    QString agentId;
    QList<SearchIndexOp> ops;
};

// A cache file as last indexed.
struct SearchSourceStamp {
    qint64 size = -1;
    qint64 modifiedMs = -1;
    QString agentId;
    bool operator==(const SearchSourceStamp&) const = default;
};

class SearchIndexStore {
public:
    static constexpr int kSchemaVersion = 3;

    // file: the index's path (its folder is created on open).
    explicit SearchIndexStore(QString file);
    ~SearchIndexStore();
    SearchIndexStore(const SearchIndexStore&) = delete;
    SearchIndexStore& operator=(const SearchIndexStore&) = delete;

    // Opens the file (creating it when missing). A file that is not a sound index of this version
    // is deleted and made again (fresh() tells). False when SQLite has no FTS5 trigram tokenizer or
    // the file cannot be made at all: error() says why, and the store stays closed.
    bool open();
    bool isOpen() const { return m_open; }
    // The file was made anew by the last open() or reset(): everything must be indexed again.
    bool fresh() const { return m_fresh; }
    QString error() const { return m_error; }
    // SQLite reported the file damaged since the last open().
    bool corrupted() const { return m_corrupted; }
    // Closes, deletes the file and opens a new empty one.
    bool reset();
    void close();

    // Whether this SQLite offers FTS5 with the trigram tokenizer (checked in memory).
    static bool trigramAvailable(QString* error = nullptr);

    // ---- keeping in step ----
    SearchIndexPlan plan(const QString& agentId, const QList<MessageModel>& messages);
    // Applies ops [from, from + count) of a plan in one transaction.
    bool apply(const SearchIndexPlan& plan, qsizetype from, qsizetype count);
    // plan() and apply() of the whole plan.
    bool replaceAgent(const QString& agentId, const QList<MessageModel>& messages);
    bool removeAgent(const QString& agentId);

    QHash<QString, SearchSourceStamp> sources();
    bool setSource(const QString& path, const SearchSourceStamp& stamp);
    bool removeSource(const QString& path);

    // ---- reading ----
    // The newest matches of query (already normalized), in one agent's conversation when agentId
    // is not empty; at most limit.
    QList<SearchHit> search(const QString& query, const QString& agentId, int limit);
    qint64 entryCount();
    qint64 fileSize() const;
    QString file() const { return m_file; }

private:
    bool exec(const QString& sql);
    bool openConnection();
    bool createSchema();
    bool healthy();
    void noteError(const QString& what, const QSqlError& error);
    qint64 freeKey(QSqlQuery& probe, qint64 sentAtMs);

    QString m_file;
    QString m_connection;
    bool m_open = false;
    bool m_fresh = false;
    bool m_corrupted = false;
    QString m_error;
};

} // namespace lv
