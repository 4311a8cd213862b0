// Conversation state in virtual time against a fake REST client and hub signals emitted by the
// test: history and the cache fall-back, live messages around the first load, paging, catch-up,
// the cache folder, local paths, clearing, and the automatic download of attachments.

#include "chat_fixture.h"

#include "support/test_env.h"
#include "support/test_http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace lv;
using namespace lvtest;

namespace {

// Ids carry t padded to five digits, so serverHistory(3, 98) gives h00098, h00099 and h00100. The
// third msgJson argument alternates with the index, not with t: 0 first, then 1, and the records
// with 1 count as the agent's. Tests that count delivered messages rely on this, so an odd startT
// would flip which ids are the agent's.
QList<QJsonObject> serverHistory(int count, int startT = 0, const QString& agent = QStringLiteral("a1"))
{
    QList<QJsonObject> list;
    for (int i = 0; i < count; ++i)
        list << msgJson(QStringLiteral("h%1").arg(startT + i, 5, 10, QChar(u'0')), agent, i % 2, startT + i);
    return list;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake, which then runs once per row. Every test builds its own ChatFixture, so no
// conversation, cache or fake answer carries over from one to the next.
class TstChatState : public QObject {
    Q_OBJECT

private slots:
    void historyIsLoadedSortedAndCached()
    {
        ChatFixture f;
        // The page arrives unsorted on purpose. m1 and m0b share t = 10 and m1 is sent first, yet
        // m0b is expected first, so a tie is not left in the page's order. The record with
        // contentType 5 must disappear from the list and from the cache.
        f.api.onGetMessages = [](const FakeChatApi::Query&) {
            return page({msgJson("m2", "a1", 1, 20), msgJson("m1", "a1", 0, 10),
                         msgJson("tool", "a1", 1, 15, "web_search", {{"contentType", 5}}),
                         msgJson("m0b", "a1", 0, 10)},
                        true);
        };
        // The capture has to exist before open(), because the line checked below is logged while
        // the first page loads.
        LogCapture logs;
        auto chat = f.open();
        QVERIFY(chat->state().hasData());
        QCOMPARE(idsOf(*chat->messages()), (QStringList{"m0b", "m1", "m2"}));
        QVERIFY(chat->hasMore());
        QCOMPARE(chat->latestSentAt(), std::optional<QDateTime>(QDateTime::fromString(isoAt(20), Qt::ISODate)));
        QCOMPARE(f.api.messageQueries().size(), 1);
        QCOMPARE(f.api.messageQueries()[0].query.pageSize, 50);
        // The first request carries neither cursor, which is how the newest page is asked for.
        QVERIFY(!f.api.messageQueries()[0].query.before && !f.api.messageQueries()[0].query.after);
        QVERIFY(logs.contains("[ChatProvider] Loaded: id=m1, contentType=0, mediaUrl=null"));
        f.settle(chat.get());
        QCOMPARE(idsOf(f.cached()), (QStringList{"m0b", "m1", "m2"}));
    }

    // Both rows expect the same outcome: a page that cannot be parsed is handled just like a
    // server that cannot be reached.
    void cacheFallBack_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("unreachable") << "unreachable";
        QTest::newRow("one bad record in the page") << "bad record";
    }
    void cacheFallBack()
    {
        QFETCH(QString, failure);
        ChatFixture f;
        f.writeCache({liveMessage("c1", "a1", 0, 1), liveMessage("c2", "a1", 1, 2)});
        if (failure == "unreachable") {
            f.failGetMessagesAlways();
        } else {
            f.api.onGetMessages = [](const FakeChatApi::Query&) {
                QJsonObject bad = msgJson("x", "a1", 1, 5);
                // The other records hold a number here. The string makes this one record
                // unreadable, and that rejects the whole page: the valid message "ok" must not
                // show up next to the cached ones.
                bad.insert("senderType", "agent");
                return page({msgJson("ok", "a1", 1, 4), bad}, true);
            };
        }
        LogCapture logs;
        auto chat = f.open();
        QCOMPARE(idsOf(*chat->messages()), (QStringList{"c1", "c2"}));
        // In the second row the page itself said that more exists, but that answer was rejected
        // with the page, so paging stays off.
        QVERIFY(!chat->hasMore());
        QVERIFY(logs.contains("[ChatNotifier] WARNING: Server unreachable, loading from local cache: "));
        QVERIFY(logs.contains("[ChatNotifier] INFO: Loaded 2 messages from local cache"));
        lvtest::await(chat->loadMore());
        QCOMPARE(f.api.messageQueries().size(), 1); // no paging from the cache
        QCOMPARE(idsOf(f.cached()), (QStringList{"c1", "c2"})); // the cache is untouched
    }

    void offlineWithoutCacheThenRecovery()
    {
        ChatFixture f;
        f.failGetMessagesAlways();
        auto chat = f.open();
        QVERIFY(chat->state().hasError());
        QVERIFY(chat->state().errorText().contains("Connection refused"));

        // A reconnect in the error state fetches the newest page.
        f.api.succeedGetMessages();
        // The handler alone would not be enough: the permanent failure set above has to be lifted
        // first, or the reconnect would fail again.
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page(serverHistory(3), false); };
        emit f.hub->connectionStateChanged(true);
        QTRY_VERIFY(chat->state().hasData());
        QCOMPARE(chat->messages()->size(), 3);
        QCOMPARE(f.api.messageQueries().last().query.pageSize, 50);
        // No message is held in the error state, so there is no latest time to use as a cursor.
        // The request has to look like a first load, with 50 messages and no "after", instead of a
        // catch-up of 200.
        QVERIFY(!f.api.messageQueries().last().query.after);
        QCOMPARE(f.delivered, (QStringList{"h00001"})); // the agent's missed message
    }

    void liveMessageAfterErrorReplacesIt()
    {
        ChatFixture f;
        f.failGetMessagesAlways();
        auto chat = f.open();
        QVERIFY(chat->state().hasError());
        // The signal is handled within the emit, so the state can be checked on the next line
        // without waiting. One live message is enough to turn the error into a list.
        emit f.hub->messageReceived(liveMessage("L1", "a1", 1, 50));
        QVERIFY(chat->state().hasData());
        QCOMPARE(idsOf(*chat->messages()), QStringList{"L1"});
    }

    void liveMessagesBeforeTheFirstPage()
    {
        ChatFixture f;
        // Only the cached h1 knows a local path; the server's h1 below has none. If a save
        // triggered by a live message overwrote the file before it was read, this path would be
        // lost for good.
        f.writeCache({liveMessage("h1", "a1", 1, 1, "x", {{"mediaUrl", "/m/a.png"}, {"localPath", "/keep/a.png"}})});
        Gate gate;
        // While the gate is closed the history request stays unanswered, which holds the chat in
        // its loading phase for as long as the test needs.
        f.api.messagesGate = &gate;
        f.api.onGetMessages = [](const FakeChatApi::Query&) {
            return page({msgJson("h1", "a1", 1, 1, "x", {{"mediaUrl", "/m/a.png"}}), msgJson("h2", "a1", 0, 3)}, false);
        };
        // The notifier is built directly here, not through open(), because the test has to act
        // while the first load is still waiting at the gate.
        auto chat = std::make_unique<ChatNotifier>("a1", f.deps());
        emit f.hub->messageReceived(liveMessage("L1", "a1", 1, 2));
        // h2 comes both live and in the server's page, so the merge has to recognise the id and
        // show it once. L1 is missing from the page and must still survive it, sorted between h1
        // and h2 by its time.
        emit f.hub->messageReceived(liveMessage("h2", "a1", 0, 3));
        // The cache is shown as soon as it is read, which may be before or after the live ones.
        const QStringList early = idsOf(*chat->messages());
        QVERIFY2(early == (QStringList{"L1", "h2"}) || early == (QStringList{"h1", "L1", "h2"}), qPrintable(early.join(u' ')));
        gate.open();
        QTRY_VERIFY(!chat->isLoadingHistory());
        QCOMPARE(idsOf(*chat->messages()), (QStringList{"h1", "L1", "h2"}));
        // The live messages' saves did not wipe the cache before it was read: the path survived.
        QCOMPARE(chat->messages()->at(0).localPath, std::optional<QString>("/keep/a.png"));
        f.settle(chat.get());
        QCOMPARE(idsOf(f.cached()), (QStringList{"h1", "L1", "h2"}));
        QCOMPARE(f.cached().at(0).localPath, std::optional<QString>("/keep/a.png"));
    }

    void reconnectWhileLoadingStartsNoCatchUp_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("nothing cached") << false;
        QTest::newRow("the cache shown meanwhile") << true;
    }
    // A reconnect or resume during the first load must not send a second request, since the load
    // under way already fetches the newest page. The cached row matters because the state then has
    // data already, so having data cannot by itself mean that the load is over.
    void reconnectWhileLoadingStartsNoCatchUp()
    {
        QFETCH(bool, cached);
        ChatFixture f;
        if (cached)
            f.writeCache({liveMessage("c1", "a1", 0, 1)});
        Gate gate;
        f.api.messagesGate = &gate;
        auto chat = std::make_unique<ChatNotifier>("a1", f.deps());
        QTRY_COMPARE(f.api.messageQueries().size(), 1);
        QCOMPARE(chat->state().hasData(), cached);
        emit f.hub->connectionStateChanged(true);
        emit f.hub->appResumed();
        // A stray request might be sent from the event loop and not within the emit, so the loop
        // runs for a moment before the count is checked.
        QTest::qWait(20);
        QCOMPARE(f.api.messageQueries().size(), 1);
        gate.open();
        QTRY_VERIFY(!chat->isLoadingHistory());
        // Counted again after the load, so that the two signals are shown to be dropped and not
        // merely put off until the page arrived.
        QCOMPARE(f.api.messageQueries().size(), 1);
    }

    // A reload of the agents list (under way, then failed) keeps the conversation's folder: the
    // cache is written where the last known name put it, never to "Agent_{id}".
    void cacheFolderStaysWhileTheAgentListReloads()
    {
        ChatFixture f;
        f.api.answer("getAgents", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "Helper"}}});
        // The agents are loaded before the chat is opened, so the name is known when the folder is
        // chosen: "Helper" gives lumenvale/Helper.
        lvtest::await(f.agents->load());
        auto chat = f.open();
        const QString folder = f.paths.downloads.value() + "/lumenvale/Helper";
        QCOMPARE(chat->cacheFolder(), folder);

        Gate gate;
        f.api.hold("getAgents", &gate);
        // Held and failing together: the reload stays in its loading state until the gate opens
        // and only then reports the failure. That gives the test both phases, one live message
        // being saved in each.
        f.api.fail("getAgents", FakeChatApi::unreachable());
        auto reload = f.agents->load();
        QVERIFY(f.agents->state().isLoading());
        QCOMPARE(chat->cacheFolder(), folder);
        emit f.hub->messageReceived(liveMessage("L1", "a1", 1, 10));
        f.settle(chat.get());
        gate.open();
        lvtest::await(std::move(reload));
        QVERIFY(f.agents->state().hasData()); // the saved list stands in for the unreachable service
        QCOMPARE(chat->cacheFolder(), folder);
        emit f.hub->messageReceived(liveMessage("L2", "a1", 1, 11));
        f.settle(chat.get());
        // Both messages in one file prove that the save made during the reload and the one made
        // after its failure went to the same folder.
        QCOMPARE(idsOf(await(ChatStorageService::loadMessages(folder))), (QStringList{"L1", "L2"}));
        QVERIFY(!QFileInfo::exists(f.folder()));

        // A list without the agent (it was deleted): the folder is the agent's for the whole run
        // (a folder never changes within a run; the id's folder is for the next start).
        f.api.forget("getAgents");
        f.api.answer("getAgents", QJsonArray());
        lvtest::await(f.agents->load());
        QCOMPARE(chat->cacheFolder(), folder);
    }

    // The opening page ends at t = 3, which becomes the cursor. The answer repeats h00003 and
    // lists n2 before n1, so the catch-up has to drop the known id and sort the rest: 4 + 2 = 6
    // rows, ending in n1, n2.
    void catchUpAfterReconnect()
    {
        ChatFixture f;
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page(serverHistory(4), true); };
        auto chat = f.open();
        const QDateTime latest = *chat->latestSentAt();
        f.api.onGetMessages = [](const FakeChatApi::Query&) {
            return page({msgJson("h00003", "a1", 1, 3), msgJson("n2", "a1", 0, 12), msgJson("n1", "a1", 1, 11)}, false);
        };
        f.currentStatus = AgentStatusUpdate{"a1", "a1", "writing", "x", std::nullopt, 1};
        LogCapture logs;
        emit f.hub->connectionStateChanged(false);
        emit f.hub->connectionStateChanged(true);
        QTRY_COMPARE(chat->messages()->size(), 6);
        const MessagesQuery q = f.api.messageQueries().last().query;
        QCOMPARE(q.pageSize, 200);
        // The cursor is the time of the newest message held before the outage, and the page size
        // is 200 in place of the first load's 50.
        QCOMPARE(q.after, std::optional<QDateTime>(latest));
        QCOMPARE(idsOf(*chat->messages()).mid(4), (QStringList{"n1", "n2"}));
        QVERIFY(logs.contains("[ChatNotifier] INFO: SignalR reconnected, refreshing messages for agent=a1"));
        QVERIFY(logs.contains("[ChatNotifier] INFO: Caught up 2 missed message(s)"));
        QVERIFY(logs.contains("[ChatNotifier] INFO: Recovered agent status for agent=a1: writing"));
        QCOMPARE(f.status->statusFor("a1")->status, QString("writing"));
        // Only n1 is reported as delivered: n2 is not the agent's and h00003 was already in the
        // list. The agent's messages from the opening page, h00001 and h00003, are not reported
        // either.
        QCOMPARE(f.delivered, QStringList{"n1"});
        QCOMPARE(chat->latestSentAt(), std::optional<QDateTime>(QDateTime::fromString(isoAt(12), Qt::ISODate)));

        // Nothing new: no row changes, nothing logged (the fake answers at once).
        RowWatch rows(chat.get());
        // The first catch-up logged "Caught up 2", so the captured lines are emptied; otherwise
        // the negative check below would match that old line.
        logs.lines.clear();
        const int queries = int(f.api.messageQueries().size());
        // The handler still returns the same three messages, now all known. A resume must
        // therefore send one request, with the cursor moved on to t = 12, and leave the rows
        // alone.
        emit f.hub->appResumed();
        QCOMPARE(int(f.api.messageQueries().size()), queries + 1);
        QCOMPARE(rows.events, QStringList());
        QVERIFY(logs.contains("App resumed, refreshing messages for agent=a1"));
        QVERIFY(!logs.contains("Caught up"));
        QCOMPARE(f.api.messageQueries().last().query.after, std::optional<QDateTime>(QDateTime::fromString(isoAt(12), Qt::ISODate)));

        // With messages on screen a failed refresh is only logged as a warning, unlike a failed
        // first load without a cache, which ends in the error state.
        f.failGetMessagesAlways();
        emit f.hub->appResumed();
        QTRY_VERIFY(logs.contains("[ChatNotifier] WARNING: Failed to refresh messages on reconnect: "));
    }

    // A long outage: the catch-up pages forward from the cursor until a short page comes back.
    void catchUpPagesUntilAShortPage_data()
    {
        QTest::addColumn<bool>("serverHonoursTheCursor");
        QTest::newRow("server pages") << true;
        QTest::newRow("server ignores the cursor") << false; // the cursor stops moving: one more call
    }
    // With a server that honours the cursor, the requests go out with t = 3, 203 and 403 and bring
    // 200, 200 and 5 messages; the 5 are fewer than the page size of 200 and end the loop. With
    // one that ignores it, the second request returns t = 4 to 203 again, the newest time stays at
    // 203 and the loop has to stop there, or it would never end.
    void catchUpPagesUntilAShortPage()
    {
        QFETCH(bool, serverHonoursTheCursor);
        ChatFixture f;
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page(serverHistory(4), false); };
        auto chat = f.open();
        // 405 messages were missed, at t = 4 .. 408.
        const QList<QJsonObject> missed = serverHistory(405, 4);
        f.api.onGetMessages = [=](const FakeChatApi::Query& q) {
            QList<QJsonObject> out;
            for (const QJsonObject& m : missed) {
                const QDateTime at = QDateTime::fromString(m["sentAt"].toString(), Qt::ISODate);
                // The cursor is exclusive: a message sent exactly at "after" is left out. The
                // limit on the size keeps the oldest matches, so the pages run forward in time.
                if ((!serverHonoursTheCursor || at > *q.query.after) && out.size() < q.query.pageSize)
                    out << m;
            }
            return page(out, false);
        };
        // The opening request is already in the log, so the catch-up requests are counted and
        // sliced from here on.
        const int before = int(f.api.messageQueries().size());
        emit f.hub->connectionStateChanged(true);
        QTRY_COMPARE(int(f.api.messageQueries().size()) - before, serverHonoursTheCursor ? 3 : 2);
        QStringList cursors;
        for (const FakeChatApi::Query& q : f.api.messageQueries().mid(before)) {
            QCOMPARE(q.query.pageSize, 200);
            cursors << q.query.after->toString(Qt::ISODate);
        }
        const auto at = [](int t) { return QDateTime::fromString(isoAt(t), Qt::ISODate).toString(Qt::ISODate); };
        QCOMPARE(cursors, serverHonoursTheCursor ? (QStringList{at(3), at(203), at(403)}) : (QStringList{at(3), at(203)}));
        // 4 messages from the opening page plus all 405 missed ones make 409; with the cursor
        // ignored only one page of 200 is new, which makes 204.
        QCOMPARE(chat->messages()->size(), serverHonoursTheCursor ? 409 : 204);
        QCOMPARE(chat->messages()->last().id, serverHonoursTheCursor ? QString("h00408") : QString("h00203"));
        QCOMPARE(*chat->latestSentAt(), QDateTime::fromString(isoAt(serverHonoursTheCursor ? 408 : 203), Qt::ISODate));
        // The agent's messages sit at odd indexes of the missed list: 202 among 405, and 100 among
        // the first 200.
        QCOMPARE(f.delivered.size(), serverHonoursTheCursor ? 202 : 100); // the agent's (every other one)
    }

    // The list starts at t = 100 to 102. The older page brings t = 98 to 100, so h00100 arrives a
    // second time and five rows result, not six.
    void loadMorePagesBackOnceAtATime()
    {
        ChatFixture f;
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page(serverHistory(3, 100), true); };
        auto chat = f.open();
        Gate gate;
        f.api.messagesGate = &gate;
        f.api.onGetMessages = [](const FakeChatApi::Query&) {
            // Overlaps the shown page by one message.
            return page(serverHistory(3, 98), true);
        };
        auto first = chat->loadMore();
        auto second = chat->loadMore(); // the screen calls it on every scroll: ignored meanwhile
        QVERIFY(chat->isLoadingMore());
        // One request from open() and one from the first loadMore(). The second call must add none
        // while the first waits at the gate, yet its future still has to finish, as it is awaited
        // below.
        QCOMPARE(f.api.messageQueries().size(), 2);
        // Paging back uses the time of the oldest message shown as its "before" cursor.
        QCOMPARE(f.api.messageQueries().last().query.before,
                 std::optional<QDateTime>(QDateTime::fromString(isoAt(100), Qt::ISODate)));
        QCOMPARE(f.api.messageQueries().last().query.pageSize, 50);
        gate.open();
        lvtest::await(std::move(first));
        lvtest::await(std::move(second));
        QCOMPARE(idsOf(*chat->messages()), (QStringList{"h00098", "h00099", "h00100", "h00101", "h00102"}));
        QVERIFY(chat->hasMore());

        // A failure is silent; the end of history stops paging.
        f.failGetMessagesAlways();
        // The failed page must leave hasMore() set, otherwise the next loadMore() would send
        // nothing and the sixth message could not arrive.
        lvtest::await(chat->loadMore());
        QCOMPARE(chat->messages()->size(), 5);
        f.api.succeedGetMessages();
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page(serverHistory(1, 50), false); };
        lvtest::await(chat->loadMore());
        QVERIFY(!chat->hasMore());
        const int queries = int(f.api.messageQueries().size());
        // The last page said that nothing is left, so this call has to return without a request;
        // the count is compared for that reason.
        lvtest::await(chat->loadMore());
        QCOMPARE(int(f.api.messageQueries().size()), queries);
        QCOMPARE(chat->messages()->size(), 6);
    }

    void localPathsComeBackFromTheCache()
    {
        ChatFixture f;
        // The first item has a cached path and the second has none. The server's first item below
        // has another address, /m/1b.png, and still has to get /d/1.png, because items are matched
        // by their index and not by their address.
        QJsonArray cachedItems{QJsonObject{{"mediaUrl", "/m/1.png"}, {"localPath", "/d/1.png"}},
                               QJsonObject{{"mediaUrl", "/m/2.png"}}};
        f.writeCache({liveMessage("p1", "a1", 1, 1, "a.pdf", {{"contentType", 3}, {"mediaUrl", "/m/a.pdf"}, {"localPath", "/d/a.pdf"}}),
                      liveMessage("p2", "a1", 1, 2, "imgs", {{"contentType", 2}, {"mediaUrl", "/m/1.png"}, {"mediaItems", cachedItems}})});
        f.api.onGetMessages = [](const FakeChatApi::Query&) {
            QJsonArray items{QJsonObject{{"mediaUrl", "/m/1b.png"}}, QJsonObject{{"mediaUrl", "/m/2.png"}},
                             QJsonObject{{"mediaUrl", "/m/3.png"}}};
            return page({msgJson("p1", "a1", 1, 1, "a.pdf", {{"contentType", 3}, {"mediaUrl", "/m/a.pdf"}}),
                         msgJson("p2", "a1", 1, 2, "imgs", {{"contentType", 2}, {"mediaUrl", "/m/1.png"}, {"mediaItems", items}}),
                         msgJson("p3", "a1", 1, 3)},
                        false);
        };
        auto chat = f.open();
        const auto& list = *chat->messages();
        QCOMPARE(list[0].localPath, std::optional<QString>("/d/a.pdf"));
        QCOMPARE(list[1].mediaItems->at(0).localPath, std::optional<QString>("/d/1.png")); // by position
        QCOMPARE(list[1].mediaItems->at(1).localPath, std::optional<QString>());
        // The server's third item has no cached counterpart, so the merge must cope with a fresh
        // list that is longer than the cached one.
        QCOMPARE(list[1].mediaItems->at(2).localPath, std::optional<QString>());
        QVERIFY(!list[2].localPath);

        // _mergeLocalPaths keeps a fresh path and returns fresh unchanged without a cached record.
        MessageModel fresh = list[0];
        QCOMPARE(ChatNotifier::_mergeLocalPaths(fresh, nullptr), fresh);
        MessageModel cachedOther = fresh.copyWith({.localPath = QString("/other")});
        // The cached path only fills a gap: the fresh record already has /d/a.pdf, so /other is
        // ignored.
        QCOMPARE(ChatNotifier::_mergeLocalPaths(fresh, &cachedOther).localPath, std::optional<QString>("/d/a.pdf"));
    }

    void cacheKeepsOlderHistory_data()
    {
        QTest::addColumn<bool>("serverHasMore");
        QTest::newRow("older pages remain") << true;
        QTest::newRow("server holds only this page") << false;
    }
    // The cache holds t = 0 to 119 and the page t = 100 to 149, so 20 messages overlap. If the
    // server holds more, the 100 older cached ones stay: 100 + 50 = 150. If it does not, the page
    // is the whole history and the cached rest is dropped, leaving 50.
    void cacheKeepsOlderHistory()
    {
        QFETCH(bool, serverHasMore);
        ChatFixture f;
        QList<MessageModel> cache;
        for (const QJsonObject& o : serverHistory(120))
            cache << MessageModel::fromJson(o).copyWith({.localPath = QString("/d/%1").arg(o["id"].toString())});
        f.writeCache(cache);
        f.api.onGetMessages = [=](const FakeChatApi::Query&) { return page(serverHistory(50, 100), serverHasMore); };
        auto chat = f.open();
        // The cached history older than the page stays shown while the server holds more.
        QCOMPARE(chat->messages()->size(), serverHasMore ? 150 : 50);
        // The live message makes the chat save again, which shows that the kept older history also
        // reaches the file: 151 or 51 messages, with the newest one last.
        emit f.hub->messageReceived(liveMessage("new", "a1", 1, 500));
        f.settle(chat.get());
        const QList<MessageModel> saved = f.cached();
        QCOMPARE(saved.size(), serverHasMore ? 151 : 51);
        QCOMPARE(saved.last().id, QString("new"));
        if (serverHasMore) {
            QCOMPARE(saved.first().localPath, std::optional<QString>("/d/h00000"));
            // Paging back starts before the oldest message shown; nothing is duplicated.
            f.api.onGetMessages = [](const FakeChatApi::Query&) { return page(serverHistory(50, -50), true); };
            lvtest::await(chat->loadMore());
            QCOMPARE(f.api.messageQueries().last().query.before,
                     std::optional<QDateTime>(QDateTime::fromString(isoAt(0), Qt::ISODate)));
            QCOMPARE(chat->messages()->size(), 201);
            QCOMPARE(chat->messages()->at(50).localPath, std::optional<QString>("/d/h00000"));
            f.settle(chat.get());
            QCOMPARE(f.cached().size(), 201);
        }
    }

    // A slow server: the cached history shows at once (no spinner over it), and the server's
    // newest page is merged into it row by row when it comes.
    void cacheShowsWhileTheServerIsSlow_data()
    {
        QTest::addColumn<QList<QJsonObject>>("serverPage");
        QTest::addColumn<bool>("serverHasMore");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("cachedAfter");

        const auto ids = [](const QList<QJsonObject>& list) {
            QStringList out;
            for (const auto& o : list)
                out << o["id"].toString();
            return out;
        };
        // The cache holds h00000..h00070 (71 messages).
        QList<QJsonObject> changed = serverHistory(41, 30); // h00030..h00070
        changed.removeAt(20);                               // h00050 was deleted on the server
        // The removal above shifted the later entries by one, so index 29 is h00060 and no longer
        // h00059.
        changed[29]["content"] = "edited";                  // h00060
        changed << msgJson("n1", "a1", 1, 80);
        QStringList shown = ids(serverHistory(71));
        // h00050 lies inside the time span the page covers, so its absence means it was deleted.
        // h00000 to h00029 are older than the page and stay, as the server says it has more. With
        // n1 added the count is 71 - 1 + 1 = 71.
        shown.removeAll("h00050");
        shown << "n1";
        QTest::newRow("added, edited and deleted on the server") << changed << true << shown << 71;
        // The page is complete, so what it lacks no longer exists on the server: the 60 older
        // cached messages go from the list and from the file.
        QTest::newRow("the server holds only its page")
            << serverHistory(11, 60) << false << ids(serverHistory(11, 60)) << 11;
        // More was written meanwhile than one page holds: the page replaces the shown cache, and
        // the cache keeps the older history for paging back.
        QTest::newRow("a gap to the cache") << serverHistory(50, 200) << true << ids(serverHistory(50, 200)) << 121;
        // An empty page with nothing more behind it is a valid answer, not a failure, so the
        // cached history has to go as well.
        QTest::newRow("cleared on the server") << QList<QJsonObject>{} << false << QStringList{} << 0;
    }
    void cacheShowsWhileTheServerIsSlow()
    {
        QFETCH(QList<QJsonObject>, serverPage);
        QFETCH(bool, serverHasMore);
        ChatFixture f;
        QList<MessageModel> cache;
        for (const QJsonObject& o : serverHistory(71))
            cache << MessageModel::fromJson(o);
        f.writeCache(cache);
        Gate slow;
        f.api.messagesGate = &slow;
        f.api.onGetMessages = [=](const FakeChatApi::Query&) { return page(serverPage, serverHasMore); };

        auto chat = std::make_unique<ChatNotifier>(QStringLiteral("a1"), f.deps());
        QTRY_VERIFY(chat->state().hasData());
        QCOMPARE(chat->messages()->size(), 71);
        // Having data and still loading are separate facts here: the list is usable while the
        // request is waiting.
        QVERIFY(chat->isLoadingHistory()); // refreshing behind the list
        QVERIFY(!chat->hasMore());          // no paging before the server answered
        QCOMPARE(f.api.messageQueries().size(), 1);
        RowWatch rows(chat.get());

        slow.open();
        QTRY_VERIFY(!chat->isLoadingHistory());
        // QTEST compares with the column of that name in the current row, which is why "shown" and
        // "cachedAfter" are not fetched above.
        QTEST(idsOf(*chat->messages()), "shown");
        QCOMPARE(chat->hasMore(), serverHasMore);
        // A reset would make a view rebuild the whole list; the page has to be merged through
        // single row changes, even when it replaces or empties everything.
        QVERIFY2(!rows.events.contains("reset"), qPrintable(rows.events.join(", ")));
        // Only the first row ends with 71 messages. With h00050 gone, h00060 has moved up to index
        // 59.
        if (chat->messages()->size() == 71)
            QCOMPARE(chat->messages()->at(59).content, QStringLiteral("edited"));
        f.settle(chat.get());
        QTEST(int(f.cached().size()), "cachedAfter");
    }

    void cacheShowsWhenTheServerFails()
    {
        ChatFixture f;
        f.writeCache({liveMessage("c1", "a1", 0, 1), liveMessage("c2", "a1", 1, 2)});
        Gate slow;
        f.api.messagesGate = &slow;
        // Gate and failure are combined so that the cache is shown first and the failure comes
        // afterwards. The late failure must neither replace the list with an error nor touch a
        // row.
        f.failGetMessagesAlways();
        auto chat = std::make_unique<ChatNotifier>(QStringLiteral("a1"), f.deps());
        QTRY_VERIFY(chat->state().hasData());
        RowWatch rows(chat.get());
        slow.open();
        QTRY_VERIFY(!chat->isLoadingHistory());
        QCOMPARE(idsOf(*chat->messages()), (QStringList{"c1", "c2"}));
        QVERIFY(!chat->state().hasError());
        QVERIFY(rows.events.isEmpty());
    }

    void clearChatEmptiesListAndCache()
    {
        ChatFixture f;
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page(serverHistory(3), true); };
        auto chat = f.open();
        f.settle(chat.get());
        // Checked first so that the file's absence after clearing means something.
        QVERIFY(QFileInfo::exists(f.folder() + "/messages.msg"));
        f.api.answer("clearMessages", QJsonObject());
        lvtest::await(chat->clearChat());
        // A cleared chat is an empty list with data, not a loading or error state, and paging is
        // off although the first page had said that more exists.
        QVERIFY(chat->state().hasData());
        QVERIFY(chat->messages()->isEmpty());
        QVERIFY(!chat->hasMore());
        QVERIFY(!QFileInfo::exists(f.folder() + "/messages.msg"));

        // If the server refuses to clear, the failure is shown as the error state, unlike failed
        // refreshes and failed paging, which leave the list as it is.
        f.api.fail("clearMessages", FakeChatApi::http(500));
        LogCapture logs;
        lvtest::await(chat->clearChat());
        QVERIFY(chat->state().hasError());
        QVERIFY(logs.contains("[ChatNotifier] SEVERE: Clear chat failed: HTTP 500"));
    }

    // While disconnected the call must still finish, but without reporting a read; the same call
    // goes through once the connection is back.
    void markChatAsReadOnlyWhenConnected()
    {
        ChatFixture f;
        auto chat = f.open();
        f.connected = false;
        lvtest::await(chat->markChatAsRead());
        QVERIFY(f.chatReads.isEmpty());
        f.connected = true;
        lvtest::await(chat->markChatAsRead());
        QCOMPARE(f.chatReads, QStringList{"a1"});
    }

    void itemPathsReachTheListAndTheCache()
    {
        ChatFixture f;
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest& r, HttpResponder out) { out.send(200, "data of " + r.path.toUtf8()); });
        // The media addresses in the messages are relative, so the fake API's origin has to point
        // to the local server before the chat opens and the downloads begin.
        f.api.setOrigin(server.origin());
        const QJsonArray items{QJsonObject{{"mediaUrl", "/m/p.png"}, {"mediaFileName", "p.png"}, {"mediaMime", "image/png"}},
                               QJsonObject{{"mediaUrl", "/m/q.png"}, {"mediaFileName", "q.png"}, {"mediaMime", "image/png"}}};
        f.api.onGetMessages = [items](const FakeChatApi::Query&) {
            return page({msgJson("multi", "a1", 1, 1, "imgs", {{"contentType", 2}, {"mediaUrl", "/m/p.png"}, {"mediaItems", items}}),
                         msgJson("song", "a1", 1, 2, "song.mp3",
                                 {{"contentType", 3}, {"mediaUrl", "/m/song.mp3"}, {"mediaMime", "audio/mpeg"}})},
                        false);
        };
        auto chat = f.open();
        // The list is read anew on each call, since the paths are filled in while QTRY_VERIFY
        // keeps polling.
        const auto itemPath = [&](int i) { return chat->messages()->at(0).mediaItems->at(i).localPath; };
        QTRY_VERIFY(itemPath(0) && itemPath(1));
        QCOMPARE(*itemPath(0), f.folder() + "/p.png");
        QCOMPARE(*itemPath(1), f.folder() + "/q.png");
        QCOMPARE(server.requests().size(), 2); // an audio file is played, not fetched
        f.settle(chat.get());
        const QList<MessageModel> cache = f.cached();
        QCOMPARE(cache.at(0).mediaItems->at(1).localPath, itemPath(1));

        // Nothing to change, no row signal: the same path, an index out of range, a message
        // without items, an unknown message.
        RowWatch rows(chat.get());
        chat->_updateMediaItemLocalPath("multi", 1, f.folder() + "/q.png");
        chat->_updateMediaItemLocalPath("multi", 2, "/x");
        chat->_updateMediaItemLocalPath("multi", -1, "/x");
        chat->_updateMediaItemLocalPath("song", 0, "/x");
        chat->_updateMessageLocalPath("nope", "/x");
        QCOMPARE(rows.events, QStringList());
        chat->_updateMessageLocalPath("song", "/x/song.mp3");
        // The event names the first and the last changed row, so only "song" at index 1 is
        // reported. Setting the same path again must not add a second event.
        QCOMPARE(rows.events, QStringList{"changed 1-1"});
        QCOMPARE(chat->messages()->at(1).localPath, std::optional<QString>("/x/song.mp3"));
        chat->_updateMessageLocalPath("song", "/x/song.mp3");
        QCOMPARE(rows.events, QStringList{"changed 1-1"});
    }

    void attachmentsAreDownloadedIntoTheAgentFolder()
    {
        ChatFixture f;
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest& r, HttpResponder out) { out.send(200, "data of " + r.path.toUtf8()); });
        f.api.setOrigin(server.origin());
        f.deletedIds = {"gone"};
        // The colon in the name becomes an underscore, giving the folder "Helper_ One". The agents
        // are loaded before the chat opens so that the downloads go there.
        f.api.answer("getAgents", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "Helper: One"}, {"isOnline", true}}});
        lvtest::await(f.agents->load());
        f.api.onGetMessages = [](const FakeChatApi::Query&) {
            return page({msgJson("gone", "a1", 1, 1, "old.pdf", {{"contentType", 3}, {"mediaUrl", "/m/old.pdf"}}),
                         msgJson("v", "a1", 1, 2, "voice:1000", {{"contentType", 4}, {"mediaUrl", "/m/v.m4a"}})},
                        false);
        };
        LogCapture logs;
        auto chat = f.open();
        const QString folder = f.paths.downloads.value() + "/lumenvale/Helper_ One";
        QTRY_VERIFY(logs.contains("[AutoDL] Skipped (archive-deleted): gone"));

        QJsonArray items{QJsonObject{{"mediaUrl", "/m/x.png"}, {"mediaFileName", "x.png"}},
                         QJsonObject{{"mediaUrl", "/m/y.png"}, {"mediaFileName", "../y.png"}}};
        emit f.hub->messageReceived(liveMessage("d1", "a1", 1, 10, "report", {{"contentType", 3}, {"mediaUrl", "/m/r.pdf"}}));
        MessageModel multi = liveMessage("d2", "a1", 1, 11, "imgs", {{"contentType", 2}, {"mediaUrl", "/m/x.png"}, {"mediaItems", items}});
        // Hub messages carry no items; this one comes from a history page.
        QTRY_VERIFY(chat->messages()->at(2).localPath.has_value());
        QCOMPARE(*chat->messages()->at(2).localPath, folder + "/report.pdf");
        lvtest::await(chat->_autoDownloadAttachment(multi)); // not in the list: files only
        QVERIFY(QFileInfo::exists(folder + "/x.png"));
        QVERIFY(QFileInfo::exists(folder + "/.._y.png"));
        QVERIFY(logs.contains("[AutoDL] item[1] ready: " + folder + "/.._y.png"));
        QVERIFY(logs.contains("[AutoDL] OK: msgId=d1, path=" + folder + "/report.pdf"));
        // Live voice messages (content type 4, or a file of an audio type) are played, not fetched:
        // a download would be under way at once.
        emit f.hub->messageReceived(liveMessage("lv", "a1", 1, 12, "voice:1500", {{"contentType", 4}, {"mediaUrl", "/m/lv.m4a"}}));
        emit f.hub->messageReceived(liveMessage("la", "a1", 1, 13, "a.mp3",
                                                {{"contentType", 3}, {"mediaUrl", "/m/a.mp3"}, {"mediaMime", "audio/mpeg"}}));
        QCOMPARE(f.downloads.stateOf("lv", 0).status, AttachmentDownloadStatus::Idle);
        QCOMPARE(f.downloads.stateOf("la", 0).status, AttachmentDownloadStatus::Idle);
        QCOMPARE(f.downloads.inFlightCount(), 0);
        // The three requests are r.pdf for d1 and x.png and y.png for the message with items.
        QCOMPARE(server.requests().size(), 3); // no voice, nothing archive-deleted
        f.settle(chat.get());
        const auto cache = await(ChatStorageService::loadMessages(folder));
        const auto d1 = std::find_if(cache.cbegin(), cache.cend(), [](const MessageModel& m) { return m.id == "d1"; });
        QVERIFY(d1 != cache.cend());
        QCOMPARE(d1->localPath, std::optional<QString>(folder + "/report.pdf"));
    }
};

// qExec reads the usual Qt Test arguments, so single tests can be picked by name, and returns 0
// when all pass and a non-zero value otherwise; the caller has to pass that result on.
int runChatStateTests(int argc, char** argv)
{
    TstChatState t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_chat_state.moc"
