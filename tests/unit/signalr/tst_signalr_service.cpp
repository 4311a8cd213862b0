// SignalRService against the in-process hub: every event's parsing as a table of argument lists,
// the client invocations, and the connection lifecycle in virtual time.
#include "fake_hub.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "shared/server_origin.h"
#include "signalr/hub_connection.h"
#include "support/coro_wait.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>

using lv::SignalRService;
using lv::signalr::HubConnectionState;
using lv::signalr::HubException;
using lvtest::FakeHub;

namespace {

// QJsonDocument holds an object or an array at its root, so these two are written directly.
// QJsonObject keeps its keys sorted, which is why the expected texts in the tables list keys
// alphabetically, whatever order the sender used.
QString json(const QJsonValue& v)
{
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // A scalar cannot be a document root, so it is wrapped in a one-element array and the brackets
    // are cut off again: 3 becomes "[3]", mid(1) leaves "3]" and chopped(1) leaves "3".
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Turns an optional into text for the recorded lines. An absent value prints as "null" while a
// present but empty string prints as nothing, so a row can tell the two apart. The branches are
// chosen at compile time, so QString::number is not instantiated for strings or dates.
template <typename T>
QString opt(const std::optional<T>& v)
{
    if (!v)
        return QStringLiteral("null");
    if constexpr (std::is_same_v<T, QString>)
        return *v;
    else if constexpr (std::is_same_v<T, QDateTime>)
        return lv::formatIsoUtc(*v);
    else
        return QString::number(*v);
}

QString b(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// Describes every emission of the twenty streams as one line of text.
class Recorder : public QObject {
public:
    // Each lambda is connected with this recorder as its context, so the connections end with the
    // recorder. Service and recorder live in one thread, so a line is added during the emission
    // itself and the list keeps the order of emission.
    explicit Recorder(SignalRService* s)
    {
        connect(s, &SignalRService::messageReceived, this, [this](const lv::MessageModel& m) {
            // The integers have their own arg() calls because the overload with several arguments
            // takes strings only. Each call fills the lowest markers still left in the result of
            // the previous one, so test data must not contain a percent sign followed by a digit.
            // Of the media items only their presence is printed.
            lines << QStringLiteral("message id=%1 agent=%2 sender=%3 content=%4 type=%5 sentAt=%6 url=%7 bytes=%8 mime=%9 "
                                    "file=%10 delivered=%11 read=%12 recalled=%13 readAt=%14 editedAt=%15 items=%16")
                         .arg(m.id, m.agentId)
                         .arg(m.senderType)
                         .arg(m.content)
                         .arg(m.contentType)
                         .arg(lv::formatIsoUtc(m.sentAt), opt(m.mediaUrl), opt(m.mediaBytes), opt(m.mediaMime), opt(m.mediaFileName),
                              b(m.isDelivered), b(m.isRead), b(m.isRecalled))
                         .arg(opt(m.readAt), opt(m.editedAt), b(m.mediaItems.has_value()));
        });
        connect(s, &SignalRService::toolCallReceived, this,
                [this](const QString& a, const QString& t) { lines << QStringLiteral("toolCall agent=%1 tool=%2").arg(a, t); });
        connect(s, &SignalRService::messageDelivered, this, [this](const QString& id) { lines << QStringLiteral("delivered ") + id; });
        connect(s, &SignalRService::agentOnlineStatusChanged, this, [this](const QString& a, bool on, bool grace) {
            lines << QStringLiteral("online %1 %2 %3").arg(a, b(on), b(grace));
        });
        connect(s, &SignalRService::messageRead, this, [this](const QString& id) { lines << QStringLiteral("read ") + id; });
        connect(s, &SignalRService::chatRead, this, [this](const QString& id) { lines << QStringLiteral("chatRead ") + id; });
        connect(s, &SignalRService::gracePeriodStarted, this,
                [this](const QString& a, int secs) { lines << QStringLiteral("grace %1 %2").arg(a).arg(secs); });
        connect(s, &SignalRService::typingChanged, this,
                [this](const QString& a, bool t) { lines << QStringLiteral("typing %1 %2").arg(a, b(t)); });
        connect(s, &SignalRService::messageEdited, this, [this](const lv::MessageModel& m) {
            // The agent id stands in quotes so that an empty one is visible. The send time is
            // compared with the virtual clock, which does not move between the emission and this
            // lambda. QDateTime equality compares instants and not time zones, hence the separate
            // check for local time.
            lines << QStringLiteral("edited id=%1 content=%2 type=%3 editedAt=%4 agent='%5' sender=%6 delivered=%7 read=%8 "
                                    "recalled=%9 sentAtIsNow=%10")
                         .arg(m.id, m.content)
                         .arg(m.contentType)
                         .arg(opt(m.editedAt), m.agentId)
                         .arg(m.senderType)
                         .arg(b(m.isDelivered), b(m.isRead), b(m.isRecalled),
                              b(m.sentAt == lv::Clock::instance().now() && m.sentAt.timeSpec() == Qt::LocalTime));
        });
        connect(s, &SignalRService::messageRecalled, this, [this](const QString& id) { lines << QStringLiteral("recalled ") + id; });
        connect(s, &SignalRService::agentStatusReceived, this, [this](const lv::AgentStatusUpdate& u) {
            // An empty label leaves two spaces in a row before "tool=", and the expected lines in
            // the table contain them.
            lines << QStringLiteral("agentStatus %1 %2 %3 %4 tool=%5 ts=%6")
                         .arg(u.agentId, u.conversationId, u.status, u.label, opt(u.toolName))
                         .arg(u.timestamp);
        });
        connect(s, &SignalRService::unreadCountChanged, this,
                [this](const QString& a, int n) { lines << QStringLiteral("unread %1 %2").arg(a).arg(n); });
        connect(s, &SignalRService::agentAvatarUpdated, this, [this](const QString& a) { lines << QStringLiteral("avatar ") + a; });
        connect(s, &SignalRService::meetingMessageReceived, this,
                [this](const QJsonObject& m) { lines << QStringLiteral("meetingMessage ") + json(m); });
        connect(s, &SignalRService::meetingStatusChanged, this,
                [this](const QString& r, int st) { lines << QStringLiteral("meetingStatus %1 %2").arg(r).arg(st); });
        connect(s, &SignalRService::meetingError, this, [this](const QString& e) { lines << QStringLiteral("meetingError ") + e; });
        connect(s, &SignalRService::participantStatusChanged, this, [this](const QString& r, const QJsonValue& v) {
            lines << QStringLiteral("participants %1 %2").arg(r, json(v));
        });
        connect(s, &SignalRService::todoChanged, this, [this](const QString& t, const QJsonObject& task) {
            lines << QStringLiteral("todo %1 %2").arg(t, json(task));
        });
        // Connection changes go into their own list, so the event rows can compare the text lines
        // exactly, and the lifecycle tests can compare the whole sequence of rises and falls,
        // repeated values included.
        connect(s, &SignalRService::connectionStateChanged, this, [this](bool c) { states << c; });
        connect(s, &SignalRService::appResumed, this, [this] { ++resumed; });
    }
    QStringList lines;
    QList<bool> states;
    int resumed = 0;
};

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each row of a
// data-driven one, so each case gets its own clock, hub and service and starts unconnected. Time
// passes for the service only when a test moves the manual clock; network traffic needs the event
// loop, which settle(), await() and the QTRY macros run.
class TestSignalRService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void events_data();
    void events();
    void receiveMessagePreview_data();
    void receiveMessagePreview();
    void invocationsSendPositionalArguments();
    void invocationsWhenNotConnected();
    void invocationResultsAndFailures();

    void connectAndUrl();
    void firstConnectFailsThenResumeStartsTimer();
    void automaticAttemptsExhaustedThenTimerTakesOver();
    void eventsWithTheHandshakeAreMarkedDelivered();
    void serverFailingEveryConnectionSeesFewAttempts();
    void probeFailureForcesReconnect_data();
    void probeFailureForcesReconnect();
    void timerTickSkippedWhileAttemptRuns();
    void heartbeatNoticesLostConnection();
    void connectWhileConnectedReplacesConnection();
    void disconnectStopsEverything();
    void resumeWhileSignedOut();
    void disposeEndsStreams();

private:
    void connectService();
    bool advanceUntil(const std::function<bool()>& pred, qint64 maxMs, qint64 stepMs = 250);
    // Advances virtual time in 1 s steps, letting the network deliver (the hub's keep-alive pings).
    void advance(qint64 ms);
    // Active timers other than the hub's keep-alive.
    int serviceTimers() const { return m_clock->activeTimerCount() - 1; }

    // The declaration order is not the order of teardown: the service is built on the origin
    // declared after it. cleanup() therefore resets the members one by one instead of leaving it
    // to the destructor.
    std::unique_ptr<lv::ManualClock> m_clock;
    std::unique_ptr<FakeHub> m_hub;
    std::unique_ptr<SignalRService> m_service;
    std::unique_ptr<Recorder> m_rec;
    std::unique_ptr<lv::ServerOrigin> m_origin;
};

// Builds the fixture in order of dependence. The manual clock is installed first because the hub's
// keep-alive and the service's timers are counted on it. The origin is taken from the running hub,
// and the recorder comes last but before any connect, so it sees the first state change.
void TestSignalRService::init()
{
    m_clock = std::make_unique<lv::ManualClock>();
    lv::Clock::setInstance(m_clock.get());
    m_hub = std::make_unique<FakeHub>();
    // This keep-alive is the one timer that serviceTimers() subtracts. Without it that count would
    // be one too low.
    m_hub->setKeepAlive(15'000);
    m_origin = std::make_unique<lv::ServerOrigin>(m_hub->origin());
    m_service = std::make_unique<SignalRService>(m_origin.get(), m_hub->transports());
    m_rec = std::make_unique<Recorder>(m_service.get());
}

void TestSignalRService::cleanup()
{
    // The service was given a raw pointer to the origin and the hub's transports, so it goes
    // before both. The clock goes last, and its global pointer is cleared first so that it never
    // refers to a destroyed object.
    m_rec.reset();
    m_service.reset();
    m_hub.reset();
    m_origin.reset();
    lv::Clock::setInstance(nullptr);
    m_clock.reset();
}

// Signs in with a fixed token and checks that the link is up. A failing QVERIFY returns from this
// helper only: the test is marked failed, but its remaining lines still run.
void TestSignalRService::connectService()
{
    lvtest::await(m_service->connect(QStringLiteral("jwt-token")), 10000);
    QVERIFY(m_service->isConnected());
}

// Alternates between delivering network traffic and moving the clock until the predicate holds,
// and leaves the clock where that happened. The predicate is tried before the first step, so a
// condition already met costs no time. The bound is inclusive: with 70'000 and steps of 500 there
// are 141 steps, so the clock can move 70.5 s before the last check.
bool TestSignalRService::advanceUntil(const std::function<bool()>& pred, qint64 maxMs, qint64 stepMs)
{
    for (qint64 t = 0; t <= maxMs; t += stepMs) {
        m_hub->settle();
        if (pred())
            return true;
        m_clock->advance(stepMs);
    }
    m_hub->settle();
    return pred();
}

// The last step is shorter when the time is not a whole number of seconds: 7'900 gives seven steps
// of 1000 and one of 900. Traffic is delivered after each step, unlike a direct
// m_clock->advance(), which jumps the whole distance before the network gets a turn.
void TestSignalRService::advance(qint64 ms)
{
    while (ms > 0) {
        const qint64 step = std::min<qint64>(ms, 1000);
        m_clock->advance(step);
        ms -= step;
        m_hub->settle();
    }
}

// ---- events -------------------------------------------------------------------------------------

void TestSignalRService::events_data()
{
    // Each row gives the hub method, its arguments as JSON text, the exact recorder lines and one
    // log fragment. An empty list of lines is a requirement too: the event must emit nothing.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("args");     // JSON array text
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<QString>("log");      // a line that must appear (empty: none checked)

    // Shared ends of the expected message lines. The second begins with a space and the first does
    // not, so they are joined differently in the rows below.
    const QString noMedia = QStringLiteral("url=null bytes=null mime=null file=null");
    const QString plain = QStringLiteral(" recalled=false readAt=null editedAt=null items=false");

    // ReceiveMessage
    QTest::newRow("message: exactly five arguments")
        << "ReceiveMessage" << R"(["m1","a1",1,"hi","2026-01-02T03:04:05Z"])"
        << QStringList{"message id=m1 agent=a1 sender=1 content=hi type=0 sentAt=2026-01-02T03:04:05.000Z " + noMedia +
                       " delivered=false read=false" + plain}
        << "[SignalR] ReceiveMessage: id=m1, contentType=0, mediaUrl=null, senderType=1";
    // Shows the place of each argument. The tenth one, "skipped", appears nowhere in the result;
    // the file name is taken from the eleventh. The time is converted to UTC: 03:04:05.5 at +02:00
    // becomes 01:04:05.500Z. The log shows the content "pic" by its length, 3 characters.
    QTest::newRow("message: all thirteen positions")
        << "ReceiveMessage"
        << R"(["m2","a1",0,"pic","2026-01-02T03:04:05.5+02:00",2,"/media/x.png",1234,"image/png","skipped","x.png",true,true])"
        << QStringList{"message id=m2 agent=a1 sender=0 content=pic type=2 sentAt=2026-01-02T01:04:05.500Z url=/media/x.png "
                       "bytes=1234 mime=image/png file=x.png delivered=true read=true" + plain}
        << "[SignalR] ReceiveMessage: contentType=2, agentId=a1, content=\"<3 characters>\"";
    // Explicit nulls from the sixth position on must give the same message as leaving these
    // arguments out, as in the first row.
    QTest::newRow("message: nulls take the defaults")
        << "ReceiveMessage" << R"(["m3","a1",1,"t","2026-01-02T03:04:05Z",null,null,null,null,null,null,null,null])"
        << QStringList{"message id=m3 agent=a1 sender=1 content=t type=0 sentAt=2026-01-02T03:04:05.000Z " + noMedia +
                       " delivered=false read=false" + plain}
        << QString();
    // This event is lenient about numbers: the ids 42 and 7 become text, while the sender 1.9, the
    // type 1.7 and the size 2048.9 lose their fractions and become 1, 1 and 2048. MessageEdited
    // below is stricter.
    QTest::newRow("message: numbers as text, reals truncated")
        << "ReceiveMessage" << R"([42,7,1.9,"t","2026-01-02T03:04:05Z",1.7,null,2048.9])"
        << QStringList{"message id=42 agent=7 sender=1 content=t type=1 sentAt=2026-01-02T03:04:05.000Z url=null bytes=2048 "
                       "mime=null file=null delivered=false read=false" + plain}
        << QString();
    // The content is then the tool's name. The single expected line also proves that no ordinary
    // message is emitted beside the tool call.
    QTest::newRow("message: content type 5 is a tool call")
        << "ReceiveMessage" << R"(["m4","a1",1,"web_search","2026-01-02T03:04:05Z",5])"
        << QStringList{"toolCall agent=a1 tool=web_search"} << "[SignalR] 🔧 ToolCall received: agentId=a1, tool=web_search";
    // Five arguments are the minimum. A shorter list is refused by its length with a warning,
    // before parsing, whereas an unusable value in a long enough list is logged as SEVERE.
    QTest::newRow("message: four arguments") << "ReceiveMessage" << R"(["m5","a1",1,"t"])" << QStringList{}
                                             << "[SignalRService] WARNING: ReceiveMessage ignored: unexpected args length=4";
    QTest::newRow("message: no arguments") << "ReceiveMessage" << "[]" << QStringList{}
                                           << "ReceiveMessage ignored: unexpected args length=0";
    QTest::newRow("message: bad date") << "ReceiveMessage" << R"(["m6","a1",1,"t","yesterday"])" << QStringList{}
                                       << "[SignalRService] SEVERE: Error parsing message:";
    // One optional argument of the wrong type drops the whole message instead of falling back to a
    // default. The log then repeats the argument list as it was received.
    QTest::newRow("message: delivered not a boolean")
        << "ReceiveMessage" << R"(["m7","a1",1,"t","2026-01-02T03:04:05Z",0,null,null,null,null,null,"yes"])" << QStringList{}
        << R"([SignalRService] SEVERE: Args: ["m7","a1",1,"t","2026-01-02T03:04:05Z",0,null,null,null,null,null,"yes"])";
    QTest::newRow("message: content an object") << "ReceiveMessage" << R"(["m8","a1",1,{},"2026-01-02T03:04:05Z"])"
                                                << QStringList{} << "[SignalRService] SEVERE: Stack:";

    QTest::newRow("delivered") << "MessageDelivered" << R"(["m1"])" << QStringList{"delivered m1"}
                               << "[SignalRService] FINE: Message delivered: m1";
    QTest::newRow("delivered: no arguments") << "MessageDelivered" << "[]" << QStringList{} << QString();
    // For this event the bad argument is expected to be reported by the connection, as an error
    // thrown from a callback, and not by a parse message of the service. The grace period and
    // typing rows below expect the same.
    QTest::newRow("delivered: object id") << "MessageDelivered" << "[{}]" << QStringList{}
                                          << "A callback for the method 'MessageDelivered' threw error";

    QTest::newRow("online with grace") << "AgentStatusChanged" << R"(["a1",true,true])" << QStringList{"online a1 true true"}
                                       << "[SignalRService] INFO: AgentStatusChanged: agentId=a1, isOnline=true, isInGracePeriod=true";
    // The log shows the flags as received, grace true included, while the signal carries the
    // corrected value: an offline agent is never reported as in its grace period.
    QTest::newRow("offline forces grace false") << "AgentStatusChanged" << R"(["a1",false,true])"
                                                << QStringList{"online a1 false false"}
                                                << "AgentStatusChanged: agentId=a1, isOnline=false, isInGracePeriod=true";
    QTest::newRow("online, two arguments") << "AgentStatusChanged" << R"(["a1",true])" << QStringList{"online a1 true false"}
                                           << QString();
    QTest::newRow("online not a boolean") << "AgentStatusChanged" << R"(["a1","yes"])" << QStringList{}
                                          << R"([SignalRService] SEVERE: Error parsing AgentStatusChanged: argument 1 is not a boolean, args=["a1","yes"])";
    QTest::newRow("online, one argument") << "AgentStatusChanged" << R"(["a1"])" << QStringList{} << QString();

    QTest::newRow("read") << "MessageRead" << R"(["m1"])" << QStringList{"read m1"} << QString();
    QTest::newRow("chat read") << "ChatRead" << R"(["a1"])" << QStringList{"chatRead a1"} << QString();
    QTest::newRow("grace period") << "AgentGracePeriodStarted" << R"(["a1",30])" << QStringList{"grace a1 30"} << QString();
    // The seconds must be a JSON integer. Neither the text "30" nor the fraction 29.5 in the next
    // row is converted.
    QTest::newRow("grace period: seconds as text") << "AgentGracePeriodStarted" << R"(["a1","30"])" << QStringList{}
                                                   << "A callback for the method 'AgentGracePeriodStarted' threw error";
    QTest::newRow("grace period: fractional seconds") << "AgentGracePeriodStarted" << R"(["a1",29.5])" << QStringList{}
                                                      << "A callback for the method 'AgentGracePeriodStarted' threw error";
    QTest::newRow("typing") << "AgentTyping" << R"(["a1",true])" << QStringList{"typing a1 true"} << QString();
    QTest::newRow("typing: number flag") << "AgentTyping" << R"(["a1",1])" << QStringList{}
                                         << "A callback for the method 'AgentTyping' threw error";
    QTest::newRow("typing: one argument") << "AgentTyping" << R"(["a1"])" << QStringList{} << QString();
    // This event is logged and has no signal, so the list of emissions stays empty.
    QTest::newRow("user typing") << "UserTyping" << R"(["u1"])" << QStringList{} << "[SignalRService] FINE: User typing: u1";

    // An edit carries an id, a content, a type and perhaps an edit time. The other fields of the
    // model are filled in by the service: empty agent, sender -1, delivered, unread, and the
    // current local time as send time. These are placeholders and say nothing about the original
    // message.
    const QString editedTail = QStringLiteral(" agent='' sender=-1 delivered=true read=false recalled=false sentAtIsNow=true");
    QTest::newRow("edited") << "MessageEdited" << R"(["m1","new",1,"2026-01-02T03:04:05Z"])"
                            << QStringList{"edited id=m1 content=new type=1 editedAt=2026-01-02T03:04:05.000Z" + editedTail}
                            << QString();
    QTest::newRow("edited: no edit time") << "MessageEdited" << R"(["m1","new",0])"
                                          << QStringList{"edited id=m1 content=new type=0 editedAt=null" + editedTail} << QString();
    QTest::newRow("edited: null edit time") << "MessageEdited" << R"(["m1","new",0,null])"
                                            << QStringList{"edited id=m1 content=new type=0 editedAt=null" + editedTail} << QString();
    QTest::newRow("edited: type as text") << "MessageEdited" << R"(["m1","new","x"])" << QStringList{}
                                          << "[SignalRService] SEVERE: Error parsing edited message:";
    // Unlike ReceiveMessage, which cuts 1.7 to 1, an edit with the type 1.5 is refused as a whole.
    QTest::newRow("edited: fractional type") << "MessageEdited" << R"(["m1","new",1.5])" << QStringList{}
                                             << "[SignalRService] SEVERE: Error parsing edited message: argument 2 is not an integer";
    QTest::newRow("edited: two arguments") << "MessageEdited" << R"(["m1","new"])" << QStringList{} << QString();
    QTest::newRow("recalled") << "MessageRecalled" << R"(["m1"])" << QStringList{"recalled m1"} << QString();

    // The stage numbers are accepted but not printed by the recorder, so this row proves only that
    // they do no harm.
    QTest::newRow("running status")
        << "ReceiveAgentStatus"
        << R"([{"agentId":"a1","conversationId":"c1","status":"thinking","label":"正在思考…","timestamp":1700000000,"stage":1,"totalStages":3}])"
        << QStringList{"agentStatus a1 c1 thinking 正在思考… tool=null ts=1700000000"}
        << "[SignalRService] INFO: ReceiveAgentStatus: conversationId=c1, status=thinking, label=正在思考…";
    // Keys beginning with a capital are accepted as well. The missing label becomes empty text,
    // which gives the two spaces in the expected line, and the missing timestamp becomes 0.
    QTest::newRow("running status, Pascal case")
        << "ReceiveAgentStatus" << R"([{"AgentId":"a1","ConversationId":"c1","Status":"tool_calling","ToolName":"grep"}])"
        << QStringList{"agentStatus a1 c1 tool_calling  tool=grep ts=0"} << QString();
    // A bad stage drops the whole status, even though the id and the status itself could be read.
    QTest::newRow("running status: stage not an integer")
        << "ReceiveAgentStatus" << R"([{"conversationId":"c1","status":"thinking","stage":"2"}])" << QStringList{}
        << "[SignalRService] SEVERE: Error parsing ReceiveAgentStatus:";
    QTest::newRow("running status: not an object") << "ReceiveAgentStatus" << R"(["thinking"])" << QStringList{}
                                                    << "Error parsing ReceiveAgentStatus";

    QTest::newRow("unread") << "UnreadCountChanged" << R"(["a1",3])" << QStringList{"unread a1 3"}
                            << "[SignalRService] INFO: UnreadCountChanged: agentId=a1, count=3";
    QTest::newRow("unread: count as text") << "UnreadCountChanged" << R"(["a1","3"])" << QStringList{}
                                           << "[SignalRService] SEVERE: Error parsing UnreadCountChanged:";
    QTest::newRow("avatar") << "AgentAvatarUpdated" << R"(["a1"])" << QStringList{"avatar a1"}
                            << "[SignalRService] INFO: AgentAvatarUpdated: agentId=a1";
    QTest::newRow("avatar: null id") << "AgentAvatarUpdated" << "[null]" << QStringList{}
                                     << "[SignalRService] SEVERE: Error parsing AgentAvatarUpdated:";

    // Nine arguments are the short form: the three media fields after the URL are absent and come
    // out as null. A null content type becomes 0 and a null speech type becomes 1. The send time
    // is passed on as text, so it keeps its missing time zone.
    QTest::newRow("meeting message, nine arguments")
        << "MeetingMessageReceived" << R"(["s1","r1",null,"主持人","hello",null,null,"2026-01-02T03:04:05",null])"
        << QStringList{R"(meetingMessage {"agentId":null,"content":"hello","contentType":0,"id":"s1","mediaBytes":null,"mediaFileName":null,"mediaMime":null,"mediaUrl":null,"meetingRoomId":"r1","senderName":"主持人","sentAt":"2026-01-02T03:04:05","type":1})"}
        << QString();
    // The full form with all twelve positions. The size is cut to an integer, 99.5 to 99, as in
    // ReceiveMessage.
    QTest::newRow("meeting message, twelve arguments")
        << "MeetingMessageReceived" << R"(["s2","r1","a1","Agent","pic",2,3,"2026-01-02T03:04:05Z","/m/x.png",99.5,"image/png","x.png"])"
        << QStringList{R"(meetingMessage {"agentId":"a1","content":"pic","contentType":2,"id":"s2","mediaBytes":99,"mediaFileName":"x.png","mediaMime":"image/png","mediaUrl":"/m/x.png","meetingRoomId":"r1","senderName":"Agent","sentAt":"2026-01-02T03:04:05Z","type":3})"}
        << QString();
    QTest::newRow("meeting message, eight arguments") << "MeetingMessageReceived" << R"(["s1","r1",null,"n","c",0,1,"t"])"
                                                      << QStringList{} << QString();
    QTest::newRow("meeting message, speech type as text")
        << "MeetingMessageReceived" << R"(["s1","r1",null,"n","c",0,"x","t",null])" << QStringList{}
        << "[SignalRService] SEVERE: Error parsing MeetingMessageReceived:";
    QTest::newRow("meeting status") << "MeetingStatusChanged" << R"(["r1",2])" << QStringList{"meetingStatus r1 2"} << QString();
    QTest::newRow("meeting status as text") << "MeetingStatusChanged" << R"(["r1","x"])" << QStringList{}
                                            << "[SignalRService] SEVERE: Error parsing MeetingStatusChanged:";
    QTest::newRow("meeting error") << "MeetingError" << R"(["没有议题"])" << QStringList{"meetingError 没有议题"} << QString();
    // The participant list is handed on as raw JSON: its capitalised keys arrive unchanged, in
    // contrast to the normalised meeting message above.
    QTest::newRow("participants") << "ParticipantStatusChanged" << R"(["r1",[{"AgentId":"a1","Status":1}]])"
                                  << QStringList{R"(participants r1 [{"AgentId":"a1","Status":1}])"} << QString();
    QTest::newRow("participants: room id object") << "ParticipantStatusChanged" << R"([{},[]])" << QStringList{}
                                                  << "[SignalRService] SEVERE: Error parsing ParticipantStatusChanged:";

    // The payload may be one object, with keys in either case, or two separate arguments as two
    // rows further down. The three forms must end in the same signal with the type and the task
    // object.
    QTest::newRow("todo, one object") << "TodoChanged" << R"([{"eventType":"created","task":{"id":"t1"}}])"
                                      << QStringList{R"(todo created {"id":"t1"})"} << QString();
    QTest::newRow("todo, Pascal keys") << "TodoChanged" << R"([{"EventType":"updated","Task":{"id":"t1"}}])"
                                       << QStringList{R"(todo updated {"id":"t1"})"} << QString();
    QTest::newRow("todo, two arguments") << "TodoChanged" << R"(["deleted",{"id":"t1"}])"
                                         << QStringList{R"(todo deleted {"id":"t1"})"} << QString();
    // A lone string has a type but no task, so it matches neither form and is dropped with a
    // warning.
    QTest::newRow("todo, a single string") << "TodoChanged" << R"(["created"])" << QStringList{}
                                           << R"([SignalRService] WARNING: TodoChanged: unexpected payload args=["created"])";
    QTest::newRow("todo, task not an object") << "TodoChanged" << R"([{"eventType":"created","task":5}])" << QStringList{}
                                              << "TodoChanged: unexpected payload";
    // An event without a handler is logged and ignored. The test body also checks that the link
    // survives it.
    QTest::newRow("unknown event") << "SomethingNew" << R"([1])" << QStringList{} << "No client method with the name 'SomethingNew'";
}

// Sends one event from the hub and compares what the service emitted and logged. The same body
// serves valid and invalid input, so each row also proves that the connection stays up.
void TestSignalRService::events()
{
    QFETCH(QString, target);
    QFETCH(QString, args);
    QFETCH(QStringList, emitted);
    QFETCH(QString, log);
    connectService();
    // Capturing starts after the connect, so the lines written while connecting cannot satisfy the
    // fragment a row asks for.
    lvtest::LogCapture logs;
    m_rec->lines.clear();
    // The text is parsed here, so a row with malformed JSON would be sent as an empty argument
    // list.
    m_hub->sendInvocation(target, QJsonDocument::fromJson(args.toUtf8()).array());
    // Events are handled in order: once the sentinel is seen, the event was handled.
    m_hub->sendInvocation(QStringLiteral("MessageRead"), QJsonArray{QStringLiteral("sentinel")});
    // Without the sentinel, a row that expects no emission would pass before its event had even
    // arrived.
    QTRY_VERIFY(m_rec->lines.contains(QStringLiteral("read sentinel")));
    m_rec->lines.removeAll(QStringLiteral("read sentinel"));
    // Comparing the whole list, and not searching it, also catches surplus emissions.
    QCOMPARE(m_rec->lines, emitted);
    if (!log.isEmpty())
        QVERIFY2(logs.contains(log), qPrintable(logs.lines.join('\n')));
    QVERIFY(m_service->isConnected()); // parse failures never stop the connection
    // A count of 1 excludes a drop followed by a quick reconnect, which isConnected() alone would
    // not show.
    QCOMPARE(m_hub->connectionCount(), 1);
}

// The limit is 80 UTF-16 units, tested at 80 and at 81. In the emoji row 79 letters are followed
// by a character of two units, so a cut at 80 would fall between its halves; the expected text
// therefore stops at 79. In the last row 5 characters, a space and 7 letters give 13.
void TestSignalRService::receiveMessagePreview_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("printed");
    const QString eighty(80, QLatin1Char('x'));
    QTest::newRow("80 characters printed whole") << eighty << eighty;
    QTest::newRow("81 characters cut to 80 and ...") << eighty + QStringLiteral("y") << eighty + QStringLiteral("...");
    QTest::newRow("emoji at the cut is not split") << QString(79, QLatin1Char('x')) + QStringLiteral("😀z")
                                                   << QString(79, QLatin1Char('x')) + QStringLiteral("...");
    QTest::newRow("by default only the length") << QStringLiteral("我的密码是 hunter2") << QStringLiteral("<13 characters>");
}

void TestSignalRService::receiveMessagePreview()
{
    // The expected text doubles as the switch: if it starts with '<', the row wants the length and
    // the variable is set to 0, otherwise to 1. It is set before the message is sent.
    QFETCH(QString, content);
    QFETCH(QString, printed);
    // The text of a conversation is printed only when asked for; otherwise its length.
    qputenv("LUMENVALE_LOG_MESSAGE_TEXT", printed.startsWith(QLatin1Char('<')) ? "0" : "1");
    // The guard also runs when a check below returns early, so the variable does not leak into
    // later tests.
    const auto unset = qScopeGuard([] { qunsetenv("LUMENVALE_LOG_MESSAGE_TEXT"); });
    connectService();
    lvtest::LogCapture logs;
    m_hub->sendInvocation(QStringLiteral("ReceiveMessage"),
                          QJsonArray{QStringLiteral("m"), QStringLiteral("a1"), 1, content, QStringLiteral("2026-01-02T03:04:05Z"), 1});
    QTRY_COMPARE(m_rec->lines.size(), 1);
    // This looks for a whole line and not for a fragment, so text left over after the cut would
    // make it fail.
    QVERIFY2(logs.lines.contains(QStringLiteral("[SignalR] ReceiveMessage: contentType=1, agentId=a1, content=\"%1\"").arg(printed)),
             qPrintable(logs.lines.join('\n')));
}

// ---- invocations --------------------------------------------------------------------------------

void TestSignalRService::invocationsSendPositionalArguments()
{
    // Each call is awaited before the next one starts, so the hub records the invocations in the
    // order written here.
    connectService();
    lvtest::await(m_service->markDelivered(QStringLiteral("m1")));
    lvtest::await(m_service->markChatAsRead(QStringLiteral("a1")));
    lvtest::await(m_service->getCurrentAgentStatus(QStringLiteral("a1")));
    lvtest::await(m_service->recallMessage(QStringLiteral("m2")));
    lvtest::await(m_service->editMessage(QStringLiteral("m3"), QStringLiteral("new"), 1));
    lvtest::await(m_service->joinMeetingGroup(QStringLiteral("r1")));
    lvtest::await(m_service->nominateAgent(QStringLiteral("r1"), QStringLiteral("a1")));
    // The first nomination leaves out the prompt and must send the default text; this one must
    // send its own.
    lvtest::await(m_service->nominateAgent(QStringLiteral("r1"), QStringLiteral("a2"), QStringLiteral("说说看")));
    lvtest::await(m_service->sendMeetingMessage(QStringLiteral("r1"), QStringLiteral("hi"), 0));
    // The options carry the content type along with the media fields. In the call without options
    // the absent fields travel as 0 and empty strings, not as null.
    lv::MeetingMessageOptions media;
    media.contentType = 2;
    media.mediaUrl = QStringLiteral("/m/x.png");
    media.mediaBytes = 10;
    media.mediaMime = QStringLiteral("image/png");
    media.mediaFileName = QStringLiteral("x.png");
    lvtest::await(m_service->sendMeetingMessage(QStringLiteral("r1"), QStringLiteral("pic"), 1, media));
    lvtest::await(m_service->sendMeetingCommand(QStringLiteral("r1"), QStringLiteral("/next")));
    lvtest::await(m_service->endMeeting(QStringLiteral("r1")));

    QStringList sent;
    // Type 1 is an invocation in the SignalR hub protocol, so pings and other traffic are left
    // out.
    for (const auto& r : m_hub->recordsOfType(1))
        sent << r.value(QStringLiteral("target")).toString() + json(r.value(QStringLiteral("arguments")));
    // The arguments are positional, so their order is the contract with the server. For the
    // meeting message the content type goes before the speech type: the call with 1 and
    // contentType 2 is sent as "pic",2,1.
    QCOMPARE(sent, (QStringList{
                        R"(MarkDelivered["m1"])",
                        R"(MarkChatAsRead["a1"])",
                        R"(GetCurrentAgentStatus["a1"])",
                        R"(RecallMessage["m2"])",
                        R"(EditMessage["m3","new",1])",
                        R"(JoinMeetingGroup["r1"])",
                        R"(NominateAgent["r1","a1","请回答当前议题。"])",
                        R"(NominateAgent["r1","a2","说说看"])",
                        R"(SendMeetingMessage["r1","hi",0,0,"",0,"",""])",
                        R"(SendMeetingMessage["r1","pic",2,1,"/m/x.png",10,"image/png","x.png"])",
                        R"(SendMeetingCommand["r1","/next"])",
                        R"(EndMeeting["r1"])",
                    }));
}

// Covers both ways of being offline: never connected, and connected but lost. Most calls then
// finish quietly, the status query gives no value and joining a group logs a warning. Sending a
// meeting message or command throws, so the caller learns that the text did not go out.
void TestSignalRService::invocationsWhenNotConnected()
{
    lvtest::LogCapture logs;
    // Without any connection.
    lvtest::await(m_service->markDelivered(QStringLiteral("m1")));
    lvtest::await(m_service->markChatAsRead(QStringLiteral("a1")));
    QVERIFY(!lvtest::await(m_service->getCurrentAgentStatus(QStringLiteral("a1"))).has_value());
    lvtest::await(m_service->recallMessage(QStringLiteral("m1")));
    lvtest::await(m_service->editMessage(QStringLiteral("m1"), QStringLiteral("x"), 0));
    lvtest::await(m_service->nominateAgent(QStringLiteral("r1"), QStringLiteral("a1")));
    lvtest::await(m_service->endMeeting(QStringLiteral("r1")));
    lvtest::await(m_service->joinMeetingGroup(QStringLiteral("r1")));
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] WARNING: Cannot join meeting group: SignalR not connected (state=null)")));
    for (int i = 0; i < 2; ++i) {
        try {
            if (i == 0)
                lvtest::await(m_service->sendMeetingMessage(QStringLiteral("r1"), QStringLiteral("hi"), 0));
            else
                lvtest::await(m_service->sendMeetingCommand(QStringLiteral("r1"), QStringLiteral("/end")));
            // This line is reached only if the call above finished without an exception.
            QFAIL("must fail while not connected");
        } catch (const HubException& e) {
            QCOMPARE(e.message(), QStringLiteral("Not connected to server"));
        }
    }
    // With a connection that is down.
    connectService();
    // Set before the drop, so the automatic attempts fail and the connection stays in Reconnecting
    // for the checks that follow.
    m_hub->negotiateStatus = 500;
    m_hub->dropAll();
    QTRY_VERIFY(m_service->connection()->state() == HubConnectionState::Reconnecting);
    lvtest::await(m_service->joinMeetingGroup(QStringLiteral("r1")));
    QVERIFY(logs.contains(QStringLiteral("Cannot join meeting group: SignalR not connected (state=Reconnecting)")));
    lvtest::await(m_service->markDelivered(QStringLiteral("m1")));
    // Covers the whole test: neither the calls before the connect nor those during the outage
    // reached the hub, and none was queued and sent later.
    QCOMPARE(m_hub->recordsOfType(1).size(), 0);
}

void TestSignalRService::invocationResultsAndFailures()
{
    connectService();
    lvtest::LogCapture logs;
    m_hub->results.insert(QStringLiteral("GetCurrentAgentStatus"),
                          QJsonObject{{QStringLiteral("agentId"), QStringLiteral("a1")},
                                      {QStringLiteral("conversationId"), QStringLiteral("c1")},
                                      {QStringLiteral("status"), QStringLiteral("writing")},
                                      {QStringLiteral("label"), QStringLiteral("正在撰写…")}});
    const auto status = lvtest::await(m_service->getCurrentAgentStatus(QStringLiteral("a1")));
    QVERIFY(status.has_value());
    QCOMPARE(status->status, QStringLiteral("writing"));
    QVERIFY(status->isRunning());

    // A null result means that the agent has no current status. It gives an empty optional like a
    // failure does, but must not be logged as one.
    m_hub->results.insert(QStringLiteral("GetCurrentAgentStatus"), QJsonValue(QJsonValue::Null));
    QVERIFY(!lvtest::await(m_service->getCurrentAgentStatus(QStringLiteral("a1"))).has_value());
    QVERIFY(!logs.contains(QStringLiteral("Failed to get current agent status")));

    // The null result is still registered, yet the warning must carry this text, so an entry in
    // errors comes before one in results. The query swallows the failure and returns no value.
    m_hub->errors.insert(QStringLiteral("GetCurrentAgentStatus"), QStringLiteral("no such agent"));
    QVERIFY(!lvtest::await(m_service->getCurrentAgentStatus(QStringLiteral("a1"))).has_value());
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] WARNING: Failed to get current agent status: no such agent")));

    m_hub->errors.insert(QStringLiteral("RecallMessage"), QStringLiteral("too late"));
    m_hub->errors.insert(QStringLiteral("EditMessage"), QStringLiteral("not yours"));
    m_hub->errors.insert(QStringLiteral("MarkDelivered"), QStringLiteral("gone"));
    // Pairs each call with the log line it must write. The calls are wrapped in functions so that
    // each starts inside the try block below. The empty text for markDelivered means that its
    // exception is checked but no line is demanded.
    const QList<std::pair<QString, std::function<QCoro::Task<>()>>> failing{
        {QStringLiteral("[SignalRService] SEVERE: Failed to recall message: too late"),
         [&] { return m_service->recallMessage(QStringLiteral("m1")); }},
        {QStringLiteral("[SignalRService] SEVERE: Failed to edit message: not yours"),
         [&] { return m_service->editMessage(QStringLiteral("m1"), QStringLiteral("x"), 0); }},
        {QString(), [&] { return m_service->markDelivered(QStringLiteral("m1")); }},
    };
    for (const auto& [line, call] : failing) {
        try {
            lvtest::await(call());
            QFAIL("the failure must reach the caller");
        } catch (const HubException&) {
        }
        // The failure is both logged and passed on: catching it inside the service would leave the
        // caller believing that the edit or recall had worked.
        if (!line.isEmpty())
            QVERIFY2(logs.contains(line), qPrintable(line));
    }
    QVERIFY(m_service->isConnected());
}

// ---- lifecycle ----------------------------------------------------------------------------------

void TestSignalRService::connectAndUrl()
{
    lvtest::LogCapture logs;
    connectService();
    QCOMPARE(m_rec->states, QList<bool>{true});
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] INFO: SignalR connected")));
    // The token travels in the query of both requests. The WebSocket request also carries the id
    // that the hub handed out in its negotiate answer, which ties it to that negotiation.
    QCOMPARE(m_hub->negotiateRequests.first().target, QByteArray("/hubs/chat/negotiate?access_token=jwt-token&negotiateVersion=1"));
    QCOMPARE(m_hub->upgradeUrls.first().query(), QStringLiteral("access_token=jwt-token&id=token-1"));
    // The token is part of the URL, so a log line that printed the URL would expose it. The
    // capture was started before the connect to cover those lines.
    for (const auto& line : logs.lines)
        QVERIFY2(!line.contains(QLatin1String("jwt-token")), qPrintable(line));
    // The heartbeat and the client's own timers run; nothing else.
    QVERIFY(serviceTimers() >= 1);
}

void TestSignalRService::firstConnectFailsThenResumeStartsTimer()
{
    lvtest::LogCapture logs;
    m_hub->negotiateStatus = 500;
    // A failed connect does not throw. It completes, reports false through the state signal and
    // logs the reason.
    lvtest::await(m_service->connect(QStringLiteral("jwt-token")), 10000);
    QVERIFY(!m_service->isConnected());
    QCOMPARE(m_rec->states, QList<bool>{false});
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] SEVERE: SignalR connection failed: Failed to complete negotiation with "
                                         "the server: status code 500")));
    // Automatic reconnection applies to links that were once up, so a failed first connect leaves
    // no timer behind. The two minutes that follow confirm it: the request count stays at 1.
    QCOMPARE(serviceTimers(), 0); // nothing scheduled
    m_clock->advance(120'000);
    m_hub->settle();
    QCOMPARE(m_hub->negotiateRequests.size(), 1);

    // Back to the foreground: the reconnect timer connects on its first tick, 15 s later.
    m_hub->negotiateStatus = 200;
    m_service->didChangeAppLifecycleState(Qt::ApplicationInactive); // ignored
    QCOMPARE(m_rec->resumed, 0);
    m_service->didChangeAppLifecycleState(Qt::ApplicationActive);
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] INFO: App resumed, checking SignalR connection health")));
    QCOMPARE(m_rec->resumed, 1);
    // The resume reports the link as down once more, so listeners see a second false in a row.
    QCOMPARE(m_rec->states, (QList<bool>{false, false}));
    // Stops one millisecond short of the 15 s tick, so the next single millisecond proves the
    // exact delay.
    m_clock->advance(14'999);
    m_hub->settle();
    QCOMPARE(m_hub->negotiateRequests.size(), 1);
    m_clock->advance(1);
    QTRY_VERIFY(m_service->isConnected());
    QCOMPARE(m_rec->states, (QList<bool>{false, false, true}));
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] INFO: Attempting SignalR reconnect...")));
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] INFO: SignalR reconnected via timer")));
    // The timer stopped after its success: no further negotiate.
    advance(29'000);
    m_hub->settle();
    // The failed first connect and the timer's success make 2. The 29 s include the moment of a
    // further 15 s tick but stay below the 30 s heartbeat interval.
    QCOMPARE(m_hub->negotiateRequests.size(), 2);
}

void TestSignalRService::automaticAttemptsExhaustedThenTimerTakesOver()
{
    lvtest::LogCapture logs;
    connectService();
    m_hub->silentTargets.clear();
    m_hub->negotiateStatus = 500;
    // The refusal of negotiation is already in place, so the first automatic attempt, which starts
    // without delay, fails too.
    m_hub->dropAll();
    QTRY_VERIFY(logs.contains(QStringLiteral("[SignalRService] INFO: SignalR reconnecting: WebSocket closed with status code: 1006")));
    QCOMPARE(m_rec->states, (QList<bool>{true, false}));
    // Six attempts at 0, 3, 5, 10, 15 and 30 s, then the client gives up (63 s in all).
    QVERIFY(advanceUntil([&] { return logs.contains(QStringLiteral("SignalR connection closed")); }, 70'000, 500));
    // One negotiation from the original connect and six from the automatic attempts. The delays
    // add up to 0+3+5+10+15+30 = 63 s, which fits into the 70 s allowed above.
    QCOMPARE(m_hub->negotiateRequests.size(), 1 + 6);
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] WARNING: SignalR connection closed: null")));
    QCOMPARE(m_rec->states.last(), false);

    // The reconnect timer takes over and retries every 15 s without limit.
    m_clock->advance(15'000);
    QTRY_VERIFY(logs.contains(QStringLiteral("[SignalRService] WARNING: Reconnect attempt failed: Failed to complete negotiation")));
    // The eighth request is the first one made by the reconnect timer.
    QTRY_COMPARE(m_hub->negotiateRequests.size(), 8);
    // The heartbeat (every 30 s, still running) restarts the timer while the link is down, so the
    // next tick comes within 30 s.
    m_hub->negotiateStatus = 200;
    QVERIFY(advanceUntil([&] { return m_service->isConnected(); }, 30'000, 500));
    // The ninth request succeeds, so exactly one attempt was made after the hub recovered.
    QCOMPARE(m_hub->negotiateRequests.size(), 9);
    QCOMPARE(m_rec->states.last(), true);
    QVERIFY(logs.contains(QStringLiteral("SignalR reconnected via timer")));
}

// The two records travel together with the handshake answer, so the service emits them while its
// connect is still finishing. An invocation made from inside that signal must not be lost because
// the connection is not yet reported as up.
void TestSignalRService::eventsWithTheHandshakeAreMarkedDelivered()
{
    // A conversation marks every received message delivered (as its holder does); messages that
    // come in the handshake answer's WebSocket message must reach the wire too.
    const auto record = [](const QString& id) {
        // Builds one invocation as raw text. The SignalR JSON protocol ends each message with the
        // character 0x1e, so records can simply be joined into one WebSocket message.
        return QJsonDocument(QJsonObject{{QStringLiteral("type"), 1},
                                         {QStringLiteral("target"), QStringLiteral("ReceiveMessage")},
                                         {QStringLiteral("arguments"),
                                          QJsonArray{id, QStringLiteral("a1"), 1, QStringLiteral("hi"),
                                                     QStringLiteral("2026-01-01T00:00:00Z")}}})
                   .toJson(QJsonDocument::Compact) +
               '\x1e';
    };
    m_hub->afterHandshake = record(QStringLiteral("m1")) + record(QStringLiteral("m2"));
    // Keeps the returned tasks until the test function ends. The slot must be connected before
    // connectService(), since m1 and m2 arrive during that call.
    std::vector<QCoro::Task<>> marks;
    connect(m_service.get(), &SignalRService::messageReceived, this,
            [&](const lv::MessageModel& m) { marks.push_back(m_service->markDelivered(m.id)); });
    connectService();
    // The third message comes over the established link and serves as the ordinary case. The marks
    // must reach the hub in the order m1, m2, m3.
    m_hub->sendRaw(QString::fromUtf8(record(QStringLiteral("m3"))));
    m_hub->settle();
    QStringList ids;
    for (const QJsonObject& o : m_hub->invocationsOf(QStringLiteral("MarkDelivered")))
        ids << o.value(QStringLiteral("arguments")).toArray().at(0).toString();
    QCOMPARE(ids, (QStringList{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}));
}

void TestSignalRService::serverFailingEveryConnectionSeesFewAttempts()
{
    // The server accepts every connection and fails it at once. Each attempt succeeds for a
    // moment, so the automatic delays must not start again from 0 ms after each one.
    connectService();
    // Set before the drop, so the very first automatic attempt already meets the failing server.
    m_hub->dropAfterHandshake = true;
    m_hub->dropAll();
    QList<int> perMinute;
    for (int minute = 0; minute < 5; ++minute) {
        // Counting the difference for each minute shows a burst that an overall average would
        // hide. At least one attempt is required as well, so giving up entirely also fails the
        // test.
        const qsizetype before = m_hub->negotiateRequests.size();
        advance(60'000);
        perMinute << int(m_hub->negotiateRequests.size() - before);
    }
    // The six automatic attempts spread over the first minute, then the 15-second timer.
    for (int n : std::as_const(perMinute))
        QVERIFY2(n >= 1 && n <= 8, qPrintable(QStringLiteral("attempts per minute: %1").arg(n)));

    // Once the server works again, the timer brings the connection back.
    m_hub->dropAfterHandshake = false;
    // isConnected() alone could be true for a moment, so the last reported state must be true as
    // well. The 20 s leave room for one 15 s tick.
    QVERIFY(advanceUntil([&] { return m_service->isConnected() && m_rec->states.constLast(); }, 20'000));
}

// The reason is the text expected in the log. In the second row it is also the error the hub
// answers with; in the first the hub stays silent and the service supplies the text itself.
void TestSignalRService::probeFailureForcesReconnect_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no answer within 8 s") << true << "no answer within 8 seconds";
    QTest::newRow("error answer") << false << "HubException: probe refused";
}

void TestSignalRService::probeFailureForcesReconnect()
{
    QFETCH(bool, silent);
    QFETCH(QString, reason);
    lvtest::LogCapture logs;
    connectService();
    if (silent)
        m_hub->silentTargets.insert(QStringLiteral("GetCurrentAgentStatus"));
    else
        m_hub->errors.insert(QStringLiteral("GetCurrentAgentStatus"), reason);
    // The connect took no virtual time, so these 30 s end on the first heartbeat tick.
    advance(30'000); // heartbeat -> probe
    QTRY_COMPARE(m_hub->invocationsOf(QStringLiteral("GetCurrentAgentStatus")).size(), 1);
    // The probe is an ordinary status query with a reserved agent id, so it needs no method of its
    // own on the server.
    QCOMPARE(m_hub->invocationsOf(QStringLiteral("GetCurrentAgentStatus")).first().value(QStringLiteral("arguments")).toArray(),
             QJsonArray{QStringLiteral("__heartbeat_probe__")});
    if (silent) {
        // One probe at a time: a return to the foreground meanwhile starts no second one.
        m_service->didChangeAppLifecycleState(Qt::ApplicationActive);
        QCOMPARE(m_service->connection()->pendingInvocationCount(), 1);
        // 7'900 ms leave the probe just inside its limit of 8 s and the link must still count as
        // up. The next 100 ms reach the limit exactly.
        advance(7'900);
        m_hub->settle();
        QVERIFY(m_service->isConnected());
        advance(100);
    }
    QTRY_VERIFY(logs.contains(QStringLiteral("[SignalRService] WARNING: Heartbeat probe failed: %1 — forcing reconnect").arg(reason)));
    // The state must be Disconnected and not Reconnecting: the service closes the link itself, so
    // the client's automatic attempts do not run and the reconnect timer takes over.
    QTRY_COMPARE(m_service->connection()->state(), HubConnectionState::Disconnected);
    QVERIFY(!m_service->isConnected());
    QVERIFY(logs.contains(QStringLiteral("SignalR connection closed")));
    // The reconnect timer brings it back 15 s later; the probe answer is no longer needed.
    m_hub->silentTargets.clear();
    m_hub->errors.clear();
    QVERIFY(advanceUntil([&] { return m_service->isConnected(); }, 16'000, 500));
    // One negotiation for the first connect and one for the timer's attempt.
    QCOMPARE(m_hub->negotiateRequests.size(), 2);
    // A later probe that is answered keeps the connection.
    advance(30'000);
    QTRY_COMPARE(m_hub->invocationsOf(QStringLiteral("GetCurrentAgentStatus")).size(), 2);
    // Waits longer than the 8 s limit, so a probe whose answer went unnoticed would have failed by
    // now. The count of one failure below then refers to the first probe alone.
    advance(10'000);
    m_hub->settle();
    QVERIFY(m_service->isConnected());
    QCOMPARE(logs.count(QStringLiteral("Heartbeat probe failed")), 1);
}

void TestSignalRService::timerTickSkippedWhileAttemptRuns()
{
    lvtest::LogCapture logs;
    m_hub->negotiateStatus = 500;
    // This connect fails on purpose: the resume below starts the reconnect timer only while the
    // link is down.
    lvtest::await(m_service->connect(QStringLiteral("jwt-token")), 10000);
    QVERIFY(!m_service->isConnected());
    // The hub stops answering: the timer's attempt hangs in negotiate.
    m_hub->pause();
    m_hub->negotiateStatus = 200;
    m_service->didChangeAppLifecycleState(Qt::ApplicationActive);
    m_clock->advance(15'000);
    // The count is 1 although the attempt has no result yet, as the line is written at its start.
    // A second line would therefore reveal a second attempt.
    QCOMPARE(logs.count(QStringLiteral("Attempting SignalR reconnect...")), 1);
    // The next tick comes while that attempt runs and is skipped.
    m_clock->advance(15'000);
    m_hub->settle();
    QCOMPARE(logs.count(QStringLiteral("Attempting SignalR reconnect...")), 1);
    QVERIFY(!logs.contains(QStringLiteral("Reconnect attempt failed")));
    // The state shows that the first attempt is still waiting: the skipped tick neither cancelled
    // it nor let it fail.
    QCOMPARE(m_service->connection()->state(), HubConnectionState::Connecting);
    QVERIFY(!m_service->isConnected());
    // The hub answers again: the running attempt succeeds and the timer stops.
    m_hub->resume();
    QTRY_VERIFY(m_service->isConnected());
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] INFO: SignalR reconnected via timer")));
    // Three more timer intervals and at least one heartbeat pass without another attempt, so the
    // success stopped the timer.
    advance(45'000);
    QCOMPARE(logs.count(QStringLiteral("Attempting SignalR reconnect...")), 1);
    // The refused first connect and the attempt that hung. The skipped tick sent nothing.
    QCOMPARE(m_hub->negotiateRequests.size(), 2);
}

void TestSignalRService::heartbeatNoticesLostConnection()
{
    lvtest::LogCapture logs;
    connectService();
    m_hub->negotiateStatus = 500;
    m_hub->dropAll();
    QTRY_COMPARE(m_service->connection()->state(), HubConnectionState::Reconnecting);
    // At the heartbeat tick (30 s) the client is still trying on its own.
    QVERIFY(advanceUntil([&] { return logs.contains(QStringLiteral("Heartbeat: connection lost")); }, 31'000, 500));
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] WARNING: Heartbeat: connection lost, triggering reconnect")));
    // Its timer tick cannot start a connection that is reconnecting on its own.
    QVERIFY(advanceUntil([&] { return logs.contains(QStringLiteral("Reconnect attempt failed: Cannot start")); }, 16'000, 500));
}

void TestSignalRService::connectWhileConnectedReplacesConnection()
{
    connectService();
    // Kept for comparing addresses only. The second connect replaces the object, so this pointer
    // must not be dereferenced afterwards.
    auto* first = m_service->connection();
    lvtest::await(m_service->connect(QStringLiteral("second-token")), 10000);
    // Replacing the link reports false twice before the new one reports true, so listeners must
    // tolerate a repeated value.
    QCOMPARE(m_rec->states, (QList<bool>{true, false, false, true}));
    QVERIFY(m_service->connection() != first);
    QCOMPARE(m_hub->negotiateRequests.size(), 2);
    QCOMPARE(m_hub->negotiateRequests.at(1).target, QByteArray("/hubs/chat/negotiate?access_token=second-token&negotiateVersion=1"));
    QTRY_COMPARE(m_hub->openClientCount(), 1);
    // Type 7 is the close message of the SignalR protocol. The old link was ended in an orderly
    // way and not just cut off.
    QTRY_COMPARE(m_hub->recordsOfType(7).size(), 1); // the old connection said goodbye
}

void TestSignalRService::disconnectStopsEverything()
{
    lvtest::LogCapture logs;
    connectService();
    m_hub->negotiateStatus = 500;
    m_hub->dropAll();
    // Waits until the client has used up its own attempts, so disconnect() is tested while the
    // reconnect timer is the one in charge.
    QVERIFY(advanceUntil([&] { return logs.contains(QStringLiteral("SignalR connection closed")); }, 70'000, 500));
    const int negotiations = m_hub->negotiateRequests.size();
    lvtest::await(m_service->disconnect());
    QVERIFY(!m_service->isConnected());
    QVERIFY(!m_service->connection());
    QCOMPARE(m_rec->states.last(), false);
    m_hub->settle();
    // Zero means that the heartbeat is gone as well as the reconnect timer.
    QCOMPARE(serviceTimers(), 0);
    m_hub->negotiateStatus = 200;
    // Ten minutes with a working hub: a timer that survived the disconnect would now connect and
    // raise the count.
    m_clock->advance(10 * 60'000);
    m_hub->settle();
    QCOMPARE(m_hub->negotiateRequests.size(), negotiations);

    // Disconnect from a live connection: the closed callback logs but starts nothing.
    connectService();
    lvtest::await(m_service->disconnect());
    QVERIFY(logs.contains(QStringLiteral("[SignalRService] WARNING: SignalR connection closed: null")));
    QCOMPARE(serviceTimers(), 0);
    QTRY_COMPARE(m_hub->openClientCount(), 0);
}

void TestSignalRService::resumeWhileSignedOut()
{
    lvtest::LogCapture logs;
    m_service->didChangeAppLifecycleState(Qt::ApplicationActive);
    QCOMPARE(m_rec->resumed, 1);
    // Without a connection to check, the resume is announced but no state is reported. After a
    // failed connect, by contrast, it reports false and starts the timer.
    QCOMPARE(m_rec->states, QList<bool>{});
    QCOMPARE(serviceTimers(), 0);
    // Resumed while connected: a probe, no timer.
    connectService();
    m_service->didChangeAppLifecycleState(Qt::ApplicationActive);
    // While the link is up, a resume checks it with the same probe as the heartbeat and does not
    // wait for the next tick.
    QTRY_COMPARE(m_hub->invocationsOf(QStringLiteral("GetCurrentAgentStatus")).size(), 1);
    QCOMPARE(m_rec->resumed, 2);
    QCOMPARE(m_rec->states, QList<bool>{true});
}

// Disposal is final, unlike disconnect(), after which the service can connect again.
void TestSignalRService::disposeEndsStreams()
{
    connectService();
    m_rec->states.clear();
    m_service->dispose();
    // Disposal closes the connection (the falls of the closing connection may still be seen)...
    QVERIFY(!m_rec->states.contains(true));
    // Between zero and a few falls are allowed, so the number seen so far is stored and must not
    // grow.
    const int before = int(m_rec->states.size());
    QTRY_COMPARE(m_hub->openClientCount(), 0);
    // ...and afterwards nothing is emitted or opened.
    m_service->didChangeAppLifecycleState(Qt::ApplicationActive);
    // The resume signal is silent too, though the same call raises the count in the other tests.
    QCOMPARE(m_rec->resumed, 0);
    // A connect after disposal must complete without an error and without contacting the hub: the
    // request count below stays at 1.
    lvtest::await(m_service->connect(QStringLiteral("t")));
    advance(60'000);
    QCOMPARE(m_hub->negotiateRequests.size(), 1);
    QCOMPARE(m_rec->states.size(), before);
    QCOMPARE(serviceTimers(), 0);
}

// The class is known only in this source file, so the test program gets it through this function
// as a plain QObject and owns it. Because the Q_OBJECT class is defined in a .cpp file, the
// generated .moc has to be included at the end.
std::unique_ptr<QObject> makeSignalRServiceTests() { return std::make_unique<TestSignalRService>(); }

#include "tst_signalr_service.moc"
