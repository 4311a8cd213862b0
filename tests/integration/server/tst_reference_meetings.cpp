// Meeting rooms of the reference service over real TLS, SQLite and the hub: the REST contract
// (create, get, history paging, delete), one full meeting round over the hub, free discussion,
// group membership across a reconnect, a hub drop in the middle of a round, and other users' rooms.

#include "hub_test_client.h"
#include "reference_server.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using lvtest::ReferenceServer;
using Reply = ReferenceServer::Reply;

namespace {

// Builds the positional arguments of SendMeetingMessage. The array puts contentType before type,
// the reverse of this function's parameters, so swapping them at a call site still compiles and
// sends the wrong message. Without media the last four positions are empty strings and a size of
// 0, not null.
QJsonArray eightArgs(const QString& roomId, const QString& content, int type, int contentType = 0,
                     const QJsonObject& media = {})
{
    return QJsonArray{roomId,
                      content,
                      contentType,
                      type,
                      media.value(QStringLiteral("mediaUrl")).toString(),
                      media.value(QStringLiteral("mediaBytes")).toInteger(0),
                      media.value(QStringLiteral("mediaMime")).toString(),
                      media.value(QStringLiteral("mediaFileName")).toString()};
}

// Counts over everything the client has received since it connected, and does not wait. A caller
// expecting a number polls it with qWaitFor; a caller expecting zero first waits for some later
// event, since a zero read too early proves nothing. Unlike in waitEvent, accept must be callable.
int countEvents(const HubTestClient& c, const QString& target, const std::function<bool(const QJsonArray&)>& accept)
{
    int n = 0;
    for (const QJsonObject& r : c.records())
        if (r.value(QStringLiteral("type")).toInt() == 1 && r.value(QStringLiteral("target")).toString() == target
            && accept(r.value(QStringLiteral("arguments")).toArray()))
            ++n;
    return n;
}

} // namespace

// One server, one host user and two online agents are shared by the test slots, while rooms and
// hub clients are made inside each test. Events are therefore told apart mostly by room id, and a
// setting changed on the server carries over to the next test unless it is put back.
class TestReferenceMeetings : public QObject {
    Q_OBJECT

private:
    // A short agent step keeps the rounds quick. hostNominationRound raises it for a while to
    // catch an agent in the middle of its turn.
    ReferenceServer m_server{{QStringLiteral("--agent-step-ms"), QStringLiteral("10")}};
    QString m_token;
    QJsonObject m_a, m_b, m_offline;

    // An empty token means the host's token, so this helper cannot make a call without
    // credentials; tests that need one use m_server directly.
    Reply api(const QByteArray& verb, const QString& path, const QJsonValue& body = QJsonValue(QJsonValue::Undefined),
              const QString& token = {})
    {
        return m_server.request(verb, path, body, token.isEmpty() ? m_token : token);
    }

    // Mode 0 is host nomination, where an agent speaks when called on, and mode 1 is free
    // discussion. A refused request gives an empty id, and joinActive then fails for that id.
    QString createRoom(int mode)
    {
        const Reply r = api("POST", QStringLiteral("/api/meetings"),
                            QJsonObject{{QStringLiteral("topic"), QStringLiteral("季度计划")},
                                        {QStringLiteral("agentIds"), QJsonArray{m_a.value(QStringLiteral("id")),
                                                                                m_b.value(QStringLiteral("id"))}},
                                        {QStringLiteral("mode"), mode}});
        return r.status == 200 ? r.object().value(QStringLiteral("id")).toString() : QString();
    }

    // Joins the room's group and waits until it is active.
    bool joinActive(HubTestClient& c, const QString& roomId)
    {
        // An empty object means that no completion came in time, and an error field means the
        // server refused the join. Both end here rather than in a second wait for a status that
        // would not come.
        const QJsonObject done = c.waitCompletion(c.invoke(QStringLiteral("JoinMeetingGroup"), QJsonArray{roomId}));
        if (done.isEmpty() || done.contains(QStringLiteral("error")))
            return false;
        // Status 1 is an active room. The event may come before or after the completion; the wait
        // finds it either way because received records are kept.
        return !c.waitEvent(QStringLiteral("MeetingStatusChanged"), [&](const QJsonArray& a) {
                      return a.at(0).toString() == roomId && a.at(1).toInt() == 1;
                  }).isEmpty();
    }

    // Matches a MeetingMessageReceived event by room (position 1), speaker (2) and speech type
    // (6). The types used in these tests are 0 for a topic, 1 for an agent's answer, 2 for a
    // follow-up and 3 for a system speech. The lambda captures by value because it outlives this
    // call; references to the parameters would dangle.
    static std::function<bool(const QJsonArray&)> speechOf(const QString& roomId, const QString& agentId, int type)
    {
        return [=](const QJsonArray& a) {
            return a.at(1).toString() == roomId && a.at(2).toString() == agentId && a.at(6).toInt() == type;
        };
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
        m_token = m_server.createUser(QStringLiteral("host"));
        m_a = m_server.createAgent(QStringLiteral("host"), QStringLiteral("甲"));
        m_b = m_server.createAgent(QStringLiteral("host"), QStringLiteral("乙"));
        m_offline = m_server.createAgent(QStringLiteral("host"), QStringLiteral("丙"), false);
        // A failure in initTestCase makes Qt Test skip the test slots, so none of them runs with a
        // missing agent.
        QVERIFY(!m_a.isEmpty() && !m_b.isEmpty() && !m_offline.isEmpty());
    }

    void createRejectsBadInput_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QString a = m_a.value(QStringLiteral("id")).toString();
        const QString b = m_b.value(QStringLiteral("id")).toString();
        m_server.createUser(QStringLiteral("stranger"));
        // This agent exists and is online, so its owner is the only thing wrong with it in the row
        // that uses it.
        const QString other = m_server.createAgent(QStringLiteral("stranger"), QStringLiteral("X"), true).value(QStringLiteral("id")).toString();
        const auto row = [](const char* name, const QJsonObject& o) {
            QTest::newRow(name) << QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        // A valid pair of agents: a row that uses it can be refused only for its other fields.
        const QJsonArray two{a, b};
        QTest::newRow("not json") << QByteArray("{topic");
        row("no topic", {{"agentIds", two}});
        row("blank topic", {{"topic", "  "}, {"agentIds", two}});
        row("topic not text", {{"topic", 5}, {"agentIds", two}});
        row("topic too long", {{"topic", QString(201, QLatin1Char('x'))}, {"agentIds", two}});
        row("objective not text", {{"topic", "t"}, {"objective", 3}, {"agentIds", two}});
        row("no agents", {{"topic", "t"}});
        row("agent id not text", {{"topic", "t"}, {"agentIds", QJsonArray{a, 7}}});
        row("one agent", {{"topic", "t"}, {"agentIds", QJsonArray{a}}});
        row("same agent twice", {{"topic", "t"}, {"agentIds", QJsonArray{a, a}}});
        row("another user's agent", {{"topic", "t"}, {"agentIds", QJsonArray{a, other}}});
        row("unknown agent", {{"topic", "t"}, {"agentIds", QJsonArray{a, "nope"}}});
        row("offline agent", {{"topic", "t"}, {"agentIds", QJsonArray{a, m_offline.value(QStringLiteral("id"))}}});
        QJsonArray eleven;
        for (int i = 0; i < 11; ++i)
            eleven.append(QStringLiteral("agent-%1").arg(i));
        row("more agents than a room holds", {{"topic", "t"}, {"agentIds", eleven}});
        // 140,000 distinct ids, 0.9 MB (just under the body limit): refused as soon as the list is
        // seen to be too long, well within the usual wait for an answer. (The service is
        // single-threaded: a check that grows with the square of the list, which took longer than
        // that wait here, stalls every client; bench/service_stalls measures the stall.)
        QJsonArray crowd;
        // Base 36 keeps the ids short, so that many of them fit in one body: the last, 139999, is
        // "300v", seven bytes with its quotes and comma.
        for (int i = 0; i < 140000; ++i)
            crowd.append(QString::number(i, 36));
        row("140,000 agent ids", {{"topic", "t"}, {"agentIds", crowd}});
        row("mode out of range", {{"topic", "t"}, {"agentIds", two}, {"mode", 2}});
        row("mode as text", {{"topic", "t"}, {"agentIds", two}, {"mode", "1"}});
    }
    void createRejectsBadInput()
    {
        QFETCH(QByteArray, body);
        // Counted anew for each row, so the comparison at the end does not depend on rooms left by
        // other tests or rows.
        const int before = api("GET", QStringLiteral("/api/meetings")).array().size();
        // Sent as raw bytes, because the "not json" row has a body that no JSON value could
        // produce.
        const Reply r = m_server.send("POST", QStringLiteral("/api/meetings"), body,
                                      {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + m_token.toLatin1()}});
        QCOMPARE(r.status, 400);
        QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());
        QCOMPARE(api("GET", QStringLiteral("/api/meetings")).array().size(), before); // nothing half-stored
    }

    // Create, preparing -> active, topic, nomination, follow-up, "/stop", end, history pages.
    void hostNominationRound()
    {
        HubTestClient hub(m_server);
        QVERIFY(hub.connectWith(m_token));
        // Posted directly rather than through createRoom, since this test sets an objective and
        // checks the whole reply, not just the id.
        const Reply created = api("POST", QStringLiteral("/api/meetings"),
                                  QJsonObject{{QStringLiteral("topic"), QStringLiteral("发布计划")},
                                              {QStringLiteral("objective"), QStringLiteral("定下日期")},
                                              {QStringLiteral("agentIds"), QJsonArray{m_a.value(QStringLiteral("id")),
                                                                                      m_b.value(QStringLiteral("id"))}},
                                              {QStringLiteral("mode"), 0}});
        QCOMPARE(created.status, 200);
        const QJsonObject room = created.object();
        const QString roomId = room.value(QStringLiteral("id")).toString();
        const QString a = m_a.value(QStringLiteral("id")).toString();
        const QString b = m_b.value(QStringLiteral("id")).toString();
        // Room status runs from 0 (preparing) through 1 (active) to 2 (ended). The reply still
        // says 0, although the room goes active soon afterwards without another request from the
        // host.
        QCOMPARE(room.value(QStringLiteral("status")).toInt(), 0);
        QCOMPARE(room.value(QStringLiteral("mode")).toInt(), 0);
        QCOMPARE(room.value(QStringLiteral("objective")).toString(), QStringLiteral("定下日期"));
        QVERIFY(room.value(QStringLiteral("createdAt")).toString().endsWith(QLatin1Char('Z')));
        QVERIFY(room.value(QStringLiteral("endedAt")).isNull());
        const QJsonArray participants = room.value(QStringLiteral("participants")).toArray();
        QCOMPARE(participants.size(), 2);
        for (const QString key : {"agentId", "agentName", "avatarBase64", "status", "roleDescription",
                                  "hasConfirmedCharter", "isOnline"})
            QVERIFY2(participants[0].toObject().contains(key), qPrintable(key));

        QVERIFY(joinActive(hub, roomId));
        // Each agent confirmed its role in a Pascal-case batch before the room went active.
        for (const QString& agent : {a, b}) {
            // These batches come before the status event that joinActive waited for, and are found
            // among the records already received. Only the first entry of a batch is looked at, so
            // an agent listed second would not be matched.
            const QJsonArray batch = hub.waitEvent(QStringLiteral("ParticipantStatusChanged"), [&](const QJsonArray& args) {
                const QJsonObject e = args.at(1).toArray().at(0).toObject();
                return args.at(0).toString() == roomId && e.value(QStringLiteral("AgentId")).toString() == agent;
            });
            const QJsonObject e = batch.at(1).toArray().at(0).toObject();
            QCOMPARE(e.value(QStringLiteral("Status")).toInt(), 1);
            QVERIFY(!e.value(QStringLiteral("RoleDescription")).toString().isEmpty());
        }
        const QJsonObject active = api("GET", QStringLiteral("/api/meetings/") + roomId).object();
        QCOMPARE(active.value(QStringLiteral("status")).toInt(), 1);
        // The second participant is enough here: both confirmations were already seen on the hub,
        // and this checks that REST reports the same.
        QVERIFY(active.value(QStringLiteral("participants")).toArray()[1].toObject().value(QStringLiteral("hasConfirmedCharter")).toBool());

        // The topic is echoed to the group with all twelve positions.
        QVERIFY(hub.waitCompletion(hub.invoke(QStringLiteral("SendMeetingMessage"), eightArgs(roomId, QStringLiteral("下周发布吗？"), 0)))
                    .value(QStringLiteral("error")).isUndefined());
        // Only the room and type 0 are compared, as the host has sent a single topic so far.
        const QJsonArray topic = hub.waitEvent(QStringLiteral("MeetingMessageReceived"), [&](const QJsonArray& x) {
            return x.at(1).toString() == roomId && x.at(6).toInt() == 0;
        });
        // From position 1 on: room id, agent id, speaker name, text, content type, speech type,
        // time, and the four media fields. Later checks index into this layout by number.
        QCOMPARE(topic.size(), 12);
        QCOMPARE(topic.at(4).toString(), QStringLiteral("下周发布吗？"));
        QVERIFY(topic.at(7).toString().endsWith(QLatin1Char('Z')));
        // The media URL was sent as an empty string and comes back as null.
        QVERIFY(topic.at(8).isNull());
        QCOMPARE(api("GET", QStringLiteral("/api/meetings/") + roomId).object().value(QStringLiteral("currentTopicText")).toString(),
                 QStringLiteral("下周发布吗？"));
        // Host nomination: nobody answers a topic by itself; the nominated agent does.
        hub.invoke(QStringLiteral("NominateAgent"), QJsonArray{roomId, b, QJsonValue()});
        // The nomination's last argument was null, so there is no prompt of its own and the answer
        // has to take up the room's current topic, as checked below.
        const QJsonArray answer = hub.waitEvent(QStringLiteral("MeetingMessageReceived"), speechOf(roomId, b, 1));
        QCOMPARE(answer.at(3).toString(), QStringLiteral("乙"));
        QCOMPARE(answer.at(5).toInt(), 1);
        QVERIFY(answer.at(4).toString().contains(QStringLiteral("下周发布吗？")));
        // By now b has answered, so an agent that replied to the topic on its own would have had
        // the whole round in which to show up.
        QCOMPARE(countEvents(hub, QStringLiteral("MeetingMessageReceived"), speechOf(roomId, a, 1)), 0);
        // The typing and status events belong to the round that has just been answered. Their
        // order is not checked, only that each was received at some point.
        QVERIFY(!hub.waitEvent(QStringLiteral("AgentTyping"), [&](const QJsonArray& x) { return x.at(0) == b && x.at(1) == true; }).isEmpty());
        // Agent status events carry the room id as their conversationId.
        QVERIFY(!hub.waitEvent(QStringLiteral("ReceiveAgentStatus"), [&](const QJsonArray& x) {
                        return x.at(0).toObject().value(QStringLiteral("conversationId")) == roomId
                            && x.at(0).toObject().value(QStringLiteral("status")) == QStringLiteral("done");
                    }).isEmpty());
        // Status 2 of a participant is unrelated to status 2 of a room, which means ended; the
        // room stays active here.
        QVERIFY(!hub.waitEvent(QStringLiteral("ParticipantStatusChanged"), [&](const QJsonArray& x) {
                        const QJsonObject e = x.at(1).toArray().at(0).toObject();
                        return e.value(QStringLiteral("AgentId")) == b && e.value(QStringLiteral("Status")).toInt() == 2;
                    }).isEmpty());

        // A follow-up goes to the agent nominated last.
        hub.invoke(QStringLiteral("SendMeetingMessage"), eightArgs(roomId, QStringLiteral("具体哪天？"), 2));
        // The count must reach 2, one answer to the nomination and one to the follow-up. A plain
        // waitEvent would return at once with the first answer, which is still in the records.
        QVERIFY(QTest::qWaitFor([&] { return countEvents(hub, QStringLiteral("MeetingMessageReceived"), speechOf(roomId, b, 1)) == 2; }, 5000));

        // "/stop" while the nominated agent is typing: a system speech, and no answer from it.
        m_server.admin("POST", QStringLiteral("/admin/config"), QJsonObject{{QStringLiteral("agentStepMs"), 300}});
        // A baseline for the wait below, so that only a typing event caused by the next nomination
        // ends it.
        const int typingBefore = countEvents(hub, QStringLiteral("AgentTyping"), [&](const QJsonArray& x) { return x.at(0) == a && x.at(1) == true; });
        hub.invoke(QStringLiteral("NominateAgent"), QJsonArray{roomId, a, QStringLiteral("请补充你的观点")});
        // "/stop" has to meet a running turn. Sent without this wait, it could be handled before a
        // starts typing, and there would be nothing to interrupt. The 300 ms step set above keeps
        // the turn open long enough for the command to arrive.
        QVERIFY(QTest::qWaitFor([&] { return countEvents(hub, QStringLiteral("AgentTyping"), [&](const QJsonArray& x) { return x.at(0) == a && x.at(1) == true; }) > typingBefore; }, 5000));
        hub.invoke(QStringLiteral("SendMeetingCommand"), QJsonArray{roomId, QStringLiteral("/stop")});
        // The speech is recognised by its type and by a word of its text, because other system
        // speeches can share type 3.
        const QJsonArray stopped = hub.waitEvent(QStringLiteral("MeetingMessageReceived"), [&](const QJsonArray& x) {
            return x.at(1) == roomId && x.at(6).toInt() == 3 && x.at(4).toString().contains(QStringLiteral("中止"));
        });
        // A system speech has a display name but no agent id.
        QVERIFY(stopped.at(2).isNull());
        QCOMPARE(stopped.at(3).toString(), QStringLiteral("系统"));
        // Back to the value the server was started with, for the rest of this test and for the
        // tests after it.
        m_server.admin("POST", QStringLiteral("/admin/config"), QJsonObject{{QStringLiteral("agentStepMs"), 10}});
        // The next nomination's answer arrives; the interrupted one never did.
        hub.invoke(QStringLiteral("NominateAgent"), QJsonArray{roomId, b, QStringLiteral("请总结")});
        // The third answer from b, after those to the first nomination and the follow-up. Once it
        // is here, the interrupted turn of a has had time to end, which gives the zero below its
        // meaning.
        QVERIFY(QTest::qWaitFor([&] { return countEvents(hub, QStringLiteral("MeetingMessageReceived"), speechOf(roomId, b, 1)) == 3; }, 5000));
        QCOMPARE(countEvents(hub, QStringLiteral("MeetingMessageReceived"), speechOf(roomId, a, 1)), 0);

        // "/new" and an unknown command
        hub.invoke(QStringLiteral("SendMeetingCommand"), QJsonArray{roomId, QStringLiteral("/new")});
        QVERIFY(!hub.waitEvent(QStringLiteral("MeetingMessageReceived"), [&](const QJsonArray& x) { return x.at(4) == QStringLiteral("主持人开启了新的议题"); }).isEmpty());
        // "/new" clears the current topic as well as announcing it; the room itself stays open.
        QVERIFY(api("GET", QStringLiteral("/api/meetings/") + roomId).object().value(QStringLiteral("currentTopicText")).isNull());
        QVERIFY(hub.waitCompletion(hub.invoke(QStringLiteral("SendMeetingCommand"), QJsonArray{roomId, QStringLiteral("/dance")}))
                    .contains(QStringLiteral("error")));

        // End: the status event, then an ended room refuses input.
        hub.invoke(QStringLiteral("EndMeeting"), QJsonArray{roomId});
        QVERIFY(!hub.waitEvent(QStringLiteral("MeetingStatusChanged"), [&](const QJsonArray& x) { return x.at(0) == roomId && x.at(1).toInt() == 2; }).isEmpty());
        // Refusal comes as an error in the completion, not as a closed connection, so the same
        // client can go on to try the next call.
        QVERIFY(hub.waitCompletion(hub.invoke(QStringLiteral("SendMeetingMessage"), eightArgs(roomId, QStringLiteral("还在吗"), 2)))
                    .value(QStringLiteral("error")).toString().contains(QStringLiteral("已结束")));
        QVERIFY(hub.waitCompletion(hub.invoke(QStringLiteral("NominateAgent"), QJsonArray{roomId, a, QStringLiteral("x")}))
                    .contains(QStringLiteral("error")));
        const QJsonObject ended = api("GET", QStringLiteral("/api/meetings/") + roomId).object();
        QCOMPARE(ended.value(QStringLiteral("status")).toInt(), 2);
        QVERIFY(ended.value(QStringLiteral("endedAt")).toString().endsWith(QLatin1Char('Z')));
        QVERIFY(!ended.value(QStringLiteral("speeches")).toArray().isEmpty());
        // The room's own speeches name the speaker "speakerId", while entries of the message
        // history use "agentId", as the key list further down shows.
        QVERIFY(ended.value(QStringLiteral("speeches")).toArray()[0].toObject().contains(QStringLiteral("speakerId")));

        // History: newest first, paged with before, nothing lost or repeated.
        const QJsonObject all = api("GET", QStringLiteral("/api/meetings/%1/messages?limit=200").arg(roomId)).object();
        const QJsonArray full = all.value(QStringLiteral("messages")).toArray();
        QVERIFY(full.size() >= 8);
        QCOMPARE(all.value(QStringLiteral("hasMore")).toBool(), false);
        QStringList paged;
        QString before;
        // Bounds the loop at 20 pages of 3, or 60 messages, so a server that kept reporting
        // hasMore would end in a failed comparison and not in an endless test.
        for (int guard = 0; guard < 20; ++guard) {
            // The first request has no cursor and ends in "limit=3"; later ones add "&before=" and
            // a time. Percent-encoding turns the colons of the time into "%3A".
            const QJsonObject page = api("GET", QStringLiteral("/api/meetings/%1/messages?limit=3%2")
                                                     .arg(roomId, before.isEmpty() ? QString() : QStringLiteral("&before=") + QString::fromLatin1(QUrl::toPercentEncoding(before))))
                                         .object();
            const QJsonArray msgs = page.value(QStringLiteral("messages")).toArray();
            for (const QJsonValue& m : msgs)
                paged << m.toObject().value(QStringLiteral("id")).toString();
            if (!page.value(QStringLiteral("hasMore")).toBool())
                break;
            // Pages run from newest to oldest, so the last entry is the oldest one seen and the
            // next page continues from its time.
            before = msgs.last().toObject().value(QStringLiteral("sentAt")).toString();
        }
        QStringList fullIds;
        for (const QJsonValue& m : full)
            fullIds << m.toObject().value(QStringLiteral("id")).toString();
        // Comparing ordered lists of ids catches a lost message, a repeated one and a wrong order
        // together.
        QCOMPARE(paged, fullIds);
        // The history is newest first, so its first element is the message sent last.
        const QJsonObject last = full.first().toObject();
        for (const QString key : {"id", "meetingRoomId", "agentId", "senderName", "content", "contentType", "type", "sentAt",
                                  "mediaUrl", "mediaBytes", "mediaMime", "mediaFileName"})
            QVERIFY2(last.contains(key), qPrintable(key));

        // Delete one message: gone from the history; a second delete is 404.
        const QString victim = fullIds.at(1);
        QCOMPARE(api("DELETE", QStringLiteral("/api/meetings/%1/messages/%2").arg(roomId, victim)).status, 200);
        QCOMPARE(api("DELETE", QStringLiteral("/api/meetings/%1/messages/%2").arg(roomId, victim)).status, 404);
        // One less than before, although the delete was called twice: the second call, answered
        // with 404, removed nothing.
        QCOMPARE(api("GET", QStringLiteral("/api/meetings/%1/messages?limit=200").arg(roomId)).object().value(QStringLiteral("messages")).toArray().size(),
                 full.size() - 1);
    }

    void freeDiscussionTakesTurns()
    {
        HubTestClient hub(m_server);
        QVERIFY(hub.connectWith(m_token));
        const QString roomId = createRoom(1);
        QVERIFY(!roomId.isEmpty());
        QVERIFY(joinActive(hub, roomId));
        hub.invoke(QStringLiteral("SendMeetingMessage"), eightArgs(roomId, QStringLiteral("怎么提速？"), 0));
        const QString a = m_a.value(QStringLiteral("id")).toString();
        const QString b = m_b.value(QStringLiteral("id")).toString();
        // No agent is nominated in this mode; the topic alone starts the turns. Waiting for b
        // means waiting for the second speaker.
        const QJsonArray second = hub.waitEvent(QStringLiteral("MeetingMessageReceived"), speechOf(roomId, b, 1));
        // The answer opens by addressing the first agent by name, so b is replying to a and not
        // only to the topic.
        QVERIFY(second.at(4).toString().startsWith(QStringLiteral("@甲")));
        // Exactly one speech from a had arrived when b's did: it took its turn first and did not
        // take another in between.
        QCOMPARE(countEvents(hub, QStringLiteral("MeetingMessageReceived"), speechOf(roomId, a, 1)), 1);
        hub.invoke(QStringLiteral("EndMeeting"), QJsonArray{roomId});
    }

    // After a drop the new connection is in no group until it joins again; a drop in the middle
    // of a round loses nothing: the answer is stored and the next round reaches the new connection.
    void groupMembershipAndDropMidRound()
    {
        // Held by pointer so that it can be destroyed halfway through, before the second client
        // connects.
        auto first = std::make_unique<HubTestClient>(m_server);
        QVERIFY(first->connectWith(m_token));
        const QString roomId = createRoom(0);
        QVERIFY(joinActive(*first, roomId));
        const QString b = m_b.value(QStringLiteral("id")).toString();

        // With close set to false the connection outlives this call: the nomination below is still
        // sent over it, and the drop comes during the round which that starts.
        QCOMPARE(m_server.admin("POST", QStringLiteral("/admin/meetings/drop-hub"), QJsonObject{{QStringLiteral("close"), false}}).status, 200);
        first->invoke(QStringLiteral("NominateAgent"), QJsonArray{roomId, b, QStringLiteral("说说看")});
        QVERIFY(first->waitDisconnected());
        first.reset();

        HubTestClient second(m_server);
        QVERIFY(second.connectWith(m_token));
        const QJsonArray connections = m_server.admin("GET", QStringLiteral("/admin/hub/connections")).object().value(QStringLiteral("connections")).toArray();
        // Exactly one connection: the dropped one is no longer listed, and neither are those of
        // earlier tests.
        QCOMPARE(connections.size(), 1);
        QVERIFY(connections[0].toObject().value(QStringLiteral("groups")).toArray().isEmpty());
        // The interrupted round still finished on the server.
        QVERIFY(QTest::qWaitFor([&] {
            // Each try is a new REST request. The hub cannot show this answer, because the new
            // connection has not joined the room's group.
            for (const QJsonValue& m : api("GET", QStringLiteral("/api/meetings/%1/messages").arg(roomId)).object().value(QStringLiteral("messages")).toArray())
                if (m.toObject().value(QStringLiteral("agentId")) == b && m.toObject().value(QStringLiteral("type")).toInt() == 1)
                    return true;
            return false;
        }, 5000));
        // Not joined: a message is stored but not delivered here. Joined: the next one arrives.
        second.invoke(QStringLiteral("SendMeetingMessage"), eightArgs(roomId, QStringLiteral("未加入时"), 2));
        // The join is sent right after the message, without waiting for it. The echo of the
        // message goes to a group this client is not in yet, while the agent's answer, which takes
        // some steps to produce, comes after the join and is delivered.
        QVERIFY(second.waitCompletion(second.invoke(QStringLiteral("JoinMeetingGroup"), QJsonArray{roomId})).value(QStringLiteral("error")).isUndefined());
        QVERIFY(!second.waitEvent(QStringLiteral("MeetingMessageReceived"), speechOf(roomId, b, 1)).isEmpty()); // the follow-up's answer
        // Read after the answer has arrived, so an echo of the message would already be among the
        // records.
        QCOMPARE(countEvents(second, QStringLiteral("MeetingMessageReceived"), [](const QJsonArray& x) { return x.at(4) == QStringLiteral("未加入时"); }), 0);
    }

    void otherUsersRoomIsNotFound()
    {
        const QString roomId = createRoom(0);
        QVERIFY(!roomId.isEmpty());
        const QString stranger = m_server.createUser(QStringLiteral("intruder"));
        // A real room of another user and an id that does not exist must give the same status and
        // text, so that the reply does not reveal which rooms exist.
        for (const QString& id : {roomId, QStringLiteral("no-such-room")}) {
            const Reply get = api("GET", QStringLiteral("/api/meetings/") + id, QJsonValue::Undefined, stranger);
            QCOMPARE(get.status, 404);
            QCOMPARE(get.object().value(QStringLiteral("message")).toString(), QStringLiteral("会议不存在"));
            QCOMPARE(api("GET", QStringLiteral("/api/meetings/%1/messages").arg(id), QJsonValue::Undefined, stranger).status, 404);
            QCOMPARE(api("DELETE", QStringLiteral("/api/meetings/") + id, QJsonValue::Undefined, stranger).status, 404);
        }
        QVERIFY(api("GET", QStringLiteral("/api/meetings"), QJsonValue::Undefined, stranger).array().isEmpty());
        HubTestClient hub(m_server);
        QVERIFY(hub.connectWith(stranger));
        // The last entry is malformed as well, with four arguments and the content type sent as
        // text. Each call has to be answered with an error on the same connection, so a refusal
        // must not close it.
        for (const auto& [method, args] : QList<QPair<QString, QJsonArray>>{
                 {QStringLiteral("JoinMeetingGroup"), QJsonArray{roomId}},
                 {QStringLiteral("SendMeetingMessage"), eightArgs(roomId, QStringLiteral("x"), 2)},
                 {QStringLiteral("SendMeetingCommand"), QJsonArray{roomId, QStringLiteral("/stop")}},
                 {QStringLiteral("EndMeeting"), QJsonArray{roomId}},
                 {QStringLiteral("SendMeetingMessage"), QJsonArray{roomId, QStringLiteral("x"), QStringLiteral("0"), 2}}})
            QVERIFY2(hub.waitCompletion(hub.invoke(method, args)).contains(QStringLiteral("error")), qPrintable(method));
        // Asked with the host's token: the stranger's refused EndMeeting must have left the room
        // running.
        QVERIFY(api("GET", QStringLiteral("/api/meetings/") + roomId).object().value(QStringLiteral("status")).toInt() != 2);
    }

    void attachmentsAreEchoedAndDeletedWithTheRoom()
    {
        HubTestClient hub(m_server);
        QVERIFY(hub.connectWith(m_token));
        const QString roomId = createRoom(0);
        QVERIFY(joinActive(hub, roomId));
        // Must equal the delimiter written out in the body below, where each use has two more
        // dashes in front and the final one two more behind.
        const QByteArray boundary = "lvB";
        QByteArray body = "--lvB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"plan.pdf\"\r\n"
                          "Content-Type: application/pdf\r\n\r\n%PDF-1.4 plan\r\n--lvB--\r\n";
        // Sent raw with its own headers, since the body is multipart and not JSON.
        const Reply up = m_server.send("POST", QStringLiteral("/api/media/upload"), body,
                                       {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                                        {"Authorization", "Bearer " + m_token.toLatin1()}});
        QCOMPARE(up.status, 200);
        const QJsonObject media = up.object();
        hub.invoke(QStringLiteral("SendMeetingMessage"), eightArgs(roomId, QStringLiteral("plan.pdf"), 2, 3, media));
        // Matching content type 3 alone is enough: this client is new, has joined only this room
        // and sends a single attachment.
        const QJsonArray echo = hub.waitEvent(QStringLiteral("MeetingMessageReceived"), [](const QJsonArray& x) { return x.at(5).toInt() == 3; });
        QCOMPARE(echo.at(8).toString(), media.value(QStringLiteral("mediaUrl")).toString());
        // The size is compared with what the upload reported, so the server's figure has to
        // survive the trip through the client and back.
        QCOMPARE(echo.at(9).toInteger(), media.value(QStringLiteral("mediaBytes")).toInteger());
        QCOMPARE(echo.at(10).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(echo.at(11).toString(), QStringLiteral("plan.pdf"));
        // The file is reachable before the room is deleted. Without this check, the 404 afterwards
        // could also come from a URL that never worked.
        QCOMPARE(m_server.request("GET", media.value(QStringLiteral("mediaUrl")).toString()).status, 200);
        QCOMPARE(api("DELETE", QStringLiteral("/api/meetings/") + roomId).status, 200);
        QCOMPARE(m_server.request("GET", media.value(QStringLiteral("mediaUrl")).toString()).status, 404);
        QCOMPARE(api("GET", QStringLiteral("/api/meetings/") + roomId).status, 404);
    }

    void timesWithoutZoneSwitch()
    {
        m_server.admin("POST", QStringLiteral("/admin/config"), QJsonObject{{QStringLiteral("meetingTimesWithoutZone"), true}});
        const QString roomId = createRoom(0);
        const QString created = api("GET", QStringLiteral("/api/meetings/") + roomId).object().value(QStringLiteral("createdAt")).toString();
        // Switched back before the first check. A failing QVERIFY2 returns from the test at once,
        // and the setting would otherwise stay on for the tests that follow.
        m_server.admin("POST", QStringLiteral("/admin/config"), QJsonObject{{QStringLiteral("meetingTimesWithoutZone"), false}});
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")).match(created).hasMatch(),
                 qPrintable(created));
        // The same instant as the zoned form: the text is UTC.
        const QString zoned = api("GET", QStringLiteral("/api/meetings/") + roomId).object().value(QStringLiteral("createdAt")).toString();
        // Reading the same room twice shows that the switch changes only how the time is written,
        // not what is stored.
        QCOMPARE(zoned, created + QLatin1Char('Z'));
    }

    // Injected faults on the meeting calls, REST and hub (the mid-round drop is
    // groupMembershipAndDropMidRound): a failed call changes nothing, a delayed one still takes
    // effect and is answered after calls made later.
    void faultsOnMeetingCalls_data()
    {
        QTest::addColumn<QString>("target"); // a REST path prefix, or a hub method
        QTest::addColumn<int>("status");     // REST: the injected status (0: none)
        QTest::addColumn<QString>("error");  // hub: the injected completion error
        QTest::addColumn<int>("delayMs");
        // A target that starts with a slash sends the row down the REST branch of the test; other
        // targets are hub methods, whose faults are set through a separate admin call.
        QTest::newRow("REST history failed") << "/api/meetings" << 503 << QString() << 0;
        QTest::newRow("REST history delayed") << "/api/meetings" << 0 << QString() << 300;
        QTest::newRow("hub send failed") << "SendMeetingMessage" << 0 << "服务繁忙" << 0;
        QTest::newRow("hub send delayed") << "SendMeetingMessage" << 0 << QString() << 300;
        QTest::newRow("hub nominate failed") << "NominateAgent" << 0 << "服务繁忙" << 0;
        QTest::newRow("hub nominate delayed") << "NominateAgent" << 0 << QString() << 300;
        QTest::newRow("hub end failed") << "EndMeeting" << 0 << "服务繁忙" << 0;
        // Combines both effects: the error has to arrive after the delay, and the room has to stay
        // active all the same.
        QTest::newRow("hub end delayed and failed") << "EndMeeting" << 0 << "服务繁忙" << 300;
    }
    void faultsOnMeetingCalls()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(int, delayMs);
        HubTestClient hub(m_server);
        QVERIFY(hub.connectWith(m_token));
        const QString roomId = createRoom(0);
        QVERIFY(joinActive(hub, roomId));
        const QString history = QStringLiteral("/api/meetings/%1/messages").arg(roomId);
        // Looks for the text in the stored history, whether or not any client received it.
        const auto stored = [&](const QString& content) {
            for (const QJsonValue& m : api("GET", history).object().value(QStringLiteral("messages")).toArray())
                if (m.toObject().value(QStringLiteral("content")).toString() == content)
                    return true;
            return false;
        };
        const auto roomStatus = [&] { return api("GET", QStringLiteral("/api/meetings/") + roomId).object().value(QStringLiteral("status")).toInt(); };

        if (target.startsWith(QLatin1Char('/'))) {
            // The path is a prefix, so it also covers the history URL below it. The fault is used
            // up by one request, so no other call under /api/meetings may come between setting it
            // and the request that is timed.
            QJsonObject fault{{QStringLiteral("path"), target}, {QStringLiteral("count"), 1}};
            if (status)
                fault.insert(QStringLiteral("status"), status);
            if (delayMs)
                fault.insert(QStringLiteral("delayMs"), delayMs);
            QCOMPARE(m_server.admin("POST", QStringLiteral("/admin/faults"), fault).status, 200);
            QElapsedTimer clock;
            clock.start();
            const Reply faulted = api("GET", history);
            // In rows without a delay this compares with 0 and holds by itself.
            QVERIFY(clock.elapsed() >= delayMs);
            // A fault with a delay and no status lets the real answer through, so the reply must
            // be an ordinary 200 with messages.
            QCOMPARE(faulted.status, status ? status : 200);
            if (status)
                QCOMPARE(faulted.object().value(QStringLiteral("message")).toString(), QStringLiteral("Injected fault"));
            else
                QVERIFY(faulted.object().value(QStringLiteral("messages")).isArray());
            QCOMPARE(api("GET", history).status, 200); // one answer only
            return;
        }

        QJsonObject fault{{QStringLiteral("method"), target}, {QStringLiteral("count"), 1}};
        if (!error.isEmpty())
            fault.insert(QStringLiteral("error"), error);
        if (delayMs)
            fault.insert(QStringLiteral("delayMs"), delayMs);
        QCOMPARE(m_server.admin("POST", QStringLiteral("/admin/hub/faults"), fault).status, 200);
        // The row's name makes the text differ between rows, so a match in the history or the
        // events belongs to this one.
        const QString text = QStringLiteral("故障演练 %1").arg(QString::fromLatin1(QTest::currentDataTag()));
        const QString b = m_b.value(QStringLiteral("id")).toString();
        // EndMeeting takes only the room id, and for a nomination the text serves as the prompt.
        const QJsonArray args = target == QLatin1String("SendMeetingMessage") ? eightArgs(roomId, text, 2)
            : target == QLatin1String("NominateAgent")                        ? QJsonArray{roomId, b, text}
                                                                              : QJsonArray{roomId};
        const QString faultedId = hub.invoke(target, args);
        // A second call sent while the faulted one is still open. Joining again changes nothing
        // for this client, which is already in the group, so it serves purely as a marker for the
        // order of the answers.
        const QString probeId = hub.invoke(QStringLiteral("JoinMeetingGroup"), QJsonArray{roomId});
        QVERIFY(!hub.waitCompletion(probeId).isEmpty());
        const QJsonObject completion = hub.waitCompletion(faultedId);
        QVERIFY(!completion.isEmpty());
        // A completion without an error field reads as an empty string, so one comparison covers
        // both the failing rows and the others.
        QCOMPARE(completion.value(QStringLiteral("error")).toString(), error);
        if (delayMs) {
            // the later call was answered first
            qsizetype probeAt = -1, faultedAt = -1;
            const QList<QJsonObject> records = hub.records();
            for (qsizetype i = 0; i < records.size(); ++i) {
                if (records[i].value(QStringLiteral("type")).toInt() != 3)
                    continue;
                const QString id = records[i].value(QStringLiteral("invocationId")).toString();
                if (id == probeId)
                    probeAt = i;
                else if (id == faultedId)
                    faultedAt = i;
            }
            QVERIFY2(probeAt >= 0 && probeAt < faultedAt, qPrintable(QStringLiteral("%1 %2").arg(probeAt).arg(faultedAt)));
        }
        // A delay on its own does not cancel the call; only an injected error does.
        const bool takesEffect = error.isEmpty();
        if (target == QLatin1String("EndMeeting")) {
            // The completion was awaited above, so a delayed call has already been dealt with when
            // the status is read.
            QCOMPARE(roomStatus(), takesEffect ? 2 : 1);
        } else {
            if (!takesEffect) // nothing was started: the same call again works
                QVERIFY(hub.waitCompletion(hub.invoke(target, args)).value(QStringLiteral("error")).isUndefined());
            if (target == QLatin1String("SendMeetingMessage")) {
                QVERIFY(stored(text));
            } else { // one nomination ran: one answer
                QVERIFY(!hub.waitEvent(QStringLiteral("MeetingMessageReceived"), speechOf(roomId, b, 1)).isEmpty());
                // In the failed row the call was made twice, once refused and once accepted, so a
                // second answer would show that the refused one had started a round after all.
                QCOMPARE(countEvents(hub, QStringLiteral("MeetingMessageReceived"), speechOf(roomId, b, 1)), 1);
            }
            // The same reasoning for the message itself: one echo, whether the call was merely
            // delayed or failed and was then repeated.
            if (target == QLatin1String("SendMeetingMessage"))
                QCOMPARE(countEvents(hub, QStringLiteral("MeetingMessageReceived"), [&](const QJsonArray& x) { return x.at(4) == text; }), 1);
        }
        // Ends the rooms that are still running, including the one whose EndMeeting was refused:
        // the fault applied to a single call, so this one goes through.
        if (roomStatus() != 2)
            hub.waitCompletion(hub.invoke(QStringLiteral("EndMeeting"), QJsonArray{roomId}));
    }

    // Runs after each test and each data row, also when a check failed and returned early, and
    // removes faults that were set but not used up. Settings made through /admin/config are not
    // reset here, so a test that changes one has to put it back itself.
    void cleanup()
    {
        m_server.admin("DELETE", QStringLiteral("/admin/faults"));
        m_server.admin("DELETE", QStringLiteral("/admin/hub/faults"));
    }
};

QTEST_GUILESS_MAIN(TestReferenceMeetings)
#include "tst_reference_meetings.moc"
