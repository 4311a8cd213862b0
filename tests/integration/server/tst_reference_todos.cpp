// The shared todo list of the reference service (REST contract, statuses, the authorisation mode
// for agents, TodoChanged in both shapes) and the agent side of a meeting-recording send (minutes
// naming each segment, todo items created once per recording).

#include "hub_test_client.h"
#include "reference_server.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>

using lvtest::ReferenceServer;
using Reply = ReferenceServer::Reply;

namespace {

// Counts the matching records the client holds at this moment; it never waits, so a count proves
// something only after a wait has shown that the server got that far. Only records whose type is 1
// and whose target matches are looked at. An empty accept takes them all; otherwise it gets the
// arguments array, where reading past the end gives an Undefined value rather than an error, so
// the filters need no size check.
int countEvents(const HubTestClient& c, const QString& target, const std::function<bool(const QJsonArray&)>& accept = {})
{
    int n = 0;
    for (const QJsonObject& r : c.records())
        if (r.value(QStringLiteral("type")).toInt() == 1 && r.value(QStringLiteral("target")).toString() == target
            && (!accept || accept(r.value(QStringLiteral("arguments")).toArray())))
            ++n;
    return n;
}

} // namespace

class TestReferenceTodos : public QObject {
    Q_OBJECT

private:
    ReferenceServer m_server{{QStringLiteral("--agent-step-ms"), QStringLiteral("10")}};

    // Shortens request() for calls made as a user and moves the token ahead of the body, so that
    // bodyless calls can leave the last argument out. The default is Undefined, not QJsonValue(),
    // which would be a JSON null.
    static Reply call(ReferenceServer& s, const QByteArray& verb, const QString& path, const QString& token,
                      const QJsonValue& body = QJsonValue(QJsonValue::Undefined))
    {
        return s.request(verb, path, body, token);
    }

private slots:
    // A failure in initTestCase makes Qt Test skip the remaining tests, so none of them has to
    // check that the server is up.
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.lastError())); }

    void createRejectsBadInput_data()
    {
        // The column holds raw bytes instead of a JSON object because the first row is cut-off
        // JSON that no QJsonDocument could produce.
        QTest::addColumn<QByteArray>("body");
        const auto row = [](const char* name, const QJsonObject& o) {
            QTest::newRow(name) << QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        QTest::newRow("not json") << QByteArray("[1");
        row("no title", {{"priority", 1}});
        row("blank title", {{"title", " "}});
        row("title not text", {{"title", 3}});
        // 201 characters is too long. The text is plain ASCII, so the row does not tell whether
        // characters or bytes are counted.
        row("title too long", {{"title", QString(201, QLatin1Char('t'))}});
        row("notes not text", {{"title", "t"}, {"notes", 5}});
        row("bad due date", {{"title", "t"}, {"dueDate", "next week"}});
        // 3 is refused here, while lifecycleAndStatusFilter stores 2 and then 0. The next row
        // shows that a number in a string is not converted.
        row("priority out of range", {{"title", "t"}, {"priority", 3}});
        row("priority as text", {{"title", "t"}, {"priority", "1"}});
    }
    void createRejectsBadInput()
    {
        QFETCH(QByteArray, body);
        // Static, so the user is created on the first row and reused by the later ones, although
        // the function runs once per row.
        static const QString token = m_server.createUser(QStringLiteral("rejects"));
        QVERIFY(!token.isEmpty());
        // Goes through send() rather than call() so the bytes reach the server unaltered; the
        // content type and the bearer token must then be given by hand.
        const Reply r = m_server.send("POST", QStringLiteral("/api/todos"), body,
                                      {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toLatin1()}});
        QCOMPARE(r.status, 400);
        QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());
        // The user is shared by the rows, so this list also covers what earlier rows might have
        // stored: once one bad body gets in, every later row fails here too.
        QVERIFY(call(m_server, "GET", QStringLiteral("/api/todos"), token).array().isEmpty());
    }

    void lifecycleAndStatusFilter()
    {
        const QString token = m_server.createUser(QStringLiteral("owner"));
        const Reply created = call(m_server, "POST", QStringLiteral("/api/todos"), token,
                                   QJsonObject{{QStringLiteral("title"), QStringLiteral("写周报")},
                                               {QStringLiteral("notes"), QStringLiteral("周五前")},
                                               {QStringLiteral("dueDate"), QStringLiteral("2030-01-02T03:04:05.000Z")},
                                               {QStringLiteral("priority"), 2}});
        QCOMPARE(created.status, 200);
        QJsonObject t = created.object();
        const QString id = t.value(QStringLiteral("id")).toString();
        // The due date must come back character for character, with milliseconds and the Z, not
        // merely as the same moment.
        QCOMPARE(t.value(QStringLiteral("dueDate")).toString(), QStringLiteral("2030-01-02T03:04:05.000Z"));
        QCOMPARE(t.value(QStringLiteral("priority")).toInt(), 2);
        QCOMPARE(t.value(QStringLiteral("isCompleted")).toBool(), false);
        QVERIFY(t.value(QStringLiteral("agentId")).isNull() && t.value(QStringLiteral("agentName")).isNull());
        QVERIFY(t.value(QStringLiteral("createdAt")).toString().endsWith(QLatin1Char('Z')));

        // null clears notes, an absent dueDate keeps it, null dueDate clears it
        t = call(m_server, "PUT", QStringLiteral("/api/todos/") + id, token,
                 QJsonObject{{QStringLiteral("title"), QStringLiteral("写月报")}, {QStringLiteral("notes"), QJsonValue()},
                             {QStringLiteral("priority"), 0}}).object();
        QCOMPARE(t.value(QStringLiteral("title")).toString(), QStringLiteral("写月报"));
        QVERIFY(t.value(QStringLiteral("notes")).isNull());
        QCOMPARE(t.value(QStringLiteral("dueDate")).toString(), QStringLiteral("2030-01-02T03:04:05.000Z"));
        // Only dueDate is sent: an edit may leave out the title, which creation insists on. An
        // error reply without the key would fail the next check, since Undefined is not null.
        t = call(m_server, "PUT", QStringLiteral("/api/todos/") + id, token, QJsonObject{{QStringLiteral("dueDate"), QJsonValue()}}).object();
        QVERIFY(t.value(QStringLiteral("dueDate")).isNull());

        struct Step { const char* status; bool completed; bool completedAt; bool cancelledAt; };
        for (const Step& s : {Step{"completed", true, true, false}, Step{"open", false, false, false}, Step{"cancelled", false, false, true}}) {
            const Reply r = call(m_server, "PATCH", QStringLiteral("/api/todos/%1/status").arg(id), token,
                                 QJsonObject{{QStringLiteral("status"), QLatin1String(s.status)}});
            QCOMPARE(r.status, 200);
            QCOMPARE(r.object().value(QStringLiteral("isCompleted")).toBool(), s.completed);
            QCOMPARE(r.object().value(QStringLiteral("completedAt")).isString(), s.completedAt);
            QCOMPARE(r.object().value(QStringLiteral("cancelledAt")).isString(), s.cancelledAt);
        }
        QCOMPARE(call(m_server, "PATCH", QStringLiteral("/api/todos/%1/status").arg(id), token,
                      QJsonObject{{QStringLiteral("status"), QStringLiteral("done")}}).status, 400);

        call(m_server, "POST", QStringLiteral("/api/todos"), token, QJsonObject{{QStringLiteral("title"), QStringLiteral("开放的")}});
        const auto listed = [&](const QString& status) {
            return call(m_server, "GET", QStringLiteral("/api/todos?status=") + status, token).array().size();
        };
        QCOMPARE(listed(QStringLiteral("all")), 2);
        QCOMPARE(listed(QStringLiteral("open")), 1);
        QCOMPARE(listed(QStringLiteral("cancelled")), 1);
        QCOMPARE(listed(QStringLiteral("completed")), 0);
        QCOMPARE(call(m_server, "GET", QStringLiteral("/api/todos?status=maybe"), token).status, 400);

        // another user's task is unknown to them
        const QString other = m_server.createUser(QStringLiteral("neighbour"));
        // A stranger gets 404 as if the id did not exist, unlike an agent under mode 1, which gets
        // 403.
        QCOMPARE(call(m_server, "PUT", QStringLiteral("/api/todos/") + id, other, QJsonObject{{QStringLiteral("title"), QStringLiteral("x")}}).status, 404);
        QCOMPARE(call(m_server, "PATCH", QStringLiteral("/api/todos/%1/status").arg(id), other, QJsonObject{{QStringLiteral("status"), QStringLiteral("open")}}).status, 404);
        QCOMPARE(call(m_server, "DELETE", QStringLiteral("/api/todos/") + id, other).status, 404);
        QCOMPARE(call(m_server, "DELETE", QStringLiteral("/api/todos/") + id, token).status, 200);
        QCOMPARE(call(m_server, "DELETE", QStringLiteral("/api/todos/") + id, token).status, 404);
    }

    // Mode 1 keeps agents to their own tasks (403 with a message); every change by the user or an
    // agent sends TodoChanged, as one object or as two arguments.
    void authorisationModeAndTodoChanged()
    {
        const QString token = m_server.createUser(QStringLiteral("modes"));
        const QString a = m_server.createAgent(QStringLiteral("modes"), QStringLiteral("甲")).value(QStringLiteral("id")).toString();
        const QString b = m_server.createAgent(QStringLiteral("modes"), QStringLiteral("乙")).value(QStringLiteral("id")).toString();
        HubTestClient hub(m_server);
        QVERIFY(hub.connectWith(token));
        // With plain toInt() a missing authMode would read as 0 and pass; the default of -1 makes
        // it fail.
        QCOMPARE(call(m_server, "GET", QStringLiteral("/api/todos/settings"), token).object().value(QStringLiteral("authMode")).toInt(-1), 0);

        const QString mine = call(m_server, "POST", QStringLiteral("/api/todos"), token,
                                  QJsonObject{{QStringLiteral("title"), QStringLiteral("用户的")}}).object().value(QStringLiteral("id")).toString();
        // In the default shape the single argument is an object holding eventType and task.
        QJsonObject e = hub.waitEvent(QStringLiteral("TodoChanged")).at(0).toObject();
        QCOMPARE(e.value(QStringLiteral("eventType")).toString(), QStringLiteral("created"));
        QCOMPARE(e.value(QStringLiteral("task")).toObject().value(QStringLiteral("id")).toString(), mine);

        const Reply byAgent = m_server.admin("POST", QStringLiteral("/admin/agents/%1/todos").arg(a), QJsonObject{{QStringLiteral("title"), QStringLiteral("甲的")}});
        QCOMPARE(byAgent.status, 200);
        const QString agentTask = byAgent.object().value(QStringLiteral("id")).toString();
        QCOMPARE(byAgent.object().value(QStringLiteral("agentId")).toString(), a);
        QCOMPARE(byAgent.object().value(QStringLiteral("agentName")).toString(), QStringLiteral("甲"));
        QVERIFY(!hub.waitEvent(QStringLiteral("TodoChanged"), [&](const QJsonArray& x) {
                        return x.at(0).toObject().value(QStringLiteral("task")).toObject().value(QStringLiteral("id")) == agentTask;
                    }).isEmpty());

        QCOMPARE(call(m_server, "PUT", QStringLiteral("/api/todos/settings"), token, QJsonObject{{QStringLiteral("authMode"), 2}}).status, 400);
        QCOMPARE(call(m_server, "PUT", QStringLiteral("/api/todos/settings"), token, QJsonObject{{QStringLiteral("authMode"), 1}}).status, 200);
        QCOMPARE(call(m_server, "GET", QStringLiteral("/api/todos/settings"), token).object().value(QStringLiteral("authMode")).toInt(), 1);

        // Taken once both creation events have been waited for, so later growth can come only from
        // the calls below.
        const int eventsBefore = countEvents(hub, QStringLiteral("TodoChanged"));
        struct Refused { QByteArray verb; QString path; QJsonValue body; };
        // The three cases are an agent on the user's task, an agent on another agent's task, and
        // the agent with a task of its own on the user's task. Together they show that owning some
        // task does not open the others.
        for (const Refused& r : {Refused{"PUT", QStringLiteral("/admin/agents/%1/todos/%2").arg(b, mine), QJsonObject{{QStringLiteral("title"), QStringLiteral("改")}}},
                                 Refused{"PATCH", QStringLiteral("/admin/agents/%1/todos/%2/status").arg(b, agentTask), QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")}}},
                                 Refused{"DELETE", QStringLiteral("/admin/agents/%1/todos/%2").arg(a, mine), QJsonValue(QJsonValue::Undefined)}}) {
            const Reply refused = m_server.admin(r.verb, r.path, r.body);
            QCOMPARE(refused.status, 403);
            QVERIFY(!refused.object().value(QStringLiteral("message")).toString().isEmpty());
        }
        QCOMPARE(call(m_server, "GET", QStringLiteral("/api/todos?status=open"), token).array().size(), 2); // nothing changed

        // the agent's own task, with TodoChanged as two arguments
        m_server.admin("POST", QStringLiteral("/admin/config"), QJsonObject{{QStringLiteral("todoChangedShape"), QStringLiteral("pair")}});
        QCOMPARE(m_server.admin("PATCH", QStringLiteral("/admin/agents/%1/todos/%2/status").arg(a, agentTask),
                                QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")}}).status, 200);
        // Only the pair shape has two arguments, so the size is enough to skip the one-object
        // events received earlier.
        const QJsonArray pair = hub.waitEvent(QStringLiteral("TodoChanged"), [](const QJsonArray& x) { return x.size() == 2; });
        // Restored before the checks on pair, because a failing QCOMPARE leaves the function at
        // once and later tests use the same server. The wait for the deletion below also reads the
        // object shape.
        m_server.admin("POST", QStringLiteral("/admin/config"), QJsonObject{{QStringLiteral("todoChangedShape"), QStringLiteral("object")}});
        QCOMPARE(pair.at(0).toString(), QStringLiteral("updated"));
        QCOMPARE(pair.at(1).toObject().value(QStringLiteral("isCompleted")).toBool(), true);
        // The one extra event is the status change made by 甲.
        QCOMPARE(countEvents(hub, QStringLiteral("TodoChanged")), eventsBefore + 1); // the refusals sent nothing

        // the user keeps every right; mode 0 gives agents every task
        QCOMPARE(call(m_server, "DELETE", QStringLiteral("/api/todos/") + agentTask, token).status, 200);
        QVERIFY(!hub.waitEvent(QStringLiteral("TodoChanged"), [&](const QJsonArray& x) {
                        return x.at(0).toObject().value(QStringLiteral("eventType")) == QStringLiteral("deleted");
                    }).isEmpty());
        call(m_server, "PUT", QStringLiteral("/api/todos/settings"), token, QJsonObject{{QStringLiteral("authMode"), 0}});
        QCOMPARE(m_server.admin("PUT", QStringLiteral("/admin/agents/%1/todos/%2").arg(b, mine), QJsonObject{{QStringLiteral("title"), QStringLiteral("乙改的")}}).status, 200);
    }

    // A two-segment recording: silence until both segments are in, then minutes naming each one
    // and todo items through the todo tool; a segment arriving twice counts once, and sending the
    // whole recording again creates no second set of todos.
    void recordingSendGetsMinutesAndTodosOnce()
    {
        const QString token = m_server.createUser(QStringLiteral("recorder"));
        const QString agent = m_server.createAgent(QStringLiteral("recorder"), QStringLiteral("秘书")).value(QStringLiteral("id")).toString();
        HubTestClient hub(m_server);
        QVERIFY(hub.connectWith(token));
        // Builds the multipart body by hand. The boundary lvB must match the header, with two
        // dashes before each delimiter and two more after the last. The content is 2048 filler
        // bytes, not audio, so the lengths in the minutes cannot come from the file.
        const auto upload = [&](const QString& name) {
            const QByteArray body = "--lvB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name.toLatin1()
                + "\"\r\nContent-Type: audio/x-m4a\r\n\r\n" + QByteArray(2048, 'a') + "\r\n--lvB--\r\n";
            return m_server.send("POST", QStringLiteral("/api/media/upload"), body,
                                 {{"Content-Type", "multipart/form-data; boundary=lvB"}, {"Authorization", "Bearer " + token.toLatin1()}})
                .object();
        };
        const QJsonObject p01 = upload(QStringLiteral("p01.m4a"));
        const QJsonObject p02 = upload(QStringLiteral("p02.m4a"));
        QVERIFY(!p01.value(QStringLiteral("mediaUrl")).toString().isEmpty());
        // The figures here have to agree with the sends below: two segments, and p02 starting at
        // 15:02, which is where p01 ends after 902500 ms.
        const QString instruction = QStringLiteral(
            "【会议录音】接下来我按顺序连续发送 2 段会议录音语音（p01 → p02，每段最长约 16 分钟）。\n"
            "请先收齐全部 2 段语音后再统一处理；收到本条指令和语音期间无需回复：\n"
            "1. 按顺序转写全部语音，整理输出完整会议纪要（议题、讨论要点、结论）；\n"
            "2. 提取其中的待办事项，用 todo_create 写入共享清单；\n3. 给出后续安排建议。\n"
            "时间轴（段序号@距录音起点）：p01@00:00  p02@15:02\n"
            "全部处理完成后，一次性回复处理结果（纪要 + 待办 + 后续安排）。");
        const auto send = [&](const QJsonObject& body) {
            return m_server.request("POST", QStringLiteral("/api/agents/%1/messages").arg(agent), body, token).status;
        };
        // Works on a copy of the upload reply, so p01 and p02 stay unchanged and can be sent
        // again. The length travels in the text, as in voice:902500.
        const auto voice = [](const QJsonObject& media, int ms) {
            QJsonObject o = media;
            o.insert(QStringLiteral("content"), QStringLiteral("voice:%1").arg(ms));
            o.insert(QStringLiteral("contentType"), 4);
            return o;
        };
        // Counts over the whole test, not per round. Messages with 5 in the sixth argument are
        // left out.
        const auto agentTexts = [&] {
            return countEvents(hub, QStringLiteral("ReceiveMessage"), [&](const QJsonArray& x) {
                return x.at(1) == agent && x.at(2).toInt() == 1 && x.at(5).toInt() != 5;
            });
        };
        QCOMPARE(send(QJsonObject{{QStringLiteral("content"), instruction}}), 200);
        QCOMPARE(send(voice(p01, 902500)), 200);
        QCOMPARE(send(voice(p01, 902500)), 200); // the same segment again (a resumed send)
        // Both earlier messages were read before any answer came.
        QVERIFY(QTest::qWaitFor([&] { return countEvents(hub, QStringLiteral("MessageRead")) >= 3; }, 5000));
        // The zero means something only because of the wait above: with three messages read, the
        // agent has had its chance to answer, and a repeated p01 has not been taken for the
        // missing second segment.
        QCOMPARE(agentTexts(), 0);
        QCOMPARE(send(voice(p02, 61000)), 200);
        const QJsonArray minutes = hub.waitEvent(QStringLiteral("ReceiveMessage"), [&](const QJsonArray& x) {
            return x.at(1) == agent && x.at(2).toInt() == 1 && x.at(5).toInt() == 1;
        });
        const QString text = minutes.at(3).toString();
        // 902500 ms is 902 whole seconds, or 15 × 60 + 2, shown as 15:02 with the half second
        // dropped. In the next row 61000 ms becomes 01:01, and the start 15:02 is the one given in
        // the instruction.
        QVERIFY2(text.contains(QStringLiteral("| p01 | p01.m4a | 15:02 | 00:00 |")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("| p02 | p02.m4a | 01:01 | 15:02 |")), qPrintable(text));
        // p01 was sent twice, yet it has one row.
        QCOMPARE(text.count(QStringLiteral("| p01 |")), 1);
        QCOMPARE(agentTexts(), 1);
        QCOMPARE(countEvents(hub, QStringLiteral("ReceiveMessage"), [](const QJsonArray& x) { return x.at(3) == QStringLiteral("todo_create"); }), 1);
        const QJsonArray todos = call(m_server, "GET", QStringLiteral("/api/todos"), token).array();
        QCOMPARE(todos.size(), 4);
        for (const QJsonValue& t : todos)
            QCOMPARE(t.toObject().value(QStringLiteral("agentName")).toString(), QStringLiteral("秘书"));
        QCOMPARE(countEvents(hub, QStringLiteral("TodoChanged")), 4);

        // The whole recording again: minutes again, no new todos.
        QCOMPARE(send(QJsonObject{{QStringLiteral("content"), instruction}}), 200);
        QCOMPARE(send(voice(p01, 902500)), 200);
        QCOMPARE(send(voice(p02, 61000)), 200);
        QVERIFY(QTest::qWaitFor([&] { return agentTexts() == 2; }, 5000));
        QCOMPARE(call(m_server, "GET", QStringLiteral("/api/todos"), token).array().size(), 4);
    }

    // Injected REST faults on the todo calls: a failed call stores nothing, a delayed one is
    // answered late and takes effect.
    void faultsOnTodoCalls_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        // In both number columns 0 means that the fault leaves this part out, so each row tests
        // either a failure or a delay.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("create failed") << QByteArray("POST") << "/api/todos" << 503 << 0;
        QTest::newRow("create delayed") << QByteArray("POST") << "/api/todos" << 0 << 300;
        QTest::newRow("settings failed") << QByteArray("PUT") << "/api/todos/settings" << 500 << 0;
        QTest::newRow("settings delayed") << QByteArray("PUT") << "/api/todos/settings" << 0 << 300;
    }
    void faultsOnTodoCalls()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(int, delayMs);
        // Counts up across rows to give each its own user, faults1 to faults4. The checks need
        // that fresh start, with an empty list and authMode 0.
        static int users = 0;
        const QString token = m_server.createUser(QStringLiteral("faults%1").arg(++users));
        QVERIFY(!token.isEmpty());
        // Path and method are both given because the GET that checks the outcome uses the same
        // path and must not use up the single fault.
        QJsonObject fault{{QStringLiteral("path"), path}, {QStringLiteral("method"), QString::fromLatin1(verb)}, {QStringLiteral("count"), 1}};
        if (status)
            fault.insert(QStringLiteral("status"), status);
        if (delayMs)
            fault.insert(QStringLiteral("delayMs"), delayMs);
        QCOMPARE(m_server.admin("POST", QStringLiteral("/admin/faults"), fault).status, 200);

        const bool settings = path.endsWith(QLatin1String("/settings"));
        const QJsonObject body = settings ? QJsonObject{{QStringLiteral("authMode"), 1}} : QJsonObject{{QStringLiteral("title"), QStringLiteral("演练")}};
        QElapsedTimer clock;
        clock.start();
        const Reply r = call(m_server, verb, path, token, body);
        // Holds trivially for the rows without a delay.
        QVERIFY(clock.elapsed() >= delayMs);
        // A delayed call is still carried out, so it ends in the normal 200.
        QCOMPARE(r.status, status ? status : 200);
        if (status)
            QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("Injected fault"));
        if (settings)
            QCOMPARE(call(m_server, "GET", path, token).object().value(QStringLiteral("authMode")).toInt(), status ? 0 : 1);
        else
            QCOMPARE(call(m_server, "GET", path, token).array().size(), status ? 0 : 1);
        // With count 1 the fault is used up, so the same request now succeeds.
        QCOMPARE(call(m_server, verb, path, token, body).status, 200); // one answer only
        // Leaves the shared server without fault rules for the next row.
        m_server.admin("DELETE", QStringLiteral("/admin/faults"));
    }
};

// Runs the tests on a QCoreApplication, which gives an event loop without needing a display. The
// moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestReferenceTodos)
#include "tst_reference_todos.moc"
