// Meeting rooms: the REST interface (list, get, create, delete, message history, delete one
// message), the room records, and the meeting methods of the hub. Only a room's owner sees or acts
// in it; anybody else is told it does not exist.

#include "service.h"

#include "hub/chat_hub.h"
#include "meeting_simulator.h"
#include "util.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

namespace lvs {

namespace {

// Keeps meeting rooms, their participants and their messages in the database and reports changes
// through the hub. REST handlers and hub methods check their input and the caller's ownership of
// the room, write the rows, and leave the agents' turns to m_meetings. postMeetingMessage,
// setParticipantStatuses and setMeetingStatus write first and then send the matching hub event, so
// a change made through them reaches the clients too. A room starts at status 0 (in preparation),
// takes nominations at 1 and is over at 2, after which roomRefusal turns its owner's actions away.
const char* const kSpeechColumns = "id, meeting_id, agent_id, sender_name, content, content_type, type, sent_ms, "
                                   "media_url, media_bytes, media_mime, media_file_name";
// Compared with QString::size(), so these text limits count UTF-16 units: a character outside the
// basic plane, such as most emoji, counts as two.
constexpr int kMaxContent = 20000;
constexpr int kMaxTopic = 200;
constexpr int kMaxObjective = 2000;
constexpr int kMaxParticipants = 10;

// Stores an empty text as a typed SQL NULL, so that a missing value has one form in the table and
// optText can hand it out as JSON null.
QVariant nullableText(const QString& s)
{
    return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

// Keeps NULL apart from an empty string: a NULL column becomes JSON null and not "".
QJsonValue optText(const QVariant& v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(v.toString());
}

// Takes a JSON number that is whole and within lo to hi, both included: for 0 to 4, 2.0 passes,
// while 2.5, 5 and the string "2" do not. On failure *out keeps its value, so a default set by the
// caller survives.
bool intArg(const QJsonValue& v, int lo, int hi, int* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (d != double(int(d)) || d < lo || d > hi)
        return false;
    *out = int(d);
    return true;
}

// Clears *ok on a missing or non-string argument but never sets it to true. Callers start with
// true, read several arguments in a row and test the flag once at the end.
QString stringArg(const QJsonArray& args, int i, bool* ok)
{
    if (args.size() <= i || !args.at(i).isString()) {
        *ok = false;
        return {};
    }
    return args.at(i).toString();
}

} // namespace

// Gives the text form of the times in room and message records. With the flag set it is UTC
// without a zone mark, so 0 becomes 1970-01-01T00:00:00.000; otherwise isoFromMs decides the form.
QString Service::meetingTime(qint64 ms) const
{
    if (m_meetingTimesWithoutZone)
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return isoFromMs(ms);
}

// Returns an empty string for an unknown room, so one comparison with the caller's id covers both
// a missing room and somebody else's. The cast is needed because queries run on a non-const
// Database.
QString Service::meetingOwner(const QString& roomId) const
{
    return const_cast<Database&>(m_db).scalar(QStringLiteral("SELECT user_id FROM meetings WHERE id = ?"), {roomId}).toString();
}

// Builds the room as clients see it, or an empty object when the id is unknown. Participants are
// read in either case; without withSpeeches the "speeches" array is present but empty, which
// spares the list a message query per room.
QJsonObject Service::meetingRoom(const QString& roomId, bool withSpeeches) const
{
    Database& db = const_cast<Database&>(m_db);
    QSqlQuery q = db.run(QStringLiteral("SELECT id, topic, objective, mode, status, created_ms, ended_ms, current_topic "
                                        "FROM meetings WHERE id = ?"),
                         {roomId});
    if (!q.next())
        return {};
    QJsonArray participants;
    // The left join keeps a participant whose agent row is gone: it then shows the name saved when
    // the meeting was created, no avatar, and offline.
    QSqlQuery p = db.run(QStringLiteral("SELECT p.agent_id, COALESCE(a.name, p.agent_name), a.avatar_base64, p.status, "
                                        "p.role_description, p.confirmed, COALESCE(a.is_online, 0) "
                                        "FROM meeting_participants p LEFT JOIN agents a ON a.id = p.agent_id "
                                        "WHERE p.meeting_id = ? ORDER BY p.position"),
                         {roomId});
    while (p.next()) {
        participants.append(QJsonObject{{QStringLiteral("agentId"), p.value(0).toString()},
                                        {QStringLiteral("agentName"), p.value(1).toString()},
                                        {QStringLiteral("avatarBase64"), optText(p.value(2))},
                                        {QStringLiteral("status"), p.value(3).toInt()},
                                        {QStringLiteral("roleDescription"), optText(p.value(4))},
                                        {QStringLiteral("hasConfirmedCharter"), p.value(5).toInt() != 0},
                                        {QStringLiteral("isOnline"), p.value(6).toInt() != 0}});
    }
    QJsonArray speeches;
    if (withSpeeches) {
        // The newest 50 messages, newest first; seq orders those that share a millisecond.
        QSqlQuery s = db.run(QStringLiteral("SELECT %1 FROM meeting_messages WHERE meeting_id = ? "
                                            "ORDER BY sent_ms DESC, seq DESC LIMIT 50")
                                 .arg(QLatin1String(kSpeechColumns)),
                             {roomId});
        while (s.next()) {
            // The value indexes follow the column order in kSpeechColumns, so a column inserted in
            // the middle of that list shifts them here and in meetingMessageRecord. A message
            // without an agent gets the speaker id "__system__" here, whereas meetingMessageRecord
            // gives null.
            speeches.append(QJsonObject{
                {QStringLiteral("id"), s.value(0).toString()},
                {QStringLiteral("speakerId"), s.value(2).isNull() ? QStringLiteral("__system__") : s.value(2).toString()},
                {QStringLiteral("speakerName"), s.value(3).toString()},
                {QStringLiteral("content"), s.value(4).toString()},
                {QStringLiteral("timestamp"), meetingTime(s.value(7).toLongLong())},
                {QStringLiteral("type"), s.value(6).toInt()},
                {QStringLiteral("contentType"), s.value(5).toInt()},
                {QStringLiteral("mediaUrl"), optText(s.value(8))},
                {QStringLiteral("mediaBytes"), s.value(9).isNull() ? QJsonValue() : QJsonValue(s.value(9).toLongLong())},
                {QStringLiteral("mediaMime"), optText(s.value(10))},
                {QStringLiteral("mediaFileName"), optText(s.value(11))}});
        }
    }
    return QJsonObject{{QStringLiteral("id"), q.value(0).toString()},
                       {QStringLiteral("topic"), q.value(1).toString()},
                       {QStringLiteral("objective"), optText(q.value(2))},
                       {QStringLiteral("mode"), q.value(3).toInt()},
                       {QStringLiteral("participants"), participants},
                       {QStringLiteral("status"), q.value(4).toInt()},
                       {QStringLiteral("createdAt"), meetingTime(q.value(5).toLongLong())},
                       {QStringLiteral("endedAt"), q.value(6).isNull() ? QJsonValue() : QJsonValue(meetingTime(q.value(6).toLongLong()))},
                       {QStringLiteral("currentTopicText"), optText(q.value(7))},
                       {QStringLiteral("speeches"), speeches}};
}

// Gives one message in the form used by the history and the hub event; its field names differ from
// those in a room's "speeches". Returns an empty object when the id is unknown.
QJsonObject Service::meetingMessageRecord(const QString& messageId) const
{
    QSqlQuery q = const_cast<Database&>(m_db).run(
        QStringLiteral("SELECT %1 FROM meeting_messages WHERE id = ?").arg(QLatin1String(kSpeechColumns)), {messageId});
    if (!q.next())
        return {};
    return QJsonObject{{QStringLiteral("id"), q.value(0).toString()},
                       {QStringLiteral("meetingRoomId"), q.value(1).toString()},
                       {QStringLiteral("agentId"), optText(q.value(2))},
                       {QStringLiteral("senderName"), q.value(3).toString()},
                       {QStringLiteral("content"), q.value(4).toString()},
                       {QStringLiteral("contentType"), q.value(5).toInt()},
                       {QStringLiteral("type"), q.value(6).toInt()},
                       {QStringLiteral("sentAt"), meetingTime(q.value(7).toLongLong())},
                       {QStringLiteral("mediaUrl"), optText(q.value(8))},
                       {QStringLiteral("mediaBytes"), q.value(9).isNull() ? QJsonValue() : QJsonValue(q.value(9).toLongLong())},
                       {QStringLiteral("mediaMime"), optText(q.value(10))},
                       {QStringLiteral("mediaFileName"), optText(q.value(11))}};
}

// Stores a draft, reads it back and returns the record, or an empty object when the insert fails,
// in which case no event is sent. It does not check the room's status or owner; that is up to the
// caller.
QJsonObject Service::postMeetingMessage(const MeetingSpeechDraft& d, bool deliver)
{
    qint64 sent = d.sentMs;
    // A draft without a time gets one later than the last one given out: if m_lastSentMs is 1000
    // and the clock still says 1000, the message gets 1001. A burst therefore keeps its order when
    // sorted by time. A draft with its own time is stored as given and does not move m_lastSentMs.
    if (sent <= 0) {
        sent = qMax(nowMs(), m_lastSentMs + 1);
        m_lastSentMs = sent;
    }
    const QString id = d.id.isEmpty() ? newId() : d.id;
    const QJsonValue bytes = d.media.value(QStringLiteral("mediaBytes"));
    const QString url = d.media.value(QStringLiteral("mediaUrl")).toString();
    bool ok = false;
    // The size is stored only together with a media address and only if it is a JSON number;
    // otherwise the column gets a typed NULL. The type and the file name do not depend on the
    // address.
    m_db.run(QStringLiteral("INSERT INTO meeting_messages(id, meeting_id, agent_id, sender_name, content, content_type, "
                            "type, sent_ms, media_url, media_bytes, media_mime, media_file_name) "
                            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {id, d.roomId, nullableText(d.agentId), d.senderName, d.content, d.contentType, d.type, sent,
              nullableText(url),
              !url.isEmpty() && bytes.isDouble() ? QVariant(qint64(bytes.toDouble())) : QVariant(QMetaType::fromType<qint64>()),
              nullableText(d.media.value(QStringLiteral("mediaMime")).toString()),
              nullableText(d.media.value(QStringLiteral("mediaFileName")).toString())},
             &ok);
    if (!ok)
        return {};
    // The event is built from the stored row, not from the draft, so live clients get the same
    // values that the history returns later.
    const QJsonObject m = meetingMessageRecord(id);
    if (deliver) {
        // The event passes its values by position, so their order is part of the contract with the
        // clients. It goes to the connections in the room's group, which hubJoinMeetingGroup
        // fills.
        m_hub->sendToGroup(meetingGroup(d.roomId), QStringLiteral("MeetingMessageReceived"),
                           QJsonArray{m.value(QStringLiteral("id")), m.value(QStringLiteral("meetingRoomId")),
                                      m.value(QStringLiteral("agentId")), m.value(QStringLiteral("senderName")),
                                      m.value(QStringLiteral("content")), m.value(QStringLiteral("contentType")),
                                      m.value(QStringLiteral("type")), m.value(QStringLiteral("sentAt")),
                                      m.value(QStringLiteral("mediaUrl")), m.value(QStringLiteral("mediaBytes")),
                                      m.value(QStringLiteral("mediaMime")), m.value(QStringLiteral("mediaFileName"))});
    }
    return m;
}

// Applies a list of agent id and status pairs and reports them in one event. An agent with an
// entry in roles also gets that role description and is marked as having confirmed; the others
// keep both as they were.
void Service::setParticipantStatuses(const QString& roomId, const QList<QPair<QString, int>>& statuses,
                                     const QHash<QString, QString>& roles)
{
    QJsonArray batch;
    for (const auto& [agentId, status] : statuses) {
        if (roles.contains(agentId)) {
            m_db.run(QStringLiteral("UPDATE meeting_participants SET status = ?, role_description = ?, confirmed = 1 "
                                    "WHERE meeting_id = ? AND agent_id = ?"),
                     {status, roles.value(agentId), roomId, agentId});
        } else {
            m_db.run(QStringLiteral("UPDATE meeting_participants SET status = ? WHERE meeting_id = ? AND agent_id = ?"),
                     {status, roomId, agentId});
        }
        // Read back because the event carries the name, role and confirmation as well, which the
        // caller may not have passed. An agent that is not in the room matches no row and is left
        // out of the event.
        QSqlQuery q = m_db.run(QStringLiteral("SELECT agent_name, role_description, confirmed FROM meeting_participants "
                                              "WHERE meeting_id = ? AND agent_id = ?"),
                               {roomId, agentId});
        if (!q.next())
            continue;
        // Pascal case: the form in which the participant batches have always travelled.
        batch.append(QJsonObject{{QStringLiteral("AgentId"), agentId},
                                 {QStringLiteral("AgentName"), q.value(0).toString()},
                                 {QStringLiteral("Status"), status},
                                 {QStringLiteral("RoleDescription"), optText(q.value(1))},
                                 {QStringLiteral("HasConfirmedCharter"), q.value(2).toInt() != 0}});
    }
    // With nothing changed there is no event, as when a meeting ends with its participants already
    // on standby.
    if (!batch.isEmpty())
        m_hub->sendToGroup(meetingGroup(roomId), QStringLiteral("ParticipantStatusChanged"), QJsonArray{roomId, batch});
}

void Service::setMeetingStatus(const QString& roomId, int status)
{
    // Status 2 also records the end time; other statuses leave ended_ms alone.
    if (status == 2)
        m_db.run(QStringLiteral("UPDATE meetings SET status = 2, ended_ms = ? WHERE id = ?"), {nowMs(), roomId});
    else
        m_db.run(QStringLiteral("UPDATE meetings SET status = ? WHERE id = ?"), {status, roomId});
    // The owner's every connection: the meeting list follows the status too, not only the room.
    m_hub->sendToUser(meetingOwner(roomId), QStringLiteral("MeetingStatusChanged"), QJsonArray{roomId, status});
}

// --- REST ------------------------------------------------------------------------------------------

HttpResponse Service::onListMeetings(HttpRequest& r)
{
    QSqlQuery q = m_db.run(QStringLiteral("SELECT id FROM meetings WHERE user_id = ? ORDER BY created_ms DESC"), {r.userId});
    QJsonArray rooms;
    // Each room is built by its own queries, so the cost grows with the number of rooms.
    while (q.next())
        rooms.append(meetingRoom(q.value(0).toString(), false));
    return HttpResponse::json(rooms);
}

HttpResponse Service::onGetMeeting(HttpRequest& r)
{
    const QString id = r.params.value(0);
    if (meetingOwner(id) != r.userId)
        return HttpResponse::error(404, QStringLiteral("会议不存在"));
    return HttpResponse::json(meetingRoom(id, true));
}

HttpResponse Service::onCreateMeeting(HttpRequest& r)
{
    QJsonObject body;
    HttpResponse failure;
    if (!parseJsonObject(r.body, &body, &failure))
        return failure;
    const QJsonValue topicValue = body.value(QStringLiteral("topic"));
    const QString topic = topicValue.toString().trimmed();
    if (!topicValue.isString() || topic.isEmpty())
        return HttpResponse::error(400, QStringLiteral("topic 必须是非空字符串"));
    if (topic.size() > kMaxTopic)
        return HttpResponse::error(400, QStringLiteral("议题不能超过 %1 个字符").arg(kMaxTopic));
    const QJsonValue objectiveValue = body.value(QStringLiteral("objective"));
    if (!(objectiveValue.isUndefined() || objectiveValue.isNull() || objectiveValue.isString()))
        return HttpResponse::error(400, QStringLiteral("objective 必须是字符串"));
    const QString objective = objectiveValue.toString().trimmed();
    if (objective.size() > kMaxObjective)
        return HttpResponse::error(400, QStringLiteral("目标不能超过 %1 个字符").arg(kMaxObjective));
    // Stays 0 when the mode is missing or null, since intArg is then not called.
    int mode = 0;
    const QJsonValue modeValue = body.value(QStringLiteral("mode"));
    if (!(modeValue.isUndefined() || modeValue.isNull()) && !intArg(modeValue, 0, 1, &mode))
        return HttpResponse::error(400, QStringLiteral("mode 必须是 0（主持人点名）或 1（自由讨论）"));
    const QJsonValue idsValue = body.value(QStringLiteral("agentIds"));
    if (!idsValue.isArray())
        return HttpResponse::error(400, QStringLiteral("agentIds 必须是代理 id 的数组"));
    // A list longer than a room holds is refused before any of it is looked at; duplicates are
    // dropped through a set, so the work stays linear in the list.
    const QJsonArray ids = idsValue.toArray();
    // The limit counts the entries as sent: eleven ids with one repeated are refused although ten
    // are distinct.
    if (ids.size() > kMaxParticipants)
        return HttpResponse::error(400, QStringLiteral("会议最多只能有 %1 个代理").arg(kMaxParticipants));
    QStringList agentIds;
    QSet<QString> seen;
    for (const QJsonValue& v : ids) {
        if (!v.isString())
            return HttpResponse::error(400, QStringLiteral("agentIds 必须是代理 id 的数组"));
        const QString id = v.toString();
        if (!seen.contains(id)) {
            seen.insert(id);
            agentIds << id;
        }
    }
    // Counted after duplicates are dropped, so the same agent given twice does not make a meeting.
    if (agentIds.size() < 2)
        return HttpResponse::error(400, QStringLiteral("会议至少需要两个代理"));
    QList<QJsonObject> agents;
    // Each agent must belong to the caller and be online. The checks finish before the transaction
    // starts, so a refusal leaves nothing to undo, and the records collected here supply the names
    // saved with the participants.
    for (const QString& id : std::as_const(agentIds)) {
        if (agentOwner(id) != r.userId)
            return HttpResponse::error(400, QStringLiteral("所选代理不存在"));
        const QJsonObject agent = agentRecord(id);
        if (!agent.value(QStringLiteral("isOnline")).toBool())
            return HttpResponse::error(400, QStringLiteral("代理「%1」不在线，无法加入会议")
                                                .arg(agent.value(QStringLiteral("name")).toString()));
        agents << agent;
    }
    const QString roomId = newId();
    // ok carries the result through the steps: after the first failure the remaining inserts are
    // skipped and the whole is rolled back, so a room is never left with part of its participants.
    bool ok = m_db.begin();
    if (ok)
        m_db.run(QStringLiteral("INSERT INTO meetings(id, user_id, topic, objective, mode, status, created_ms) "
                                "VALUES(?, ?, ?, ?, ?, 0, ?)"),
                 {roomId, r.userId, topic, nullableText(objective), mode, nowMs()}, &ok);
    // The position is the agent's place in the list as sent, without duplicates. It sets the order
    // of participants in the room, and the first one's id is also put on the host's own speeches.
    for (qsizetype i = 0; ok && i < agents.size(); ++i)
        m_db.run(QStringLiteral("INSERT INTO meeting_participants(meeting_id, agent_id, agent_name, position) VALUES(?, ?, ?, ?)"),
                 {roomId, agents[i].value(QStringLiteral("id")).toString(), agents[i].value(QStringLiteral("name")).toString(),
                  int(i)},
                 &ok);
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        return HttpResponse::error(500, QStringLiteral("会议保存失败"));
    }
    logLine(QStringLiteral("[Meeting] created %1 with %2 agents (mode %3)").arg(roomId).arg(agents.size()).arg(mode));
    // Called after the commit, when the room and its participants can be found in the database.
    m_meetings->prepare(roomId);
    return HttpResponse::json(meetingRoom(roomId, true));
}

HttpResponse Service::onDeleteMeeting(HttpRequest& r)
{
    const QString id = r.params.value(0);
    if (meetingOwner(id) != r.userId)
        return HttpResponse::error(404, QStringLiteral("会议不存在"));
    m_meetings->forget(id);
    // The room's files go with it, unless a chat message refers to the same file.
    static const QRegularExpression mediaRe(QStringLiteral("^/media/([0-9a-f]{32})(/|$)"));
    // A set, since several messages may share one file. An address such as /media/ followed by 32
    // hex digits and a file name yields the digits; addresses of another form are ignored.
    QSet<QString> mediaIds;
    // The addresses have to be read before the room is deleted, as the file clean-up further down
    // works from this set.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT media_url FROM meeting_messages WHERE meeting_id = ? AND media_url IS NOT NULL"), {id});
    while (q.next()) {
        const auto m = mediaRe.match(q.value(0).toString());
        if (m.hasMatch())
            mediaIds.insert(m.captured(1));
    }
    m_db.run(QStringLiteral("DELETE FROM meetings WHERE id = ?"), {id});
    int removed = 0;
    for (const QString& mediaId : std::as_const(mediaIds)) {
        const QString prefix = QStringLiteral("/media/") + mediaId;
        // Adds up the references left in chat and meeting messages. An address matches as it
        // stands or followed by a slash and more text; media_items is searched anywhere in its
        // text, as the address may sit inside a longer value.
        const int uses = m_db.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM messages WHERE media_url = ? OR media_url LIKE ? "
                                                    "OR media_items LIKE ?) + (SELECT COUNT(*) FROM meeting_messages "
                                                    "WHERE media_url = ? OR media_url LIKE ?)"),
                                     {prefix, prefix + QStringLiteral("/%"), QStringLiteral("%") + prefix + QStringLiteral("%"),
                                      prefix, prefix + QStringLiteral("/%")})
                             .toInt();
        if (uses > 0)
            continue;
        m_db.run(QStringLiteral("DELETE FROM media WHERE id = ? AND user_id = ?"), {mediaId, r.userId});
        // Counts the files really removed from disk, so one that was already missing does not add
        // to deletedFiles.
        removed += QFile::remove(m_config.dataDir + QStringLiteral("/media/") + mediaId) ? 1 : 0;
    }
    logLine(QStringLiteral("[Meeting] deleted %1 (%2 file(s))").arg(id).arg(removed));
    return HttpResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("会议已删除")},
                                          {QStringLiteral("deletedFiles"), removed}});
}

// Pages backwards through the history: a client passes the time of its oldest message as "before"
// to get the page preceding it.
HttpResponse Service::onMeetingMessages(HttpRequest& r)
{
    const QString id = r.params.value(0);
    if (meetingOwner(id) != r.userId)
        return HttpResponse::error(404, QStringLiteral("会议不存在"));
    // 50 applies when no limit is given. Zero, a negative number or text is an error, while 500 is
    // quietly lowered to 200.
    int limit = 50;
    if (r.query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = r.queryValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 1)
            return HttpResponse::error(400, QStringLiteral("limit 必须是正整数"));
        limit = qMin(limit, 200);
    }
    // -1 stands for no bound. That works because a negative result from msFromIso is refused as
    // invalid.
    qint64 before = -1;
    if (r.query.hasQueryItem(QStringLiteral("before"))) {
        before = msFromIso(r.queryValue(QStringLiteral("before")));
        if (before < 0)
            return HttpResponse::error(400, QStringLiteral("before 不是有效的 ISO 8601 时间"));
    }
    QString where = QStringLiteral("meeting_id = ?");
    // The values must be added in the order of the placeholders: room, then the optional bound,
    // then the limit.
    QVariantList values{id};
    if (before >= 0) {
        where += QStringLiteral(" AND sent_ms < ?");
        values << before;
    }
    values << limit;
    QSqlQuery q = m_db.run(QStringLiteral("SELECT id, sent_ms FROM meeting_messages WHERE %1 ORDER BY sent_ms DESC, seq DESC LIMIT ?")
                               .arg(where),
                           values);
    QJsonArray messages;
    qint64 oldest = -1;
    while (q.next()) {
        messages.append(meetingMessageRecord(q.value(0).toString())); // newest first; the client sorts
        oldest = q.value(1).toLongLong();
    }
    // With messages at 10, 20 and 30 and a limit of 2, the page holds 30 and 20; the boundary is
    // 20, and the message at 10 makes hasMore true. An empty page falls back to the "before"
    // given, and with neither there is nothing more to fetch.
    const qint64 boundary = oldest >= 0 ? oldest : before;
    const bool hasMore = boundary >= 0
        && m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM meeting_messages WHERE meeting_id = ? AND sent_ms < ?"), {id, boundary})
                   .toInt() > 0;
    return HttpResponse::json(QJsonObject{{QStringLiteral("messages"), messages}, {QStringLiteral("hasMore"), hasMore}});
}

HttpResponse Service::onDeleteMeetingMessage(HttpRequest& r)
{
    const QString id = r.params.value(0);
    if (meetingOwner(id) != r.userId)
        return HttpResponse::error(404, QStringLiteral("会议不存在"));
    // The room is part of the condition, so the id of a message in another room deletes nothing
    // and is answered with 404.
    QSqlQuery q = m_db.run(QStringLiteral("DELETE FROM meeting_messages WHERE id = ? AND meeting_id = ?"), {r.params.value(1), id});
    if (q.numRowsAffected() < 1)
        return HttpResponse::error(404, QStringLiteral("消息不存在"));
    return HttpResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("消息已删除")}});
}

// --- hub ------------------------------------------------------------------------------------------

HubResult Service::hubJoinMeetingGroup(const HubCaller& caller, const QJsonArray& args)
{
    bool ok = true;
    const QString roomId = stringArg(args, 0, &ok);
    if (!ok)
        return HubResult::failure(QStringLiteral("JoinMeetingGroup expects a meeting room id"));
    // The owner is checked but not the status, so an ended meeting can still be joined.
    if (meetingOwner(roomId) != caller.userId)
        return HubResult::failure(QStringLiteral("Meeting room not found"));
    // Membership belongs to the connection, not the user: each connection of the owner has to join
    // for itself.
    m_hub->addToGroup(caller.connectionId, meetingGroup(roomId));
    return HubResult::none();
}

HubResult Service::hubLeaveMeetingGroup(const HubCaller& caller, const QJsonArray& args)
{
    bool ok = true;
    const QString roomId = stringArg(args, 0, &ok);
    if (!ok)
        return HubResult::failure(QStringLiteral("LeaveMeetingGroup expects a meeting room id"));
    // Needs no ownership check, as it affects nothing but the caller's own connection.
    m_hub->removeFromGroup(caller.connectionId, meetingGroup(roomId));
    return HubResult::none();
}

namespace {
// The room's status for an action of its owner: empty when the action may go on.
QString roomRefusal(Database& db, const QString& roomId, const QString& userId, int* status)
{
    // The owner is part of the query, so an unknown room and another user's get the same answer.
    // *status is not written in that case.
    QSqlQuery q = db.run(QStringLiteral("SELECT status FROM meetings WHERE id = ? AND user_id = ?"), {roomId, userId});
    if (!q.next())
        return QStringLiteral("Meeting room not found");
    *status = q.value(0).toInt();
    // hubSendMeetingMessage and hubEndMeeting compare the returned text with this exact wording,
    // so a change here must be made there as well.
    if (*status == 2)
        return QStringLiteral("会议已结束");
    return {};
}
} // namespace

HubResult Service::hubNominateAgent(const HubCaller& caller, const QJsonArray& args)
{
    bool ok = true;
    const QString roomId = stringArg(args, 0, &ok);
    const QString agentId = stringArg(args, 1, &ok);
    // The prompt may be missing or null; any other type than a string is refused.
    if (!ok || !(args.size() < 3 || args.at(2).isString() || args.at(2).isNull()))
        return HubResult::failure(QStringLiteral("NominateAgent expects a room id, an agent id and a prompt"));
    QString prompt = args.size() > 2 ? args.at(2).toString().trimmed() : QString();
    // A missing or blank prompt becomes a general request to answer the current topic, so nominate
    // is never given an empty one.
    if (prompt.isEmpty())
        prompt = QStringLiteral("请回答当前议题。");
    if (prompt.size() > kMaxContent)
        return HubResult::failure(QStringLiteral("点名说明过长"));
    int status = 0;
    const QString refusal = roomRefusal(m_db, roomId, caller.userId, &status);
    if (!refusal.isEmpty())
        return HubResult::failure(refusal);
    // An ended room was refused above; this also turns away one still in preparation.
    if (status == 0)
        return HubResult::failure(QStringLiteral("会议还在准备中，请稍候"));
    // The agent id comes from the client, so it is checked against the room's participants before
    // a turn is requested.
    if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM meeting_participants WHERE meeting_id = ? AND agent_id = ?"),
                    {roomId, agentId})
            .toInt() == 0)
        return HubResult::failure(QStringLiteral("该代理不在这个会议中"));
    m_meetings->nominate(roomId, agentId, prompt);
    return HubResult::none();
}

// The arguments go by position: room, content, content type and speech type are required; media
// address, size, type and file name may be missing or null. Everything is checked before the first
// write, so a refused message leaves no trace.
HubResult Service::hubSendMeetingMessage(const HubCaller& caller, const QJsonArray& args)
{
    bool ok = true;
    const QString roomId = stringArg(args, 0, &ok);
    const QString content = stringArg(args, 1, &ok);
    int contentType = 0;
    int type = 0;
    if (!ok || args.size() < 4 || !intArg(args.at(2), 0, 4, &contentType) || !intArg(args.at(3), 0, 3, &type))
        return HubResult::failure(QStringLiteral(
            "SendMeetingMessage expects a room id, a content, a content type (0-4) and a speech type (0-3)"));
    QJsonObject media;
    // True for a missing or null argument, with *out left empty; false for one that is not a
    // string or is longer than 2048.
    const auto text = [&args](int i, QString* out) {
        if (args.size() <= i || args.at(i).isNull())
            return true;
        if (!args.at(i).isString() || args.at(i).toString().size() > 2048)
            return false;
        *out = args.at(i).toString();
        return true;
    };
    QString url, mime, fileName;
    if (!text(4, &url) || !text(6, &mime) || !text(7, &fileName))
        return HubResult::failure(QStringLiteral("Invalid media fields"));
    if (args.size() > 5 && !args.at(5).isNull()) {
        // The size must be a whole number that is not negative: 1536 passes, 1536.5 and "1536" do
        // not.
        const double d = args.at(5).toDouble(-1);
        if (!args.at(5).isDouble() || d < 0 || d != double(qint64(d)))
            return HubResult::failure(QStringLiteral("Invalid media size"));
        // A size of 0, or one sent without an address, is accepted but not kept.
        if (!url.isEmpty() && d > 0)
            media.insert(QStringLiteral("mediaBytes"), qint64(d));
    }
    // The address is checked with the caller's id before it can be stored and sent to the room.
    if (!url.isEmpty() && !isIssuedMedia(url, caller.userId))
        return HubResult::failure(QStringLiteral("Invalid media address"));
    if (!url.isEmpty())
        media.insert(QStringLiteral("mediaUrl"), url);
    if (!mime.isEmpty())
        media.insert(QStringLiteral("mediaMime"), mime);
    if (!fileName.isEmpty())
        media.insert(QStringLiteral("mediaFileName"), fileName);
    if (content.size() > kMaxContent)
        return HubResult::failure(QStringLiteral("消息过长"));
    // A blank text is allowed when a file comes with it.
    if (content.trimmed().isEmpty() && url.isEmpty())
        return HubResult::failure(QStringLiteral("消息不能为空"));
    int status = 0;
    const QString refusal = roomRefusal(m_db, roomId, caller.userId, &status);
    // The wording for an ended room is replaced by one that speaks of sending; other refusals pass
    // through.
    if (!refusal.isEmpty())
        return HubResult::failure(refusal == QLatin1String("会议已结束") ? QStringLiteral("会议已结束，不能再发送消息") : refusal);

    MeetingSpeechDraft d;
    d.roomId = roomId;
    d.content = content;
    d.contentType = contentType;
    d.type = type;
    d.media = media;
    // A message of type 3 keeps an empty agent id, which is stored as NULL and shown as
    // "__system__" in the room.
    if (type == 3) {
        d.senderName = QStringLiteral("系统");
    } else {
        // The host's speeches carry the first participant's id with the host's own name: that is
        // how the room tells them from the agents' speeches.
        d.agentId = m_db.scalar(QStringLiteral("SELECT agent_id FROM meeting_participants WHERE meeting_id = ? "
                                               "ORDER BY position LIMIT 1"),
                                {roomId})
                        .toString();
        d.senderName = m_db.scalar(QStringLiteral("SELECT display_name FROM users WHERE id = ?"), {caller.userId}).toString();
        if (d.senderName.isEmpty())
            d.senderName = QStringLiteral("主持人");
    }
    // The text of a type 0 message becomes the room's current topic, which the /new command clears
    // again.
    if (type == 0)
        m_db.run(QStringLiteral("UPDATE meetings SET current_topic = ? WHERE id = ?"), {content, roomId});
    if (postMeetingMessage(d).isEmpty())
        return HubResult::failure(QStringLiteral("消息保存失败"));
    // In a room still in preparation the message is stored and delivered, but the simulator is not
    // told of it.
    if (status == 1)
        m_meetings->onHostMessage(roomId, type, content);
    return HubResult::none();
}

HubResult Service::hubSendMeetingCommand(const HubCaller& caller, const QJsonArray& args)
{
    bool ok = true;
    const QString roomId = stringArg(args, 0, &ok);
    // Spaces and letter case do not matter: " /STOP " is read as "/stop".
    const QString command = stringArg(args, 1, &ok).trimmed().toLower();
    if (!ok)
        return HubResult::failure(QStringLiteral("SendMeetingCommand expects a room id and a command"));
    int status = 0;
    const QString refusal = roomRefusal(m_db, roomId, caller.userId, &status);
    if (!refusal.isEmpty())
        return HubResult::failure(refusal);
    MeetingSpeechDraft notice;
    notice.roomId = roomId;
    notice.senderName = QStringLiteral("系统");
    notice.type = 3;
    if (command == QLatin1String("/stop")) {
        // stop() gives the name of the agent it interrupted; an empty name means nobody was
        // speaking, and the notice says so.
        const QString speaker = m_meetings->stop(roomId);
        notice.content = speaker.isEmpty() ? QStringLiteral("当前没有正在发言的代理")
                                           : QStringLiteral("主持人中止了 %1 的发言").arg(speaker);
    } else if (command == QLatin1String("/new")) {
        // The returned name is not used here, as the notice is the same whether or not somebody
        // was speaking.
        m_meetings->stop(roomId);
        m_db.run(QStringLiteral("UPDATE meetings SET current_topic = NULL WHERE id = ?"), {roomId});
        notice.content = QStringLiteral("主持人开启了新的议题");
    } else {
        // Returns before the notice is posted, so an unknown command changes nothing. The command
        // is cut to 40 characters in the answer.
        return HubResult::failure(QStringLiteral("未知的会议指令：%1").arg(command.left(40)));
    }
    // Both commands leave a system message in the room, so the history shows what the host did.
    postMeetingMessage(notice);
    return HubResult::none();
}

HubResult Service::hubEndMeeting(const HubCaller& caller, const QJsonArray& args)
{
    bool ok = true;
    const QString roomId = stringArg(args, 0, &ok);
    if (!ok)
        return HubResult::failure(QStringLiteral("EndMeeting expects a room id"));
    int status = 0;
    const QString refusal = roomRefusal(m_db, roomId, caller.userId, &status);
    if (refusal == QLatin1String("会议已结束"))
        return HubResult::none(); // ending twice changes nothing
    if (!refusal.isEmpty())
        return HubResult::failure(refusal);
    // The simulator gives up the room first, before the statuses below are reset.
    m_meetings->forget(roomId);
    QList<QPair<QString, int>> standby;
    // Picks the participants not yet at status 1, so those already on standby are not reported
    // again.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT agent_id FROM meeting_participants WHERE meeting_id = ? AND status <> 1"), {roomId});
    while (q.next())
        standby.append({q.value(0).toString(), 1});
    setParticipantStatuses(roomId, standby);
    MeetingSpeechDraft notice;
    notice.roomId = roomId;
    notice.senderName = QStringLiteral("系统");
    notice.type = 3;
    notice.content = QStringLiteral("会议已结束");
    // Posted before the status changes, so clients in the room see the closing message ahead of
    // MeetingStatusChanged.
    postMeetingMessage(notice);
    // Sets the end time and tells the owner's connections. From here on roomRefusal reports the
    // room as ended, so nominations, messages and commands are refused.
    setMeetingStatus(roomId, 2);
    logLine(QStringLiteral("[Meeting] ended %1").arg(roomId));
    return HubResult::none();
}

} // namespace lvs
