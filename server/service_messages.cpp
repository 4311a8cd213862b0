// Messages (history pages, send, clear), unread counts, media upload and download, the update
// manifest, and the chat methods of the hub.

#include "service.h"

#include "hub/chat_hub.h"
#include "multipart.h"
#include "simulated_agent.h"
#include "util.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSqlQuery>

namespace lvs {

namespace {

// onGetMessages reads sent_ms by position, as column 5 of this list, and hands the same row to
// messageToJson. Reordering the names or inserting one in front shifts those positions, so the
// readers must change together with the list.
const char* const kColumns =
    "id, agent_id, sender_type, content, content_type, sent_ms, is_delivered, is_read, read_ms, is_recalled, "
    "edited_ms, media_url, media_bytes, media_mime, media_file_name, media_items";

// Checks one attachment description: every key optional, with the right JSON type.
bool validMedia(const QJsonObject& o, QJsonObject* cleaned)
{
    for (const char* key : {"mediaUrl", "mediaMime", "mediaFileName"}) {
        // Only the four known keys are copied to cleaned, so whatever else the client put in the
        // object never reaches the stored message. An explicit null counts as absent and leaves no
        // key behind.
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isString() || v.toString().size() > 2048)
            return false;
        cleaned->insert(QLatin1String(key), v);
    }
    const QJsonValue bytes = o.value(QStringLiteral("mediaBytes"));
    if (!(bytes.isUndefined() || bytes.isNull())) {
        // The fallback -1 makes a non-number fail the range test, and the round trip through
        // qint64 refuses fractions: 10.5 becomes 10 and no longer matches. Zero is accepted.
        const double d = bytes.toDouble(-1);
        if (!bytes.isDouble() || d < 0 || d != double(qint64(d)))
            return false;
        cleaned->insert(QStringLiteral("mediaBytes"), qint64(d));
    }
    return true;
}

// Reads one positional hub argument. The size is tested before at(), which must not be called out
// of range. On failure *out keeps its old value; an empty string is accepted, and it is left to
// the caller's lookup to find nothing for it.
bool argString(const QJsonArray& args, int i, QString* out)
{
    if (args.size() <= i || !args.at(i).isString())
        return false;
    *out = args.at(i).toString();
    return true;
}

} // namespace

// GROUP BY gives no row for an agent without unread messages, so each agent of the user is entered
// with 0 first and the counts then overwrite those entries. With agents A and B and three unread
// messages from A, the reply is A: 3, B: 0, total: 3.
HttpResponse Service::onUnreadCounts(HttpRequest& r)
{
    QJsonObject perAgent;
    QSqlQuery agents = m_db.run(QStringLiteral("SELECT id FROM agents WHERE user_id = ?"), {r.userId});
    while (agents.next())
        perAgent.insert(agents.value(0).toString(), 0);
    // Sender type 1 is the agent and 0 the user, so a user's own messages never count as unread.
    // Recalled messages drop out of the count even if they were never read.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT agent_id, COUNT(*) FROM messages WHERE user_id = ? AND sender_type = 1 "
                                          "AND is_read = 0 AND is_recalled = 0 GROUP BY agent_id"),
                           {r.userId});
    int total = 0;
    while (q.next()) {
        perAgent.insert(q.value(0).toString(), q.value(1).toInt());
        total += q.value(1).toInt();
    }
    return HttpResponse::json(QJsonObject{{QStringLiteral("perAgent"), perAgent}, {QStringLiteral("total"), total}});
}

// Returns one page of a chat, always oldest message first, whichever direction the query ran. The
// cursors are exclusive, so the message a client took its cursor from is not sent again.
HttpResponse Service::onGetMessages(HttpRequest& r)
{
    const QString agentId = r.params.value(0);
    // An agent that belongs to another user gets the same answer as one that does not exist.
    if (agentOwner(agentId) != r.userId)
        return HttpResponse::error(404, QStringLiteral("代理不存在"));
    int pageSize = 50;
    if (r.query.hasQueryItem(QStringLiteral("pageSize"))) {
        bool ok = false;
        pageSize = r.queryValue(QStringLiteral("pageSize")).toInt(&ok);
        // A size that is too large is lowered, one that is too small is refused: 500 becomes 200,
        // while 0 or "abc" gives a 400.
        if (!ok || pageSize < 1)
            return HttpResponse::error(400, QStringLiteral("pageSize 必须是正整数"));
        pageSize = qMin(pageSize, 200);
    }
    // -1 stands for "no cursor", which is why the later tests use >= 0: time 0 is still a usable
    // cursor. A negative result from msFromIso is treated as unreadable input.
    qint64 before = -1, after = -1;
    if (r.query.hasQueryItem(QStringLiteral("before"))) {
        before = msFromIso(r.queryValue(QStringLiteral("before")));
        if (before < 0)
            return HttpResponse::error(400, QStringLiteral("before 不是有效的 ISO 8601 时间"));
    }
    if (r.query.hasQueryItem(QStringLiteral("after"))) {
        after = msFromIso(r.queryValue(QStringLiteral("after")));
        if (after < 0)
            return HttpResponse::error(400, QStringLiteral("after 不是有效的 ISO 8601 时间"));
    }
    QString where = QStringLiteral("user_id = ? AND agent_id = ?");
    // The values are bound by position, so each must be appended in the order its placeholder
    // appears in the statement: user, agent, before, after, and the page size last for LIMIT. Only
    // fixed text goes into the SQL itself.
    QVariantList values{r.userId, agentId};
    if (before >= 0) {
        where += QStringLiteral(" AND sent_ms < ?");
        values << before;
    }
    if (after >= 0) {
        where += QStringLiteral(" AND sent_ms > ?");
        values << after;
    }
    // With only "after" the oldest messages after the cursor come first, so that a client that
    // catches up page by page misses nothing; otherwise the newest page before the cursor.
    const bool forward = after >= 0 && before < 0;
    values << pageSize;
    // seq settles the order of messages sent in the same millisecond. It has to run in the same
    // direction as sent_ms, or reversing the page below would leave such messages the wrong way
    // round.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT %1 FROM messages WHERE %2 ORDER BY sent_ms %3, seq %3 LIMIT ?")
                               .arg(QLatin1String(kColumns), where, forward ? QStringLiteral("ASC") : QStringLiteral("DESC")),
                           values);
    QList<QJsonObject> page;
    qint64 oldest = -1;
    while (q.next()) {
        page.append(messageToJson(q, m_config.mediaItems));
        const qint64 sent = q.value(5).toLongLong();
        oldest = oldest < 0 ? sent : qMin(oldest, sent);
    }
    // The backward query had to run newest first for LIMIT to keep the newest rows; turning the
    // page round restores reading order.
    if (!forward)
        std::reverse(page.begin(), page.end());
    // hasMore tells whether anything older than this page exists, also for a forward page. With
    // messages at 30, 40 and 50 the boundary is 30 and earlier ones are counted. An empty page
    // falls back to the before cursor; without one the boundary stays -1 and the count query is
    // skipped.
    const qint64 boundary = oldest >= 0 ? oldest : before;
    const bool hasMore = boundary >= 0
        && m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM messages WHERE user_id = ? AND agent_id = ? AND sent_ms < ?"),
                       {r.userId, agentId, boundary})
                   .toInt() > 0;
    QJsonArray messages;
    for (const QJsonObject& m : std::as_const(page))
        messages.append(m);
    return HttpResponse::json(QJsonObject{{QStringLiteral("messages"), messages}, {QStringLiteral("hasMore"), hasMore}});
}

// All checks come before storeMessage, so a refused request leaves nothing stored and nothing
// sent. The draft is filled along the way and used only once the whole body has passed.
HttpResponse Service::onSendMessage(HttpRequest& r)
{
    const QString agentId = r.params.value(0);
    if (agentOwner(agentId) != r.userId)
        return HttpResponse::error(404, QStringLiteral("代理不存在"));
    QJsonObject body;
    HttpResponse failure;
    if (!parseJsonObject(r.body, &body, &failure))
        return failure;
    const QJsonValue content = body.value(QStringLiteral("content"));
    if (!content.isString())
        return HttpResponse::error(400, QStringLiteral("content 必须是字符串"));
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji, uses
    // two of the 20000. hubEditMessage applies the same limit and must be kept in step.
    if (content.toString().size() > 20000)
        return HttpResponse::error(400, QStringLiteral("消息过长"));
    const QJsonValue type = body.value(QStringLiteral("contentType"));
    int contentType = 0;
    if (!(type.isUndefined() || type.isNull())) {
        const double d = type.toDouble(-1);
        // A missing or null type means 0. A numeric string such as "1" is refused because it is
        // not a JSON number, and 2.5 is refused because int(2.5) is 2.
        if (!type.isDouble() || d != double(int(d)) || d < 0 || d > 4)
            return HttpResponse::error(400, QStringLiteral("contentType 必须是 0 到 4 的整数"));
        contentType = int(d);
    }
    MessageDraft draft;
    draft.userId = r.userId;
    draft.agentId = agentId;
    draft.senderType = 0;
    draft.content = content.toString();
    draft.contentType = contentType;
    // The single attachment has no object of its own: its fields sit in the body next to content,
    // so the body itself is passed in and the other keys are ignored.
    if (!validMedia(body, &draft.media))
        return HttpResponse::error(400, QStringLiteral("附件字段类型错误"));
    // Only addresses this service handed out for the user's own uploads are stored: anything else
    // (another site, a local file) would be fetched by the user's clients on the sender's word.
    const auto issued = [this, &r](const QJsonObject& media) {
        // A description without an address passes, since there is nothing to fetch; the key may be
        // missing because validMedia leaves absent fields out.
        const QString url = media.value(QStringLiteral("mediaUrl")).toString();
        return url.isEmpty() || isIssuedMedia(url, r.userId);
    };
    if (!issued(draft.media))
        return HttpResponse::error(400, QStringLiteral("附件地址无效"));
    const QJsonValue items = body.value(QStringLiteral("mediaItems"));
    if (!(items.isUndefined() || items.isNull())) {
        if (!items.isArray() || items.toArray().size() > 20)
            return HttpResponse::error(400, QStringLiteral("mediaItems 必须是不超过 20 项的数组"));
        // The items are checked even when the configuration turns the list off, so a malformed
        // list gets the same 400 in both modes. Each element starts from a new cleaned object, so
        // no field carries over from the one before.
        for (const QJsonValue& item : items.toArray()) {
            QJsonObject cleaned;
            if (!item.isObject() || !validMedia(item.toObject(), &cleaned))
                return HttpResponse::error(400, QStringLiteral("mediaItems 的元素必须是附件对象"));
            if (!issued(cleaned))
                return HttpResponse::error(400, QStringLiteral("附件地址无效"));
            draft.mediaItems.append(cleaned);
        }
        if (!m_config.mediaItems)
            draft.mediaItems = QJsonArray(); // an older server: the list is ignored
    }
    const QJsonObject record = storeMessage(draft);
    if (record.isEmpty())
        return HttpResponse::error(500, QStringLiteral("消息保存失败"));
    // Delivery and the simulator both take the saved record, not the draft, so storing comes
    // first. The simulator is told last, after the user's message has been handed over for
    // delivery.
    deliverMessage(record);
    m_simulator->onUserMessage(record);
    return HttpResponse::json(record);
}

HttpResponse Service::onClearMessages(HttpRequest& r)
{
    const QString agentId = r.params.value(0);
    if (agentOwner(agentId) != r.userId)
        return HttpResponse::error(404, QStringLiteral("代理不存在"));
    // Only message rows are removed here; the media table and the uploaded files are not touched.
    // Clearing a chat that is already empty succeeds with deleted at 0.
    QSqlQuery q = m_db.run(QStringLiteral("DELETE FROM messages WHERE user_id = ? AND agent_id = ?"), {r.userId, agentId});
    return HttpResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("聊天记录已清空")},
                                          {QStringLiteral("deleted"), q.numRowsAffected()}});
}

HttpResponse Service::onUpload(HttpRequest& r)
{
    const qint64 limit = m_config.maxUploadBytes;
    // The text gives whole megabytes without a decimal and others with one: 10485760 reads "10
    // MB", 1572864 reads "1.5 MB". Below 1 MB the limit is given in bytes.
    const QString tooLarge = QStringLiteral("文件过大，单个文件不能超过 %1").arg(
        limit >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(double(limit) / (1024 * 1024), 0, 'f', limit % (1024 * 1024) ? 1 : 0)
                             : QStringLiteral("%1 字节").arg(limit));
    // The body also carries boundaries and part headers, so 64 KB is allowed on top of the limit;
    // a file of exactly the permitted size must not fail here. This covers a body held in memory.
    // The exact test on the file part follows after parsing and applies to both kinds.
    if (r.body.size() > limit + 64 * 1024)
        return HttpResponse::error(413, tooLarge, QJsonObject{{QStringLiteral("maxBytes"), limit}});
    const QByteArray boundary = multipartBoundary(r.header("Content-Type"));
    if (boundary.isEmpty())
        return HttpResponse::error(400, QStringLiteral("上传需使用 multipart/form-data"));
    // A large body lies in a file on disk: it is parsed and copied from there in chunks, never
    // held in memory as a whole.
    QFile onDisk(r.bodyFile);
    QBuffer inMemory;
    QIODevice* in = &inMemory;
    if (!r.bodyFile.isEmpty()) {
        if (!onDisk.open(QIODevice::ReadOnly))
            return HttpResponse::error(500, QStringLiteral("文件保存失败"));
        in = &onDisk;
    } else {
        inMemory.setData(r.body);
        inMemory.open(QIODevice::ReadOnly);
    }
    QList<FormPartRange> parts;
    if (!scanMultipart(in, boundary, &parts))
        return HttpResponse::error(400, QStringLiteral("multipart 内容格式错误"));
    // Points into parts, so that list must not change while file is in use. If several parts are
    // named "file", the first one wins and the rest are ignored.
    const FormPartRange* file = nullptr;
    for (const FormPartRange& p : std::as_const(parts))
        if (p.name == QLatin1String("file")) {
            file = &p;
            break;
        }
    if (!file)
        return HttpResponse::error(400, QStringLiteral("缺少名为 file 的部分"));
    if (file->size > limit)
        return HttpResponse::error(413, tooLarge, QJsonObject{{QStringLiteral("maxBytes"), limit}});
    const QString fileName = cleanFileName(file->fileName);
    // The type is stored and later sent back by onMedia, so it must be a plain type/subtype pair
    // without spaces or control characters. Parameters are cut at the semicolon first: "Image/PNG;
    // x=1" becomes "image/png".
    static const QRegularExpression mimeRe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*$"));
    QString mime = QString::fromLatin1(file->contentType.split(';').first().trimmed()).toLower();
    // application/octet-stream says nothing about the content, so it is handled like an invalid
    // type and the extension decides: photo.png becomes image/png. MatchExtension looks at the
    // name alone and does not open a file.
    if (!mimeRe.match(mime).hasMatch() || mime == QLatin1String("application/octet-stream")) {
        const QString guessed = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
        mime = guessed.isEmpty() ? QStringLiteral("application/octet-stream") : guessed;
    }
    // The scan has already read through the device, so it must be moved back to the first byte of
    // the file part. Without this storeMedia would start copying from wherever the scan stopped.
    if (!in->seek(file->offset))
        return HttpResponse::error(500, QStringLiteral("文件保存失败"));
    const QJsonObject stored = storeMedia(r.userId, fileName, mime, in, file->size);
    if (stored.isEmpty())
        return HttpResponse::error(500, QStringLiteral("文件保存失败"));
    logLine(QStringLiteral("[Media] stored %1 bytes as %2").arg(file->size).arg(stored.value(QStringLiteral("mediaUrl")).toString()));
    return HttpResponse::json(stored);
}

HttpResponse Service::onMedia(HttpRequest& r)
{
    // The id becomes a file name under the media directory, so the pattern admits only lowercase
    // hex digits, which leaves no room for slashes or dots.
    static const QRegularExpression idRe(QStringLiteral("^[0-9a-f]{32}$"));
    const QString id = r.params.value(0);
    if (!idRe.match(id).hasMatch())
        return HttpResponse::error(404, QStringLiteral("文件不存在"));
    // The file on disk is named by its id alone; the user's file name and the type exist only in
    // this row. Both the row and the file are needed, and if either is absent the answer is the
    // same 404.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT file_name, mime FROM media WHERE id = ?"), {id});
    if (!q.next())
        return HttpResponse::error(404, QStringLiteral("文件不存在"));
    QFile f(m_config.dataDir + QStringLiteral("/media/") + id);
    if (!f.open(QIODevice::ReadOnly))
        return HttpResponse::error(404, QStringLiteral("文件不存在"));
    // Uploads are whatever users sent: served as downloads of their stored type, never rendered
    // by a browser as a page of this origin.
    HttpResponse out = HttpResponse::bytes(f.readAll(), q.value(1).toString().toLatin1());
    // The filename* form carries percent-encoded UTF-8, so names with Chinese characters, quotes
    // or spaces fit into an ASCII header and come out unchanged.
    out.headers.append({QByteArrayLiteral("Content-Disposition"),
                        "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(q.value(0).toString())});
    // nosniff makes the browser keep to the declared type instead of guessing from the bytes. The
    // policy after it covers the case where the content is shown anyway: no scripts run and
    // nothing further is loaded.
    out.headers.append({QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")});
    out.headers.append({QByteArrayLiteral("Content-Security-Policy"), QByteArrayLiteral("default-src 'none'; sandbox")});
    return out;
}

HttpResponse Service::onManifest(HttpRequest&)
{
    // The manifest is read on each request, so replacing the file on disk takes effect without a
    // restart.
    QFile f(m_config.dataDir + QStringLiteral("/downloads/windows/app-version.json"));
    if (!f.open(QIODevice::ReadOnly))
        return HttpResponse::error(404, QStringLiteral("Not found"));
    return HttpResponse::bytes(f.readAll(), QByteArrayLiteral("application/json; charset=utf-8"));
}

HttpResponse Service::onPackage(HttpRequest& r)
{
    // The name is appended to a directory path. It must begin with a letter or digit and cannot
    // contain a slash, which rules out "..", hidden files and subdirectories; at most 121
    // characters are accepted.
    static const QRegularExpression nameRe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,120}$"));
    const QString name = r.params.value(0);
    if (!nameRe.match(name).hasMatch())
        return HttpResponse::error(404, QStringLiteral("Not found"));
    QFile f(m_config.dataDir + QStringLiteral("/downloads/windows/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return HttpResponse::error(404, QStringLiteral("Not found"));
    // The suffix test is case-sensitive: "a.zip" is sent as a zip archive, "a.ZIP" as plain bytes.
    const QByteArray mime = name.endsWith(QLatin1String(".zip")) ? QByteArrayLiteral("application/zip")
                                                                 : QByteArrayLiteral("application/octet-stream");
    return HttpResponse::bytes(f.readAll(), mime);
}

// --- hub methods ------------------------------------------------------------------------------

HubResult Service::hubMarkDelivered(const HubCaller& caller, const QJsonArray& args)
{
    QString id;
    if (!argString(args, 0, &id))
        return HubResult::failure(QStringLiteral("MarkDelivered expects a message id"));
    // The user id is part of the condition, so another user's message looks the same as an unknown
    // one. The updates by id alone in the hub methods rely on a lookup like this having come
    // first.
    QSqlQuery q = m_db.run(QStringLiteral("SELECT is_delivered, sender_type FROM messages WHERE id = ? AND user_id = ?"),
                           {id, caller.userId});
    if (!q.next())
        return HubResult::failure(QStringLiteral("Message not found"));
    // The user's client receives the agent's messages; its own messages are delivered by the agent.
    if (q.value(0).toInt() == 0 && q.value(1).toInt() == 1) {
        // This runs only on the change from 0 to 1, so a repeated call still succeeds but sends no
        // second event. The same quiet success is returned for the user's own messages.
        m_db.run(QStringLiteral("UPDATE messages SET is_delivered = 1 WHERE id = ?"), {id});
        m_hub->sendToUser(caller.userId, QStringLiteral("MessageDelivered"), QJsonArray{id});
    }
    return HubResult::none();
}

HubResult Service::hubMarkChatAsRead(const HubCaller& caller, const QJsonArray& args)
{
    QString agentId;
    if (!argString(args, 0, &agentId))
        return HubResult::failure(QStringLiteral("MarkChatAsRead expects an agent id"));
    if (agentOwner(agentId) != caller.userId)
        return HubResult::failure(QStringLiteral("Agent not found"));
    // The is_read = 0 condition keeps the time of the first reading: messages already read do not
    // get a new read_ms. It also makes the affected row count mean "newly read".
    QSqlQuery q = m_db.run(QStringLiteral("UPDATE messages SET is_read = 1, read_ms = ? WHERE user_id = ? AND agent_id = ? "
                                          "AND sender_type = 1 AND is_read = 0"),
                           {nowMs(), caller.userId, agentId});
    // If three messages were unread, the first call changes three rows and notifies; calling again
    // changes none and stays silent.
    if (q.numRowsAffected() > 0)
        notifyUnread(caller.userId, agentId);
    return HubResult::none();
}

HubResult Service::hubGetCurrentAgentStatus(const HubCaller& caller, const QJsonArray& args)
{
    QString agentId;
    if (!argString(args, 0, &agentId))
        return HubResult::failure(QStringLiteral("GetCurrentAgentStatus expects an agent id"));
    // The reserved id and agents the caller does not own get a null value, not a failure, so the
    // call completes normally. The reserved id is compared first and needs no owner lookup.
    if (agentId == QLatin1String("__heartbeat_probe__") || agentOwner(agentId) != caller.userId)
        return HubResult::value(QJsonValue());
    return HubResult::value(m_simulator->currentStatus(agentId));
}

HubResult Service::hubRecallMessage(const HubCaller& caller, const QJsonArray& args)
{
    QString id;
    if (!argString(args, 0, &id))
        return HubResult::failure(QStringLiteral("RecallMessage expects a message id"));
    QSqlQuery q = m_db.run(QStringLiteral("SELECT sender_type FROM messages WHERE id = ? AND user_id = ?"), {id, caller.userId});
    if (!q.next())
        return HubResult::failure(QStringLiteral("Message not found"));
    if (q.value(0).toInt() != 0)
        return HubResult::failure(QStringLiteral("Only your own messages can be recalled"));
    // Recalling sets a flag and leaves the row and its content in place. From then on
    // hubEditMessage refuses the message.
    m_db.run(QStringLiteral("UPDATE messages SET is_recalled = 1 WHERE id = ?"), {id});
    m_hub->sendToUser(caller.userId, QStringLiteral("MessageRecalled"), QJsonArray{id});
    return HubResult::none();
}

HubResult Service::hubEditMessage(const HubCaller& caller, const QJsonArray& args)
{
    QString id, content;
    // The order matters: the number of arguments is checked before at(2) is read. The type must be
    // a JSON number, and the range that follows is the one onSendMessage uses, 0 to 4.
    if (!argString(args, 0, &id) || !argString(args, 1, &content) || args.size() < 3 || !args.at(2).isDouble())
        return HubResult::failure(QStringLiteral("EditMessage expects a message id, a content and a content type"));
    const double type = args.at(2).toDouble();
    if (type != double(int(type)) || type < 0 || type > 4)
        return HubResult::failure(QStringLiteral("Invalid content type"));
    if (content.size() > 20000)
        return HubResult::failure(QStringLiteral("Content too long"));
    QSqlQuery q = m_db.run(QStringLiteral("SELECT sender_type, is_recalled FROM messages WHERE id = ? AND user_id = ?"),
                           {id, caller.userId});
    if (!q.next())
        return HubResult::failure(QStringLiteral("Message not found"));
    if (q.value(0).toInt() != 0)
        return HubResult::failure(QStringLiteral("Only your own messages can be edited"));
    if (q.value(1).toInt() != 0)
        return HubResult::failure(QStringLiteral("A recalled message cannot be edited"));
    // The time is taken once, so the stored edited_ms and the time in the MessageEdited event
    // agree, and a client that loads the history later sees the same moment as one that received
    // the event.
    const qint64 now = nowMs();
    m_db.run(QStringLiteral("UPDATE messages SET content = ?, content_type = ?, edited_ms = ? WHERE id = ?"),
             {content, int(type), now, id});
    m_hub->sendToUser(caller.userId, QStringLiteral("MessageEdited"), QJsonArray{id, content, int(type), isoFromMs(now)});
    return HubResult::none();
}

} // namespace lvs
