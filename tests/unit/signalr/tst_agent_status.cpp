// AgentStatusUpdate's strict JSON rules and AgentStatusNotifier's clear timers in virtual time.
#include "models/agent_status_update.h"
#include "providers/agent_status_provider.h"
#include "services/signalr_service.h"
#include "shared/clock.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using lv::AgentStatusNotifier;
using lv::AgentStatusUpdate;

namespace {
// Builds an update with a fixed agent id and leaves toolName and timestamp at their defaults,
// because the notifier tests below vary only conversation, status and label.
AgentStatusUpdate update(const QString& conversation, const QString& status, const QString& label = QString())
{
    AgentStatusUpdate u;
    u.agentId = QStringLiteral("a1");
    u.conversationId = conversation;
    u.status = status;
    u.label = label;
    return u;
}
} // namespace

// Tests the parsing of status updates and the per-conversation state that AgentStatusNotifier
// keeps. Qt Test calls init() and cleanup() around every test function and every data row, so each
// starts with a new manual clock and no timers left from the one before.
class TestAgentStatus : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fromJson_data();
    void fromJson();
    void derivedTests();
    void clearTimers_data();
    void clearTimers();
    void newerUpdateRestartsTimer();
    void emptyConversationIgnored();
    void clearForConversation();
    void followsTheHubStreamUntilDisposed();

private:
    std::unique_ptr<lv::ManualClock> m_clock;
};

void TestAgentStatus::init()
{
    // The clock has to be installed before a test creates its notifier, so that the clear timers
    // run on virtual time and move only with advance().
    m_clock = std::make_unique<lv::ManualClock>();
    lv::Clock::setInstance(m_clock.get());
}

void TestAgentStatus::cleanup()
{
    // Uninstalled before it is destroyed, so the global instance never points to a dead clock.
    lv::Clock::setInstance(nullptr);
    m_clock.reset();
}

void TestAgentStatus::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    // An absent or null toolName is written as none, and a missing timestamp as 0. The column
    // stays empty for rows that must be rejected, where it is not compared.
    QTest::addColumn<QString>("expected"); // agentId|conversationId|status|label|toolName|timestamp

    QTest::newRow("all fields") << QByteArray(R"({"agentId":"a","conversationId":"c","status":"thinking","label":"正在思考…","toolName":"grep","timestamp":1700000000})")
                                << true << "a|c|thinking|正在思考…|grep|1700000000";
    QTest::newRow("Pascal case") << QByteArray(R"({"AgentId":"a","ConversationId":"c","Status":"done","Label":"完成","ToolName":null,"Timestamp":5})")
                                 << true << "a|c|done|完成|none|5";
    // A null under the camel case key counts as absent, so the value under the Pascal case key is
    // taken and the result is writing.
    QTest::newRow("camel null falls back to Pascal") << QByteArray(R"({"status":null,"Status":"writing"})") << true << "||writing||none|0";
    QTest::newRow("empty object: defaults") << QByteArray("{}") << true << "||||none|0";
    QTest::newRow("integral stages accepted") << QByteArray(R"({"conversationId":"c","stage":2,"totalStages":3})") << true << "|c|||none|0";
    // From here on a value of the wrong JSON type rejects the whole update instead of being
    // converted or replaced by a default: the text "2" is not a stage and 1.5 is not a timestamp.
    QTest::newRow("stage as text") << QByteArray(R"({"conversationId":"c","stage":"2"})") << false << "";
    QTest::newRow("fractional totalStages") << QByteArray(R"({"conversationId":"c","totalStages":2.5})") << false << "";
    QTest::newRow("status as number") << QByteArray(R"({"conversationId":"c","status":1})") << false << "";
    QTest::newRow("timestamp as text") << QByteArray(R"({"timestamp":"1700000000"})") << false << "";
    QTest::newRow("timestamp fractional") << QByteArray(R"({"timestamp":1.5})") << false << "";
    QTest::newRow("toolName as object") << QByteArray(R"({"toolName":{}})") << false << "";
    QTest::newRow("label as bool") << QByteArray(R"({"Label":true})") << false << "";
}

void TestAgentStatus::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QFETCH(QString, expected);
    try {
        // Malformed JSON would turn into an empty object here, which is valid, so a row has to
        // contain well-formed JSON to test what its name says.
        const AgentStatusUpdate u = AgentStatusUpdate::fromJson(QJsonDocument::fromJson(json).object());
        // Reached only when parsing did not throw, so a row marked invalid fails here; the catch
        // block covers the opposite case and shows the parser's message.
        QVERIFY2(valid, "expected a ModelParseError");
        const QString got = QStringList{u.agentId, u.conversationId, u.status, u.label, u.toolName.value_or(QStringLiteral("none")),
                                        QString::number(u.timestamp)}
                                .join(QLatin1Char('|'));
        QCOMPARE(got, expected);
        QCOMPARE(AgentStatusUpdate::fromJson(u.toJson()), u); // round trip
    } catch (const lv::ModelParseError& e) {
        QVERIFY2(!valid, qPrintable(e.message()));
    }
}

void TestAgentStatus::derivedTests()
{
    for (const char* s : {"thinking", "searching", "writing", "tool_calling"}) {
        const auto u = update(QStringLiteral("c"), QString::fromLatin1(s));
        QVERIFY(u.isRunning() && !u.isDone() && !u.isError());
    }
    QVERIFY(update(QStringLiteral("c"), QStringLiteral("done")).isDone());
    QVERIFY(update(QStringLiteral("c"), QStringLiteral("error")).isError());
    // Statuses are matched with case. With a capital T the update is neither running, done nor
    // error, and its status text is simply unknown.
    const auto other = update(QStringLiteral("c"), QStringLiteral("Thinking"));
    QVERIFY(!other.isRunning() && !other.isDone() && !other.isError());
}

void TestAgentStatus::clearTimers_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint64>("clearAfterMs"); // -1: stays
    QTest::newRow("done") << "done" << qint64(500);
    QTest::newRow("error stays") << "error" << qint64(-1);
    QTest::newRow("thinking") << "thinking" << qint64(120'000);
    // A status the notifier does not know gets the same 120 s limit as a running one, so it cannot
    // stay on display forever.
    QTest::newRow("unknown status") << "pondering" << qint64(120'000);
}

void TestAgentStatus::clearTimers()
{
    QFETCH(QString, status);
    QFETCH(qint64, clearAfterMs);
    AgentStatusNotifier n;
    QSignalSpy changes(&n, &AgentStatusNotifier::stateChanged);
    n.updateStatus(update(QStringLiteral("c1"), status));
    // The second conversation holds an error, which has no clear timer. It must still be there
    // after the first one is cleared, which shows that clearing works per conversation.
    n.updateStatus(update(QStringLiteral("c2"), QStringLiteral("error")));
    QCOMPARE(changes.size(), 2);
    if (clearAfterMs < 0) {
        // A full day of virtual time stands for never.
        m_clock->advance(24 * 3600 * 1000LL);
        QVERIFY(n.statusFor(QStringLiteral("c1")).has_value());
        QCOMPARE(changes.size(), 2);
        return;
    }
    // Checks both sides of the limit: for done the entry is still there at 499 ms and gone at 500
    // ms, with one more stateChanged whose state lacks c1.
    m_clock->advance(clearAfterMs - 1);
    QCOMPARE(n.statusFor(QStringLiteral("c1"))->status, status);
    m_clock->advance(1);
    QVERIFY(!n.statusFor(QStringLiteral("c1")).has_value());
    QVERIFY(n.statusFor(QStringLiteral("c2")).has_value()); // other conversations untouched
    QCOMPARE(changes.size(), 3);
    QVERIFY(!changes.last().at(0).value<AgentStatusNotifier::State>().contains(QStringLiteral("c1")));
}

void TestAgentStatus::newerUpdateRestartsTimer()
{
    AgentStatusNotifier n;
    n.updateStatus(update(QStringLiteral("c1"), QStringLiteral("thinking")));
    m_clock->advance(100'000);
    n.updateStatus(update(QStringLiteral("c1"), QStringLiteral("writing")));
    // The first timer would have fired at 120 s. The entry survives because the second update
    // started a new 120 s period at 100 s, which ends at 220 s.
    m_clock->advance(100'000); // 200 s after the first, 100 s after the second
    QCOMPARE(n.statusFor(QStringLiteral("c1"))->status, QStringLiteral("writing"));
    m_clock->advance(20'000);
    QVERIFY(!n.statusFor(QStringLiteral("c1")));
    // "done" replaces a running status and the old 120 s timer no longer applies.
    n.updateStatus(update(QStringLiteral("c1"), QStringLiteral("thinking")));
    n.updateStatus(update(QStringLiteral("c1"), QStringLiteral("error")));
    m_clock->advance(200'000);
    QCOMPARE(n.statusFor(QStringLiteral("c1"))->status, QStringLiteral("error"));
    // Replacing the running status must cancel its timer, not just ignore it when it fires, so no
    // active timer may remain.
    QCOMPARE(m_clock->activeTimerCount(), 0);
}

void TestAgentStatus::emptyConversationIgnored()
{
    AgentStatusNotifier n;
    QSignalSpy changes(&n, &AgentStatusNotifier::stateChanged);
    // Without a conversation id there is no key to store the status under: no state, no signal and
    // no timer may result.
    n.updateStatus(update(QString(), QStringLiteral("thinking")));
    QCOMPARE(changes.size(), 0);
    QVERIFY(n.state().isEmpty());
    QCOMPARE(m_clock->activeTimerCount(), 0);
}

void TestAgentStatus::clearForConversation()
{
    AgentStatusNotifier n;
    QSignalSpy changes(&n, &AgentStatusNotifier::stateChanged);
    n.updateStatus(update(QStringLiteral("c1"), QStringLiteral("thinking")));
    n.clearForConversation(QStringLiteral("c1"));
    // One change for the update and one for the clearing. The two calls below find nothing to
    // remove and must not add a third, or listeners would be told of a change that did not happen.
    QCOMPARE(changes.size(), 2);
    QVERIFY(n.state().isEmpty());
    QCOMPARE(m_clock->activeTimerCount(), 0);
    n.clearForConversation(QStringLiteral("c1")); // no entry: state not replaced
    n.clearForConversation(QString());
    QCOMPARE(changes.size(), 2);
}

void TestAgentStatus::followsTheHubStreamUntilDisposed()
{
    // The signal is emitted by hand, so no connection is needed. The hub is declared first and
    // therefore outlives the notifier that listens to it.
    lv::SignalRService hub(nullptr);
    AgentStatusNotifier n(&hub);
    emit hub.agentStatusReceived(update(QStringLiteral("c1"), QStringLiteral("searching")));
    QCOMPARE(n.statusFor(QStringLiteral("c1"))->status, QStringLiteral("searching"));
    // Disposal stops the timers and the listening but keeps the last state: c1 stays readable even
    // after its 120 s have passed, while the update for c2 is not taken in.
    n.dispose();
    QCOMPARE(m_clock->activeTimerCount(), 0);
    emit hub.agentStatusReceived(update(QStringLiteral("c2"), QStringLiteral("searching")));
    QVERIFY(!n.statusFor(QStringLiteral("c2")));
    m_clock->advance(200'000);
    QVERIFY(n.statusFor(QStringLiteral("c1"))); // no timer after disposal
}

// The class is declared only in this source file, so callers get the test object as a plain
// QObject.
std::unique_ptr<QObject> makeAgentStatusTests() { return std::make_unique<TestAgentStatus>(); }

#include "tst_agent_status.moc"
