// SignalRService against the reference service: connecting with a real token over real TLS,
// receiving the server's events, the chat invocations, an injected drop followed by automatic
// reconnection, and a restart of the service followed by recovery. Real time throughout.
#include "platform/http_overrides.h"
#include "services/signalr_service.h"
#include "shared/server_origin.h"
#include "signalr/hub_connection.h"
#include "support/coro_wait.h"
#include "support/reference_server.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using lv::SignalRService;
using lvtest::ReferenceServer;

class TestHubIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void connectsWithRealToken();
    void rejectsBadToken();
    void receivesServerEvents();
    void simulatedAgentMessageAndInvocations();
    void droppedConnectionReconnects_data();
    void droppedConnectionReconnects();
    void serviceRestartRecovers();

private:
    std::unique_ptr<ReferenceServer> m_server;
    std::unique_ptr<SignalRService> m_service;
    QString m_token;
    QString m_agentId;
    std::unique_ptr<lv::ServerOrigin> m_origin;
};

void TestHubIntegration::initTestCase()
{
    m_server = std::make_unique<ReferenceServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->lastError()));
    m_origin = std::make_unique<lv::ServerOrigin>(m_server->origin());
    m_token = m_server->createUser(QStringLiteral("hubuser"));
    QVERIFY(!m_token.isEmpty());
    m_agentId = m_server->createAgent(QStringLiteral("hubuser"), QStringLiteral("Helper")).value(QStringLiteral("id")).toString();
    QVERIFY(!m_agentId.isEmpty());
}

void TestHubIntegration::init()
{
    // The development option: the service's self-signed certificate, loopback only.
    m_service = std::make_unique<SignalRService>(m_origin.get(), nullptr, lv::_DevHttpOverrides(true));
}

void TestHubIntegration::cleanup()
{
    if (m_service)
        lvtest::await(m_service->disconnect(), 10000);
    m_service.reset();
    QTest::qWait(20);
}

void TestHubIntegration::cleanupTestCase()
{
    m_server.reset();
    m_origin.reset();
}

void TestHubIntegration::connectsWithRealToken()
{
    lvtest::LogCapture logs;
    QSignalSpy states(m_service.get(), &SignalRService::connectionStateChanged);
    lvtest::await(m_service->connect(m_token), 20000);
    QVERIFY(m_service->isConnected());
    QCOMPARE(states.size(), 1);
    QVERIFY(states.at(0).at(0).toBool());
    const auto conns = m_server->admin("GET", QStringLiteral("/admin/hub/connections")).object();
    QCOMPARE(conns.value(QStringLiteral("count")).toInt(), 1);
    for (const auto& line : logs.lines)
        QVERIFY2(!line.contains(m_token), "the token must never be logged");
}

void TestHubIntegration::rejectsBadToken()
{
    lvtest::LogCapture logs;
    lvtest::await(m_service->connect(QStringLiteral("not-a-token")), 20000);
    QVERIFY(!m_service->isConnected());
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] SEVERE: SignalR connection failed:")));
}

void TestHubIntegration::receivesServerEvents()
{
    lvtest::await(m_service->connect(m_token), 20000);
    QVERIFY(m_service->isConnected());
    QSignalSpy delivered(m_service.get(), &SignalRService::messageDelivered);
    QSignalSpy read(m_service.get(), &SignalRService::messageRead);
    QSignalSpy chatRead(m_service.get(), &SignalRService::chatRead);
    QSignalSpy typing(m_service.get(), &SignalRService::typingChanged);
    QSignalSpy recalled(m_service.get(), &SignalRService::messageRecalled);
    QSignalSpy edited(m_service.get(), &SignalRService::messageEdited);
    QSignalSpy running(m_service.get(), &SignalRService::agentStatusReceived);
    QSignalSpy online(m_service.get(), &SignalRService::agentOnlineStatusChanged);
    QSignalSpy grace(m_service.get(), &SignalRService::gracePeriodStarted);
    QSignalSpy avatar(m_service.get(), &SignalRService::agentAvatarUpdated);
    QSignalSpy meetingMessage(m_service.get(), &SignalRService::meetingMessageReceived);
    QSignalSpy meetingStatus(m_service.get(), &SignalRService::meetingStatusChanged);
    QSignalSpy meetingError(m_service.get(), &SignalRService::meetingError);
    QSignalSpy participants(m_service.get(), &SignalRService::participantStatusChanged);
    QSignalSpy todo(m_service.get(), &SignalRService::todoChanged);
    QSignalSpy toolCall(m_service.get(), &SignalRService::toolCallReceived);

    auto send = [&](const QString& target, const QJsonArray& args) {
        const auto r = m_server->admin("POST", QStringLiteral("/admin/hub/send"),
                                       QJsonObject{{QStringLiteral("username"), QStringLiteral("hubuser")},
                                                   {QStringLiteral("target"), target},
                                                   {QStringLiteral("arguments"), args}});
        QCOMPARE(r.status, 200);
    };
    send(QStringLiteral("MessageDelivered"), QJsonArray{QStringLiteral("m1")});
    send(QStringLiteral("MessageRead"), QJsonArray{QStringLiteral("m1")});
    send(QStringLiteral("ChatRead"), QJsonArray{m_agentId});
    send(QStringLiteral("AgentTyping"), QJsonArray{m_agentId, true});
    send(QStringLiteral("MessageRecalled"), QJsonArray{QStringLiteral("m1")});
    send(QStringLiteral("MessageEdited"), QJsonArray{QStringLiteral("m1"), QStringLiteral("new"), 0, QStringLiteral("2026-01-02T03:04:05Z")});
    send(QStringLiteral("ReceiveAgentStatus"),
         QJsonArray{QJsonObject{{QStringLiteral("agentId"), m_agentId}, {QStringLiteral("conversationId"), m_agentId},
                                {QStringLiteral("status"), QStringLiteral("thinking")}, {QStringLiteral("label"), QStringLiteral("正在思考…")}}});
    send(QStringLiteral("ReceiveMessage"),
         QJsonArray{QStringLiteral("t1"), m_agentId, 1, QStringLiteral("web_search"), QStringLiteral("2026-01-02T03:04:05Z"), 5});
    send(QStringLiteral("MeetingMessageReceived"),
         QJsonArray{QStringLiteral("s1"), QStringLiteral("r1"), m_agentId, QStringLiteral("Helper"), QStringLiteral("hi"), 0, 1,
                    QStringLiteral("2026-01-02T03:04:05Z"), QJsonValue::Null});
    send(QStringLiteral("MeetingStatusChanged"), QJsonArray{QStringLiteral("r1"), 1});
    send(QStringLiteral("MeetingError"), QJsonArray{QStringLiteral("oops")});
    send(QStringLiteral("ParticipantStatusChanged"), QJsonArray{QStringLiteral("r1"), QJsonArray{}});
    send(QStringLiteral("TodoChanged"), QJsonArray{QJsonObject{{QStringLiteral("eventType"), QStringLiteral("created")},
                                                               {QStringLiteral("task"), QJsonObject{{QStringLiteral("id"), QStringLiteral("t")}}}}});
    // Events the service produces itself.
    QCOMPARE(m_server->admin("POST", QStringLiteral("/admin/agents/%1/status").arg(m_agentId),
                             QJsonObject{{QStringLiteral("state"), QStringLiteral("grace")}, {QStringLiteral("seconds"), 30}})
                 .status,
             200);
    QCOMPARE(m_server->admin("POST", QStringLiteral("/admin/agents/%1/avatar").arg(m_agentId), QJsonObject{}).status, 200);

    QTRY_COMPARE(todo.size(), 1);
    QCOMPARE(delivered.size(), 1);
    QCOMPARE(read.size(), 1);
    QCOMPARE(chatRead.at(0).at(0).toString(), m_agentId);
    QCOMPARE(typing.size(), 1);
    QCOMPARE(recalled.size(), 1);
    QCOMPARE(edited.size(), 1);
    QCOMPARE(running.at(0).at(0).value<lv::AgentStatusUpdate>().label, QStringLiteral("正在思考…"));
    QCOMPARE(toolCall.at(0).at(1).toString(), QStringLiteral("web_search"));
    QCOMPARE(meetingMessage.size(), 1);
    QCOMPARE(meetingStatus.size(), 1);
    QCOMPARE(meetingError.size(), 1);
    QCOMPARE(participants.size(), 1);
    QTRY_COMPARE(avatar.size(), 1);
    QTRY_VERIFY(grace.size() >= 1);
    QTRY_VERIFY(!online.isEmpty());
    QCOMPARE(online.last().at(0).toString(), m_agentId);
}

void TestHubIntegration::simulatedAgentMessageAndInvocations()
{
    lvtest::await(m_service->connect(m_token), 20000);
    QSignalSpy messages(m_service.get(), &SignalRService::messageReceived);
    QSignalSpy unread(m_service.get(), &SignalRService::unreadCountChanged);
    const auto stored = m_server->admin("POST", QStringLiteral("/admin/agents/%1/messages").arg(m_agentId),
                                        QJsonObject{{QStringLiteral("content"), QStringLiteral("**你好**")}});
    QCOMPARE(stored.status, 200);
    QTRY_COMPARE(messages.size(), 1);
    const auto m = messages.at(0).at(0).value<lv::MessageModel>();
    QCOMPARE(m.agentId, m_agentId);
    QCOMPARE(m.content, QStringLiteral("**你好**"));
    QCOMPARE(m.contentType, 1);
    QCOMPARE(m.senderType, 1);
    QTRY_VERIFY(!unread.isEmpty());

    // Invocations the service answers (failures would throw or be logged).
    lvtest::LogCapture logs;
    lvtest::await(m_service->markDelivered(m.id), 10000);
    lvtest::await(m_service->markChatAsRead(m_agentId), 10000);
    lvtest::await(m_service->getCurrentAgentStatus(m_agentId), 10000);
    // The heartbeat probe's value is never an agent id; the service answers it all the same.
    lvtest::await(m_service->getCurrentAgentStatus(QStringLiteral("__heartbeat_probe__")), 10000);
    QVERIFY2(!logs.contains(QStringLiteral("Failed to get current agent status")), qPrintable(logs.lines.join('\n')));
    QVERIFY(m_service->isConnected());
}

void TestHubIntegration::droppedConnectionReconnects_data()
{
    QTest::addColumn<QJsonObject>("drop");
    QTest::newRow("close record with allowReconnect")
        << QJsonObject{{QStringLiteral("close"), true}, {QStringLiteral("allowReconnect"), true}, {QStringLiteral("error"), QStringLiteral("maintenance")}};
    QTest::newRow("abrupt") << QJsonObject{{QStringLiteral("close"), false}};
}

void TestHubIntegration::droppedConnectionReconnects()
{
    QFETCH(QJsonObject, drop);
    lvtest::LogCapture logs;
    lvtest::await(m_service->connect(m_token), 20000);
    const QString firstId = m_service->connection()->connectionId();
    QSignalSpy states(m_service.get(), &SignalRService::connectionStateChanged);
    QCOMPARE(m_server->admin("POST", QStringLiteral("/admin/hub/drop"), drop).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(states.size() >= 2, 20000);
    QCOMPARE(states.at(0).at(0).toBool(), false);
    QCOMPARE(states.last().at(0).toBool(), true);
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] INFO: SignalR reconnecting:")));
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] INFO: SignalR reconnected: ")));
    QVERIFY(m_service->connection()->connectionId() != firstId);
    // Events flow on the new connection.
    QSignalSpy read(m_service.get(), &SignalRService::messageRead);
    m_server->admin("POST", QStringLiteral("/admin/hub/send"),
                    QJsonObject{{QStringLiteral("username"), QStringLiteral("hubuser")},
                                {QStringLiteral("target"), QStringLiteral("MessageRead")},
                                {QStringLiteral("arguments"), QJsonArray{QStringLiteral("after")}}});
    QTRY_COMPARE(read.size(), 1);
}

void TestHubIntegration::serviceRestartRecovers()
{
    lvtest::LogCapture logs;
    lvtest::await(m_service->connect(m_token), 20000);
    QSignalSpy states(m_service.get(), &SignalRService::connectionStateChanged);
    QVERIFY2(m_server->restart(), qPrintable(m_server->lastError()));
    // The client's own attempts (0, 3, 5, 10 ... s) find the service again.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->isConnected() && states.size() >= 2, 40000);
    QCOMPARE(states.first().at(0).toBool(), false);
    QVERIFY(logs.contains(QStringLiteral("SignalR reconnected")));
    QSignalSpy messages(m_service.get(), &SignalRService::messageReceived);
    QCOMPARE(m_server->admin("POST", QStringLiteral("/admin/agents/%1/messages").arg(m_agentId),
                             QJsonObject{{QStringLiteral("content"), QStringLiteral("back")}})
                 .status,
             200);
    QTRY_COMPARE(messages.size(), 1);
}

QTEST_GUILESS_MAIN(TestHubIntegration)
#include "tst_hub_integration.moc"
