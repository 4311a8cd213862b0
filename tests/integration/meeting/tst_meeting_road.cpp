// A meeting end to end against the reference service (its own process, real TLS, SQLite and hub):
// created with two agents through the list holder, preparing -> active, a nomination answered, a
// follow-up answered by the nominated agent, a "/stop" command, and the end; the room holder
// shows every speech once and no participant stays busy.

#include "reference_server.h"

#include "features/meeting/providers/meeting_list_notifier.h"
#include "features/meeting/providers/meeting_room_notifier.h"
#include "features/meeting/services/meeting_api_service.h"
#include "platform/http_overrides.h"
#include "platform/secure_store.h"
#include "services/rest_api_service.h"
#include "services/signalr_service.h"
#include "shared/server_origin.h"
#include "support/coro_wait.h"

#include <QSet>
#include <QTest>

using namespace lv;
using lvtest::ReferenceServer;

namespace {

int responsesOf(const MeetingRoomNotifier& room, const QString& agentId)
{
    int n = 0;
    for (const MeetingSpeech& s : room.speeches().items())
        n += (s.speakerId == agentId && s.type == SpeechType::Response) ? 1 : 0;
    return n;
}

bool idsUnique(const MeetingRoomNotifier& room)
{
    QSet<QString> ids;
    for (const MeetingSpeech& s : room.speeches().items())
        ids.insert(s.id);
    return ids.size() == room.speeches().size();
}

bool nobodyBusy(const MeetingRoomNotifier& room)
{
    for (const MeetingParticipant& p : room.state().value().participants)
        if (p.status == ParticipantStatus::Processing)
            return false;
    return true;
}

} // namespace

class TstMeetingRoad : public QObject {
    Q_OBJECT

    ReferenceServer m_server{{QStringLiteral("--agent-step-ms"), QStringLiteral("20")}};
    MemorySecureStore m_store;
    std::unique_ptr<ServerOrigin> m_origin;
    std::unique_ptr<RestApiService> m_api;
    std::unique_ptr<SignalRService> m_hub;
    const _DevHttpOverrides m_http{true};

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
        m_origin = std::make_unique<ServerOrigin>(m_server.origin());
        const QString token = m_server.createUser("host");
        QVERIFY(!token.isEmpty());
        m_api = std::make_unique<RestApiService>(m_origin.get(), &m_store, m_http);
        lvtest::await(m_api->saveToken(token));
        m_hub = std::make_unique<SignalRService>(m_origin.get(), nullptr, m_http);
        lvtest::await(m_hub->connect(token));
        QTRY_VERIFY_WITH_TIMEOUT(m_hub->isConnected(), 15000);
    }

    void cleanupTestCase()
    {
        if (m_hub)
            lvtest::await(m_hub->disconnect());
    }

    void meetingRoad()
    {
        const QString a1 = m_server.createAgent("host", "Alpha").value("id").toString();
        const QString a2 = m_server.createAgent("host", "Beta").value("id").toString();
        QVERIFY(!a1.isEmpty() && !a2.isEmpty());

        MeetingApiService meetings(m_api.get());
        MeetingListNotifier list(&meetings, m_hub.get());
        QTRY_VERIFY_WITH_TIMEOUT(list.state().hasData(), 15000);
        const QString roomId = lvtest::await(list.createMeeting("Q3 plan", std::nullopt, {a1, a2}, 0));
        QVERIFY(!roomId.isEmpty());
        QCOMPARE(list.rooms().value(0).id, roomId);

        MeetingLastError lastError;
        MeetingRoomDependencies deps;
        deps.api = &meetings;
        deps.hub = m_hub.get();
        deps.hubCalls = MeetingHubCalls::of(m_hub.get());
        deps.lastError = &lastError;
        deps.reloadMeetingList = [&list] { list.load(); };
        MeetingRoomNotifier room(roomId, deps);
        QTRY_VERIFY_WITH_TIMEOUT(room.isStarted(), 15000);
        QVERIFY(room.state().hasData());

        // Preparation: the agents confirm, the room turns active and is read again.
        QTRY_COMPARE_WITH_TIMEOUT(room.state().value().status, MeetingStatus::Active, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(room.state().value().participant(a1)->status == ParticipantStatus::Standby, 20000);

        // A topic, then a nomination: the nominated agent answers.
        lvtest::await(room.broadcastTopic("Q3 plan"));
        QCOMPARE(room.state().value().currentTopicText, QString("Q3 plan"));
        lvtest::await(room.nominateAgent(a1));
        QTRY_COMPARE_WITH_TIMEOUT(responsesOf(room, a1), 1, 20000);
        QCOMPARE(responsesOf(room, a2), 0);

        // A follow-up reaches the room through the hub and is answered by the agent nominated last.
        lvtest::await(room.sendFollowUp("and the budget?"));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(room.speeches().items().cbegin(), room.speeches().items().cend(),
                                             [](const MeetingSpeech& s) { return s.type == SpeechType::FollowUp; }),
                                 20000);
        QTRY_COMPARE_WITH_TIMEOUT(responsesOf(room, a1), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(nobodyBusy(room), 20000);

        lvtest::await(room.sendMeetingCommand("/stop"));

        // The end: the status arrives over the hub, in the room and in the list.
        lvtest::await(room.endMeeting());
        QTRY_COMPARE_WITH_TIMEOUT(room.state().value().status, MeetingStatus::Ended, 20000);
        QVERIFY(room.state().value().endedAt.has_value());
        QTRY_COMPARE_WITH_TIMEOUT(list.rooms().value(0).status, MeetingStatus::Ended, 20000);
        QVERIFY(nobodyBusy(room));
        QVERIFY(idsUnique(room));

        // Read later, the transcript holds the same speeches.
        MeetingRoomNotifier again(roomId, deps);
        QTRY_VERIFY_WITH_TIMEOUT(again.isStarted(), 15000);
        QCOMPARE(again.speeches().size(), room.speeches().size());
        QVERIFY(lastError.text().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstMeetingRoad)
#include "tst_meeting_road.moc"
