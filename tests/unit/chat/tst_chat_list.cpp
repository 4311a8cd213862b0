// The conversation list: previews and their order, unread counts from the server and from live
// events, notifications, and the application badge (a recording badge, and the Unity launcher
// entry signal on the session bus).

#include "fake_chat_api.h"

#include "features/chat/providers/chat_list_provider.h"
#include "platform/app_badge.h"
#include "platform/linux/unity_launcher_badge.h"
#include "platform/path_provider.h"
#include "services/notification_service.h"
#include "services/signalr_service.h"
#include "support/coro_wait.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using namespace lvtest;

namespace {

// Each setCount that succeeds is logged as its decimal number and each removal as "remove", so one
// list shows both the values and the order in which they reached the badge. A test that only cares
// about later updates clears calls first.
class RecordingBadge final : public AppBadge {
public:
    QStringList calls;
    bool supported = true;
    bool fail = false;
    bool isSupported() const override { return supported; }
    void setCount(int count) override
    {
        // The throw comes before the append, so a failed update leaves calls untouched. remove()
        // does not look at fail and is recorded even then.
        if (fail)
            throw std::runtime_error("no taskbar");
        calls << QString::number(count);
    }
    void remove() override { calls << "remove"; }
};

class RecordingNotifier final : public DesktopNotifier {
public:
    QStringList shown; // "title: body"
    QCoro::Task<> initialize(DesktopNotifierSettings) override { co_return; }
    QCoro::Task<> show(quint32, QString title, QString body) override
    {
        shown << title + ": " + body;
        co_return;
    }
    QCoro::Task<bool> openSystemSettings() override { co_return false; }
};

// The list returned by open() works on raw pointers to api, hub, notifications and badge. A test
// must therefore declare the fixture before the list, so that the list is destroyed first.
struct ListFixture {
    QTemporaryDir dir;
    FixedPathProvider paths;
    FakeChatApi api;
    SignalRService hub{nullptr};
    // Ownership passes to notifications through the unique_ptr built on the next line; this raw
    // pointer stays behind only to read shown. It must be declared before notifications, whose
    // initializer reads it, and it is valid only as long as notifications lives.
    RecordingNotifier* desktop = new RecordingNotifier;
    NotificationService notifications{std::unique_ptr<DesktopNotifier>(desktop)};
    RecordingBadge badge;

    ListFixture()
    {
        paths.downloads = dir.path() + "/Downloads";
        paths.documents = dir.path() + "/Documents";
        paths.temporary = dir.path() + "/tmp";
        // The global provider now points at a member of this fixture. The destructor resets it to
        // null before the members go away, so no later test finds a dangling pointer, and two
        // fixtures must not be alive at once.
        PathProvider::setInstance(&paths);
        // Tests start with the window in the background, so incoming agent messages count as
        // unread and raise notifications until a test says otherwise.
        notifications.setAppInForeground(false);
        api.answer("getAgents", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "One"}},
                                           QJsonObject{{"id", "a2"}, {"name", "Two"}},
                                           QJsonObject{{"id", "a3"}, {"name", "Three"}}});
        // The three agents cover three forms of a count: a1 has the number 3.0, a2 has text, and
        // a3 has no entry. Only a1 yields something, so the total after loading is 3 + 0 + 0 = 3,
        // the value many badge checks below start from.
        api.answer("getUnreadCount", QJsonObject{{"perAgent", QJsonObject{{"a1", 3.0}, {"a2", "5"}}}});
        // The times decide the initial order: a2's message at 50 s is newer than a1's at 10 s, and
        // a3 has none. a2's message comes from the user (sender type 0), a1's from the agent.
        api.onGetMessages = [](const FakeChatApi::Query& q) {
            if (q.agentId == "a1")
                return page({msgJson("x1", "a1", 1, 10)}, true);
            if (q.agentId == "a2")
                return page({msgJson("x2", "a2", 0, 50)}, true);
            return page({}, false);
        };
    }
    ~ListFixture() { PathProvider::setInstance(nullptr); }

    std::unique_ptr<ChatListNotifier> open()
    {
        // Nothing here calls load(): building the notifier starts it. The wait runs the event loop
        // for up to 10 seconds; on a timeout it only warns and still returns the list, so the
        // failure shows up in the checks of the calling test.
        auto list = std::make_unique<ChatListNotifier>(&api, &hub, &notifications, &badge);
        if (!QTest::qWaitFor([&] { return !list->state().isLoading(); }, 10000))
            qWarning("list load did not finish");
        return list;
    }
};

// Flattens the list to "id:unread" strings in display order, so that one comparison checks both
// the order and the counts. It reads value(), so the state must already hold data.
QStringList order(const ChatListNotifier& n)
{
    QStringList ids;
    for (const ChatPreview& p : n.state().value())
        ids << QString("%1:%2").arg(p.agent.id).arg(p.unreadCount);
    return ids;
}

// Receives the launcher entry signal as (uri, count, count-visible).
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantList> updates;
public slots:
    void onUpdate(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        // QtDBus hands over a map inside a message still marshalled, as a QDBusArgument, so it has
        // to be cast before its keys can be read. A missing key gives 0 or false here, not an
        // error.
        const QVariantMap props = qdbus_cast<QVariantMap>(args.value(1).value<QDBusArgument>());
        updates << QVariantList{args.value(0).toString(), props.value("count").toLongLong(),
                                props.value("count-visible").toBool()};
    }
};

} // namespace

class TstChatList : public QObject {
    Q_OBJECT

private slots:
    void loadBuildsPreviewsLatestFirst()
    {
        ListFixture f;
        auto list = f.open();
        QVERIFY(list->state().hasData());
        // a2 newest, a1 older, a3 without messages last; 3.0 counts 3, text counts 0, missing 0.
        QCOMPARE(order(*list), (QStringList{"a2:0", "a1:3", "a3:0"}));
        QCOMPARE(list->state().value()[0].lastMessage->id, QString("x2"));
        QVERIFY(!list->state().value()[2].lastMessage);
        // A preview needs only the latest message, so each agent's request must ask for a page of
        // one.
        for (const auto& q : f.api.messageQueries())
            QCOMPARE(q.query.pageSize, 1);
        // Exactly one entry: the badge is set once with the total, not once per agent.
        QCOMPARE(f.badge.calls, QStringList{"3"});
    }

    void perAgentValues()
    {
        // The capitalised "PerAgent" key is accepted as well as the "perAgent" the other tests
        // use. Fractions are cut towards zero (2.9 gives 2, -1.5 gives -1), and 1e12 is held at
        // INT_MAX instead of overflowing. Text, booleans and null read as 0; since value() also
        // returns 0 for a missing key, these checks do not tell a stored 0 from an absent entry.
        const QHash<QString, int> counts = ChatListNotifier::parsePerAgent(QJsonObject{
            {"PerAgent", QJsonObject{{"a", 3.0}, {"b", 2.9}, {"c", "4"}, {"d", true}, {"e", QJsonValue()}, {"f", -1.5}, {"g", 1e12}}}});
        QCOMPARE(counts.value("a"), 3);
        QCOMPARE(counts.value("b"), 2);
        QCOMPARE(counts.value("c"), 0);
        QCOMPARE(counts.value("d"), 0);
        QCOMPARE(counts.value("e"), 0);
        QCOMPARE(counts.value("f"), -1);
        QCOMPARE(counts.value("g"), INT_MAX);
        QVERIFY(ChatListNotifier::parsePerAgent(QJsonObject{}).isEmpty());
    }

    void partialFailuresDegrade()
    {
        // Two of the requests behind a load fail here, and the list must still appear. Without
        // counts every agent shows 0, and a2 without its message sorts as an agent that has none,
        // so a1 leads and a2 and a3 follow in the server's order. A total of 0 removes the badge.
        ListFixture f;
        f.api.fail("getUnreadCount", FakeChatApi::http(500));
        f.api.failGetMessages = [](const FakeChatApi::Query& q) {
            return q.agentId == "a2" ? std::optional<ApiException>(FakeChatApi::unreachable()) : std::optional<ApiException>();
        };
        LogCapture logs;
        auto list = f.open();
        QCOMPARE(order(*list), (QStringList{"a1:0", "a2:0", "a3:0"}));
        QVERIFY(logs.contains("[ChatListNotifier] WARNING: Failed to load unread counts: HTTP 500"));
        QCOMPARE(f.badge.calls, QStringList{"remove"});

        // The agents request is the one a load cannot do without: when it fails, the whole state
        // becomes an error.
        f.api.fail("getAgents", FakeChatApi::unreachable());
        lvtest::await(list->load());
        QVERIFY(list->state().hasError());
    }

    void liveEventsMoveCountsBadgeAndNotifications()
    {
        ListFixture f;
        auto list = f.open();
        // Drops the "3" recorded by the initial load, so that the list below holds only what the
        // live events cause.
        f.badge.calls.clear();

        emit f.hub.messageReceived(MessageModel::fromJson(msgJson("n1", "a3", 1, 100, "first")));
        emit f.hub.messageReceived(MessageModel::fromJson(msgJson("n2", "a3", 1, 101, "second")));
        // a3 had no messages and now has one at 101 s, which puts it above a2 (50 s) and a1 (10
        // s). Each message updates the badge on its own: 3 + 1 = 4, then 5.
        QCOMPARE(order(*list), (QStringList{"a3:2", "a2:0", "a1:3"}));
        QCOMPARE(list->state().value()[0].lastMessage->id, QString("n2"));
        QCOMPARE(f.badge.calls, (QStringList{"4", "5"}));
        QTRY_COMPARE(f.desktop->shown, (QStringList{"Three: first", "Three: second"}));

        // The user's own message (another device): last message, no count, no notification.
        emit f.hub.messageReceived(MessageModel::fromJson(msgJson("u1", "a1", 0, 200, "mine")));
        QCOMPARE(order(*list), (QStringList{"a1:3", "a3:2", "a2:0"}));
        // An agent message already read does not count.
        QJsonObject read = msgJson("r1", "a2", 1, 300);
        read.insert("isRead", true);
        emit f.hub.messageReceived(MessageModel::fromJson(read));
        QCOMPARE(order(*list), (QStringList{"a2:0", "a1:3", "a3:2"}));

        // Reading changes counts but not the order, which depends on the message times alone: a3
        // stays below a1 (200 s) and a2 (300 s). The total falls from 5 to the 3 of a1.
        emit f.hub.chatRead("a3");
        QCOMPARE(order(*list), (QStringList{"a2:0", "a1:3", "a3:0"}));
        QCOMPARE(f.badge.calls.last(), QString("3"));
        emit f.hub.chatRead("a1");
        QCOMPARE(f.badge.calls.last(), QString("remove")); // removed rather than set to 0
        f.notifications.setActiveChatAgentId(QString("a2"));
        f.notifications.setAppInForeground(true);
        emit f.hub.messageReceived(MessageModel::fromJson(msgJson("n3", "a2", 1, 400, "seen")));
        // A later message of another conversation is shown; n3, on the open chat, was not.
        emit f.hub.messageReceived(MessageModel::fromJson(msgJson("n4", "a3", 1, 401, "later")));
        // Two notifications came from a3 at the start, then r1 and n4. r1 was already read, so it
        // did not count, yet it was still notified, with msgJson's default text "hi". Waiting for
        // n4, which was sent after n3, gives a wrong notification for n3 time to appear.
        QTRY_COMPARE(f.desktop->shown.size(), 4);
        QCOMPARE(f.desktop->shown.mid(2), (QStringList{"Two: hi", "Three: later"})); // r1, then n4
    }

    // A reply arriving in the conversation the user looks at is read as it arrives; with the
    // window in the background or another conversation open it counts.
    void repliesInTheConversationInViewAreRead_data()
    {
        // counted is the unread count a3 must have after two agent messages: 0 only if a3 is the
        // open chat and the window is in front, 2 in each of the other cases.
        QTest::addColumn<QString>("openChat");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<int>("counted");
        QTest::newRow("looking at it") << "a3" << true << 0;
        QTest::newRow("window in the background") << "a3" << false << 2;
        QTest::newRow("another chat open") << "a1" << true << 2;
        QTest::newRow("no chat open") << "" << true << 2;
    }
    void repliesInTheConversationInViewAreRead()
    {
        QFETCH(QString, openChat);
        QFETCH(bool, foreground);
        QFETCH(int, counted);
        ListFixture f;
        auto list = f.open();
        if (!openChat.isEmpty())
            f.notifications.setActiveChatAgentId(openChat);
        f.notifications.setAppInForeground(foreground);
        // Cleared only after the open chat and the foreground flag are set, because these can
        // already change the badge. The check on calls.last() below therefore needs an update
        // caused by the messages themselves, even when the total stays the same.
        f.badge.calls.clear();
        emit f.hub.messageReceived(MessageModel::fromJson(msgJson("n1", "a3", 1, 100, "first")));
        emit f.hub.messageReceived(MessageModel::fromJson(msgJson("n2", "a3", 1, 101, "second")));
        QCOMPARE(list->state().value()[0].agent.id, QString("a3"));
        QCOMPARE(list->state().value()[0].unreadCount, counted);
        // a1 had 3 unread: read as soon as its conversation is the one looked at.
        const int a1 = openChat == "a1" && foreground ? 0 : 3;
        // The four rows give 3 + 0 = 3, 3 + 2 = 5, 0 + 2 = 2 and 3 + 2 = 5.
        QCOMPARE(f.badge.calls.last(), QString::number(a1 + counted));
        // The server has not heard of the read yet: its count for the open conversation is not shown.
        f.api.answer("getUnreadCount", QJsonObject{{"perAgent", QJsonObject{{"a1", 3}, {"a3", 2}}}});
        emit f.hub.unreadCountChanged("a3", 2);
        // The load made the first request and the event causes the second. Only once it has been
        // made can the server's 2 for a3 compete with the local count, which must stay 0 while the
        // user is looking at that conversation.
        QTRY_COMPARE(f.api.count("getUnreadCount"), 2);
        QTRY_COMPARE(list->state().value()[0].unreadCount, counted);
        // Coming back to the window with the conversation open reads it.
        if (openChat == "a3" && !foreground) {
            f.notifications.setAppInForeground(true);
            QCOMPARE(list->state().value()[0].unreadCount, 0);
            QCOMPARE(f.badge.calls.last(), QString("3"));
        }
    }

    // A message of an agent paired after the list was read: the list is read again and shows it.
    void aNewlyPairedAgentJoinsTheList()
    {
        ListFixture f;
        auto list = f.open();
        const int before = f.api.count("getAgents");
        // The new answers must be in place before the event is emitted, because the event triggers
        // the reload that reads them. The fixture returns an empty page for a9, so its count of 1
        // comes from the server's unread counts.
        f.api.answer("getAgents", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "One"}}, QJsonObject{{"id", "a9"}, {"name", "Nine"}}});
        f.api.answer("getUnreadCount", QJsonObject{{"perAgent", QJsonObject{{"a9", 1}}}});
        emit f.hub.messageReceived(MessageModel::fromJson(msgJson("n9", "a9", 1, 100, "hello")));
        QTRY_COMPARE(f.api.count("getAgents"), before + 1);
        QTRY_VERIFY(list->state().hasData() && order(*list).contains("a9:1"));
        // The message arrived before the agent was known, so the title is built from the id,
        // "Agent_a9", although the reloaded list has the name "Nine".
        QTRY_COMPARE(f.desktop->shown, QStringList{"Agent_a9: hello"});
    }

    void serverRefreshes_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("unread count changed") << "unread";
        QTest::newRow("reconnected") << "connected";
        QTest::newRow("resumed") << "resumed";
    }
    void serverRefreshes()
    {
        QFETCH(QString, event);
        ListFixture f;
        auto list = f.open();
        QCOMPARE(f.api.count("getUnreadCount"), 1);
        // The new answer leaves out a1, which must fall from 3 to 0: a refresh replaces the counts
        // and does not merge them. The total becomes 7 + 1 = 8, while the order stays as loaded
        // because no message time changed.
        f.api.answer("getUnreadCount", QJsonObject{{"perAgent", QJsonObject{{"a3", 7}, {"a2", 1.0}}}});
        // The 99 carried by the event must not appear anywhere; the event only prompts a new
        // request. For the reconnection case the state goes to false first, so that the following
        // true is a change.
        if (event == "unread")
            emit f.hub.unreadCountChanged("a3", 99);
        else if (event == "connected") {
            emit f.hub.connectionStateChanged(false);
            emit f.hub.connectionStateChanged(true);
        } else
            emit f.hub.appResumed();
        QTRY_COMPARE(order(*list), (QStringList{"a2:1", "a1:0", "a3:7"}));
        QCOMPARE(f.api.count("getUnreadCount"), 2);
        QCOMPARE(f.badge.calls.last(), QString("8"));

        // A failed refresh keeps the counts already shown, unlike a failed count request during
        // loading, which leaves zeros.
        f.api.fail("getUnreadCount", FakeChatApi::unreachable());
        LogCapture logs;
        emit f.hub.appResumed();
        QTRY_VERIFY(logs.contains("[ChatListNotifier] WARNING: Failed to refresh unread count: "));
        QCOMPARE(order(*list), (QStringList{"a2:1", "a1:0", "a3:7"}));
    }

    void badgeFailuresStayQuiet()
    {
        ListFixture f;
        f.badge.fail = true;
        LogCapture logs;
        auto list = f.open();
        QVERIFY(list->state().hasData());
        QVERIFY(logs.contains("[ChatListNotifier] FINE: App badge update failed (non-critical): no taskbar"));
        // The badge would record calls again from here on, so the empty list at the end proves
        // that an unsupported badge is not called at all, neither to set a count nor to remove it.
        // The failed update during loading left no entry.
        f.badge.fail = false;
        f.badge.supported = false;
        emit f.hub.chatRead("a1");
        QVERIFY(f.badge.calls.isEmpty());
    }

    void unityLauncherEntrySignal()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus");
        // A listener on a connection of its own, as a dock would be.
        QDBusConnection dock = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "dock");
        LauncherListener listener;
        // Only this process's signals: other suites may run beside this one on the same bus.
        QVERIFY(dock.connect(bus.baseService(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &listener,
                             SLOT(onUpdate(QDBusMessage))));
        UnityLauncherBadge badge(bus, "lumenvale");
        QCOMPARE(badge.appUri(), QString("application://lumenvale.desktop"));
        QVERIFY(badge.isSupported());

        // Through the list: a count of 3, then removal when everything is read.
        ListFixture f;
        // Built by hand because open() would attach the recording badge of the fixture. Each step
        // waits for its signal, since the bus delivers asynchronously. Removal is sent as a count
        // of 0 with count-visible false.
        auto list = std::make_unique<ChatListNotifier>(&f.api, &f.hub, &f.notifications, &badge);
        QTRY_COMPARE(listener.updates.size(), 1);
        emit f.hub.chatRead("a1");
        QTRY_COMPARE(listener.updates.size(), 2);
        QCOMPARE(listener.updates[0], (QVariantList{"application://lumenvale.desktop", qlonglong(3), true}));
        QCOMPARE(listener.updates[1], (QVariantList{"application://lumenvale.desktop", qlonglong(0), false}));
        // Named connections stay in a process-wide table until they are disconnected, so the name
        // is given up here for later use.
        QDBusConnection::disconnectFromBus("dock");
    }
};

int runChatListTests(int argc, char** argv)
{
    // Returns the result of qExec, which is 0 when the tests pass, so the caller can combine
    // several suites.
    TstChatList t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_chat_list.moc"
