// The room holder in virtual time against the hub's signals (emitted by the test) and recorded
// hub invocations: loading with the history merge, paging, every event of the room, the activity
// timers and the host's actions.
#include "meeting_fixture.h"
#include "room_fixture.h"

#include "features/meeting/providers/meeting_room_notifier.h"
#include "features/meeting/providers/meeting_speeches_model.h"
#include "features/meeting/services/meeting_api_service.h"
#include "models/agent_status_update.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "support/coro_wait.h"

#include <QAbstractItemModelTester>
#include <QTest>
#include <memory>

using namespace lv;
using namespace lvtest;

namespace {

// The row signals of a speeches model: "inserted 0-0", "removed 2-2", "reset".
struct Rows {
    explicit Rows(MeetingRoomNotifier* room) : model(room)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex&, int a, int b) { events << QStringLiteral("inserted %1-%2").arg(a).arg(b); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex&, int a, int b) { events << QStringLiteral("removed %1-%2").arg(a).arg(b); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { events << "reset"; });
    }
    MeetingSpeechesModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QStringList events;
};

} // namespace

class TestMeetingRoom : public QObject {
    Q_OBJECT
private slots:
    void loadMergesHistoryNewestFirstAndJoins()
    {
        RoomFixture f;
        QJsonObject room = roomJson("r1");
        room.insert("speeches", QJsonArray{QJsonObject{{"id", "m2"}, {"speakerId", "a1"}, {"speakerName", "A"},
                                                      {"content", "x"}, {"timestamp", "2026-03-01T10:00:20"}}});
        auto r = f.open(room, pageJson({recordJson("m1", "a1", 10), recordJson("m2", "a1", 20),
                                        recordJson("m3", "a2", 30)}));
        QCOMPARE(RoomFixture::ids(*r), QStringList({"m3", "m2", "m1"}));
        QCOMPARE(requestTexts(f.api), QStringList({"GET /api/meetings/r1", "GET /api/meetings/r1/messages?limit=100"}));
        QCOMPARE(f.calls, QStringList{"join r1"});

        // Every reconnection joins again; a drop does not.
        emit f.hub.connectionStateChanged(false);
        emit f.hub.connectionStateChanged(true);
        emit f.hub.connectionStateChanged(true);
        QCOMPARE(f.calls, QStringList({"join r1", "join r1", "join r1"}));
    }

    void loadFailureIsTheErrorStateAndHistoryFailureIsLogged()
    {
        RoomFixture f;
        f.api.queueFailure("request", FakeApi::http(404));
        MeetingRoomNotifier r("r1", f.deps());
        QTRY_VERIFY(r.state().hasError());

        RoomFixture g;
        g.api.queue("request", roomJson("r1"));
        g.api.queueFailure("request", FakeApi::unreachable());
        MeetingRoomNotifier s("r1", g.deps());
        QTRY_VERIFY(s.isStarted());
        QVERIFY(s.state().hasData());
        QVERIFY(s.speeches().isEmpty());
    }

    void liveMessagesInsertOneRowOnce()
    {
        RoomFixture f;
        auto r = f.open(roomJson("r1"), pageJson({recordJson("m1", "a1", 10)}));
        Rows rows(r.get());
        emit f.hub.meetingMessageReceived(recordJson("m2", "a2", 20));
        emit f.hub.meetingMessageReceived(recordJson("m2", "a2", 20)); // echoed twice: shown once
        emit f.hub.meetingMessageReceived(recordJson("m3", "a2", 30, 1, "other-room"));
        QCOMPARE(rows.events, QStringList{"inserted 0-0"});
        QCOMPARE(RoomFixture::ids(*r), QStringList({"m2", "m1"}));
        QCOMPARE(rows.model.data(rows.model.index(0), MeetingSpeechesModel::SpeakerNameRole).toString(),
                 QString("Agent a2"));
    }

    void loadMoreMessages()
    {
        RoomFixture f;
        auto r = f.open(roomJson("r1"), pageJson({recordJson("m5", "a1", 50), recordJson("m6", "a1", 60)}));
        Rows rows(r.get());
        f.api.queue("request", pageJson({recordJson("m3", "a1", 30), recordJson("m5", "a1", 50),
                                         recordJson("m4", "a2", 40)}, true));
        QCOMPARE(await(r->loadMoreMessages()), true);
        QCOMPARE(requestTexts(f.api).last(),
                 QString("GET /api/meetings/r1/messages?limit=50&before=2026-03-01T10:00:50.000Z"));
        QCOMPARE(RoomFixture::ids(*r), QStringList({"m6", "m5", "m4", "m3"}));
        QCOMPARE(rows.events, QStringList({"inserted 2-2", "inserted 3-3"}));

        // A page of known ids gives the server's hasMore and changes nothing; an empty page false.
        f.api.queue("request", pageJson({recordJson("m4", "a2", 40)}, true));
        QCOMPARE(await(r->loadMoreMessages()), true);
        f.api.queue("request", pageJson({}, true));
        QCOMPARE(await(r->loadMoreMessages()), false);
        f.api.queueFailure("request", FakeApi::unreachable());
        QCOMPARE(await(r->loadMoreMessages()), false);
        QCOMPARE(RoomFixture::ids(*r).size(), 4);

        // No speeches: false without a request.
        RoomFixture g;
        auto empty = g.open();
        const int before = g.api.count("request");
        QCOMPARE(await(empty->loadMoreMessages()), false);
        QCOMPARE(g.api.count("request"), before);
    }

    void statusEvents()
    {
        RoomFixture f;
        auto r = f.open(roomJson("r1", 0));
        // active for a preparing room: active at once, then a reload.
        f.api.queue("request", roomJson("r1", 1));
        f.api.queue("request", pageJson({recordJson("m1", "a1", 1)}));
        emit f.hub.meetingStatusChanged("r1", 1);
        QCOMPARE(r->state().value().status, MeetingStatus::Active);
        QTRY_COMPARE(RoomFixture::ids(*r), QStringList{"m1"});
        const int requests = f.api.count("request");
        emit f.hub.meetingStatusChanged("r1", 1); // already active: nothing, no reload
        emit f.hub.meetingStatusChanged("r1", 0); // active -> preparing never happens
        emit f.hub.meetingStatusChanged("r2", 2); // another room
        QCOMPARE(r->state().value().status, MeetingStatus::Active);
        QCOMPARE(f.api.count("request"), requests);

        // ended (9 clamps to ended): endedAt is now; a busy agent does not stay busy.
        emit f.hub.typingChanged("a1", true);
        f.clock.advance(1000);
        emit f.hub.meetingStatusChanged("r1", 9);
        QCOMPARE(r->state().value().status, MeetingStatus::Ended);
        QCOMPARE(r->state().value().endedAt, f.clock.now());
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("standby -"));
        QCOMPARE(r->activityTimerCount(), 0);
    }

    void activityTimers()
    {
        RoomFixture f;
        auto r = f.open();
        emit f.hub.typingChanged("a1", true);
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("processing 正在思考…"));
        f.clock.advance(14'999);
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("processing 正在思考…"));
        f.clock.advance(1);
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("standby -"));

        // A tool call outlives "typing stopped"; its 60 s timer ends it.
        emit f.hub.toolCallReceived("a2", "web_search");
        const QString tool = RoomFixture::activity(*r, "a2");
        QVERIFY(tool.startsWith("processing 正在使用："));
        emit f.hub.typingChanged("a2", false);
        QCOMPARE(RoomFixture::activity(*r, "a2"), tool);
        f.clock.advance(60'000);
        QCOMPARE(RoomFixture::activity(*r, "a2"), QString("standby -"));

        // A response of the agent ends its activity at once and cancels its timer.
        emit f.hub.toolCallReceived("a2", "web_search");
        QCOMPARE(r->activityTimerCount(), 1);
        emit f.hub.meetingMessageReceived(recordJson("m1", "a2", 5));
        QCOMPARE(RoomFixture::activity(*r, "a2"), QString("standby -"));
        QCOMPARE(r->activityTimerCount(), 0);

        // Running status: label or the default, 120 s; done clears. Other agents change nothing.
        AgentStatusUpdate u{"a1", "c", "thinking", "", std::nullopt, 0};
        emit f.hub.agentStatusReceived(u);
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("processing 正在处理…"));
        u.label = "写作中";
        emit f.hub.agentStatusReceived(u);
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("processing 写作中"));
        f.clock.advance(119'000);
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("processing 写作中"));
        u.status = "done";
        emit f.hub.agentStatusReceived(u);
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("standby -"));
        u.agentId = "stranger";
        u.status = "thinking";
        emit f.hub.agentStatusReceived(u);
        emit f.hub.typingChanged("stranger", true);
        QCOMPARE(r->activityTimerCount(), 0);

        // Online status of a participant.
        emit f.hub.agentOnlineStatusChanged("a1", false, false);
        QCOMPARE(r->state().value().participant("a1")->isOnline, false);
    }

    void participantBatch()
    {
        RoomFixture f;
        auto r = f.open();
        emit f.hub.typingChanged("a1", true);
        const QJsonArray batch{QJsonObject{{"AgentId", "a1"}, {"Status", 0}},
                               QJsonObject{{"agentId", "a1"}, {"Status", 9}}, // later wins, clamped to processing
                               QJsonObject{{"agentId", "a2"}},                 // no status: skipped
                               QJsonObject{{"Status", 0}},                      // no agent: skipped
                               QJsonValue("junk")};
        emit f.hub.participantStatusChanged("r1", batch);
        emit f.hub.participantStatusChanged("r2", QJsonArray{QJsonObject{{"agentId", "a2"}, {"status", 0}}});
        emit f.hub.participantStatusChanged("r1", QJsonValue("not a list"));
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("processing 正在思考…")); // label kept
        QCOMPARE(RoomFixture::activity(*r, "a2"), QString("standby -"));
        emit f.hub.participantStatusChanged("r1", QJsonArray{QJsonObject{{"agentId", "a2"}, {"status", 0}}});
        QCOMPARE(RoomFixture::activity(*r, "a2"), QString("notReady -"));
    }

    void broadcastTopic()
    {
        RoomFixture f;
        auto r = f.open();
        emit f.hub.toolCallReceived("a2", "read_file");
        await(r->broadcastTopic("Q3 plan"));
        QCOMPARE(f.calls.last(), QString("send r1 Q3 plan 0 0"));
        QCOMPARE(r->state().value().currentTopicText, QString("Q3 plan"));
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("processing 正在思考…"));
        QCOMPARE(RoomFixture::activity(*r, "a2"), QString("processing 正在思考…"));
        f.clock.advance(2'000);
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("standby -"));
        QCOMPARE(RoomFixture::activity(*r, "a2"), QString("standby -"));
        QCOMPARE(r->activityTimerCount(), 0);

        // A failure reaches the caller and changes nothing.
        f.connected = false;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(r->broadcastTopic("other")));
        QCOMPARE(r->state().value().currentTopicText, QString("Q3 plan"));
        QCOMPARE(RoomFixture::activity(*r, "a1"), QString("standby -"));
    }

    void hostActionsAndDisconnection()
    {
        RoomFixture f;
        auto r = f.open(roomJson("r1"), pageJson({recordJson("m1", "a1", 1)}));
        emit f.hub.typingChanged("a2", true);
        await(r->nominateAgent("a2"));
        QCOMPARE(RoomFixture::activity(*r, "a2"), QString("standby 正在思考…")); // label stays
        await(r->sendFollowUp("more", MeetingMessageOptions{2, QString("/img"), 5, QString("image/png"), std::nullopt}));
        await(r->sendMeetingCommand("/stop"));
        await(r->interruptAgent());
        QCOMPARE(f.calls.mid(1), QStringList({"nominate r1 a2 -", "send r1 more 2 2", "command r1 /stop",
                                              "send r1 主持人打断了当前发言 3 0"}));

        // While the hub is down a follow-up fails, a nomination does nothing.
        f.connected = false;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(r->sendFollowUp("x")));
        await(r->nominateAgent("a1"));
        f.connected = true;

        // Deleting a message: a server failure is logged, the row goes all the same.
        Rows rows(r.get());
        f.api.queueFailure("request", FakeApi::http(500));
        await(r->removeSpeech("m1"));
        QCOMPARE(rows.events, QStringList{"removed 0-0"});
        QCOMPARE(requestTexts(f.api).last(), QString("DELETE /api/meetings/r1/messages/m1"));

        // Ending: the request and a list reload; the status waits for the hub. Once ended, the
        // open-room actions do nothing, the end request still works.
        f.calls.clear();
        await(r->endMeeting());
        QCOMPARE(f.listReloads, 1);
        QCOMPARE(r->state().value().status, MeetingStatus::Active);
        emit f.hub.meetingStatusChanged("r1", 2);
        await(r->broadcastTopic("late"));
        await(r->nominateAgent("a1"));
        await(r->sendMeetingCommand("/stop"));
        await(r->endMeeting());
        QCOMPARE(f.calls, QStringList({"end r1", "end r1"}));

        // A late message of an ended room is still recorded once.
        emit f.hub.meetingMessageReceived(recordJson("late", "a1", 99));
        QCOMPARE(RoomFixture::ids(*r), QStringList{"late"});
    }

    void meetingErrorGoesToTheLastError()
    {
        RoomFixture f;
        auto r = f.open();
        emit f.hub.meetingError("agent failed");
        QCOMPARE(f.lastError.text(), QString("agent failed"));
    }
};

int runMeetingRoomTests(int argc, char** argv)
{
    TestMeetingRoom t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_meeting_room.moc"
