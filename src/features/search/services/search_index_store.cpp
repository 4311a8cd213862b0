/*
 * Keeps an SQLite index equal to lists of messages and reads the newest matches of a query out of
 * it. A list first goes through plan(), which only reads and works out the differences, then
 * through apply(), which writes a range of them in one transaction, so a long list can be written
 * in steps. The entry and the text of a message share one row key, and that key also carries the
 * send time. Until open() or reset() has succeeded, the methods that work on rows return false or
 * empty results. The corruption flag is raised in noteError() and cleared only by open() and
 * reset().
 */
#include "features/search/services/search_index_store.h"

#include "features/search/services/search_text.h"
#include "services/local_storage_status.h"
#include "shared/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <optional>

namespace lv {

namespace {

const Logger& log()
{
    static const Logger logger(QStringLiteral("SearchIndex"));
    return logger;
}

// Qt keeps connections in one process-wide list by name, and adding a name again replaces the
// earlier connection. The counter gives each store and each probe a name of its own (lv_search_1,
// lv_search_2), and it is atomic so that callers on several threads cannot draw the same number.
QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("lv_search_%1").arg(++counter);
}

// SQLite's result codes for a damaged file (primary or extended).
bool isCorruption(const QSqlError& e)
{
    // An extended code keeps its primary code in the low byte: 267, damage in a virtual table,
    // gives 267 & 0xff = 11.
    const int code = e.nativeErrorCode().toInt() & 0xff;
    return code == 11 || code == 26;
}

// Row keys per millisecond. freeKey() marks the taken ones in one 64-bit mask, so more slots would
// not fit there, and another value would make keys already stored decode to other times.
constexpr qint64 kSlots = 64;
// 2^55 ms times 64 slots is 2^61, so the key still fits a signed 64-bit rowid.
constexpr qint64 kMaxMs = qint64(1) << 55;

// Keys count down as time goes on: the index reads its rows in ascending key order fastest, and
// that order is then newest first.
qint64 keyBase(qint64 sentAtMs)
{
    // 1000 ms gives -64000 and its slots run down to -64063; 1001 ms starts at -64064, so
    // neighbouring milliseconds never share a key. Times before 1970 count as 0.
    return -qBound<qint64>(0, sentAtMs, kMaxMs) * kSlots;
}

qint64 sentAtOfKey(qint64 key)
{
    // The division truncates, which drops the slot: key -64005 gives 64005 / 64 = 1000 ms.
    return -key / kSlots;
}

} // namespace

SearchIndexStore::SearchIndexStore(QString file) : m_file(std::move(file)), m_connection(nextConnectionName()) {}

SearchIndexStore::~SearchIndexStore()
{
    close();
}

bool SearchIndexStore::trigramAvailable(QString* error)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        if (error)
            *error = QStringLiteral("the QSQLITE driver is not available");
        return false;
    }
    const QString name = nextConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open()) {
            QSqlQuery q(db);
            // Creating a real table is the test: SQLite may have FTS5 and still not know this
            // tokenizer.
            ok = q.exec(QStringLiteral("CREATE VIRTUAL TABLE probe USING fts5(x, tokenize='trigram')"));
            if (!ok && error)
                *error = q.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    // The handle and its query must be gone before the name is removed, or Qt warns that the
    // connection is still in use; hence the inner block above.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Called right after a failed statement, while its error is still at hand. It can raise the
// corruption flag, tell the storage status about a cause the user can act on, and it leaves the
// text for error() and the log. It does not reset anything itself, so callers go on to return
// their own failure value.
void SearchIndexStore::noteError(const QString& what, const QSqlError& error)
{
    if (isCorruption(error))
        m_corrupted = true;
    // A full disk or a file that cannot be written is told to the user (once) and retried.
    std::optional<LocalStorageStatus::Cause> cause;
    // The mask folds extended codes into their group: 778, a failed write, gives 778 & 0xff = 10.
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case 13: // SQLITE_FULL
        cause = LocalStorageStatus::Cause::DiskFull;
        break;
    case 3:  // SQLITE_PERM
    case 8:  // SQLITE_READONLY
    case 14: // SQLITE_CANTOPEN
        cause = LocalStorageStatus::Cause::NoAccess;
        break;
    case 10: // SQLITE_IOERR: a write the file system refused
        cause = LocalStorageStatus::classifyWriteFailure(m_file, 0);
        break;
    default:
        // Some failures come without SQLite's code (a failed COMMIT): a full disk is still one.
        if (!isCorruption(error) && LocalStorageStatus::classifyWriteFailure(m_file, 0) == LocalStorageStatus::Cause::DiskFull)
            cause = LocalStorageStatus::Cause::DiskFull;
        break;
    }
    if (cause)
        LocalStorageStatus::instance().reportFailure(LocalStorageStatus::Place::SearchIndex, *cause);
    m_error = QStringLiteral("%1: %2").arg(what, error.text());
    log().warning(QStringLiteral("Search index %1").arg(m_error));
}

bool SearchIndexStore::exec(const QString& sql)
{
    // The false argument stops Qt from opening the connection as a side effect of looking it up.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql)) {
        // The first three words are enough to tell statements apart in the log, such as CREATE
        // VIRTUAL TABLE.
        noteError(sql.section(u' ', 0, 2), q.lastError());
        return false;
    }
    return true;
}

bool SearchIndexStore::openConnection()
{
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    // A connection still registered under this name is used again, since adding it a second time
    // would replace it under any handle in use.
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
                          ? QSqlDatabase::database(m_connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_file);
    if (!db.open()) {
        noteError(QStringLiteral("open"), db.lastError());
        return false;
    }
    return true;
}

// Decides whether open() may keep the file. The check of the pages comes first, then the version:
// kSchemaVersion is accepted, 0 is accepted only for a database without tables, which then gets
// its schema here, and any other number is refused. False makes open() delete the file, so a
// schema change needs a new kSchemaVersion for old files to be rebuilt.
bool SearchIndexStore::healthy()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) {
        noteError(QStringLiteral("check"), q.lastError());
        return false;
    }
    if (q.value(0).toString() != QLatin1String("ok")) {
        log().warning(QStringLiteral("Search index check failed: %1").arg(q.value(0).toString()));
        return false;
    }
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        noteError(QStringLiteral("version"), q.lastError());
        return false;
    }
    const int version = q.value(0).toInt();
    if (version == kSchemaVersion)
        return true;
    if (version != 0)
        return false;
    // A new file (or one that holds no index): it must hold no tables of anything else.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
        return false;
    // Version 0 is also what a database of some other program may carry, so one that already has
    // tables is not built upon.
    if (q.value(0).toInt() != 0)
        return false;
    m_fresh = true;
    return createSchema();
}

// The version number is part of the database file and is written in the same transaction as the
// tables, so it never vouches for a half-made schema. The && chain stops at the first statement
// that fails.
bool SearchIndexStore::createSchema()
{
    return exec(QStringLiteral("BEGIN"))
           && exec(QStringLiteral("CREATE TABLE entries(rowid INTEGER PRIMARY KEY, agent_id TEXT NOT NULL, "
                                  "message_id TEXT NOT NULL, sender_type INTEGER NOT NULL, digest INTEGER NOT NULL)"))
           && exec(QStringLiteral("CREATE UNIQUE INDEX entries_message ON entries(agent_id, message_id)"))
           && exec(QStringLiteral("CREATE VIRTUAL TABLE texts USING fts5(body, tokenize='trigram')"))
           && exec(QStringLiteral("CREATE TABLE sources(path TEXT PRIMARY KEY, size INTEGER NOT NULL, "
                                  "modified INTEGER NOT NULL, agent_id TEXT NOT NULL)"))
           && exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)) && exec(QStringLiteral("COMMIT"));
}

// Can be called again on an open store, since it closes first. The tokenizer is probed before the
// file is touched: without it a new file would be of no use either, so an existing one is left
// alone.
bool SearchIndexStore::open()
{
    close();
    m_fresh = false;
    m_corrupted = false;
    m_error.clear();
    QString why;
    if (!trigramAvailable(&why)) {
        m_error = QStringLiteral("SQLite FTS5 with the trigram tokenizer is not available: ") + why;
        log().warning(QStringLiteral("Search index unavailable: %1").arg(m_error));
        return false;
    }
    if (openConnection()) {
        // WAL with synchronous NORMAL saves a disk sync on each commit. A power cut may then undo
        // the last commits but does not damage the file.
        exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        if (healthy()) {
            m_open = true;
            m_corrupted = false;
            return true;
        }
    }
    log().warning(QStringLiteral("Search index %1 cannot be used as it is (damaged, of another version or not opened): making it again").arg(m_file));
    return reset();
}

void SearchIndexStore::close()
{
    m_open = false;
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    // The handle above lives in a block of its own, because Qt wants no copy of it left when the
    // name is removed.
    QSqlDatabase::removeDatabase(m_connection);
}

bool SearchIndexStore::reset()
{
    close();
    // The side files belong to the old database. If they stayed, SQLite could try to recover the
    // new file from them.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(m_file + QLatin1String(suffix));
    m_corrupted = false;
    m_fresh = true;
    if (!openConnection())
        return false;
    exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (!createSchema())
        return false;
    m_error.clear();
    m_open = true;
    return true;
}

// Finds a key for one more message in a millisecond. With -64000 and -64001 taken, bits 0 and 1 of
// the mask are set, the first clear bit is 2, and the key is -64002. The probe must be prepared
// with two placeholders, the low end of the range first.
qint64 SearchIndexStore::freeKey(QSqlQuery& probe, qint64 sentAtMs)
{
    const qint64 base = keyBase(sentAtMs);
    probe.bindValue(0, base - (kSlots - 1));
    probe.bindValue(1, base);
    quint64 used = 0;
    if (probe.exec())
        while (probe.next())
            used |= quint64(1) << (base - probe.value(0).toLongLong());
    // Ends the read, so that the statement can be bound and run again for the next message.
    probe.finish();
    for (qint64 slot = 0; slot < kSlots; ++slot)
        if (!(used & (quint64(1) << slot)))
            return base - slot;
    // Sixty-four messages in one millisecond: after everything else.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // One past the largest key cannot be taken, whatever the crowded millisecond was.
    if (q.exec(QStringLiteral("SELECT coalesce(max(rowid), 0) + 1 FROM entries")) && q.next())
        return q.value(0).toLongLong();
    return base;
}

// Compares the wanted messages with the stored rows and writes nothing. Text is compared by
// digest, so unchanged messages cost no write and stored bodies are not read. For stored a, b and
// a list of a (edited) and c, the ops are an update of a, an insert of c and a delete of b. An
// empty plan means either that nothing differs or that the rows could not be read.
SearchIndexPlan SearchIndexStore::plan(const QString& agentId, const QList<MessageModel>& messages)
{
    SearchIndexPlan plan;
    plan.agentId = agentId;
    if (!m_open)
        return plan;
    struct Existing {
        qint64 key;
        qint64 digest;
    };
    QHash<QString, Existing> existing;
    {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT message_id, rowid, digest FROM entries WHERE agent_id = ?"));
        q.addBindValue(agentId);
        if (!q.exec()) {
            noteError(QStringLiteral("read"), q.lastError());
            return plan;
        }
        while (q.next())
            existing.insert(q.value(0).toString(), {q.value(1).toLongLong(), q.value(2).toLongLong()});
    }
    QSet<QString> seen;
    seen.reserve(messages.size());
    // Newest last wins when an id appears twice.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const MessageModel& m = *it;
        // Messages of another agent are passed over, as only this agent's rows were loaded for the
        // comparison.
        if (m.agentId != agentId || seen.contains(m.id))
            continue;
        seen.insert(m.id);
        const std::optional<QString> text = search::searchableText(m);
        const auto found = existing.constFind(m.id);
        // A message that lost its searchable text, by a recall for example, has to leave the
        // index. Its id is already in seen, so the last loop does not delete it twice.
        if (!text) {
            if (found != existing.constEnd())
                plan.ops.append({SearchIndexOp::Kind::Delete, found->key, m.id, 0, 0, {}, 0});
            continue;
        }
        const qint64 digest = search::searchDigest(*text);
        // The key stays 0 here, because a free slot can only be chosen inside the writing
        // transaction.
        if (found == existing.constEnd())
            plan.ops.append({SearchIndexOp::Kind::Insert, 0, m.id, m.sentAt.toMSecsSinceEpoch(), m.senderType, *text, digest});
        else if (found->digest != digest)
            plan.ops.append({SearchIndexOp::Kind::Update, found->key, m.id, 0, 0, *text, digest});
    }
    // Rows whose message is no longer in the list. With an empty list this drops the whole agent.
    for (auto it = existing.constBegin(); it != existing.constEnd(); ++it)
        if (!seen.contains(it.key()))
            plan.ops.append({SearchIndexOp::Kind::Delete, it->key, it.key(), 0, 0, {}, 0});
    return plan;
}

// Writes all of the range or nothing. The ops hold row keys read by plan(), so they fit only as
// long as no other change of the same agent came in between.
bool SearchIndexStore::apply(const SearchIndexPlan& plan, qsizetype from, qsizetype count)
{
    if (!m_open)
        return false;
    // The last step may be short: 10000 ops with from 8000 and count 4000 end at 10000. A start at
    // or past the end is a success with nothing to write.
    const qsizetype end = qMin(plan.ops.size(), from + count);
    if (from >= end)
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        noteError(QStringLiteral("begin"), db.lastError());
        return false;
    }
    QSqlQuery probe(db), addEntry(db), addText(db), setText(db), setDigest(db), dropEntry(db), dropText(db);
    probe.prepare(QStringLiteral("SELECT rowid FROM entries WHERE rowid BETWEEN ? AND ?"));
    addEntry.prepare(QStringLiteral("INSERT INTO entries(rowid, agent_id, message_id, sender_type, digest) VALUES (?, ?, ?, ?, ?)"));
    addText.prepare(QStringLiteral("INSERT INTO texts(rowid, body) VALUES (?, ?)"));
    setText.prepare(QStringLiteral("UPDATE texts SET body = ? WHERE rowid = ?"));
    setDigest.prepare(QStringLiteral("UPDATE entries SET digest = ? WHERE rowid = ?"));
    dropEntry.prepare(QStringLiteral("DELETE FROM entries WHERE rowid = ?"));
    dropText.prepare(QStringLiteral("DELETE FROM texts WHERE rowid = ?"));
    // Binds by position, so the values must stand in the order of the question marks: for an
    // update the text comes first and the key second.
    auto run = [this](QSqlQuery& q, std::initializer_list<QVariant> values) {
        int i = 0;
        for (const QVariant& v : values)
            q.bindValue(i++, v);
        if (q.exec())
            return true;
        noteError(QStringLiteral("write"), q.lastError());
        return false;
    };
    bool ok = true;
    for (qsizetype i = from; i < end && ok; ++i) {
        const SearchIndexOp& op = plan.ops.at(i);
        switch (op.kind) {
        case SearchIndexOp::Kind::Insert: {
            // The first slot of its millisecond is nearly always free: tried first, looked for
            // only when taken.
            qint64 key = keyBase(op.sentAtMs);
            const auto bindEntry = [&](qint64 k) {
                int i = 0;
                for (const QVariant& v : {QVariant(k), QVariant(plan.agentId), QVariant(op.messageId),
                                          QVariant(op.senderType), QVariant(op.digest)})
                    addEntry.bindValue(i++, v);
            };
            bindEntry(key);
            if (!addEntry.exec()) {
                // SQLITE_CONSTRAINT, in its primary or extended form.
                if ((addEntry.lastError().nativeErrorCode().toInt() & 0xff) != 19) {
                    noteError(QStringLiteral("write"), addEntry.lastError());
                    ok = false;
                    break;
                }
                // A failed insert undoes only itself and leaves the transaction open, so a second
                // try with another key is possible.
                key = freeKey(probe, op.sentAtMs);
                bindEntry(key);
                ok = addEntry.exec();
                if (!ok) {
                    noteError(QStringLiteral("write"), addEntry.lastError());
                    break;
                }
            }
            // The text goes in after its entry, because only then is the final key known. Search
            // joins the two tables on it.
            ok = run(addText, {key, op.text});
            break;
        }
        case SearchIndexOp::Kind::Update:
            ok = run(setText, {op.text, op.key}) && run(setDigest, {op.digest, op.key});
            break;
        case SearchIndexOp::Kind::Delete:
            ok = run(dropText, {op.key}) && run(dropEntry, {op.key});
            break;
        }
    }
    if (ok && db.commit()) {
        // Reported only after the commit, since a full disk may show itself as late as that.
        LocalStorageStatus::instance().reportSuccess(LocalStorageStatus::Place::SearchIndex);
        return true;
    }
    if (ok)
        noteError(QStringLiteral("commit"), db.lastError());
    // Also reached when an op failed, so the steps already run in this range are taken back.
    db.rollback();
    return false;
}

bool SearchIndexStore::replaceAgent(const QString& agentId, const QList<MessageModel>& messages)
{
    const SearchIndexPlan p = plan(agentId, messages);
    // A read that hit a damaged file yields an empty plan, which apply() would count as done. The
    // flag is checked so that this comes back as a failure.
    return !m_corrupted && apply(p, 0, p.ops.size());
}

bool SearchIndexStore::removeAgent(const QString& agentId)
{
    return replaceAgent(agentId, {});
}

QHash<QString, SearchSourceStamp> SearchIndexStore::sources()
{
    QHash<QString, SearchSourceStamp> out;
    if (!m_open)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT path, size, modified, agent_id FROM sources"))) {
        noteError(QStringLiteral("sources"), q.lastError());
        return out;
    }
    while (q.next())
        out.insert(q.value(0).toString(), {q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toString()});
    return out;
}

// Commits on its own, apart from apply(). The stamp says that the index reflects the file, so it
// belongs after the file's messages are written. The path is the primary key, so a new stamp takes
// the place of the old one.
bool SearchIndexStore::setSource(const QString& path, const SearchSourceStamp& stamp)
{
    if (!m_open)
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO sources(path, size, modified, agent_id) VALUES (?, ?, ?, ?)"));
    q.addBindValue(path);
    q.addBindValue(stamp.size);
    q.addBindValue(stamp.modifiedMs);
    q.addBindValue(stamp.agentId);
    if (q.exec())
        return true;
    noteError(QStringLiteral("source"), q.lastError());
    return false;
}

bool SearchIndexStore::removeSource(const QString& path)
{
    if (!m_open)
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM sources WHERE path = ?"));
    q.addBindValue(path);
    if (q.exec())
        return true;
    noteError(QStringLiteral("source"), q.lastError());
    return false;
}

QList<SearchHit> SearchIndexStore::search(const QString& query, const QString& agentId, int limit)
{
    QList<SearchHit> hits;
    if (!m_open || query.isEmpty() || limit <= 0)
        return hits;
    // Counted in code points, as the tokenizer does: an emoji of two UTF-16 units is one character
    // here.
    const int length = search::codePointCount(query);
    const bool trigram = length >= search::kMinTrigramChars;
    // Only the leading part of a long query goes into MATCH, so those rows are candidates and the
    // full query is checked on each body below.
    const bool verify = length > search::kMaxPhraseChars;
    const QString scoped = agentId.isEmpty() ? QString() : QStringLiteral(" AND e.agent_id = ?");
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (trigram) {
        // CROSS JOIN keeps the text table outside, so its rows come newest first (ascending keys)
        // and reading stops at the limit.
        q.prepare(QStringLiteral("SELECT texts.rowid, texts.body, e.agent_id, e.message_id, e.sender_type FROM texts "
                                 "CROSS JOIN entries e ON e.rowid = texts.rowid WHERE texts MATCH ?")
                  + scoped + QStringLiteral(" ORDER BY texts.rowid"));
        q.addBindValue(search::ftsPhrase(search::leadingCodePoints(query, search::kMaxPhraseChars)));
    } else {
        // Too short for trigrams: the stored texts are read newest first (the index's own content
        // table), letters compared in either case only when the query has any.
        const QString lowered = search::asciiLower(query);
        const bool letters = std::any_of(query.cbegin(), query.cend(), [](QChar c) {
            return (c.unicode() >= 'a' && c.unicode() <= 'z') || (c.unicode() >= 'A' && c.unicode() <= 'Z');
        });
        // The columns id and c0 are those FTS5 gives its own content table. SQLite's lower()
        // changes only ASCII letters, which is why the query went through asciiLower(): "Ab" is
        // searched as "ab" in lowered text.
        q.prepare(QStringLiteral("SELECT c.id, c.c0, e.agent_id, e.message_id, e.sender_type FROM texts_content c "
                                 "CROSS JOIN entries e ON e.rowid = c.id WHERE ")
                  + (letters ? QStringLiteral("instr(lower(c.c0), ?) > 0") : QStringLiteral("instr(c.c0, ?) > 0"))
                  + scoped + QStringLiteral(" ORDER BY c.id"));
        q.addBindValue(lowered);
    }
    // Bound last in both branches, as the agent condition follows the text condition in the SQL.
    if (!agentId.isEmpty())
        q.addBindValue(agentId);
    if (!q.exec()) {
        noteError(QStringLiteral("search"), q.lastError());
        return hits;
    }
    // The limit is kept here and not in the SQL, because candidates that fail the check must not
    // use it up. Testing the size first also avoids reading a row too many.
    while (hits.size() < limit && q.next()) {
        QString body = q.value(1).toString();
        if (verify && !search::containsQuery(body, query))
            continue;
        // The send time is not stored in a column; it comes back out of the key.
        hits.append({q.value(2).toString(), q.value(3).toString(), sentAtOfKey(q.value(0).toLongLong()),
                     q.value(4).toInt(), std::move(body)});
    }
    // next() also returns false on an error, so a broken read is told apart from the end here. The
    // hits found so far are still returned.
    if (q.lastError().isValid())
        noteError(QStringLiteral("search"), q.lastError());
    return hits;
}

qint64 SearchIndexStore::entryCount()
{
    if (!m_open)
        return 0;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(QStringLiteral("SELECT count(*) FROM entries")) && q.next())
        return q.value(0).toLongLong();
    noteError(QStringLiteral("count"), q.lastError());
    return 0;
}

// In WAL mode recent commits sit in the side file until a checkpoint, so both are added up. A
// missing file counts as 0.
qint64 SearchIndexStore::fileSize() const
{
    qint64 size = 0;
    for (const char* suffix : {"", "-wal"})
        size += QFileInfo(m_file + QLatin1String(suffix)).size();
    return size;
}

} // namespace lv
