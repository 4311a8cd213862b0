// Tables of the meeting rooms and the todo list, created beside the core tables at start-up.

#include "service.h"

#include <QSqlError>

namespace lvs {

namespace {
const char* const kFeatureSchema[] = {
    "CREATE TABLE IF NOT EXISTS meetings("
    " id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " topic TEXT NOT NULL, objective TEXT, mode INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0,"
    " created_ms INTEGER NOT NULL, ended_ms INTEGER, current_topic TEXT)",
    "CREATE INDEX IF NOT EXISTS meetings_by_user ON meetings(user_id, created_ms)",
    // The agent's name is kept so that a room stays readable after the agent is deleted.
    "CREATE TABLE IF NOT EXISTS meeting_participants("
    " meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE, agent_id TEXT NOT NULL,"
    " agent_name TEXT NOT NULL, position INTEGER NOT NULL, status INTEGER NOT NULL DEFAULT 0,"
    " role_description TEXT, confirmed INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(meeting_id, agent_id))",
    "CREATE TABLE IF NOT EXISTS meeting_messages("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,"
    " meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE, agent_id TEXT, sender_name TEXT NOT NULL,"
    " content TEXT NOT NULL, content_type INTEGER NOT NULL, type INTEGER NOT NULL, sent_ms INTEGER NOT NULL,"
    " media_url TEXT, media_bytes INTEGER, media_mime TEXT, media_file_name TEXT)",
    "CREATE INDEX IF NOT EXISTS meeting_messages_by_room ON meeting_messages(meeting_id, sent_ms)",
    // source_key: what an agent created the task from (a recording), so that a resend creates no
    // second copy.
    "CREATE TABLE IF NOT EXISTS todos("
    " id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " title TEXT NOT NULL, notes TEXT, due_ms INTEGER, priority INTEGER NOT NULL DEFAULT 1,"
    " is_completed INTEGER NOT NULL DEFAULT 0, completed_ms INTEGER, cancelled_ms INTEGER,"
    " created_ms INTEGER NOT NULL, updated_ms INTEGER NOT NULL, agent_id TEXT, agent_name TEXT, source_key TEXT)",
    "CREATE INDEX IF NOT EXISTS todos_by_user ON todos(user_id, created_ms)",
    "CREATE UNIQUE INDEX IF NOT EXISTS todos_by_source ON todos(user_id, source_key, title) WHERE source_key IS NOT NULL",
    "CREATE TABLE IF NOT EXISTS todo_settings("
    " user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE, auth_mode INTEGER NOT NULL DEFAULT 0)",
};
} // namespace

bool Service::createFeatureTables(QString* error)
{
    for (const char* sql : kFeatureSchema) {
        bool ok = false;
        QSqlQuery q = m_db.run(QString::fromLatin1(sql), {}, &ok);
        if (!ok) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace lvs
