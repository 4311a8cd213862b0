// The demo data of --demo: an account whose every screen has something to show. Every record has
// a fixed id, so that an empty data folder gives the same ids on every start (screenshots compare
// across runs); times are relative to the start.

#include "service.h"

#include "sample_media.h"
#include "util.h"
#include "voice_clip.h"

#include <QSqlQuery>

namespace lvs {

namespace {

const QString kUser = QStringLiteral("demo-user");
const QString kHelper = QStringLiteral("demo-agent-helper");
const QString kCoder = QStringLiteral("demo-agent-coder");
const QString kWriter = QStringLiteral("demo-agent-writer");
const QString kTranslator = QStringLiteral("demo-agent-translator");
const QString kAnalyst = QStringLiteral("demo-agent-analyst");
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kDay = 24 * 60 * kMinute;

// Hashes a fixed prefix plus the file name and keeps the first 32 characters, so the same name
// gives the same id on every run. Two demo files with one name would get the same id, so names
// must stay distinct.
QString mediaId(const QString& name)
{
    return QString::fromLatin1(sha256Hex(("lumenvale-demo:" + name).toUtf8()).left(32));
}

} // namespace

void Service::seedDemo()
{
    // The username alone marks an earlier seeding. Demo rows deleted since then are not restored
    // at the next start.
    if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE username = ?"), {QStringLiteral("demo")}).toInt() > 0)
        return;
    QString error;
    // The username must stay the same as the one looked up above, or the check would not recognise
    // a seeded database. kUser fixes the id instead of leaving it to createUser.
    const QString userId = createUser(QStringLiteral("demo"), QStringLiteral("演示用户"), QStringLiteral("demo@example.com"),
                                      QStringLiteral("demo12345"), true, false, &error, kUser);
    if (userId.isEmpty())
        return;
    createAgent(userId, QStringLiteral("小助手"), QStringLiteral("日常问答与写作助手"), true, kHelper);
    createAgent(userId, QStringLiteral("代码专家"), QStringLiteral("擅长阅读和编写代码"), true, kCoder);
    createAgent(userId, QStringLiteral("文案策划"), QStringLiteral("活动方案与宣传文案"), true, kWriter);
    createAgent(userId, QStringLiteral("翻译官"), QStringLiteral("中英互译"), false, kTranslator);
    createAgent(userId, QStringLiteral("数据分析师"), QStringLiteral("报表与数据洞察"), true, kAnalyst);
    setAgentPresence(kAnalyst, QStringLiteral("grace"), 600); // in the grace period for ten minutes

    // Read once, so that all relative times in the seed agree with each other however long the
    // writes take.
    const qint64 now = nowMs();
    // The chat clock starts three hours back and gains two minutes a message. The 20 messages
    // below run from 178 to 140 minutes before the start, so none lies in the future.
    qint64 at = now - 3 * 60 * kMinute;
    int seq = 0;
    // One stored message at the next demo time; read and delivered unless told otherwise.
    const auto say = [&](const QString& agentId, int sender, int type, const QString& content,
                         const QJsonObject& media = {}, const QJsonArray& items = {}, bool read = true) {
        MessageDraft d;
        // Numbers are padded to three digits: the first call gives demo-msg-001. Ids follow the
        // order of the calls, so a message inserted in the middle shifts every later id.
        d.id = QStringLiteral("demo-msg-%1").arg(++seq, 3, 10, QLatin1Char('0'));
        d.userId = userId;
        d.agentId = agentId;
        d.senderType = sender;
        d.content = content;
        d.contentType = type;
        d.media = media;
        d.mediaItems = items;
        d.delivered = true;
        // The draft is given no send time here, so the row has to be stored first and then moved
        // to its demo time by the UPDATE.
        storeMessage(d);
        // Advanced before the UPDATE, so after the call the clock still holds the time of the
        // message just written. The edit time further down relies on that.
        at += 2 * kMinute;
        // A read message counts as read one minute after it was sent. An unread one binds a typed
        // null, which stores NULL in read_ms.
        m_db.run(QStringLiteral("UPDATE messages SET sent_ms = ?, is_read = ?, read_ms = ? WHERE id = ?"),
                 {at, read ? 1 : 0, read ? QVariant(at + kMinute) : QVariant(QMetaType::fromType<qint64>()), d.id});
        return d.id;
    };
    // Stores the bytes under the id derived from the name and returns the media description that
    // say puts into the message.
    const auto file = [&](const QString& name, const QString& mime, const QByteArray& data) {
        return storeMedia(userId, name, mime, data, mediaId(name));
    };

    // The helper's conversation: every kind of content.
    say(kHelper, 0, 0, QStringLiteral("帮我写一段 C++ 示例，再列个对比表。"));
    say(kHelper, 1, 1, QStringLiteral("好的，下面是**示例**：\n\n```cpp\n#include <iostream>\n\nint main() {\n    std::cout << \"你好\\n\";\n}\n```\n\n"
                                      "| 方案 | 速度 | 内存 |\n|---|---|---|\n| 数组 | 快 | 少 |\n| 链表 | 慢 | 多 |\n\n"
                                      "更多资料见 [Qt 文档](https://doc.qt.io/qt-6/) 或 https://example.com/guide 。"));
    say(kHelper, 0, 0, QStringLiteral("发张图片看看"));
    say(kHelper, 1, 2, QStringLiteral("这是你要的图片"), file(QStringLiteral("sunset.png"), QStringLiteral("image/png"), makePng(480, 320, 0xFF9F1C, 0xFF4D6D)));
    const QJsonArray photos{file(QStringLiteral("photo-1.png"), QStringLiteral("image/png"), makePng(240, 160, 0x06D6A0, 0x118AB2)),
                            file(QStringLiteral("photo-2.png"), QStringLiteral("image/png"), makePng(240, 160, 0xFFD166, 0xEF476F)),
                            file(QStringLiteral("photo-3.png"), QStringLiteral("image/png"), makePng(240, 160, 0x8AC926, 0x1982C4))};
    // The first photo also fills the single media field, next to the list of all three.
    say(kHelper, 1, 2, QStringLiteral("这是 3 张图片"), photos.first().toObject(), photos);
    say(kHelper, 1, 3, QStringLiteral("report.pdf"), file(QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), makePdf(QStringLiteral("LumenVale demo report"))));
    say(kHelper, 1, 3, QStringLiteral("data.zip"), file(QStringLiteral("data.zip"), QStringLiteral("application/zip"), makeZip(QStringLiteral("data.csv"), "name,value\nA,1\nB,2\n")));
    say(kHelper, 1, 3, QStringLiteral("notes.txt"), file(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), QByteArray("会议要点\n1. 发布日期\n2. 预算\n")));
    // The number in the text repeats the first argument of makeM4aVoice; change both together.
    say(kHelper, 0, 4, QStringLiteral("voice:3000"), file(QStringLiteral("voice_demo_1.m4a"), QStringLiteral("audio/x-m4a"), makeM4aVoice(3000, 140)));
    say(kHelper, 1, 4, QStringLiteral("voice:2000"), file(QStringLiteral("voice_demo_2.m4a"), QStringLiteral("audio/x-m4a"), makeM4aVoice(2000, 210)));
    const QString recalled = say(kHelper, 0, 0, QStringLiteral("这条消息会被撤回"));
    // Recalled by a flag after the normal store; this statement leaves the content in the row.
    m_db.run(QStringLiteral("UPDATE messages SET is_recalled = 1 WHERE id = ?"), {recalled});
    const QString edited = say(kHelper, 1, 1, QStringLiteral("明天下午三点开会。\n\n（已编辑）"));
    // Half a minute after the message's own time, so the edit falls before its read time and
    // before the next message.
    m_db.run(QStringLiteral("UPDATE messages SET edited_ms = ? WHERE id = ?"), {at + kMinute / 2, edited});
    // The invoke block is plain text within the content; seeding it runs no search.
    say(kHelper, 1, 1, QStringLiteral("我来查一下天气。\n<invoke name=\"web_search\">\n<parameter name=\"query\">北京天气</parameter>\n"
                                      "</invoke>\n查到了：今天晴，25°C。"));
    // The empty media and items are spelled out only to reach the last argument, which leaves this
    // newest message of the conversation unread.
    say(kHelper, 1, 0, QStringLiteral("请选择下一步要做什么？\nA. 继续完善方案\nB. 先写一份总结\nC. 暂停，稍后再说"), {}, {}, false);

    say(kCoder, 0, 0, QStringLiteral("这段代码为什么崩溃？"));
    say(kCoder, 1, 1, QStringLiteral("空指针解引用。先判断 `ptr != nullptr`：\n\n```cpp\nif (ptr)\n    ptr->run();\n```"), {}, {}, false);
    say(kWriter, 1, 1, QStringLiteral("活动文案初稿已完成，见附件。"),
        file(QStringLiteral("活动方案.docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
             makeZip(QStringLiteral("word/document.xml"), "<w:document/>")), {}, false);
    say(kTranslator, 0, 0, QStringLiteral("把“早上好”翻译成英文"));
    say(kTranslator, 1, 0, QStringLiteral("Good morning."));
    say(kAnalyst, 1, 1, QStringLiteral("本周活跃用户 **+12%**，详见报表。"));

    // Two meetings: one ended with a full transcript, one active.
    const auto room = [&](const QString& id, const QString& topic, int mode, int status, qint64 created,
                          const QStringList& agents) {
        // Only status 2 gets an end time, 40 minutes after creation, which matches the closing
        // speech at t0 + 40 minutes. Other rooms store NULL.
        m_db.run(QStringLiteral("INSERT INTO meetings(id, user_id, topic, objective, mode, status, created_ms, ended_ms, current_topic) "
                                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {id, userId, topic, QStringLiteral("形成可执行的结论"), mode, status, created,
                  status == 2 ? QVariant(created + 40 * kMinute) : QVariant(QMetaType::fromType<qint64>()), topic});
        // The list order becomes the position, from 0. An agent may appear once per room, since
        // room and agent together form the primary key.
        for (int i = 0; i < agents.size(); ++i) {
            // The name is copied from the agent's record, so the agents must already exist when a
            // room is made.
            const QString name = agentRecord(agents[i]).value(QStringLiteral("name")).toString();
            m_db.run(QStringLiteral("INSERT INTO meeting_participants(meeting_id, agent_id, agent_name, position, status, "
                                    "role_description, confirmed) VALUES(?, ?, ?, ?, 1, ?, 1)"),
                     {id, agents[i], name, i, QStringLiteral("%1：从自己的专长出发发表意见").arg(name)});
        }
    };
    // Runs on across both rooms: the ended one takes 001 to 007 and the active one starts at 008.
    int speech = 0;
    const auto speak = [&](const QString& roomId, const QString& agentId, const QString& sender, int type,
                           const QString& content, qint64 when) {
        MeetingSpeechDraft d;
        d.id = QStringLiteral("demo-speech-%1").arg(++speech, 3, 10, QLatin1Char('0'));
        d.roomId = roomId;
        d.agentId = agentId;
        // Taken as given, not looked up, so the names passed below must match those used in
        // createAgent.
        d.senderName = sender;
        d.content = content;
        // Content type 1 needs both an agent id and speech type 1. A type 2 line with an agent id
        // still gets 0, as does a system line without one.
        d.contentType = agentId.isEmpty() || type != 1 ? 0 : 1;
        d.type = type;
        d.sentMs = when;
        postMeetingMessage(d, false);
    };
    const QString ended = QStringLiteral("demo-meeting-ended");
    const qint64 t0 = now - 2 * kDay;
    // The room row must precede its speeches, which refer to it by a foreign key.
    room(ended, QStringLiteral("新版本发布计划"), 0, 2, t0, {kHelper, kCoder, kWriter});
    speak(ended, {}, QStringLiteral("系统"), 3, QStringLiteral("所有参会代理已确认角色，会议开始。"), t0 + kMinute);
    speak(ended, kHelper, QStringLiteral("演示用户"), 0, QStringLiteral("新版本下周能发布吗？"), t0 + 2 * kMinute);
    speak(ended, kCoder, QStringLiteral("代码专家"), 1, QStringLiteral("功能已完成 **90%**，剩下：\n\n- 会议室的附件\n- 待办的提醒"), t0 + 4 * kMinute);
    speak(ended, kHelper, QStringLiteral("演示用户"), 2, QStringLiteral("文案来得及吗？"), t0 + 6 * kMinute);
    speak(ended, kWriter, QStringLiteral("文案策划"), 1, QStringLiteral("@代码专家 文案周三交稿，和测试并行。"), t0 + 8 * kMinute);
    speak(ended, kHelper, QStringLiteral("小助手"), 1, QStringLiteral("总结：下周四发布，周三冻结代码。\n\n| 事项 | 负责人 |\n|---|---|\n| 冻结代码 | 代码专家 |\n| 文案 | 文案策划 |"), t0 + 10 * kMinute);
    speak(ended, {}, QStringLiteral("系统"), 3, QStringLiteral("会议已结束"), t0 + 40 * kMinute);
    const QString active = QStringLiteral("demo-meeting-active");
    // Started 20 minutes ago; its last speech, at t1 + 4 minutes, is 16 minutes old.
    const qint64 t1 = now - 20 * kMinute;
    room(active, QStringLiteral("下季度增长方案"), 1, 1, t1, {kHelper, kWriter, kAnalyst});
    speak(active, {}, QStringLiteral("系统"), 3, QStringLiteral("所有参会代理已确认角色，会议开始。"), t1 + kMinute);
    speak(active, kHelper, QStringLiteral("演示用户"), 0, QStringLiteral("下季度怎么把活跃用户再提高 10%？"), t1 + 2 * kMinute);
    speak(active, kAnalyst, QStringLiteral("数据分析师"), 1, QStringLiteral("周末活跃度最低，可以从周末活动入手。"), t1 + 3 * kMinute);
    speak(active, kWriter, QStringLiteral("文案策划"), 1, QStringLiteral("@数据分析师 我来准备周末活动的文案。"), t1 + 4 * kMinute);

    // Todos in every status and with every kind of due date, by the user and by agents.
    struct Todo {
        const char* id;
        QString title;
        qint64 due; // 0: none
        int priority;
        int status; // 0 open, 1 completed, 2 cancelled
        QString agentId;
    };
    const QList<Todo> todos{
        {"demo-todo-1", QStringLiteral("提交发布说明"), now + 2 * 60 * kMinute, 2, 0, {}},
        {"demo-todo-2", QStringLiteral("回复客户邮件"), now - kDay, 1, 0, {}},
        {"demo-todo-3", QStringLiteral("整理会议纪要"), 0, 1, 0, kHelper},
        {"demo-todo-4", QStringLiteral("冻结代码"), now + 3 * kDay, 2, 0, kCoder},
        {"demo-todo-5", QStringLiteral("准备周末活动文案"), now - 2 * kDay, 0, 1, kWriter},
        {"demo-todo-6", QStringLiteral("预订会议室"), 0, 0, 2, {}},
    };
    for (qsizetype i = 0; i < todos.size(); ++i) {
        const Todo& t = todos[i];
        const qint64 created = now - (todos.size() - i) * 60 * kMinute;
        m_db.run(QStringLiteral("INSERT INTO todos(id, user_id, title, notes, due_ms, priority, is_completed, completed_ms, "
                                "cancelled_ms, created_ms, updated_ms, agent_id, agent_name) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {QString::fromLatin1(t.id), userId, t.title, i == 0 ? QVariant(QStringLiteral("附上更新列表")) : QVariant(QMetaType::fromType<QString>()),
                  t.due ? QVariant(t.due) : QVariant(QMetaType::fromType<qint64>()), t.priority, t.status == 1 ? 1 : 0,
                  t.status == 1 ? QVariant(now - kDay) : QVariant(QMetaType::fromType<qint64>()),
                  t.status == 2 ? QVariant(now - kDay) : QVariant(QMetaType::fromType<qint64>()), created, created,
                  t.agentId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(t.agentId),
                  t.agentId.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                      : QVariant(agentRecord(t.agentId).value(QStringLiteral("name")).toString())});
    }
}

} // namespace lvs
