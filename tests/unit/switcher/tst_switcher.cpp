// The quick switcher's ranking (prefix before word start before substring, case-insensitive,
// Chinese substrings, recent choices first among equals), its recent choices across a restart,
// the keyboard holder's actions (tabs, search, Alt+Up/Down, quitting with a running recording),
// the conversation Alt+Up/Down picks, and the tray's texts.

#include "features/switcher/models/shortcut_map.h"
#include "features/switcher/providers/app_keys.h"
#include "features/switcher/providers/switcher_model.h"
#include "features/switcher/providers/unread_navigation.h"
#include "features/switcher/services/switcher_ranking.h"
#include "platform/tray_icon.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace lv;

namespace {

QString s(const char* t) { return QString::fromUtf8(t); }

SwitcherEntry entry(const QString& key, const QString& title, QStringList aliases = {})
{
    SwitcherEntry e;
    e.key = key;
    e.title = title;
    e.aliases = std::move(aliases);
    e.location = QStringLiteral("/x/") + key;
    return e;
}

QList<SwitcherEntry> sampleEntries()
{
    return {
        entry(s("a"), s("Deep Research")),
        entry(s("b"), s("research bot")),
        entry(s("c"), s("Paper summarizer")),
        entry(s("d"), s("产品经理助手")),
        entry(s("e"), s("经理")),
        entry(s("f"), s("Code Reviewer")),
        entry(s("g"), s("myResearcher")),
        entry(s("h"), s("会议室"), {s("Meetings")}),
        entry(s("i"), s("Weekly sync 周会")),
    };
}

QStringList keysOf(const QList<SwitcherEntry>& list)
{
    QStringList out;
    for (const SwitcherEntry& e : list)
        out << e.key;
    return out;
}

ChatPreview preview(const QString& id, int unread)
{
    ChatPreview p;
    p.agent.id = id;
    p.agent.name = QStringLiteral("Agent ") + id;
    p.unreadCount = unread;
    return p;
}

} // namespace

class TstSwitcher : public QObject {
    Q_OBJECT
private slots:
    void matchKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("match");
        const int none = int(SwitcherMatch::None), sub = int(SwitcherMatch::Substring),
                  word = int(SwitcherMatch::WordStart), prefix = int(SwitcherMatch::Prefix);
        QTest::newRow("prefix, other case") << s("Research Bot") << s("rESe") << prefix;
        QTest::newRow("second word") << s("Deep Research") << s("res") << word;
        QTest::newRow("after a dash") << s("gpt-researcher") << s("res") << word;
        QTest::newRow("camel case hump") << s("myResearcher") << s("research") << word;
        QTest::newRow("digits after letters") << s("agent2 helper") << s("2") << word;
        QTest::newRow("inside a word") << s("Paper summarizer") << s("mmar") << sub;
        QTest::newRow("later occurrence at a word start") << s("barbar bar") << s("bar") << prefix;
        QTest::newRow("substring then word start") << s("xbar bar") << s("bar") << word;
        QTest::newRow("Chinese prefix") << s("产品经理助手") << s("产品") << prefix;
        QTest::newRow("Chinese inside") << s("产品经理助手") << s("经理") << sub;
        QTest::newRow("Chinese after Latin and a space") << s("Weekly sync 周会") << s("周会") << word;
        QTest::newRow("spaces around the query") << s("Deep Research") << s("  deep ") << prefix;
        QTest::newRow("words in another order") << s("Deep Research") << s("research deep") << sub;
        QTest::newRow("one of two words missing") << s("Deep Research") << s("deep paper") << none;
        QTest::newRow("no match") << s("Deep Research") << s("xyz") << none;
        QTest::newRow("empty query") << s("Deep Research") << s("   ") << none;
        QTest::newRow("regex-like text is plain") << s("a.b (c)") << s(".b (") << sub;
        QTest::newRow("emoji") << s("🤖 helper") << s("🤖") << prefix;
    }
    void matchKinds()
    {
        QFETCH(QString, name);
        QFETCH(QString, query);
        QFETCH(int, match);
        QCOMPARE(int(switcherMatch(name, query)), match);
    }

    void ranking_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("recents");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("prefix, then word starts by length, then substrings")
            << s("res") << QStringList() << QStringList{s("b"), s("g"), s("a")};
        QTest::newRow("a recent choice leads among equal matches")
            << s("res") << QStringList{s("a")} << QStringList{s("b"), s("a"), s("g")};
        QTest::newRow("a recent choice does not outrank a better match")
            << s("re") << QStringList{s("f")} << QStringList{s("b"), s("f"), s("g"), s("a")};
        QTest::newRow("Chinese: the exact name first, the longer one after")
            << s("经理") << QStringList() << QStringList{s("e"), s("d")};
        QTest::newRow("an alias counts like the title") << s("meet") << QStringList() << QStringList{s("h")};
        QTest::newRow("empty query: recents first, then the given order")
            << s("") << QStringList{s("i"), s("c"), s("gone")}
            << QStringList{s("i"), s("c"), s("a"), s("b"), s("d"), s("e"), s("f"), s("g"), s("h")};
        QTest::newRow("nothing matches") << s("zzz") << QStringList{s("a")} << QStringList();
    }
    void ranking()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, recents);
        QFETCH(QStringList, expected);
        QCOMPARE(keysOf(rankSwitcherEntries(sampleEntries(), query, recents)), expected);
    }

    void rankingKeepsLimitAndLongInput()
    {
        QList<SwitcherEntry> many;
        for (int i = 0; i < 200; ++i)
            many << entry(QString::number(i), QStringLiteral("agent %1").arg(i));
        QCOMPARE(rankSwitcherEntries(many, s("agent"), {}, 50).size(), 50);
        QCOMPARE(rankSwitcherEntries(many, QString(10000, u'a'), {}).size(), 0);
    }

    // Choosing an entry opens it, makes it the first recent choice, and the choice survives a
    // restart (a new model reading the stored list); the list holds at most ten.
    void agentPresenceInTheSubtitle_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("grace");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("online") << true << false << "代理 · 在线";
        QTest::newRow("offline") << false << false << "代理 · 离线";
        QTest::newRow("grace, still online") << true << true << "代理 · 重新连接中";
        QTest::newRow("grace, offline") << false << true << "代理 · 重新连接中";
    }
    void agentPresenceInTheSubtitle()
    {
        QFETCH(bool, online);
        QFETCH(bool, grace);
        QFETCH(QString, subtitle);
        AgentModel a;
        a.id = QStringLiteral("a1");
        a.name = QStringLiteral("Bot");
        a.isOnline = online;
        a.isInGracePeriod = grace;
        const QList<SwitcherEntry> entries = switcherAgentEntries({a}, {});
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().subtitle, subtitle);
    }

    void modelOpensAndRemembers()
    {
        lvtest::TempPreferences prefs;
        QStringList opened;
        QList<int> tabs;
        auto sources = [&] {
            SwitcherSources src;
            src.agents = [] {
                AgentModel a;
                a.id = s("ag1");
                a.name = s("研究助手");
                AgentModel b;
                b.id = s("ag2");
                b.name = s("Research Bot");
                return std::optional(QList<AgentModel>{a, b});
            };
            src.chatLocation = [](const QString& id, const QString& name) { return s("/chat/") + id + s("?name=") + name; };
            src.open = [&](const QString& l) { opened << l; };
            src.showTab = [&](int i) { tabs << i; };
            return src;
        };
        {
            SwitcherModel model;
            model.setSources(sources());
            model.reset();
            QCOMPARE(model.rowCount(), 2 + int(switcherScreenEntries().size()));
            model.setQuery(s("助手"));
            QCOMPARE(model.rowCount(), 1);
            QCOMPARE(model.currentIndex(), 0);
            QSignalSpy activated(&model, &SwitcherModel::activated);
            QVERIFY(model.activateCurrent());
            QCOMPARE(activated.count(), 1);
            QCOMPARE(opened, QStringList{s("/chat/ag1?name=研究助手")});

            model.setQuery(s("todos"));
            QCOMPARE(model.rows().value(0).title, s("待办"));
            QVERIFY(model.activate(0));
            QCOMPARE(tabs, QList<int>{2});

            model.setQuery(s("nothing like this"));
            QCOMPARE(model.rowCount(), 0);
            QCOMPARE(model.emptyText(), s("没有匹配的结果"));
            QVERIFY(!model.activateCurrent());
        }
        SwitcherModel again;
        again.setSources(sources());
        again.reset();
        QCOMPARE(again.recents().keys(), (QStringList{s("screen:todos"), s("agent:ag1")}));
        QCOMPARE(again.rows().value(0).title, s("待办"));
        QCOMPARE(again.rows().value(1).title, s("研究助手"));
        // Down from the last row wraps to the first, Up from the first to the last.
        again.moveCurrent(-1);
        QCOMPARE(again.currentIndex(), again.rowCount() - 1);
        again.moveCurrent(1);
        QCOMPARE(again.currentIndex(), 0);

        SwitcherRecents recents;
        for (int i = 0; i < 12; ++i)
            recents.remember(QStringLiteral("k%1").arg(i));
        QCOMPARE(recents.keys().size(), SwitcherRecents::kMax);
        QCOMPARE(recents.keys().first(), s("k11"));
        QCOMPARE(SwitcherRecents().keys(), recents.keys());
    }

    void unreadNeighbour_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");
        // Order: a(0) b(2) c(0) d(5) e(0) f(1)
        QTest::newRow("down from a") << s("a") << 1 << s("b");
        QTest::newRow("down from b skips the read c") << s("b") << 1 << s("d");
        QTest::newRow("down from f wraps to the top") << s("f") << 1 << s("b");
        QTest::newRow("up from d") << s("d") << -1 << s("b");
        QTest::newRow("up from b wraps to the bottom") << s("b") << -1 << s("f");
        QTest::newRow("no chat in view, down: the first") << s("") << 1 << s("b");
        QTest::newRow("no chat in view, up: the last") << s("") << -1 << s("f");
        QTest::newRow("a chat not in the list counts as none") << s("zz") << 1 << s("b");
    }
    void unreadNeighbour()
    {
        QFETCH(QString, current);
        QFETCH(int, step);
        QFETCH(QString, expected);
        const QList<ChatPreview> list{preview(s("a"), 0), preview(s("b"), 2), preview(s("c"), 0),
                                      preview(s("d"), 5), preview(s("e"), 0), preview(s("f"), 1)};
        const auto found = lv::unreadNeighbour(list, current, step);
        QVERIFY(found);
        QCOMPARE(found->agent.id, expected);
    }

    void unreadNeighbourNone()
    {
        // The only unread conversation is the one in view; nothing is unread; no list.
        QVERIFY(!lv::unreadNeighbour({preview(s("a"), 3), preview(s("b"), 0)}, s("a"), 1));
        QVERIFY(!lv::unreadNeighbour({preview(s("a"), 0)}, QString(), -1));
        QVERIFY(!lv::unreadNeighbour({}, QString(), 1));
    }

    void keysDoWhatTheMapSays()
    {
        QList<int> tabs;
        QStringList opened;
        bool recording = false;
        int quits = 0;
        const QList<ChatPreview> list{preview(s("a"), 0), preview(s("b"), 4)};
        AppKeys keys;
        AppKeysHooks hooks;
        hooks.showTab = [&](int i) { tabs << i; };
        hooks.open = [&](const QString& l) { opened << l; };
        hooks.openChat = [&](const QString& id, const QString& name) { opened << id + u'|' + name; };
        hooks.conversations = [&] { return &list; };
        hooks.currentChatAgentId = [] { return s("a"); };
        hooks.recording = [&] { return recording; };
        hooks.recordingSeconds = [] { return 3725; };
        hooks.quit = [&] { ++quits; };
        bool signedIn = true;
        hooks.signedIn = [&] { return signedIn; };
        keys.setHooks(hooks);

        // Every global binding is a known action.
        QStringList sequences;
        for (const QVariant& b : AppKeys::bindings()) {
            const QVariantMap m = b.toMap();
            sequences << m.value(s("sequence")).toString();
            QCOMPARE(m.value(s("applicationWide")).toBool(), m.value(s("action")).toString() == s("quit"));
        }
        QCOMPARE(sequences, (QStringList{s("Ctrl+K"), s("Ctrl+Shift+F"), s("Ctrl+1"), s("Ctrl+2"), s("Ctrl+3"),
                                         s("Ctrl+4"), s("Ctrl+5"), s("Alt+Up"), s("Alt+Down"), s("Ctrl+Q")}));

        QSignalSpy switcher(&keys, &AppKeys::switcherRequested);
        QSignalSpy confirm(&keys, &AppKeys::quitConfirmationRequested);
        QVERIFY(keys.activate(s("switcher")));
        QCOMPARE(switcher.count(), 1);
        QVERIFY(keys.activate(s("tab2")));
        QVERIFY(keys.activate(s("tab5")));
        QCOMPARE(tabs, (QList<int>{1, 4}));
        QVERIFY(keys.activate(s("search")));
        QVERIFY(keys.activate(s("nextUnread")));
        QCOMPARE(opened, (QStringList{s("/search"), s("b|Agent b")}));
        QVERIFY(!keys.activate(s("tab9")));
        QVERIFY(!keys.activate(s("nonsense")));

        // Signed out, only quitting works.
        signedIn = false;
        QVERIFY(!keys.activate(s("switcher")));
        QVERIFY(!keys.activate(s("tab1")));
        QCOMPARE(switcher.count(), 1);
        QCOMPARE(tabs.size(), 2);
        signedIn = true;

        // Without a recording Ctrl+Q quits at once; with one it asks, and only "退出" quits.
        signedIn = false;
        QVERIFY(keys.activate(s("quit")));
        QCOMPARE(quits, 1);
        signedIn = true;
        recording = true;
        QVERIFY(keys.activate(s("quit")));
        QCOMPARE(quits, 1);
        QCOMPARE(confirm.count(), 1);
        QCOMPARE(keys.quitConfirmText(), s("正在录音（已录 1:02:05），退出将结束录音并保存已录内容。确定要退出吗？"));
        keys.confirmQuit();
        QCOMPARE(quits, 2);
    }

    void aboutLinesCoverEveryKeyOnce()
    {
        const QList<ShortcutLine> lines = shortcutLines();
        QStringList keys;
        for (const ShortcutLine& l : lines)
            keys << l.keys;
        QCOMPARE(keys, (QStringList{s("Ctrl + K"), s("Ctrl + Shift + F"), s("Ctrl + F"), s("Ctrl + 1 … 5"),
                                    s("Alt + ↑ / ↓"), s("↑"), s("Esc"), s("Ctrl + Q")}));
    }

    void trayTexts_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("nothing") << 0 << false << false << 0 << s("") << s("LumenVale");
        QTest::newRow("one unread") << 1 << false << false << 0 << s("1") << s("LumenVale · 1 条未读消息");
        QTest::newRow("99 unread") << 99 << false << false << 0 << s("99") << s("LumenVale · 99 条未读消息");
        QTest::newRow("100 unread: 99+ on the icon, the number in the tooltip")
            << 100 << false << false << 0 << s("99+") << s("LumenVale · 100 条未读消息");
        QTest::newRow("a negative total counts as none") << -3 << false << false << 0 << s("") << s("LumenVale");
        QTest::newRow("recording") << 2 << true << false << 75 << s("2") << s("LumenVale · 2 条未读消息\n● 录音中 1:15");
        QTest::newRow("paused past an hour")
            << 0 << true << true << 3600 + 62 << s("") << s("LumenVale\n❚❚ 录音已暂停 1:01:02");
    }
    void trayTexts()
    {
        QFETCH(int, unread);
        QFETCH(bool, recording);
        QFETCH(bool, paused);
        QFETCH(int, seconds);
        QFETCH(QString, badge);
        QFETCH(QString, tooltip);
        const TrayStatus status{unread, recording, paused, seconds};
        QCOMPARE(trayBadgeText(unread), badge);
        QCOMPARE(trayToolTip(status), tooltip);
        QCOMPARE(trayRecordingLine(status).isEmpty(), !recording);
        // The picture carries a badge exactly when there is one: its upper right corner turns red.
        const QImage image = trayIconImage(32, badge);
        const QColor corner = image.pixelColor(27, 3);
        QCOMPARE(corner.red() > 200 && corner.green() < 120, !badge.isEmpty());
    }
};

QTEST_MAIN(TstSwitcher)
#include "tst_switcher.moc"
