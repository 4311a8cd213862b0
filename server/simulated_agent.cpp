#include "simulated_agent.h"

#include "hub/chat_hub.h"
#include "sample_media.h"
#include "service.h"
#include "util.h"

#include <QSqlQuery>
#include <QTimer>

#include <algorithm>

namespace lvs {

AgentSimulator::AgentSimulator(Service* service, QObject* parent) : QObject(parent), m_service(service) {}

// A message to an agent that is offline is not queued, so this class does nothing with it when the
// agent comes online later.
void AgentSimulator::onUserMessage(const QJsonObject& record)
{
    const QString agentId = record.value(QStringLiteral("agentId")).toString();
    if (!m_service->agentIsOnline(agentId))
        return;
    QList<Job>& queue = m_queues[agentId];
    queue.append(Job{m_service->agentOwner(agentId), agentId, record});
    // A size of 1 means the agent was idle. With more entries a chain is already running and
    // starts this job when it ends; starting here as well would interleave the steps of two jobs.
    if (queue.size() == 1)
        startNext(agentId);
}

void AgentSimulator::cancel(const QString& agentId)
{
    // Timers already set are not stopped. They compare this number when they fire and give up.
    m_generation[agentId] += 1;
    const QList<Job> queue = m_queues.take(agentId);
    // The removal stands first so that the status is cleared even when no job is queued. A stored
    // status means the typing event went out, so typing off is sent only then, not for a job still
    // at delivered or read.
    if (m_status.remove(agentId) > 0 && !queue.isEmpty())
        typing(queue.first(), false);
}

// Null means idle: the status is kept from the thinking step until done, error or cancel removes
// it.
QJsonValue AgentSimulator::currentStatus(const QString& agentId) const
{
    const auto it = m_status.constFind(agentId);
    return it == m_status.constEnd() ? QJsonValue() : QJsonValue(*it);
}

void AgentSimulator::startNext(const QString& agentId)
{
    // value() returns a copy, kept alive by the reference, so the job stays valid whatever happens
    // to m_queues while its steps are built.
    const QList<Job>& queue = m_queues.value(agentId);
    if (queue.isEmpty())
        return;
    // Steps are built when the job starts, not when it is queued. This matters for recordings,
    // because stepsFor may record a segment in m_recordings and so has to run once per job and in
    // arrival order.
    runSteps(agentId, m_generation.value(agentId), stepsFor(queue.first()));
}

// Runs one step per timer tick and then calls itself with the rest. The call with an empty list is
// the end of the job, so two steps mean three calls. That last call follows the final step without
// another delay.
void AgentSimulator::runSteps(const QString& agentId, int generation, QList<Step> steps)
{
    if (steps.isEmpty()) {
        auto it = m_queues.find(agentId);
        if (it != m_queues.end() && !it->isEmpty()) {
            it->removeFirst();
            // Dropping the empty list returns the agent to idle, so the next message sees a size
            // of 1 and starts.
            if (it->isEmpty())
                m_queues.erase(it);
        }
        startNext(agentId);
        return;
    }
    // Giving this as the context object drops the pending call if the simulator is destroyed. The
    // lambda is mutable because it takes steps from its own copy of the list.
    QTimer::singleShot(m_service->config().agentStepMs, this, [this, agentId, generation, steps]() mutable {
        if (m_generation.value(agentId) != generation)
            return; // cancelled
        const Step step = steps.takeFirst();
        step();
        // Checked a second time because the step itself may lead to a cancel. Going on then would
        // remove the head of a queue that may already hold newer jobs.
        if (m_generation.value(agentId) == generation)
            runSteps(agentId, generation, steps);
    });
}

void AgentSimulator::setStatus(const Job& job, const QString& status, const QString& label, const QString& toolName)
{
    // The agent id doubles as the conversation id, and the time is in whole seconds, unlike the
    // millisecond times in the database.
    QJsonObject o{{QStringLiteral("agentId"), job.agentId},
                  {QStringLiteral("conversationId"), job.agentId},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("label"), label},
                  {QStringLiteral("timestamp"), nowMs() / 1000}};
    if (!toolName.isEmpty())
        o.insert(QStringLiteral("toolName"), toolName);
    // A finished agent has no current status, but the event below still goes out so that clients
    // can clear their display.
    if (status == QLatin1String("done"))
        m_status.remove(job.agentId);
    else
        m_status.insert(job.agentId, o);
    m_service->hub()->sendToUser(job.userId, QStringLiteral("ReceiveAgentStatus"), QJsonArray{o});
}

void AgentSimulator::typing(const Job& job, bool on)
{
    m_service->hub()->sendToUser(job.userId, QStringLiteral("AgentTyping"), QJsonArray{job.agentId, on});
}

QJsonObject AgentSimulator::attach(const Job& job, const QString& fileName, const QString& mime, const QByteArray& data)
{
    return m_service->storeMedia(job.userId, fileName, mime, data);
}

// Stores a message from the agent, then delivers it and announces the unread count. The order
// matters: delivery uses the record that storing returned, and without a record nothing is sent.
void AgentSimulator::reply(const Job& job, const QString& content, int contentType, const QJsonObject& media,
                           const QJsonArray& items)
{
    if (!items.isEmpty() && !m_service->config().mediaItems) {
        // An older server has no lists of attachments: one message per attachment.
        for (const QJsonValue& item : items) {
            const QJsonObject m = item.toObject();
            const bool image = m.value(QStringLiteral("mediaMime")).toString().startsWith(QLatin1String("image/"));
            // The recursive call passes no items, so it goes one level deep only. The file name
            // replaces the text, and images get type 2, everything else 3: the "/multi" answer
            // becomes two image messages and one file message.
            reply(job, m.value(QStringLiteral("mediaFileName")).toString(), image ? 2 : 3, m);
        }
        return;
    }
    MessageDraft d;
    d.userId = job.userId;
    d.agentId = job.agentId;
    // 1 marks the agent as sender, which lastAgentMessage filters on; the user's messages carry 0.
    d.senderType = 1;
    d.content = content;
    d.contentType = contentType;
    d.media = media;
    d.mediaItems = items;
    d.delivered = false;
    const QJsonObject record = m_service->storeMessage(d);
    if (record.isEmpty())
        return;
    m_service->deliverMessage(record);
    m_service->notifyUnread(job.userId, job.agentId);
}

// Finds the message that "/edit" and "/recall" act on. Recalled messages are left out, so repeated
// recalls work backwards through the chat. The seq column decides between messages stored in the
// same millisecond.
QJsonObject AgentSimulator::lastAgentMessage(const Job& job) const
{
    QSqlQuery q = m_service->db().run(QStringLiteral("SELECT id, content, content_type FROM messages WHERE user_id = ? "
                                                     "AND agent_id = ? AND sender_type = 1 AND is_recalled = 0 "
                                                     "ORDER BY sent_ms DESC, seq DESC LIMIT 1"),
                                      {job.userId, job.agentId});
    if (!q.next())
        return {};
    return QJsonObject{{QStringLiteral("id"), q.value(0).toString()},
                       {QStringLiteral("content"), q.value(1).toString()},
                       {QStringLiteral("contentType"), q.value(2).toInt()}};
}

// Each step is a closure holding its own copy of the job, since it runs from a timer after this
// function has returned. Several branches return early with a shorter list, and each that turned
// typing on also turns it off.
QList<AgentSimulator::Step> AgentSimulator::stepsFor(const Job& job)
{
    const QString messageId = job.message.value(QStringLiteral("id")).toString();
    const QString text = job.message.value(QStringLiteral("content")).toString();
    const int userType = job.message.value(QStringLiteral("contentType")).toInt();
    const QString command = text.trimmed().section(QLatin1Char(' '), 0, 0).toLower();
    Service* service = m_service;
    QList<Step> steps;

    // 1. delivered
    steps << [service, job, messageId] {
        service->db().run(QStringLiteral("UPDATE messages SET is_delivered = 1 WHERE id = ?"), {messageId});
        service->hub()->sendToUser(job.userId, QStringLiteral("MessageDelivered"), QJsonArray{messageId});
    };
    // 2. read: the message and every earlier unread message of the user
    steps << [service, job] {
        // The ids are collected before the update, because afterwards no row matches is_read = 0.
        // Messages still waiting in the queue are included; when their own job runs, it finds
        // nothing left to mark and sends only ChatRead.
        QSqlQuery q = service->db().run(QStringLiteral("SELECT id FROM messages WHERE user_id = ? AND agent_id = ? "
                                                       "AND sender_type = 0 AND is_read = 0 ORDER BY sent_ms"),
                                        {job.userId, job.agentId});
        QStringList ids;
        while (q.next())
            ids << q.value(0).toString();
        service->db().run(QStringLiteral("UPDATE messages SET is_read = 1, read_ms = ?, is_delivered = 1 WHERE user_id = ? "
                                         "AND agent_id = ? AND sender_type = 0 AND is_read = 0"),
                          {nowMs(), job.userId, job.agentId});
        for (const QString& id : std::as_const(ids))
            service->hub()->sendToUser(job.userId, QStringLiteral("MessageRead"), QJsonArray{id});
        service->hub()->sendToUser(job.userId, QStringLiteral("ChatRead"), QJsonArray{job.agentId});
    };
    // 3. typing and thinking
    steps << [this, job] {
        // Typing and the first status belong in one step, because cancel() takes a stored status
        // as the sign that typing is on.
        typing(job, true);
        setStatus(job, QStringLiteral("thinking"), QStringLiteral("正在思考…"));
    };

    const auto finish = [this, job] {
        typing(job, false);
        setStatus(job, QStringLiteral("done"), QStringLiteral("已完成"));
    };
    // Hands over only the delivered and read steps. A recording segment that is not the last one
    // should end there, without typing or a reply. An empty optional means an ordinary message,
    // which continues below.
    if (auto recordingRoad = recordingSteps(job, steps.mid(0, 2)))
        return *recordingRoad;

    if (command == QLatin1String("/edit") || command == QLatin1String("/recall")) {
        const bool edit = command == QLatin1String("/edit");
        steps << [this, service, job, edit, finish] {
            finish();
            const QJsonObject last = lastAgentMessage(job);
            if (last.isEmpty()) {
                reply(job, edit ? QStringLiteral("没有可以编辑的回复。") : QStringLiteral("没有可以撤回的回复。"), 0);
                return;
            }
            const QString id = last.value(QStringLiteral("id")).toString();
            if (edit) {
                // The mark is added to the stored text, so a second "/edit" on the same message
                // appends it again.
                const QString content = last.value(QStringLiteral("content")).toString() + QStringLiteral("\n\n（已编辑）");
                const int type = last.value(QStringLiteral("contentType")).toInt();
                const qint64 now = nowMs();
                service->db().run(QStringLiteral("UPDATE messages SET content = ?, edited_ms = ? WHERE id = ?"), {content, now, id});
                service->hub()->sendToUser(job.userId, QStringLiteral("MessageEdited"),
                                           QJsonArray{id, content, type, isoFromMs(now)});
            } else {
                service->db().run(QStringLiteral("UPDATE messages SET is_recalled = 1 WHERE id = ?"), {id});
                service->hub()->sendToUser(job.userId, QStringLiteral("MessageRecalled"), QJsonArray{id});
                // Recalling can alter the unread count, so it is announced again; an edit does not
                // need that.
                service->notifyUnread(job.userId, job.agentId);
            }
        };
        return steps;
    }
    if (command == QLatin1String("/error")) {
        steps << [this, job] {
            typing(job, false);
            setStatus(job, QStringLiteral("error"), QStringLiteral("出错了：模拟的错误"));
            // setStatus drops the entry only for "done", so the error has to be removed by hand.
            // Otherwise currentStatus would report it until the next message.
            m_status.remove(job.agentId);
        };
        return steps;
    }

    // 4. a tool call
    steps << [this, service, job] {
        setStatus(job, QStringLiteral("tool_calling"), QStringLiteral("正在搜索网页"), QStringLiteral("web_search"));
        // Sent through the hub only and not stored, so this entry is not among the messages that
        // lastAgentMessage can find.
        service->hub()->sendToUser(job.userId, QStringLiteral("ReceiveMessage"),
                                   QJsonArray{newId(), job.agentId, 1, QStringLiteral("web_search"), nowIso(), 5,
                                              QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                                              false, false});
    };
    // 5. writing
    steps << [this, job] { setStatus(job, QStringLiteral("writing"), QStringLiteral("正在撰写回复…")); };
    // 6. done and the reply
    steps << [this, job, command, text, userType, finish] {
        // Typing and status end before the reply is sent, so the message does not arrive while the
        // agent still appears to be writing.
        finish();
        const QString name = m_service->agentRecord(job.agentId).value(QStringLiteral("name")).toString();
        if (command == QLatin1String("/choice")) {
            reply(job, QStringLiteral("请选择下一步要做什么？\nA. 继续完善方案\nB. 先写一份总结\nC. 暂停，稍后再说"), 0);
        } else if (command == QLatin1String("/image")) {
            reply(job, QStringLiteral("这是你要的图片"), 2,
                  attach(job, QStringLiteral("sample.png"), QStringLiteral("image/png"), makePng(320, 200, 0x3A86FF, 0xFF006E)));
        } else if (command == QLatin1String("/file")) {
            reply(job, QStringLiteral("report.pdf"), 3,
                  attach(job, QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), makePdf(QStringLiteral("LumenVale sample report"))));
        } else if (command == QLatin1String("/multi")) {
            // Each file is stored before the reply refers to it. The first item is also passed as
            // the single media, beside the full list.
            QJsonArray items{
                attach(job, QStringLiteral("photo-1.png"), QStringLiteral("image/png"), makePng(240, 160, 0x06D6A0, 0x118AB2)),
                attach(job, QStringLiteral("photo-2.png"), QStringLiteral("image/png"), makePng(240, 160, 0xFFD166, 0xEF476F)),
                attach(job, QStringLiteral("summary.pdf"), QStringLiteral("application/pdf"), makePdf(QStringLiteral("Summary"))),
            };
            reply(job, QStringLiteral("这是 3 个附件"), 3, items.first().toObject(), items);
        } else if (command == QLatin1String("/voice")) {
            // The text carries the length in milliseconds and has to agree with the length given
            // to makeWav.
            reply(job, QStringLiteral("voice:1500"), 4,
                  attach(job, QStringLiteral("voice_reply.wav"), QStringLiteral("audio/wav"), makeWav(1500)));
        } else if (command == QLatin1String("/leak")) {
            reply(job,
                  QStringLiteral("我来查一下天气。\n<invoke name=\"web_search\">\n<parameter name=\"query\">北京天气</parameter>\n"
                                 "</invoke>\n<|DSML|>function_calls<|/DSML|>\n查到了：今天晴，25°C。"),
                  1);
        } else if (command == QLatin1String("/long")) {
            reply(job,
                  QStringLiteral("# 项目周报\n\n## 本周进展\n\n1. 完成登录与注册\n2. 完成代理配对\n3. 聊天支持附件\n\n"
                                 "## 数据\n\n| 模块 | 进度 |\n|---|---|\n| 账号 | 100% |\n| 聊天 | 80% |\n| 会议 | 30% |\n\n"
                                 "## 示例代码\n\n```cpp\nint main() {\n    return 0;\n}\n```\n\n> 下周继续完善会议功能。"),
                  1);
        } else if (command == QLatin1String("/todo")) {
            const QString title = text.trimmed().mid(5).trimmed();
            if (title.isEmpty()) {
                reply(job, QStringLiteral("请在 `/todo` 后面写上待办的标题。"), 1);
            } else {
                // Priority 1, no due date and no source key, so sending the same command twice
                // makes two tasks.
                createTodo(job, title, 1, -1, {});
                reply(job, QStringLiteral("已把「%1」写入共享待办清单。").arg(title), 1);
            }
        } else if (userType == 4) {
            // Drops the six characters of "voice:", so "voice:1500" gives 1500 and is shown as 1.5
            // seconds. Text without a number there gives 0.
            const int ms = text.mid(6).toInt();
            reply(job, QStringLiteral("收到你的语音消息（%1 秒）。").arg(ms / 1000.0, 0, 'f', 1), 1);
        } else if (userType == 2 || userType == 3) {
            reply(job, QStringLiteral("收到你的附件：**%1**").arg(text), 1);
        } else {
            QString quoted = text.left(200);
            // Repeats the quote mark on each new line so that a message of several lines stays
            // inside the quotation.
            quoted.replace(QLatin1Char('\n'), QStringLiteral("\n> "));
            // Both texts go into a single arg call, which fills them in one pass, so a "%2" inside
            // the agent's name is not replaced.
            reply(job, QStringLiteral("**%1** 收到了你的消息：\n\n> %2\n\n这是一条*模拟回复*：\n- 已阅读\n- 已处理\n\n`/choice` `/image` `/file` 等指令可查看更多消息类型。")
                           .arg(name, quoted),
                  1);
        }
    };
    return steps;
}

} // namespace lvs

namespace lvs {

void AgentSimulator::createTodo(const Job& job, const QString& title, int priority, int dueInDays, const QString& sourceKey)
{
    QJsonObject body{{QStringLiteral("title"), title}, {QStringLiteral("priority"), priority}};
    // A negative number means no due date, and 0 means due now. The cast comes first because 25
    // days in milliseconds already exceed a 32-bit int.
    if (dueInDays >= 0)
        body.insert(QStringLiteral("dueDate"), isoFromMs(nowMs() + qint64(dueInDays) * 24 * 3600 * 1000));
    const QString name = m_service->agentRecord(job.agentId).value(QStringLiteral("name")).toString();
    // Takes the same path as the REST create, with the agent as actor, so the user gets the
    // created event and the task counts as this agent's own.
    m_service->todoCreate(Service::TodoActor{job.userId, job.agentId, name}, body, sourceKey);
}

// Collects a recording over several jobs: an instruction first, then as many audio messages as it
// announces. It answers no value for messages that are not part of one, the two given steps while
// segments are outstanding, and the full list with the last segment.
std::optional<QList<AgentSimulator::Step>> AgentSimulator::recordingSteps(const Job& job, QList<Step> steps)
{
    const QString text = job.message.value(QStringLiteral("content")).toString();
    if (const auto instruction = recording::parseInstruction(text)) {
        PendingRecording& pending = m_recordings[job.agentId];
        // A different instruction discards the segments gathered so far and starts over.
        if (pending.instructionText != text) // the same instruction again (a resumed send) keeps what came
            pending = PendingRecording{text, *instruction, {}};
        return steps; // delivered and read; the answer comes with the last segment
    }
    const int type = job.message.value(QStringLiteral("contentType")).toInt();
    // Audio counts whether it was sent as a voice message or as a file with an audio type. Without
    // a pending instruction it is handled like any other message.
    const bool voice = type == 4
        || (type == 3 && job.message.value(QStringLiteral("mediaMime")).toString().startsWith(QLatin1String("audio/")));
    const auto it = m_recordings.find(job.agentId);
    if (!voice || it == m_recordings.end())
        return std::nullopt;
    const QString url = job.message.value(QStringLiteral("mediaUrl")).toString();
    // A segment sent again with the same URL is counted once. Segments without a URL are never
    // taken as repeats.
    const bool known = std::any_of(it->segments.cbegin(), it->segments.cend(), [&url](const QJsonObject& s) {
        return !url.isEmpty() && s.value(QStringLiteral("mediaUrl")).toString() == url;
    });
    if (!known)
        it->segments.append(job.message);
    if (it->segments.size() < it->instruction.segments)
        return steps;

    // Taking the entry out closes the recording, so the next audio message is ordinary again
    // unless a new instruction comes.
    PendingRecording done = m_recordings.take(job.agentId);
    // Segments may arrive out of order, so the file names decide. This is plain text order and has
    // to come before the labels, which depend on the position.
    std::sort(done.segments.begin(), done.segments.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("mediaFileName")).toString() < b.value(QStringLiteral("mediaFileName")).toString();
    });
    QStringList labels, urls;
    for (int i = 0; i < done.segments.size(); ++i) {
        labels << recording::segmentLabel(done.segments[i], i);
        urls << done.segments[i].value(QStringLiteral("mediaUrl")).toString();
    }
    // Sorted on their own so that the key depends on the set of files and not on their names or
    // arrival.
    urls.sort();
    // The recording is known by its uploaded files, which a resumed or repeated send reuses.
    const QString sourceKey = QStringLiteral("recording:") + QString::fromLatin1(sha256Hex(urls.join(QLatin1Char('\n')).toUtf8()));
    const QList<recording::TodoDraft> todos = recording::todoDrafts(labels);
    Service* service = m_service;
    steps << [this, job] {
        typing(job, true);
        setStatus(job, QStringLiteral("thinking"), QStringLiteral("正在整理会议纪要…"));
    };
    steps << [this, service, job] {
        setStatus(job, QStringLiteral("tool_calling"), QStringLiteral("正在写入待办"), QStringLiteral("todo_create"));
        service->hub()->sendToUser(job.userId, QStringLiteral("ReceiveMessage"),
                                   QJsonArray{newId(), job.agentId, 1, QStringLiteral("todo_create"), nowIso(), 5,
                                              QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                                              false, false});
    };
    steps << [this, service, job, done, todos, sourceKey] {
        // Counted before the loop below, since afterwards the new tasks would match as well.
        const bool existed = service->db()
                                 .scalar(QStringLiteral("SELECT COUNT(*) FROM todos WHERE user_id = ? AND source_key = ?"),
                                         {job.userId, sourceKey})
                                 .toInt() > 0;
        for (const recording::TodoDraft& t : todos)
            createTodo(job, t.title, t.priority, t.dueInDays, sourceKey);
        typing(job, false);
        setStatus(job, QStringLiteral("done"), QStringLiteral("已完成"));
        reply(job, recording::minutes(done.instruction, done.segments, todos, existed), 1);
    };
    return steps;
}

} // namespace lvs
