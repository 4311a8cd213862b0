// Searching everything covers conversations never opened on this device: their server history is
// fetched page by page in the background into the caches, which the real index follows. Against a
// scripted server that pages like the real one; pauses in virtual time.

#include "features/search/providers/search_screen_state.h"
#include "features/search/services/search_history_fetcher.h"
#include "features/search/services/search_index.h"
#include "features/search/services/search_text.h"
#include "services/chat_storage_service.h"
#include "shared/clock.h"
#include "support/fake_api.h"
#include "coro_wait.h"
#include "test_env.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using lv::MessageModel;
using lv::SearchHistoryFetcher;

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

QJsonObject record(const QString& agent, int t, const QString& text = {})
{
    return QJsonObject{{"id", QStringLiteral("%1-%2").arg(agent).arg(t, 4, 10, QChar(u'0'))},
                       {"agentId", agent},
                       {"senderType", t % 2},
                       {"content", text.isEmpty() ? QStringLiteral("message %1").arg(t) : text},
                       {"sentAt", kStart.addSecs(t * 60).toString(Qt::ISODateWithMs)},
                       {"isDelivered", true}};
}

// A server's history, answered as the real one pages it: the newest pageSize messages before
// `before` (or overall), the oldest pageSize after `after`; hasMore says older ones remain.
struct Server {
    QHash<QString, QList<QJsonObject>> history; // ascending

    QJsonObject page(const QString& agent, const lv::MessagesQuery& q) const
    {
        QList<QJsonObject> all = history.value(agent);
        const auto at = [](const QJsonObject& o) { return QDateTime::fromString(o["sentAt"].toString(), Qt::ISODate); };
        QList<QJsonObject> chosen;
        bool hasMore = false;
        if (q.after) {
            for (const auto& o : all)
                if (at(o) > *q.after && chosen.size() < q.pageSize)
                    chosen << o;
        } else {
            QList<QJsonObject> older;
            for (const auto& o : all)
                if (!q.before || at(o) < *q.before)
                    older << o;
            chosen = older.mid(std::max<qsizetype>(0, older.size() - q.pageSize));
            hasMore = older.size() > chosen.size();
        }
        std::reverse(chosen.begin(), chosen.end()); // newest first, as the server sends them
        QJsonArray a;
        for (const auto& o : chosen)
            a.append(o);
        return QJsonObject{{"messages", a}, {"hasMore", hasMore}};
    }
};

struct Fixture {
    lv::ManualClock clock;
    QTemporaryDir dir;
    lvtest::FakeApi api;
    Server server;
    QSet<QString> open;
    std::unique_ptr<lv::SearchIndex> index;

    Fixture()
    {
        lv::Clock::setInstance(&clock);
        index = std::make_unique<lv::SearchIndex>(dir.path() + "/index.sqlite", root());
        index->start();
        api.answer("getAgents", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "Opened"}},
                                           QJsonObject{{"id", "a2"}, {"name", "Never"}}});
        api.handle("getMessages", [this](const lvtest::ApiCall& c) -> QJsonValue {
            return server.page(c.arg<QString>(0), c.arg<lv::MessagesQuery>(1));
        });
        // a1 was opened here before: its cache holds t 20..29; the server has 0..32.
        for (int t = 0; t < 33; ++t)
            server.history["a1"] << record("a1", t);
        QList<MessageModel> cached;
        for (int t = 20; t < 30; ++t)
            cached << MessageModel::fromJson(record("a1", t));
        lvtest::await(lv::ChatStorageService::saveMessages(root() + "/Opened", cached));
        // a2 was never opened here: 230 messages, one old word only it holds.
        for (int t = 0; t < 230; ++t)
            server.history["a2"] << record("a2", t, t == 5 ? QStringLiteral("那只独角兽在花园里") : QString());
    }
    ~Fixture()
    {
        index.reset();
        lv::Clock::setInstance(nullptr);
    }

    QString root() const { return dir.path() + "/lumenvale"; }

    std::unique_ptr<SearchHistoryFetcher> fetcher()
    {
        lv::SearchHistoryDependencies deps;
        deps.api = &api;
        deps.isOpen = [this](const QString& id) { return open.contains(id); };
        deps.folderOf = [this](const QString&, const QString& name) { return root() + "/" + name; };
        deps.cacheWritten = [this](const QString& id, const QString& folder, const QList<MessageModel>& list) {
            index->cacheWritten(id, folder, list);
        };
        deps.recordFile = dir.path() + "/search/history_fetched.json";
        return std::make_unique<SearchHistoryFetcher>(std::move(deps));
    }

    // The getMessages calls as "agent after|before|newest size".
    QStringList queries() const
    {
        QStringList out;
        for (const auto& c : api.callsOf("getMessages")) {
            const auto q = c.arg<lv::MessagesQuery>(1);
            const auto minute = [](const QDateTime& d) { return QString::number(kStart.secsTo(d) / 60); };
            QString where = q.after ? "after " + minute(*q.after) : q.before ? "before " + minute(*q.before) : "newest";
            out << QStringLiteral("%1 %2 %3").arg(c.arg<QString>(0), where).arg(q.pageSize);
        }
        return out;
    }

    QStringList find(const QString& words)
    {
        QFuture<lv::SearchIndex::Result> f = index->search(lv::search::normalizeQuery(words), QString(), 50);
        if (!QTest::qWaitFor([&] { return f.isFinished(); }, 30000))
            return {"no answer"};
        QStringList ids;
        for (const auto& h : f.result().hits)
            ids << h.messageId;
        return ids;
    }
};

} // namespace

class TstSearchHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lv::setLogOutputEnabled(false); }

    void fetchesConversationsNeverOpenedHere()
    {
        Fixture f;
        QVERIFY(f.find("独角兽").isEmpty());
        auto fetcher = f.fetcher();

        // The search screen shows the progress, per conversation.
        lv::SearchScreenState screen;
        lv::SearchScreenDependencies deps;
        deps.index = f.index.get();
        deps.history = fetcher.get();
        screen.attach(QString(), deps);
        lvtest::Gate gate;
        f.api.hold("getMessages", [&]() -> lvtest::Gate* { return f.api.count("getMessages") == 3 ? &gate : nullptr; });

        fetcher->start();
        QTRY_COMPARE(f.api.count("getMessages"), 3);
        QCOMPARE(screen.notice(), QStringLiteral("正在建立搜索索引 1/2"));
        gate.open();
        QTRY_VERIFY(!fetcher->running());
        QCOMPARE(fetcher->done(), 2);
        QCOMPARE(screen.notice(), QString());

        // The opened one: what is newer than its cache, then back from its oldest; the other one
        // from the newest, page by page, to its start. Nothing twice.
        QCOMPARE(f.queries(), (QStringList{"a1 after 29 200", "a1 before 20 100", "a2 newest 100", "a2 before 130 100",
                                           "a2 before 30 100"}));
        QCOMPARE(f.find("独角兽"), QStringList{"a2-0005"});
        QCOMPARE(lvtest::await(lv::ChatStorageService::loadMessages(f.root() + "/Never")).size(), 230);
        QCOMPARE(lvtest::await(lv::ChatStorageService::loadMessages(f.root() + "/Opened")).size(), 33);

        // The next run asks each conversation only for what is newer than its cache.
        f.server.history["a2"] << record("a2", 300, QStringLiteral("新的独角兽"));
        f.api.clearLog();
        auto next = f.fetcher();
        next->start();
        QTRY_VERIFY(!next->running());
        QCOMPARE(f.queries(), (QStringList{"a1 after 32 200", "a2 after 229 200"}));
        QCOMPARE(f.find("独角兽"), (QStringList{"a2-0300", "a2-0005"}));
    }

    void pausesOnFailuresAndResumes()
    {
        Fixture f;
        auto fetcher = f.fetcher();
        f.api.queueFailure("getAgents", lvtest::FakeApi::unreachable());
        f.api.queueFailure("getMessages", lvtest::FakeApi::unreachable());
        f.api.queueFailure("getMessages", lvtest::FakeApi::unreachable());
        fetcher->start();
        QTRY_VERIFY(fetcher->paused());
        QCOMPARE(f.api.count("getMessages"), 0);
        f.clock.advance(SearchHistoryFetcher::kFirstPauseMs - 1);
        QCOMPARE(f.api.count("getAgents"), 1);
        f.clock.advance(1);
        // The first page fails (pause 10 s now), then fails again (20 s).
        QTRY_COMPARE(f.api.count("getMessages"), 1);
        QTRY_VERIFY(fetcher->paused());
        f.clock.advance(SearchHistoryFetcher::kFirstPauseMs * 2);
        QTRY_COMPARE(f.api.count("getMessages"), 2);
        QTRY_VERIFY(fetcher->paused());
        // A reconnect does not wait out the pause.
        fetcher->resume();
        QTRY_VERIFY(!fetcher->running());
        QCOMPARE(f.queries().mid(2), (QStringList{"a1 after 29 200", "a1 before 20 100", "a2 newest 100",
                                                  "a2 before 130 100", "a2 before 30 100"}));
        QCOMPARE(f.queries().mid(0, 2), (QStringList{"a1 after 29 200", "a1 after 29 200"}));
    }

    void stopEndsTheRunAndOpenConversationsAreLeftAlone()
    {
        Fixture f;
        f.open.insert("a1"); // its holder writes its cache
        auto fetcher = f.fetcher();
        lvtest::Gate gate;
        f.api.hold("getMessages", &gate);
        fetcher->start();
        QTRY_COMPARE(f.api.count("getMessages"), 1);
        fetcher->stop(); // signed out
        QVERIFY(!fetcher->running());
        gate.open();
        QTest::qWait(50);
        f.clock.advance(SearchHistoryFetcher::kMaxPauseMs);
        QCOMPARE(f.queries(), QStringList{"a2 newest 100"});
        QVERIFY(!QFile::exists(f.root() + "/Never/messages.msg")); // the answer after the stop is dropped

        // A new run (signed in again) starts over, still leaving the open conversation alone.
        f.api.forget("getMessages");
        f.api.handle("getMessages", [&](const lvtest::ApiCall& c) -> QJsonValue {
            return f.server.page(c.arg<QString>(0), c.arg<lv::MessagesQuery>(1));
        });
        fetcher->start();
        QTRY_VERIFY(!fetcher->running());
        for (const QString& q : f.queries())
            QVERIFY2(q.startsWith("a2"), qPrintable(q));
        QCOMPARE(f.find("独角兽"), QStringList{"a2-0005"});
    }
};

QTEST_GUILESS_MAIN(TstSearchHistory)
#include "tst_search_history.moc"
