/*
 * Keeps the service's data in one SQLite file, reached through a Qt connection that belongs to one
 * Database object. open() has to succeed first: it restricts the file to its owner, opens the
 * connection and applies the schema. Callers' statements then go through run(), or scalar() for a
 * single value, on that same connection. Statements issued between begin() and commit() or
 * rollback() therefore form one transaction.
 */
#include "database.h"

#include "util.h"

#include <QFile>
#include <QSqlError>

namespace lvs {

namespace {
int g_connectionCounter = 0;

const char* const kSchema[] = {
    "PRAGMA journal_mode=WAL",
    // With WAL, NORMAL never corrupts the store; a power cut may only lose the last commits.
    "PRAGMA synchronous=NORMAL",
    "PRAGMA foreign_keys=ON",
    "CREATE TABLE IF NOT EXISTS users("
    " id TEXT PRIMARY KEY, username TEXT NOT NULL UNIQUE COLLATE NOCASE, display_name TEXT NOT NULL,"
    " email TEXT NOT NULL UNIQUE COLLATE NOCASE, password_hash TEXT NOT NULL, created_ms INTEGER NOT NULL,"
    " activated INTEGER NOT NULL DEFAULT 0, activation_deadline_ms INTEGER NOT NULL,"
    " self_registered INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS tokens("
    " token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " created_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS mail_tokens("
    " token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " kind TEXT NOT NULL, expires_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS agents("
    " id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, description TEXT, api_key TEXT NOT NULL, avatar_base64 TEXT, avatar_url TEXT,"
    " is_online INTEGER NOT NULL DEFAULT 0, in_grace INTEGER NOT NULL DEFAULT 0, last_seen_ms INTEGER,"
    " created_ms INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS pairing_codes("
    " code TEXT PRIMARY KEY, expires_ms INTEGER NOT NULL, agent_name TEXT, used INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS messages("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, user_id TEXT NOT NULL,"
    " agent_id TEXT NOT NULL REFERENCES agents(id) ON DELETE CASCADE, sender_type INTEGER NOT NULL,"
    " content TEXT NOT NULL, content_type INTEGER NOT NULL, sent_ms INTEGER NOT NULL,"
    " is_delivered INTEGER NOT NULL DEFAULT 0, is_read INTEGER NOT NULL DEFAULT 0, read_ms INTEGER,"
    " is_recalled INTEGER NOT NULL DEFAULT 0, edited_ms INTEGER, media_url TEXT, media_bytes INTEGER,"
    " media_mime TEXT, media_file_name TEXT, media_items TEXT)",
    "CREATE INDEX IF NOT EXISTS messages_by_conversation ON messages(user_id, agent_id, sent_ms)",
    "CREATE TABLE IF NOT EXISTS media("
    " id TEXT PRIMARY KEY, user_id TEXT NOT NULL, file_name TEXT NOT NULL, mime TEXT NOT NULL,"
    " bytes INTEGER NOT NULL, created_ms INTEGER NOT NULL)",
};
} // namespace

// Qt registers connections by name, and adding a name already in use replaces the earlier
// connection. The counter keeps them apart: "lvs-1", then "lvs-2".
Database::Database() : m_connectionName(QStringLiteral("lvs-%1").arg(++g_connectionCounter)) {}

Database::~Database()
{
    if (m_db.isValid()) {
        m_db.close();
        // Qt expects no QSqlDatabase to refer to a connection when it is removed, so the member
        // lets go of it first. Queries returned by run() should be gone by then too.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// The store and its journal files are readable by their owner only. SQLite gives the journal
// files the mode of the database file, so creating that file private first is enough for new
// stores; older ones are made private here.
static bool makePrivate(const QString& file, QString* error)
{
    constexpr QFile::Permissions kOwner = QFile::ReadOwner | QFile::WriteOwner;
    if (!QFile::exists(file)) {
        // WriteOnly truncates, so this must stay behind the existence check. SQLite accepts the
        // resulting empty file as a new database.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(kOwner)) {
            if (error)
                *error = QStringLiteral("cannot create %1: %2").arg(file, f.errorString());
            return false;
        }
    }
    for (const QString& path : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm"),
                                file + QStringLiteral("-journal")}) {
        if (QFile::exists(path) && !QFile::setPermissions(path, kOwner)) {
            if (error)
                *error = QStringLiteral("cannot make %1 private").arg(path);
            return false;
        }
    }
    return true;
}

bool Database::open(const QString& file, QString* error)
{
    // Must come before m_db.open(), which would otherwise create a missing file with default
    // permissions.
    if (!makePrivate(file, error))
        return false;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(file);
    // A statement that meets another connection's lock retries for up to 5000 ms before it fails.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open()) {
        if (error)
            *error = m_db.lastError().text();
        return false;
    }
    return createSchema(error);
}

bool Database::createSchema(QString* error)
{
    // No transaction surrounds the loop, so statements before a failing one stay applied; the next
    // open repeats them harmlessly.
    for (const char* sql : kSchema) {
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(sql))) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

QSqlQuery Database::run(const QString& sql, const QVariantList& values, bool* ok)
{
    QSqlQuery q(m_db);
    bool good = q.prepare(sql);
    if (good) {
        for (const QVariant& v : values)
            q.addBindValue(v);
        good = q.exec();
    }
    // Covers a failed prepare as well as a failed exec. The query returned is then inactive, which
    // is how scalar() notices without passing ok.
    if (!good)
        logLine(QStringLiteral("[DB] statement failed: %1 (%2)").arg(sql.left(80), q.lastError().text()));
    if (ok)
        *ok = good;
    return q;
}

// A failed statement and an empty result look the same here; use run() with ok to tell them apart.
QVariant Database::scalar(const QString& sql, const QVariantList& values)
{
    QSqlQuery q = run(sql, values);
    if (q.isActive() && q.next())
        return q.value(0);
    return {};
}

// SQLite transactions do not nest, so a second begin() before commit() or rollback() returns
// false.
bool Database::begin()
{
    return m_db.transaction();
}

bool Database::commit()
{
    return m_db.commit();
}

void Database::rollback()
{
    m_db.rollback();
}

} // namespace lvs
