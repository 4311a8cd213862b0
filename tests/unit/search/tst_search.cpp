// Message search: the index against generated conversations (Chinese, mixed, emoji), the inputs
// that must be searched literally or refused, keeping in step with cache writes, and building
// from the caches (a cache changing meanwhile, a lost or damaged index file).

#include "features/search/services/search_index.h"
#include "features/search/services/search_index_store.h"
#include "features/search/services/search_text.h"
#include "services/chat_storage_service.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using lv::MessageModel;
using lv::SearchHit;
using lv::SearchIndex;
using lv::SearchIndexStore;

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

MessageModel message(const QString& agent, const QString& id, const QString& text, int minute, int sender = 1)
{
    MessageModel m;
    m.id = id;
    m.agentId = agent;
    m.senderType = sender;
    m.content = text;
    m.sentAt = kStart.addSecs(minute * 60);
    m.isDelivered = true;
    return m;
}

// Three conversations: Chinese without word breaks, mixed scripts and cases, emoji, text that
// looks like search syntax; plus a recalled and a voice message that must never be found.
QHash<QString, QList<MessageModel>> conversations()
{
    QHash<QString, QList<MessageModel>> c;
    c[QStringLiteral("a1")] = {
        message("a1", "a1-1", QStringLiteral("明天下午的会议纪要请发给我"), 1, 0),
        message("a1", "a1-2", QStringLiteral("好的，会议纪要已经整理完毕"), 2),
        message("a1", "a1-3", QStringLiteral("Qt6很好用，CMake也不错"), 3),
        message("a1", "a1-4", QStringLiteral("生日快乐🎉🎉 一起吃蛋糕🎂"), 4, 0),
        message("a1", "a1-5", QStringLiteral("the regex a.*b matched nothing"), 5),
        message("a1", "a1-6", QStringLiteral("我们一家👨‍👩‍👧去公园"), 6, 0),
    };
    c[QStringLiteral("a2")] = {
        message("a2", "a2-1", QStringLiteral("Hello World from the AGENT"), 11),
        message("a2", "a2-2", QStringLiteral("hello again, 会议纪要 is attached"), 12, 0),
        message("a2", "a2-3", QStringLiteral("search \"quoted\" AND x* NEAR(a b) ^start col:value"), 13),
        message("a2", "a2-4", QStringLiteral("Straße und STRASSE"), 14),
        message("a2", "a2-5", QStringLiteral("100% 完成 [done] (ok) {x} a_b"), 15),
    };
    MessageModel recalled = message("a3", "a3-1", QStringLiteral("secret recalled words"), 1, 0);
    recalled.isRecalled = true;
    MessageModel voice = message("a3", "a3-2", QStringLiteral("voice:3500"), 2, 0);
    voice.contentType = 4;
    c[QStringLiteral("a3")] = {recalled, voice, message("a3", "a3-3", QStringLiteral("x").repeated(100), 3)};
    return c;
}

QStringList ids(const QList<SearchHit>& hits)
{
    QStringList out;
    for (const SearchHit& h : hits)
        out << h.messageId;
    return out;
}

template <typename T>
T waitFor(QFuture<T> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 60000))
        QTest::qFail("the index did not answer", __FILE__, __LINE__);
    if constexpr (!std::is_void_v<T>)
        return future.isFinished() && future.resultCount() > 0 ? future.result() : T{};
}

void writeCache(const QString& root, const QString& folder, const QList<MessageModel>& messages)
{
    QDir().mkpath(root + u'/' + folder);
    QFile f(root + u'/' + folder + QStringLiteral("/messages.msg"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lv::ChatStorageService::encodeFileContent(messages));
}

QList<MessageModel> bulk(const QString& agent, int count, int firstMinute = 0)
{
    QList<MessageModel> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out << message(agent, QStringLiteral("%1-bulk-%2").arg(agent).arg(i),
                       QStringLiteral("第%1条消息 routine update number %1").arg(i), firstMinute + i);
    return out;
}

} // namespace

class TestSearch : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
    }

    void matchesGeneratedConversations_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QStringList>("expected"); // newest first
        QTest::newRow("chinese, no word breaks") << "会议纪要" << "" << QStringList{"a2-2", "a1-2", "a1-1"};
        QTest::newRow("chinese inside a word, 2 chars") << "议纪" << "" << QStringList{"a2-2", "a1-2", "a1-1"};
        QTest::newRow("one chinese char") << "蛋" << "" << QStringList{"a1-4"};
        QTest::newRow("latin any case") << "HELLO" << "" << QStringList{"a2-2", "a2-1"};
        QTest::newRow("latin lower finds upper") << "agent" << "" << QStringList{"a2-1"};
        QTest::newRow("mixed scripts") << "qt6很好" << "" << QStringList{"a1-3"};
        QTest::newRow("one emoji") << "🎂" << "" << QStringList{"a1-4"};
        QTest::newRow("two emoji") << "🎉🎉" << "" << QStringList{"a1-4"};
        QTest::newRow("zwj emoji family") << "👨‍👩‍👧" << "" << QStringList{"a1-6"};
        QTest::newRow("regex-like, literal") << "a.*b" << "" << QStringList{"a1-5"};
        QTest::newRow("regex-like, no match") << "a.+b" << "" << QStringList{};
        QTest::newRow("fts syntax, literal") << "\"quoted\" AND x*" << "" << QStringList{"a2-3"};
        QTest::newRow("fts near, literal") << "NEAR(a b)" << "" << QStringList{"a2-3"};
        QTest::newRow("fts column filter") << "col:value" << "" << QStringList{"a2-3"};
        QTest::newRow("lone quote") << "\"" << "" << QStringList{"a2-3"};
        QTest::newRow("sql wildcards") << "% 完" << "" << QStringList{"a2-5"};
        QTest::newRow("underscore") << "a_b" << "" << QStringList{"a2-5"};
        QTest::newRow("brackets") << "[done] (ok) {x}" << "" << QStringList{"a2-5"};
        QTest::newRow("scoped to one agent") << "会议纪要" << "a1" << QStringList{"a1-2", "a1-1"};
        QTest::newRow("recalled never found") << "secret" << "" << QStringList{};
        QTest::newRow("voice never found") << "voice" << "" << QStringList{};
        QTest::newRow("empty") << "" << "" << QStringList{};
        QTest::newRow("blank") << "   \t " << "" << QStringList{};
        QTest::newRow("longer than the phrase, found") << QString(QStringLiteral("x")).repeated(90) << ""
                                                      << QStringList{"a3-3"};
        QTest::newRow("longer than the text") << QString(QStringLiteral("x")).repeated(101) << "" << QStringList{};
        QTest::newRow("10000 characters") << QString(QStringLiteral("会")).repeated(10000) << "" << QStringList{};
    }

    void matchesGeneratedConversations()
    {
        QFETCH(QString, typed);
        QFETCH(QString, agent);
        QFETCH(QStringList, expected);
        SearchIndexStore store(m_dir.filePath(QStringLiteral("table.sqlite")));
        QVERIFY2(store.open(), qPrintable(store.error()));
        const auto c = conversations();
        for (auto it = c.constBegin(); it != c.constEnd(); ++it)
            QVERIFY(store.replaceAgent(it.key(), it.value()));
        const QList<SearchHit> hits = store.search(lv::search::normalizeQuery(typed), agent, 50);
        QCOMPARE(ids(hits), expected);
        QVERIFY(!store.corrupted());
        for (const SearchHit& h : hits) {
            QCOMPARE(h.agentId, h.messageId.section(u'-', 0, 0));
            QVERIFY(h.sentAtMs >= kStart.toMSecsSinceEpoch());
        }
        store.close();
    }

    void highlightsEveryMatchInTheExcerpt()
    {
        using lv::search::highlightedExcerpt;
        QCOMPARE(highlightedExcerpt(QStringLiteral("Hello <b>hello</b>"), QStringLiteral("HELLO"), QStringLiteral("#f00")),
                 QStringLiteral("<b><font color=\"#f00\">Hello</font></b> &lt;b&gt;<b><font color=\"#f00\">hello</font></b>&lt;/b&gt;"));
        // Markdown marks are not shown; line breaks and runs of spaces become one space.
        QCOMPARE(highlightedExcerpt(QStringLiteral("## 标题\n\n好的，下面是**示例**：\n```cpp\nint  x;\n```"),
                                    QStringLiteral("示例"), QStringLiteral("#f00")),
                 QStringLiteral("标题 好的，下面是<b><font color=\"#f00\">示例</font></b>： int x;"));
        // A match far into a long text: cut before it, the match kept whole.
        const QString longText = QString(QStringLiteral("前")).repeated(500) + QStringLiteral("会议纪要")
                                 + QString(QStringLiteral("后")).repeated(500);
        const QString excerpt = highlightedExcerpt(longText, QStringLiteral("会议纪要"), QStringLiteral("#00f"), 60);
        QVERIFY(excerpt.startsWith(QStringLiteral("…")));
        QVERIFY(excerpt.endsWith(QStringLiteral("…")));
        QVERIFY(excerpt.contains(QStringLiteral("<b><font color=\"#00f\">会议纪要</font></b>")));
        QVERIFY(excerpt.size() < 120);
        // An emoji at the cut is never split.
        const QString emoji = QString(QStringLiteral("🎉")).repeated(100);
        const QString cut = highlightedExcerpt(emoji, QStringLiteral("x"), QStringLiteral("#000"), 11);
        for (qsizetype i = 0; i < cut.size(); ++i)
            if (cut.at(i).isHighSurrogate())
                QVERIFY(i + 1 < cut.size() && cut.at(i + 1).isLowSurrogate());
    }

    // Each cache write makes the agent's index equal to what was written.
    void followsCacheWrites()
    {
        SearchIndexStore store(m_dir.filePath(QStringLiteral("step.sqlite")));
        QVERIFY(store.open());
        QList<MessageModel> list = conversations().value(QStringLiteral("a1"));
        QVERIFY(store.replaceAgent(QStringLiteral("a1"), list));
        QCOMPARE(store.entryCount(), 6);
        // Edited: the old words go, the new ones are found.
        list[1].content = QStringLiteral("改成了周报");
        // Recalled: gone from search.
        list[3].isRecalled = true;
        // A new message, and one no longer in the cache.
        list.removeAt(4);
        list << message("a1", "a1-7", QStringLiteral("新的会议纪要"), 7);
        QVERIFY(store.replaceAgent(QStringLiteral("a1"), list));
        auto find = [&](const QString& q) { return ids(store.search(q, {}, 50)); };
        QCOMPARE(find(QStringLiteral("会议纪要")), (QStringList{"a1-7", "a1-1"}));
        QCOMPARE(find(QStringLiteral("周报")), QStringList{"a1-2"});
        QCOMPARE(find(QStringLiteral("蛋糕")), QStringList{});
        QCOMPARE(find(QStringLiteral("regex")), QStringList{});
        QCOMPARE(store.entryCount(), 5);
        // Cleared.
        QVERIFY(store.removeAgent(QStringLiteral("a1")));
        QCOMPARE(store.entryCount(), 0);
        QCOMPARE(find(QStringLiteral("会议")), QStringList{});
    }

    // The index thread builds from the cache folders; a lost file and a damaged file are both
    // built again from them, without a crash and without losing a message.
    void buildsAndRebuildsFromTheCaches()
    {
        const QString root = m_dir.filePath(QStringLiteral("caches"));
        const QString file = m_dir.filePath(QStringLiteral("index/messages_index.sqlite"));
        const auto c = conversations();
        for (auto it = c.constBegin(); it != c.constEnd(); ++it)
            writeCache(root, QStringLiteral("Agent_") + it.key(), it.value());
        writeCache(root, QStringLiteral("Agent_big"), bulk(QStringLiteral("big"), 9000));

        auto expectAllFound = [&] {
            SearchIndex index(file, root);
            index.start();
            waitFor(index.idle());
            QCOMPARE(index.status(), SearchIndex::Status::Ready);
            QCOMPARE(ids(waitFor(index.search(QStringLiteral("会议纪要"), {}, 50)).hits),
                     (QStringList{"a2-2", "a1-2", "a1-1"}));
            QCOMPARE(ids(waitFor(index.search(QStringLiteral("第8999条"), {}, 50)).hits), QStringList{"big-bulk-8999"});
            QCOMPARE(waitFor(index.search(QStringLiteral("routine"), QStringLiteral("big"), 10000)).hits.size(), 9000);
        };
        expectAllFound();
        // Lost.
        QVERIFY(QFile::remove(file));
        expectAllFound();
        // Damaged: the header and the first pages overwritten.
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(8192, '\x5a'));
        }
        QFile::remove(file + QStringLiteral("-wal"));
        expectAllFound();
        // Damaged pages further in (the header intact).
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 64 * 1024);
            f.seek(f.size() / 2);
            f.write(QByteArray(32 * 1024, '\xff'));
        }
        QFile::remove(file + QStringLiteral("-wal"));
        expectAllFound();
    }

    // A conversation writing its cache while the build reads the caches: the newest list wins,
    // whatever step the build is at; later builds take in caches changed while the app was away.
    void cacheChangingDuringTheBuild()
    {
        const QString root = m_dir.filePath(QStringLiteral("live"));
        const QString file = m_dir.filePath(QStringLiteral("live.sqlite"));
        QList<MessageModel> big = bulk(QStringLiteral("big"), 12000);
        writeCache(root, QStringLiteral("Agent_big"), big);
        writeCache(root, QStringLiteral("Agent_a1"), conversations().value(QStringLiteral("a1")));
        {
            SearchIndex index(file, root);
            index.start();
            // The conversation changes while the build is under way: a message edited, the oldest
            // gone, a new one.
            big[5].content = QStringLiteral("编辑后的内容");
            big.removeFirst();
            big << message("big", "big-new", QStringLiteral("刚刚到达的消息"), 20000);
            writeCache(root, QStringLiteral("Agent_big"), big);
            index.cacheWritten(QStringLiteral("big"), root + QStringLiteral("/Agent_big"), big);
            // Searching during the build answers (from what is there) without waiting for it.
            waitFor(index.search(QStringLiteral("会议"), {}, 10));
            waitFor(index.idle());
            auto find = [&](const QString& q) { return ids(waitFor(index.search(q, {}, 50)).hits); };
            QCOMPARE(find(QStringLiteral("刚刚到达")), QStringList{"big-new"});
            QCOMPARE(find(QStringLiteral("编辑后的")), QStringList{"big-bulk-5"});
            QCOMPARE(find(QStringLiteral("第0条")), QStringList{});
            QCOMPARE(find(QStringLiteral("第5条")), QStringList{});
            QCOMPARE(waitFor(index.search(QStringLiteral("routine"), QStringLiteral("big"), 20000)).hits.size(), 11998);
            // Cleared while the app runs.
            QVERIFY(QFile::remove(root + QStringLiteral("/Agent_a1/messages.msg")));
            index.cacheWritten(QStringLiteral("a1"), root + QStringLiteral("/Agent_a1"), {});
            QCOMPARE(find(QStringLiteral("会议纪要")), QStringList{});
        }
        // Changed while the app was closed: the next build takes the file in again.
        QTest::qWait(20); // a modification time the index has not seen
        big << message("big", "big-offline", QStringLiteral("离线时写入的消息"), 20001);
        writeCache(root, QStringLiteral("Agent_big"), big);
        SearchIndex index(file, root);
        index.start();
        waitFor(index.idle());
        QCOMPARE(ids(waitFor(index.search(QStringLiteral("离线时"), {}, 5)).hits), QStringList{"big-offline"});
        QCOMPARE(ids(waitFor(index.search(QStringLiteral("刚刚到达"), {}, 5)).hits), QStringList{"big-new"});
    }

    // An index that cannot be made says so and answers every search with nothing.
    void unavailableIndexFailsClearly()
    {
        const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        SearchIndex index(blocker + QStringLiteral("/index.sqlite"), m_dir.filePath(QStringLiteral("none")));
        index.start();
        waitFor(index.idle());
        QTRY_COMPARE(index.status(), SearchIndex::Status::Unavailable);
        QVERIFY(!index.error().isEmpty());
        QCOMPARE(waitFor(index.search(QStringLiteral("会议"), {}, 5)).hits.size(), 0);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
