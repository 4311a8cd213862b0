// Live hub events on a loaded conversation in virtual time: new messages (duplicates, agent
// replies, their order), delivered, read, edited and recalled marks with the rows each one
// changes, typing and tool calls.

#include "chat_fixture.h"

#include "shared/tool_names.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;
using namespace lvtest;

namespace {

// Builds count messages one second apart, alternating between the user (0) and the agent (1). The
// number in the id is padded to five digits so that ids sort as text in the same order as the
// times: serverHistory(2, 90) gives h00090 and h00091 at 90 and 91 s. startT moves both the ids
// and the times.
QList<QJsonObject> serverHistory(int count, int startT = 0, const QString& agent = QStringLiteral("a1"))
{
    QList<QJsonObject> list;
    for (int i = 0; i < count; ++i)
        list << msgJson(QStringLiteral("h%1").arg(startT + i, 5, 10, QChar(u'0')), agent, i % 2, startT + i);
    return list;
}

} // namespace

class TstChatLive : public QObject {
    Q_OBJECT

private slots:
    void duplicateLiveMessageChangesNothing()
    {
        ChatFixture f;
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page(serverHistory(2), false); };
        auto chat = f.open();
        emit f.hub->messageReceived(liveMessage("L1", "a1", 1, 10));
        QCOMPARE(f.delivered, QStringList{"L1"});
        // The watchers are created after L1 was accepted, so they see only the three events that
        // must have no effect: L1 again with other text, an id already loaded from history, and a
        // message for another agent. The final size is the two history messages plus L1.
        RowWatch rows(chat.get());
        QSignalSpy published(chat.get(), &ChatNotifier::stateChanged);
        emit f.hub->messageReceived(liveMessage("L1", "a1", 1, 10, "again"));
        emit f.hub->messageReceived(liveMessage("h00000", "a1", 0, 0));
        emit f.hub->messageReceived(liveMessage("other", "a2", 1, 11));
        QCOMPARE(rows.events, QStringList());
        QCOMPARE(published.size(), 0);
        QCOMPARE(f.delivered, QStringList{"L1"});
        QCOMPARE(chat->messages()->size(), 3);
    }

    void agentReplyMarksReadAndClearsStatus()
    {
        ChatFixture f;
        // u1 is already read, with a time of its own, while u2 and u3 are unread. This separates
        // messages the reply must mark from one it must leave alone.
        f.api.onGetMessages = [](const FakeChatApi::Query&) {
            QJsonObject readOne = msgJson("u1", "a1", 0, 1);
            readOne.insert("isRead", true);
            readOne.insert("readAt", isoAt(2));
            return page({readOne, msgJson("u2", "a1", 0, 3), msgJson("u3", "a1", 0, 4)}, false);
        };
        auto chat = f.open();
        // A tool call and a running status are set up first, so that the reply has both to clear.
        emit f.hub->toolCallReceived("a1", "web_search");
        QVERIFY(chat->currentToolCall());
        AgentStatusUpdate running;
        running.conversationId = "a1";
        running.status = "thinking";
        f.status->updateStatus(running);

        // The clock moves on before the reply, so the read time expected below is the moment the
        // reply arrives and not the moment the chat was opened.
        f.clock.advance(5000);
        emit f.hub->messageReceived(liveMessage("r1", "a1", 1, 5, "reply"));
        QVERIFY(!chat->currentToolCall());
        QVERIFY(!f.status->statusFor("a1"));
        const auto& list = *chat->messages();
        // u1 keeps its earlier read time: only messages that were still unread get the current
        // one.
        QCOMPARE(list[0].readAt, std::optional<QDateTime>(QDateTime::fromString(isoAt(2), Qt::ISODate)));
        QVERIFY(list[1].isRead && list[2].isRead);
        QCOMPARE(list[1].readAt, std::optional<QDateTime>(f.clock.now()));
        QVERIFY(!list[3].isRead); // the reply itself
    }

    // Each event changes exactly the rows it concerns, one signal per row, and no other row.
    void liveEvents_data()
    {
        QTest::addColumn<QString>("event");
        // saved tells whether the cache equals the list once things have settled. It is true for
        // edits and recalls. For delivered and read marks it is false: they change the shown rows,
        // while the cache still holds the earlier marks.
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QStringList>("rowSignals");
        QTest::newRow("delivered") << "delivered" << false << QStringList{"changed 0-0"};
        QTest::newRow("message read") << "read" << false << QStringList{"changed 0-0"};
        QTest::newRow("chat read") << "chatRead" << false << QStringList{"changed 0-0", "changed 2-2"};
        QTest::newRow("edited") << "edited" << true << QStringList{"changed 1-1"};
        QTest::newRow("edited without time") << "editedNoTime" << true << QStringList{"changed 1-1"};
        QTest::newRow("recalled") << "recalled" << true << QStringList{"changed 1-1"};
    }
    void liveEvents()
    {
        QFETCH(QString, event);
        QFETCH(bool, saved);
        QFETCH(QStringList, rowSignals);
        ChatFixture f;
        f.api.onGetMessages = [](const FakeChatApi::Query&) {
            // m2 is the agent's, with content type 1 and an edit time of 3 s, so an edit has old
            // values to replace or keep. m1 and m3 are the user's, and m1 starts undelivered so
            // that the delivered event has something to change.
            QJsonObject edited = msgJson("m2", "a1", 1, 2, "old", {{"contentType", 1}, {"editedAt", isoAt(3)}});
            QJsonObject pending = msgJson("m1", "a1", 0, 1);
            pending.insert("isDelivered", false);
            return page({pending, edited, msgJson("m3", "a1", 0, 4)}, false);
        };
        auto chat = f.open();
        f.settle(chat.get());
        const QList<MessageModel> before = *chat->messages();
        RowWatch rows(chat.get());
        QSignalSpy published(chat.get(), &ChatNotifier::stateChanged);

        // An edit event carries the id and the new content, and is not a complete message. Its
        // sender type of -1 matches neither side, and editedAt stays unset unless the case adds
        // it.
        MessageModel partial;
        partial.id = "m2";
        partial.senderType = -1;
        partial.content = "new text";
        partial.contentType = 0;
        partial.sentAt = f.clock.now();
        if (event == "delivered")
            emit f.hub->messageDelivered("m1");
        else if (event == "read")
            emit f.hub->messageRead("m1");
        else if (event == "chatRead") {
            // Reading another agent's chat must leave these rows alone. This is checked before the
            // real event, because afterwards the two could not be told apart.
            emit f.hub->chatRead("a2");
            QCOMPARE(rows.events, QStringList());
            emit f.hub->chatRead("a1");
        } else if (event == "edited") {
            partial.editedAt = QDateTime::fromString(isoAt(9), Qt::ISODate);
            emit f.hub->messageEdited(partial);
        } else if (event == "editedNoTime")
            emit f.hub->messageEdited(partial);
        else
            emit f.hub->messageRecalled("m2");
        // Ids that are not in the list are ignored: they add no row signal to the expected ones
        // and raise no error.
        emit f.hub->messageDelivered("nope");
        emit f.hub->messageRecalled("nope");
        // The order in which the rows of one event are signalled is not part of the contract, so
        // the events are sorted before the comparison.
        std::sort(rows.events.begin(), rows.events.end());
        QCOMPARE(rows.events, rowSignals);
        QCOMPARE(published.size(), 0); // still the same loaded list

        const auto& after = *chat->messages();
        QCOMPARE(idsOf(after), idsOf(before));
        if (event == "delivered") {
            QVERIFY(after[0].isDelivered);
        } else if (event == "read") {
            QVERIFY(after[0].isRead && !after[2].isRead);
            QCOMPARE(after[0].readAt, std::optional<QDateTime>(f.clock.now()));
        } else if (event == "chatRead") {
            // Reading the chat marks the user's own messages, m1 and m3, and not the agent's m2
            // between them. That is why two separate row signals are expected and not one range
            // from 0 to 2.
            QVERIFY(after[0].isRead && after[2].isRead && !after[1].isRead);
        } else if (event.startsWith("edited")) {
            QCOMPARE(after[1].content, QString("new text"));
            QCOMPARE(after[1].contentType, 0);
            // An edit with a time takes it (9 s); an edit without one keeps the time already
            // stored (3 s).
            QCOMPARE(after[1].editedAt, std::optional<QDateTime>(QDateTime::fromString(
                                            isoAt(event == "edited" ? 9 : 3), Qt::ISODate)));
        } else {
            QVERIFY(after[1].isRecalled);
        }
        f.settle(chat.get());
        const QList<MessageModel> cache = f.cached();
        QCOMPARE(cache == after, saved);
    }

    // The list model follows the store row by row: a live message is one inserted row at its
    // place, an edit one changed row, older history rows at the top, clearing one reset.
    void rowSignalsFollowEachChange()
    {
        ChatFixture f;
        // The page reports that there is more history, which the loadMore() further down depends
        // on.
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page(serverHistory(3, 100), true); };
        auto chat = f.open();
        RowWatch rows(chat.get());
        QCOMPARE(rows.model.rowCount(), 3);

        // The new row goes between h00100 and h00101, so it is row 1. From then on h00102 is row
        // 3, which is where the edit below is expected.
        emit f.hub->messageReceived(liveMessage("L", "a1", 0, 101)); // ties with h00101, "L" < "h"
        QCOMPARE(rows.events, QStringList{"inserted 1-1"});
        QCOMPARE(rows.idAt(1), QString("L"));
        rows.events.clear();

        MessageModel edit;
        edit.id = "h00102";
        edit.content = "edited";
        edit.editedAt = f.clock.now();
        emit f.hub->messageEdited(edit);
        QCOMPARE(rows.events, QStringList{"changed 3-3"});
        QCOMPARE(rows.model.data(rows.model.index(3), ChatMessagesModel::ContentRole).toString(), QString("edited"));
        rows.events.clear();

        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page(serverHistory(2, 90), true); };
        lvtest::await(chat->loadMore());
        // The two older messages are inserted one by one, each at the top, so the second insertion
        // pushes the first down and h00090 ends up in row 0. The model then has 3 + 1 + 2 = 6
        // rows.
        QCOMPARE(rows.events, (QStringList{"inserted 0-0", "inserted 0-0"}));
        QCOMPARE(rows.idAt(0), QString("h00090"));
        QCOMPARE(rows.model.rowCount(), 6);
        rows.events.clear();

        // The fake fails a test on operations that were not scripted, so clearing needs an answer
        // even though its content is empty.
        f.api.answer("clearMessages", QJsonObject());
        lvtest::await(chat->clearChat());
        QCOMPARE(rows.events, QStringList{"reset"});
        QCOMPARE(rows.model.rowCount(), 0);
    }

    // Server times keep their microseconds: two messages of one millisecond are shown in the
    // order they were sent (not by id), and the cache keeps the digits.
    void microsecondsOrderTheList()
    {
        ChatFixture f;
        auto chat = f.open();
        // The extra sentAt replaces the one msgJson writes, which has only milliseconds. Both
        // times fall in millisecond 1, at 1900 and 1100 microseconds. QDateTime alone would see a
        // tie, and ordering by id would put "a" first.
        emit f.hub->messageReceived(liveMessage("a", "a1", 1, 0, "later", {{"sentAt", "2026-03-01T09:00:00.001900Z"}}));
        emit f.hub->messageReceived(liveMessage("b", "a1", 1, 0, "earlier", {{"sentAt", "2026-03-01T09:00:00.001100Z"}}));
        QCOMPARE(idsOf(*chat->messages()), (QStringList{"b", "a"}));
        f.settle(chat.get());
        const QList<MessageModel> cache = f.cached();
        QCOMPARE(idsOf(cache), (QStringList{"b", "a"}));
        QCOMPARE(cache.last().toJson().value("sentAt").toString(), QString("2026-03-01T09:00:00.001900Z"));
    }

    void typingClearsItselfAfterTenSeconds()
    {
        ChatFixture f;
        auto chat = f.open();
        QSignalSpy published(chat.get(), &ChatNotifier::statusChanged);
        emit f.hub->typingChanged("a2", true);
        QVERIFY(!chat->isTyping());
        emit f.hub->typingChanged("a1", true);
        QVERIFY(chat->isTyping());
        // The second event comes at 6 s. At 15 s the first one would have expired 5 s ago, but
        // only 9 s have passed since the restart, so typing still shows; it ends at 16 s.
        f.clock.advance(6000);
        emit f.hub->typingChanged("a1", true); // restarts the 10 seconds
        f.clock.advance(9000);
        QVERIFY(chat->isTyping());
        f.clock.advance(1000);
        QVERIFY(!chat->isTyping());
        QCOMPARE(published.size(), 3);
        emit f.hub->typingChanged("a1", true);
        emit f.hub->typingChanged("a1", false);
        QVERIFY(!chat->isTyping());
        // An explicit stop must also cancel the pending expiry. If the timer still fired within
        // these 20 seconds, it could publish once more; the total has to stay at the earlier three
        // plus one start and one stop.
        f.clock.advance(20000);
        QCOMPARE(published.size(), 5);
    }

    void toolCallShowsItsLabel()
    {
        ChatFixture f;
        auto chat = f.open();
        LogCapture logs;
        emit f.hub->toolCallReceived("a1", "some_unknown_tool");
        QVERIFY(chat->currentToolCall());
        // A name without a known label must still produce what localizeToolName returns for it, so
        // the expected text is computed here and not written out.
        QCOMPARE(chat->currentToolCall()->label(), localizeToolName("some_unknown_tool"));
        QVERIFY(logs.contains("[ChatNotifier] Tool call: some_unknown_tool → "));
        emit f.hub->messageReceived(liveMessage("u", "a1", 0, 5)); // the user's own message keeps it
        QVERIFY(chat->currentToolCall());
    }
};

int runChatLiveTests(int argc, char** argv)
{
    TstChatLive t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_chat_live.moc"
