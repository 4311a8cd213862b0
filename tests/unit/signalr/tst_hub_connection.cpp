// The hub client against the in-memory hub: negotiate, handshake, records, invocations, keep-alive,
// time-outs, Close and automatic reconnection, all in virtual time.
#include "fake_hub.h"
#include "signalr/hub_connection.h"
#include "shared/clock.h"
#include "support/coro_wait.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace lv::signalr;
using lvtest::FakeHub;

namespace {
QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
}

// Each test runs a real HubConnection against a new FakeHub and a new manual clock. Two things
// move a test along: the event loop, which carries the messages (settle(), await or the QTRY
// macros), and advance(), which fires timers. The order matters, since a timer that the client
// starts after reading a message does not exist until the loop has delivered that message.
class TestHubConnection : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startNegotiatesAndHandshakes();
    void startRefusedUnlessDisconnected();
    void startFailures_data();
    void startFailures();
    void redirectUsesNewUrlAndToken();
    void invokeAndCompletions();
    void serverInvocationsAndHandlers();
    void recordsSharingAndSplittingMessages();
    void recordsWithTheHandshakeRunOnceConnected();
    void oneMessageOfManyRecords();
    void recordOverTheLimitFailsCleanly();
    void shortLivedConnectionsContinueTheDelays();
    void badInput_data();
    void badInput();
    void keepAliveAndServerTimeout();
    void closeMessage_data();
    void closeMessage();
    void reconnectsWithNewConnection();
    void reconnectGivesUpAfterDelays();
    void stopDuringReconnectDelay();
    void stopSendsCloseAndFailsPending();

private:
    // Without delays the connection does not reconnect, and a loss goes straight to closed. The
    // token in the default query lets the tests check where it is sent and that it stays out of
    // the logs.
    std::unique_ptr<HubConnection> makeConnection(std::optional<QList<qint64>> delays = std::nullopt,
                                                  const QString& query = QStringLiteral("access_token=secret-jwt"));
    void startOk(HubConnection& c);
    // Advances virtual time in steps while real network events are processed, until pred holds.
    bool advanceUntil(const std::function<bool()>& pred, qint64 maxMs, qint64 stepMs = 250);

    std::unique_ptr<lv::ManualClock> m_clock;
    std::unique_ptr<FakeHub> m_hub;
};

void TestHubConnection::init()
{
    // The clock comes first: timers are created from the installed instance, both by the
    // connection and by the hub's keep-alive.
    m_clock = std::make_unique<lv::ManualClock>();
    lv::Clock::setInstance(m_clock.get());
    m_hub = std::make_unique<FakeHub>();
}

void TestHubConnection::cleanup()
{
    // Torn down in reverse, so the hub and its keep-alive timer are gone before the clock they
    // were created from.
    m_hub.reset();
    lv::Clock::setInstance(nullptr);
    m_clock.reset();
}

std::unique_ptr<HubConnection> TestHubConnection::makeConnection(std::optional<QList<qint64>> delays, const QString& query)
{
    HubConnectionOptions o;
    o.reconnectDelaysMs = std::move(delays);
    o.transports = m_hub->transports();
    return std::make_unique<HubConnection>(m_hub->hubUrl(query), o);
}

void TestHubConnection::startOk(HubConnection& c)
{
    // The 10,000 is a limit for the wait, not a delay. The comparison below returns only from this
    // helper when it fails; the calling test then runs on with the failure recorded.
    lvtest::await(c.start(), 10000);
    QCOMPARE(c.state(), HubConnectionState::Connected);
}

bool TestHubConnection::advanceUntil(const std::function<bool()>& pred, qint64 maxMs, qint64 stepMs)
{
    // The loop settles before each check, so the client has read everything sent so far and
    // started its timers before time moves. Steps are small so that a chain of delays, each
    // started by the end of the one before, is followed closely. With 20,000 ms and steps of 250
    // ms the clock advances at most 81 times.
    for (qint64 t = 0; t <= maxMs; t += stepMs) {
        m_hub->settle();
        if (pred())
            return true;
        m_clock->advance(stepMs);
    }
    // One last look after the final step. The result is returned rather than verified, so the test
    // itself can fail on it.
    return pred();
}

void TestHubConnection::startNegotiatesAndHandshakes()
{
    lvtest::LogCapture logs;
    auto c = makeConnection();
    QSignalSpy states(c.get(), &HubConnection::stateChanged);
    startOk(*c);
    QCOMPARE(c->connectionId(), QStringLiteral("conn-1"));

    QCOMPARE(m_hub->negotiateRequests.size(), 1);
    const auto& n = m_hub->negotiateRequests.first();
    QCOMPARE(n.method, QByteArray("POST"));
    // The caller's query is kept and the version is added behind it.
    QCOMPARE(n.target, QByteArray("/hubs/chat/negotiate?access_token=secret-jwt&negotiateVersion=1"));
    QCOMPARE(m_hub->upgradeUrls.size(), 1);
    // The upgrade is identified by the connection token, not by the connection id that
    // connectionId() reports, and the negotiateVersion parameter is not carried over.
    QCOMPARE(m_hub->upgradeUrls.first().query(QUrl::FullyEncoded), QStringLiteral("access_token=secret-jwt&id=token-1"));
    QCOMPARE(m_hub->upgradeUrls.first().path(), QStringLiteral("/hubs/chat"));

    // The handshake is the first message, then a ping at once.
    QTRY_VERIFY(m_hub->rawMessages.size() >= 2);
    QCOMPARE(m_hub->rawMessages.at(0), QStringLiteral("{\"protocol\":\"json\",\"version\":1}\x1e"));
    QCOMPARE(m_hub->rawMessages.at(1), QStringLiteral("{\"type\":6}\x1e"));

    QCOMPARE(states.size(), 2);
    QCOMPARE(states.at(0).at(0).value<HubConnectionState>(), HubConnectionState::Connecting);
    QCOMPARE(states.at(1).at(0).value<HubConnectionState>(), HubConnectionState::Connected);
    // Log lines must contain neither the caller's token nor the connection token, as either would
    // let a reader of the log use the connection.
    for (const auto& line : logs.lines)
        QVERIFY2(!line.contains(QLatin1String("secret-jwt")) && !line.contains(QLatin1String("token-1")), qPrintable(line));
}

void TestHubConnection::startRefusedUnlessDisconnected()
{
    auto c = makeConnection();
    startOk(*c);
    try {
        // The refusal must leave the running connection alone: still Connected and no second
        // negotiate request.
        lvtest::await(c->start());
        QFAIL("a second start must fail");
    } catch (const HubException& e) {
        QVERIFY(e.message().contains(QLatin1String("'Disconnected' state")));
    }
    QCOMPARE(c->state(), HubConnectionState::Connected);
    QCOMPARE(m_hub->negotiateRequests.size(), 1);
}

void TestHubConnection::startFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("handshake"); // empty: default "{}"
    QTest::addColumn<QString>("error");

    // A valid negotiate answer for the last row, which has to get past negotiation to fail in the
    // handshake. The other rows fail before a socket is opened.
    const QByteArray ok = R"({"connectionId":"c","connectionToken":"t","negotiateVersion":1,"availableTransports":[{"transport":"WebSockets","transferFormats":["Text"]}]})";
    QTest::newRow("negotiate status 500") << 500 << QByteArray("{}") << QByteArray() << "status code 500";
    QTest::newRow("negotiate status 401") << 401 << QByteArray("{}") << QByteArray() << "status code 401";
    QTest::newRow("negotiate error response") << 200 << QByteArray(R"({"error":"No hub for you"})") << QByteArray() << "No hub for you";
    QTest::newRow("no websockets text")
        << 200 << QByteArray(R"({"connectionId":"c","connectionToken":"t","negotiateVersion":1,"availableTransports":[{"transport":"LongPolling","transferFormats":["Text"]}]})")
        << QByteArray() << "available transports";
    QTest::newRow("handshake error") << 200 << ok << QByteArray(R"({"error":"bad protocol"})") << "bad protocol";
}

void TestHubConnection::startFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, handshake);
    QFETCH(QString, error);
    // With a handler set, the hub's own status and generated ids are not used. The handler refers
    // to the fetched row data, so it is valid only during this test function.
    m_hub->negotiateHandler = [&](const lvtest::NegotiateRequest&) { return std::make_pair(status, body); };
    if (!handshake.isEmpty())
        m_hub->handshakeResponse = handshake;
    // A reconnect delay is given on purpose: it would show up as a second request if a failed
    // start were treated like a lost connection.
    auto c = makeConnection(QList<qint64>{0});
    QSignalSpy closed(c.get(), &HubConnection::closed);
    QSignalSpy reconnecting(c.get(), &HubConnection::reconnecting);
    try {
        lvtest::await(c->start(), 10000);
        QFAIL("start must fail");
    } catch (const HubException& e) {
        QVERIFY2(e.message().contains(error, Qt::CaseInsensitive), qPrintable(e.message()));
    }
    QCOMPARE(c->state(), HubConnectionState::Disconnected);
    // A failed start is never retried and reports no close.
    m_clock->advance(60'000);
    m_hub->settle();
    QCOMPARE(m_hub->negotiateRequests.size(), 1);
    QCOMPARE(closed.size(), 0);
    QCOMPARE(reconnecting.size(), 0);
}

void TestHubConnection::redirectUsesNewUrlAndToken()
{
    int calls = 0;
    const QString target = m_hub->origin() + QStringLiteral("/hubs/chat?hop=2");
    m_hub->negotiateHandler = [&](const lvtest::NegotiateRequest&) {
        // The first answer carries a url and a token instead of connection data, which tells the
        // client to negotiate again at that address. The second one completes the negotiation.
        if (++calls == 1) {
            const QJsonObject r{{QStringLiteral("url"), target}, {QStringLiteral("accessToken"), QStringLiteral("redirect-token")}};
            return std::make_pair(200, compact(r));
        }
        return std::make_pair(
            200, QByteArray(R"({"connectionId":"c2","connectionToken":"t2","negotiateVersion":1,"availableTransports":[{"transport":"WebSockets","transferFormats":["Text"]}]})"));
    };
    auto c = makeConnection();
    startOk(*c);
    QCOMPARE(m_hub->negotiateRequests.size(), 2);
    // The new URL replaces the old one entirely: hop=2 is there and the access_token of the first
    // query is not.
    QCOMPARE(m_hub->negotiateRequests.at(1).target, QByteArray("/hubs/chat/negotiate?hop=2&negotiateVersion=1"));
    QCOMPARE(m_hub->negotiateRequests.at(1).headers.value("authorization"), QByteArray("Bearer redirect-token"));
    QCOMPARE(m_hub->upgradeUrls.first().query(), QStringLiteral("hop=2&id=t2"));
    // The token from the redirect goes along with the second negotiate request and also with the
    // WebSocket upgrade.
    QCOMPARE(m_hub->upgradeAuthorization.first(), QByteArray("Bearer redirect-token"));
    QCOMPARE(c->connectionId(), QStringLiteral("c2"));
}

void TestHubConnection::invokeAndCompletions()
{
    lvtest::LogCapture logs;
    m_hub->results.insert(QStringLiteral("Echo"), QJsonObject{{QStringLiteral("ok"), true}});
    m_hub->errors.insert(QStringLiteral("Fail"), QStringLiteral("HubException: nope"));
    auto c = makeConnection();
    startOk(*c);

    const QJsonValue r = lvtest::await(c->invoke(QStringLiteral("Echo"), QJsonArray{1, QStringLiteral("x")}));
    QCOMPARE(r.toObject().value(QStringLiteral("ok")).toBool(), true);
    // This target is in neither results nor errors, so the hub completes it with null, which the
    // caller receives as a JSON null and not as a failure.
    const QJsonValue v = lvtest::await(c->invoke(QStringLiteral("Void"), QJsonArray{}));
    QVERIFY(v.isNull());
    try {
        // An error in the completion turns into an exception for the awaiting caller, with the
        // server's text unchanged.
        lvtest::await(c->invoke(QStringLiteral("Fail"), QJsonArray{}));
        QFAIL("must throw");
    } catch (const HubException& e) {
        QCOMPARE(e.message(), QStringLiteral("HubException: nope"));
    }
    const auto invocations = m_hub->recordsOfType(1);
    QCOMPARE(invocations.size(), 3);
    // Ids are strings counting up from 0, and a call that ends in an error uses one up like the
    // others.
    QCOMPARE(invocations.at(0).value(QStringLiteral("invocationId")), QJsonValue(QStringLiteral("0")));
    QCOMPARE(invocations.at(1).value(QStringLiteral("invocationId")), QJsonValue(QStringLiteral("1")));
    QCOMPARE(invocations.at(2).value(QStringLiteral("invocationId")), QJsonValue(QStringLiteral("2")));
    QCOMPARE(invocations.at(0).value(QStringLiteral("arguments")).toArray(), (QJsonArray{1, QStringLiteral("x")}));

    // A completion nobody waits for is logged; the connection survives.
    m_hub->sendRecord(QJsonObject{{QStringLiteral("type"), 3}, {QStringLiteral("invocationId"), QStringLiteral("99")},
                                  {QStringLiteral("result"), 1}});
    QTRY_VERIFY(logs.contains(QStringLiteral("unknown invocation id '99'")));
    QCOMPARE(c->state(), HubConnectionState::Connected);

    // send: no invocation id, no answer.
    c->send(QStringLiteral("Fire"), QJsonArray{true});
    // send() does not wait for anything, so the record has to be given time to reach the hub.
    QTRY_COMPARE(m_hub->invocationsOf(QStringLiteral("Fire")).size(), 1);
    QVERIFY(!m_hub->invocationsOf(QStringLiteral("Fire")).first().contains(QStringLiteral("invocationId")));
}

void TestHubConnection::serverInvocationsAndHandlers()
{
    lvtest::LogCapture logs;
    auto c = makeConnection();
    QList<QJsonArray> seen;
    c->on(QStringLiteral("notify"), [&](const QJsonArray& a) { seen.append(a); });
    // Registering under a name that differs only in case adds a handler and does not replace the
    // first.
    c->on(QStringLiteral("Notify"), [&](const QJsonArray& a) { seen.append(a); }); // case-insensitive, both run
    c->on(QStringLiteral("Throws"), [](const QJsonArray&) { throw std::runtime_error("handler broke"); });
    // The returned value is sent back as the completion: 21 comes in and 42 goes out.
    c->onWithResult(QStringLiteral("Ask"), [](const QJsonArray& a) { return QJsonValue(a.at(0).toInt() * 2); });
    startOk(*c);

    m_hub->sendInvocation(QStringLiteral("NOTIFY"), QJsonArray{1});
    m_hub->sendInvocation(QStringLiteral("Throws"), QJsonArray{});
    m_hub->sendInvocation(QStringLiteral("Ask"), QJsonArray{21}, QStringLiteral("s1"));
    // Nobody handles this target but the server expects an answer, so the client has to send an
    // error completion, or the server would wait forever.
    m_hub->sendInvocation(QStringLiteral("Unknown"), QJsonArray{}, QStringLiteral("s2"));
    // Messages keep their order, so once the answers to the last two invocations are at the hub,
    // the two before them have been handled as well. That allows plain comparisons below,
    // including the one that a throwing handler did not stop the records after it.
    QTRY_COMPARE(m_hub->recordsOfType(3).size(), 2);
    QCOMPARE(seen.size(), 2);
    const auto completions = m_hub->recordsOfType(3);
    QCOMPARE(completions.at(0).value(QStringLiteral("invocationId")).toString(), QStringLiteral("s1"));
    QCOMPARE(completions.at(0).value(QStringLiteral("result")).toInt(), 42);
    QCOMPARE(completions.at(1).value(QStringLiteral("invocationId")).toString(), QStringLiteral("s2"));
    QVERIFY(completions.at(1).value(QStringLiteral("error")).toString().contains(QLatin1String("didn't provide a result")));
    QVERIFY(logs.contains(QStringLiteral("A callback for the method 'Throws' threw error 'handler broke'.")));
    QVERIFY(logs.contains(QStringLiteral("No client method with the name 'Unknown' found.")));
    QCOMPARE(c->state(), HubConnectionState::Connected);
}

void TestHubConnection::recordsSharingAndSplittingMessages()
{
    // The handshake answer shares its WebSocket message with a record.
    m_hub->afterHandshake = QByteArray(R"({"type":1,"target":"E","arguments":[0]})") + '\x1e';
    auto c = makeConnection();
    QList<int> order;
    c->on(QStringLiteral("E"), [&](const QJsonArray& a) { order.append(a.at(0).toInt()); });
    startOk(*c);
    QTRY_COMPARE(order, QList<int>{0});

    // Several records in one message, then one record split over three messages, cutting a
    // multi-byte character (sent as raw frames the way a server may fragment them).
    m_hub->sendRaw(QStringLiteral("{\"type\":1,\"target\":\"E\",\"arguments\":[1]}\x1e{\"type\":6}\x1e"
                                  "{\"type\":1,\"target\":\"E\",\"arguments\":[2]}\x1e"));
    // Only the third piece ends with the separator, so the record with argument 3 can run only
    // once all three have been joined. The result 0, 1, 2, 3 also shows that nothing ran twice or
    // out of order.
    m_hub->sendRaw(QStringLiteral("{\"type\":1,\"target\":\"E\",\"argu"));
    m_hub->sendRaw(QStringLiteral("ments\":[3],\"x\":\"你"));
    m_hub->sendRaw(QStringLiteral("好\"}\x1e"));
    QTRY_COMPARE(order, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(c->state(), HubConnectionState::Connected);
}

void TestHubConnection::recordsWithTheHandshakeRunOnceConnected()
{
    // Records in the handshake answer's message, and one more right behind it: their handlers
    // run only after start() has returned, and may invoke.
    m_hub->afterHandshake = QByteArray(R"({"type":1,"target":"E","arguments":[0]})"
                                       "\x1e"
                                       R"({"type":1,"target":"E","arguments":[1]})"
                                       "\x1e");
    // This record arrives as a message of its own and may be read before the awaiting coroutine
    // has resumed, so the client has to hold it back just like the two that share the handshake's
    // message.
    m_hub->messagesAfterHandshake = {QByteArray(R"({"type":1,"target":"E","arguments":[2]})") + '\x1e'};
    auto c = makeConnection();
    bool started = false;
    QStringList seen;
    c->on(QStringLiteral("E"), [&](const QJsonArray& a) {
        // Records the argument, the state and whether start() had returned at the moment the
        // handler ran. An early call would show up as another state name or as a final 0.
        seen << QStringLiteral("%1:%2:%3").arg(a.at(0).toInt()).arg(hubConnectionStateName(c->state())).arg(started);
        c->send(QStringLiteral("Ack"), QJsonArray{a.at(0)});
    });
    // The start runs as a separate task, so started is set in the very step in which the co_await
    // returns. Settling afterwards lets the handlers and their Ack messages run to the end.
    auto starting = [&]() -> QCoro::Task<> {
        co_await c->start();
        started = true;
    }();
    m_hub->settle();
    QCOMPARE(seen, (QStringList{QStringLiteral("0:Connected:1"), QStringLiteral("1:Connected:1"), QStringLiteral("2:Connected:1")}));
    QCOMPARE(m_hub->invocationsOf(QStringLiteral("Ack")).size(), 3);
}

void TestHubConnection::oneMessageOfManyRecords()
{
    // 100,000 records of about 200 bytes in one 20 MB WebSocket message.
    auto c = makeConnection();
    int count = 0;
    c->on(QStringLiteral("E"), [&](const QJsonArray& a) {
        // Counts a record only if its number is the next one expected. After a lost, repeated or
        // swapped record the count falls behind, so 100,000 at the end proves both number and
        // order.
        if (a.at(0).toInt() == count)
            ++count;
    });
    startOk(*c);
    const QByteArray pad(160, 'x');
    QByteArray message;
    message.reserve(21 * 1024 * 1024);
    for (int i = 0; i < 100'000; ++i)
        message += R"({"type":1,"target":"E","arguments":[)" + QByteArray::number(i) + ",\"" + pad + "\"]}\x1e";
    // A record with a five-digit number has 207 bytes: 36 before the number, 5 digits, 2 for the
    // comma and quote, 160 of padding and 4 at the end. Together they make about 20.7 MB, which
    // fits the reserved space.
    QVERIFY(message.size() > 20'000'000);
    m_hub->sendRaw(QString::fromUtf8(message));
    m_hub->settle();
    QCOMPARE(count, 100'000);
    QCOMPARE(c->state(), HubConnectionState::Connected);
}

void TestHubConnection::recordOverTheLimitFailsCleanly()
{
    lvtest::LogCapture logs;
    auto c = makeConnection();
    QSignalSpy closed(c.get(), &HubConnection::closed);
    int calls = 0;
    c->on(QStringLiteral("E"), [&](const QJsonArray&) { ++calls; });
    startOk(*c);
    // A complete record, then an unfinished one that outgrows the limit over two messages.
    const QByteArray half(RecordReader::kDefaultMaxRecordBytes / 2 + 1, 'x');
    m_hub->sendRaw(QString::fromUtf8(R"({"type":1,"target":"E","arguments":[]})"
                                     "\x1e"
                                     R"({"type":1,"target":"E","arguments":[")" + half));
    m_hub->sendRaw(QString::fromUtf8(half));
    // Sends the end of the oversized record. After the failure it must be dropped: parsed on its
    // own, this tail would be reported as invalid JSON.
    m_hub->sendRaw(QStringLiteral("\"]}\x1e"));
    m_hub->settle();
    // The complete record in front of the oversized one is still handled, and the failure is
    // reported as one close with its own reason.
    QCOMPARE(calls, 1);
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.at(0).at(0).value<std::optional<QString>>().value_or(QString()),
             QStringLiteral("A hub message exceeded the maximum size."));
    QVERIFY(!logs.contains(QStringLiteral("Invalid JSON")));
}

void TestHubConnection::shortLivedConnectionsContinueTheDelays()
{
    // A server that accepts every connection and drops it at once: each attempt takes the next
    // delay instead of starting the list again, and the list runs out.
    auto c = makeConnection(QList<qint64>{0, 3000, 5000});
    QSignalSpy closed(c.get(), &HubConnection::closed);
    QSignalSpy reconnected(c.get(), &HubConnection::reconnected);
    startOk(*c);
    // Set after the first start and before the drop, so the connections made by the reconnect
    // attempts are the ones that die at their first ping.
    m_hub->dropAfterHandshake = true;
    m_hub->dropAll();
    QVERIFY(advanceUntil([&] { return closed.size() == 1; }, 60'000));
    QCOMPARE(m_hub->negotiateRequests.size(), 4); // the start and one attempt per delay
    // Every attempt succeeds at first, so reconnected is emitted three times. If success alone
    // reset the list of delays, closed would never come and the wait above would run out.
    QCOMPARE(reconnected.size(), 3);
    // The delays of 0, 3000 and 5000 ms add up to 8 s, which shows that each was waited for once.
    QVERIFY(m_clock->elapsedMs() >= 8'000);

    // Started again by its owner, it still dies young: no new list of attempts.
    lvtest::await(c->start());
    QVERIFY(advanceUntil([&] { return closed.size() == 2; }, 60'000));
    // Only the start itself was added. The used-up list carries over an explicit start until a
    // connection has lived long enough.
    QCOMPARE(m_hub->negotiateRequests.size(), 5);

    // A connection that lived long enough gets the whole list again.
    m_hub->dropAfterHandshake = false;
    // The silence of 31 s below would exceed the client's 30 s server time-out, so the hub sends
    // pings to keep the connection alive.
    m_hub->setKeepAlive(15'000);
    lvtest::await(c->start());
    m_clock->advance(31'000);
    m_hub->settle();
    m_hub->dropAll();
    m_hub->settle();
    QCOMPARE(c->state(), HubConnectionState::Connected); // the 0 ms attempt
    // The five from before, the third start and the immediate first attempt of the restored list.
    QCOMPARE(m_hub->negotiateRequests.size(), 7);
}

void TestHubConnection::badInput_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("survives");
    QTest::addColumn<QString>("log");
    // The rows fall into two groups: messages that are well formed but not supported are logged
    // and skipped, while those that break the protocol end the connection. The log column is a
    // part of the expected log text.
    QTest::newRow("unknown type") << QStringLiteral("{\"type\":99}\x1e") << false << true << "Invalid message type: 99";
    QTest::newRow("stream item") << QStringLiteral("{\"type\":2,\"invocationId\":\"1\",\"item\":1}\x1e") << false << true << "streaming";
    QTest::newRow("not json") << QStringLiteral("{nope\x1e") << false << false << "Invalid JSON";
    QTest::newRow("no numeric type") << QStringLiteral("{\"target\":\"E\"}\x1e") << false << false << "no numeric message type";
    QTest::newRow("completion with result and error")
        << QStringLiteral("{\"type\":3,\"invocationId\":\"0\",\"result\":1,\"error\":\"x\"}\x1e") << false << false << "both";
    // The text column stays empty because this row sends bytes through sendBinary() instead.
    QTest::newRow("binary frame") << QString() << true << false << "binary";
}

void TestHubConnection::badInput()
{
    QFETCH(QString, raw);
    QFETCH(bool, binary);
    QFETCH(bool, survives);
    QFETCH(QString, log);
    lvtest::LogCapture logs;
    auto c = makeConnection(QList<qint64>{0});
    QSignalSpy reconnecting(c.get(), &HubConnection::reconnecting);
    QSignalSpy reconnected(c.get(), &HubConnection::reconnected);
    int events = 0;
    c->on(QStringLiteral("E"), [&](const QJsonArray&) { ++events; });
    startOk(*c);
    if (binary)
        m_hub->sendBinary(QByteArray("\x01\x02"));
    else
        m_hub->sendRaw(raw);
    // Queued right behind the bad input on the same socket, before the client has read either.
    // Whether its handler runs tells if the old transport survived.
    m_hub->sendInvocation(QStringLiteral("E"), QJsonArray{});
    if (survives) {
        QTRY_COMPARE(events, 1);
        QCOMPARE(reconnecting.size(), 0);
        QCOMPARE(c->state(), HubConnectionState::Connected);
    } else {
        // A protocol error closes the transport; automatic reconnection brings a new connection.
        QTRY_COMPARE(reconnected.size(), 1);
        QCOMPARE(reconnecting.size(), 1);
        QVERIFY(reconnecting.at(0).at(0).value<std::optional<QString>>().has_value());
        QCOMPARE(events, 0); // the record after the bad one died with the old transport
        // One request for the start and one for the reconnect attempt.
        QCOMPARE(m_hub->negotiateRequests.size(), 2);
    }
    QVERIFY2(logs.contains(log), qPrintable(logs.lines.join('\n')));
}

void TestHubConnection::keepAliveAndServerTimeout()
{
    // Sets no reconnect delays, so the time-out at the end shows as closed. The virtual timeline
    // is: ping at 0 s, ping at 15 s with server data, a send at 25 s with server data, nothing at
    // 35 s, ping at 40 s, still connected at 54 s, lost at 55 s.
    auto c = makeConnection();
    QSignalSpy closed(c.get(), &HubConnection::closed);
    int serverMessages = 0;
    c->on(QStringLiteral("Tick"), [&](const QJsonArray&) { ++serverMessages; });
    startOk(*c);
    QTRY_COMPARE(m_hub->recordsOfType(6).size(), 1); // the ping right after the handshake

    // Data from the server, known to have reached the client before virtual time moves on (the
    // time-out counts from the moment the client read it).
    auto serverData = [&] {
        // Compares with the count from before the call, so the helper can be used repeatedly and
        // returns only when this very message has been handled.
        const int before = serverMessages;
        m_hub->sendInvocation(QStringLiteral("Tick"), QJsonArray{});
        QTRY_COMPARE(serverMessages, before + 1);
    };
    // Idle 15 s: a ping.
    m_clock->advance(14'900);
    m_hub->settle();
    // At 14.9 s only the first ping has been sent; the next 100 ms complete the 15 s.
    QCOMPARE(m_hub->recordsOfType(6).size(), 1);
    m_clock->advance(100);
    QTRY_COMPARE(m_hub->recordsOfType(6).size(), 2);
    serverData();
    // Sending anything postpones the next ping.
    m_clock->advance(10'000);
    c->send(QStringLiteral("X"), QJsonArray{});
    serverData();
    m_clock->advance(10'000);
    m_hub->settle();
    // At 35 s, 20 s have passed since the last ping but only 10 s since the send, so no ping is
    // due. It follows at 40 s, 15 s after the send.
    QCOMPARE(m_hub->recordsOfType(6).size(), 2);
    m_clock->advance(5'000);
    QTRY_COMPARE(m_hub->recordsOfType(6).size(), 3);

    // Data from the server resets the server time-out (last data 15 s ago)...
    m_clock->advance(14'000);
    // The clock stands at 54 s, 29 s after the data read at 25 s. The client's own pings do not
    // count as data from the server, so the next second completes the 30 s.
    QCOMPARE(c->state(), HubConnectionState::Connected);
    // ...and 30 s of silence lose the connection.
    m_clock->advance(1'000);
    QTRY_COMPARE(closed.size(), 1);
    QCOMPARE(closed.at(0).at(0).value<std::optional<QString>>().value_or(QString()),
             QString::fromLatin1(HubConnection::kServerTimeout));
    QCOMPARE(c->state(), HubConnectionState::Disconnected);
}

void TestHubConnection::closeMessage_data()
{
    QTest::addColumn<bool>("allowReconnect");
    QTest::newRow("without allowReconnect") << false;
    QTest::newRow("with allowReconnect") << true;
}

void TestHubConnection::closeMessage()
{
    QFETCH(bool, allowReconnect);
    // A reconnect delay is set for both rows, so the flag in the Close message is the only thing
    // that decides between reconnecting and closing.
    auto c = makeConnection(QList<qint64>{0});
    QSignalSpy closed(c.get(), &HubConnection::closed);
    QSignalSpy reconnecting(c.get(), &HubConnection::reconnecting);
    QSignalSpy reconnected(c.get(), &HubConnection::reconnected);
    startOk(*c);
    // Type 7 is the Close message. Its error text reaches the signals with a prefix saying that
    // the server closed the connection.
    m_hub->sendRecord(QJsonObject{{QStringLiteral("type"), 7}, {QStringLiteral("error"), QStringLiteral("going away")},
                                  {QStringLiteral("allowReconnect"), allowReconnect}});
    if (allowReconnect) {
        QTRY_COMPARE(reconnected.size(), 1);
        QCOMPARE(reconnecting.at(0).at(0).value<std::optional<QString>>().value_or(QString()),
                 QStringLiteral("Server returned an error on close: going away"));
        // The id belongs to the new connection, the second one that the hub has numbered.
        QCOMPARE(reconnected.at(0).at(0).toString(), QStringLiteral("conn-2"));
        QCOMPARE(closed.size(), 0);
        QCOMPARE(c->state(), HubConnectionState::Connected);
    } else {
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).value<std::optional<QString>>().value_or(QString()),
                 QStringLiteral("Server returned an error on close: going away"));
        QCOMPARE(reconnecting.size(), 0);
        QCOMPARE(c->state(), HubConnectionState::Disconnected);
        // Gives a wrongly started 0 ms attempt the chance to reach the hub before the requests are
        // counted.
        m_hub->settle();
        QCOMPARE(m_hub->negotiateRequests.size(), 1);
    }
}

void TestHubConnection::reconnectsWithNewConnection()
{
    lvtest::LogCapture logs;
    auto c = makeConnection(QList<qint64>{0, 2000});
    QStringList events;
    connect(c.get(), &HubConnection::reconnecting, this, [&](const std::optional<QString>& e) {
        // The state is read inside the slot, so the strings prove that it had already changed when
        // the signal was emitted.
        events << QStringLiteral("reconnecting:%1:%2").arg(e.has_value()).arg(hubConnectionStateName(c->state()));
    });
    connect(c.get(), &HubConnection::reconnected, this, [&](const QString& id) {
        events << QStringLiteral("reconnected:%1:%2").arg(id, hubConnectionStateName(c->state()));
    });
    connect(c.get(), &HubConnection::closed, this, [&](const std::optional<QString>&) { events << QStringLiteral("closed"); });
    startOk(*c);
    // Uses up invocation id 0, so the check at the end can tell a continued count from a restarted
    // one.
    lvtest::await(c->invoke(QStringLiteral("A"), QJsonArray{}));

    // The first attempt (0 ms) fails, the second (2 s later) succeeds with a new connection.
    m_hub->negotiateStatus = 503;
    m_hub->dropAll();
    // The 2 s delay starts when the client has read the refusal, which may be well after the hub
    // answered it: virtual time may only move on once the delay runs.
    QTRY_VERIFY(logs.contains(QStringLiteral("Reconnect attempt number 2 will start in 2000 ms.")));
    QCOMPARE(m_hub->negotiateRequests.size(), 2);
    QCOMPARE(c->state(), HubConnectionState::Reconnecting);
    m_hub->negotiateStatus = 200;
    // At 1.9 s the second attempt must not have started. The remaining 100 ms complete the delay.
    m_clock->advance(1'900);
    m_hub->settle();
    QCOMPARE(m_hub->negotiateRequests.size(), 2);
    m_clock->advance(100);
    QTRY_COMPARE(c->state(), HubConnectionState::Connected);
    QCOMPARE(events, (QStringList{QStringLiteral("reconnecting:1:Reconnecting"), QStringLiteral("reconnected:conn-2:Connected")}));
    // The token is number 2 although this was the third request, because the hub does not number
    // refused ones. The caller's query is used again for the new connection.
    QCOMPARE(m_hub->upgradeUrls.last().query(), QStringLiteral("access_token=secret-jwt&id=token-2"));

    // Invocation ids continue across reconnects.
    lvtest::await(c->invoke(QStringLiteral("B"), QJsonArray{}));
    QCOMPARE(m_hub->invocationsOf(QStringLiteral("B")).first().value(QStringLiteral("invocationId")).toString(), QStringLiteral("1"));
}

void TestHubConnection::reconnectGivesUpAfterDelays()
{
    auto c = makeConnection(QList<qint64>{0, 3000, 5000});
    QStringList events;
    connect(c.get(), &HubConnection::reconnecting, this, [&](const std::optional<QString>&) { events << QStringLiteral("reconnecting"); });
    connect(c.get(), &HubConnection::reconnected, this, [&](const QString&) { events << QStringLiteral("reconnected"); });
    connect(c.get(), &HubConnection::closed, this, [&](const std::optional<QString>& e) {
        events << QStringLiteral("closed:%1:%2").arg(e.has_value()).arg(hubConnectionStateName(c->state()));
    });
    startOk(*c);
    m_hub->negotiateStatus = 500;
    m_hub->dropAll();
    // The delays need 8 s in total, well within the 20 s allowed. Stepping is needed because each
    // delay starts only after the refusal before it has been read.
    QVERIFY(advanceUntil([&] { return !events.isEmpty() && events.last().startsWith(QLatin1String("closed")); }, 20'000));
    QCOMPARE(m_hub->negotiateRequests.size(), 4); // the first start and exactly three attempts
    // Reconnecting is announced once for the whole series, not per attempt, and running out of
    // attempts closes without an error value.
    QCOMPARE(events, (QStringList{QStringLiteral("reconnecting"), QStringLiteral("closed:0:Disconnected")}));
    m_clock->advance(60'000);
    m_hub->settle();
    QCOMPARE(m_hub->negotiateRequests.size(), 4);
    // A closed connection can be started again.
    m_hub->negotiateStatus = 200;
    // The state is Disconnected after giving up, which is what start() requires.
    startOk(*c);
}

void TestHubConnection::stopDuringReconnectDelay()
{
    auto c = makeConnection(QList<qint64>{5000});
    QSignalSpy closed(c.get(), &HubConnection::closed);
    startOk(*c);
    m_hub->dropAll();
    // With a first delay of 5 s and a clock that stands still, the connection stays in this state
    // until the test acts.
    QTRY_COMPARE(c->state(), HubConnectionState::Reconnecting);
    lvtest::await(c->stop());
    QCOMPARE(c->state(), HubConnectionState::Disconnected);
    QCOMPARE(closed.size(), 1);
    // Goes past the 5 s at which the attempt was due. A timer that survived stop() would negotiate
    // again and could emit a second close.
    m_clock->advance(10'000);
    m_hub->settle();
    QCOMPARE(m_hub->negotiateRequests.size(), 1);
    QCOMPARE(closed.size(), 1);
}

void TestHubConnection::stopSendsCloseAndFailsPending()
{
    // The hub records this invocation but does not answer it, so it is still pending when the
    // connection stops.
    m_hub->silentTargets.insert(QStringLiteral("Slow"));
    auto c = makeConnection(QList<qint64>{0});
    QSignalSpy closed(c.get(), &HubConnection::closed);
    QSignalSpy reconnecting(c.get(), &HubConnection::reconnecting);
    startOk(*c);
    std::optional<QString> failure;
    // The connection and the result are passed as parameters because a coroutine keeps copies of
    // those in its own frame, while captures would stay in the temporary lambda object.
    auto pending = [](HubConnection* conn, std::optional<QString>* out) -> QCoro::Task<> {
        try {
            co_await conn->invoke(QStringLiteral("Slow"), QJsonArray{});
        } catch (const HubException& e) {
            *out = e.message();
        }
    }(c.get(), &failure);
    // Waits until the hub has the invocation, so stop() meets a call that was really sent.
    QTRY_COMPARE(m_hub->invocationsOf(QStringLiteral("Slow")).size(), 1);
    QCOMPARE(c->pendingInvocationCount(), 1);
    lvtest::await(c->stop());
    // A pending call must end with an error when the connection stops, or its coroutine would stay
    // suspended for good.
    QTRY_VERIFY(failure.has_value());
    QCOMPARE(*failure, QString::fromLatin1(HubConnection::kCanceledOnClose));
    QCOMPARE(closed.size(), 1);
    // A stop asked for by the owner is not a failure: closed carries no error and no reconnect
    // follows, even though a delay is configured.
    QVERIFY(!closed.at(0).at(0).value<std::optional<QString>>().has_value());
    QCOMPARE(reconnecting.size(), 0);
    // The Close record may still be in the hub's queue when stop() returns, so its arrival is
    // waited for.
    QTRY_COMPARE(m_hub->recordsOfType(7).size(), 1);
    try {
        // The exception comes straight from the call. There is nothing to await, so this is the
        // only way the caller learns that the message was not sent.
        c->send(QStringLiteral("X"), QJsonArray{});
        QFAIL("send while disconnected must fail");
    } catch (const HubException&) {
    }
}

// Hands out the test object as a plain QObject, as the class itself is visible only in this source
// file.
std::unique_ptr<QObject> makeHubConnectionTests() { return std::make_unique<TestHubConnection>(); }

#include "tst_hub_connection.moc"
