// A meeting end to end through the screens, against the reference service with its demo account:
// the real container (REST over real TLS with the development switch, the real secret store, the
// hub) and the real views on the offscreen platform. Everything is driven by objectName and checked
// on the rows the screens show.
//
// Sign in, the meetings tab, the create screen (topic typed, two demo agents picked), the waiting
// view until the room is active, a nomination from the participants panel answered by that agent,
// a follow-up sent with Enter that the agent starts to answer, "/stop" from the command menu ending
// that answer, the end after its confirmation, the summary; and the transcript read again later
// from the meeting list.

#include "../shell/ui_harness.h"
#include "app/app_container.h"
#include "app/main_shell.h"
#include "app/short_messages.h"
#include "platform/http_overrides.h"
#include "platform/keychain_secure_store.h"
#include "reference_server.h"
#include "services/signalr_service.h"
#include "shared/server_origin.h"
#include "test_env.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickStyle>
#include <QTest>
#include <QUuid>
#include <functional>

using namespace lv;
using lvtest::UiHarness;

namespace {

QString s(const char* t) { return QString::fromUtf8(t); }
const QString kCoder = s("demo-agent-coder");   // 代码专家, online
const QString kWriter = s("demo-agent-writer"); // 文案策划, online
const int kWait = 20000;

// One speech row as the list shows it.
struct Row {
    QString kind; // "system", "user" or "agent"
    QString speaker;
    QString content;
    bool operator==(const Row&) const = default;
};

struct Client {
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    explicit Client(KeychainSecureStore& store)
    {
        container = std::make_unique<AppContainer>(
            AppContainer::Overrides{.secureStore = &store, .http = _DevHttpOverrides(true)});
        container->serverOrigin()->load(); // as the start-up does
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(1100, 900);
    }
    ~Client()
    {
        ui.reset();
        container.reset();
    }

    bool shown(const QString& name) const
    {
        QQuickItem* item = ui->find(name);
        return item && item->isVisible();
    }
    QString message() const { return container->messages()->visible() ? container->messages()->text() : QString(); }

    // The first visible item below root (the window when none) for which pred holds.
    QQuickItem* findWhere(const std::function<bool(QQuickItem*)>& pred, QQuickItem* root = nullptr) const
    {
        QQuickItem* top = ui->window->contentItem();
        QList<QQuickItem*> queue{root ? root : (top->parentItem() ? top->parentItem() : top)};
        while (!queue.isEmpty()) {
            QQuickItem* item = queue.takeFirst();
            if (!item->isVisible())
                continue;
            if (pred(item))
                return item;
            queue.append(item->childItems());
        }
        return nullptr;
    }

    // Types text into the field as an input method commits it (the way Chinese text arrives).
    void typeInto(const QString& field, const QString& text)
    {
        QQuickItem* f = ui->find(field);
        QVERIFY2(f, qPrintable(field));
        ui->click(f);
        QTRY_VERIFY(f->hasActiveFocus());
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QGuiApplication::sendEvent(ui->window->focusObject(), &commit);
    }

    // The speech rows of the visible list, from the top down (newest first): those inside its
    // viewport, or every row it has made.
    QList<Row> rows(bool inViewOnly = true) const
    {
        QList<Row> out;
        QQuickItem* list = ui->find(s("speechList"));
        if (!list || !list->isVisible())
            return out;
        QList<QQuickItem*> items;
        const int count = list->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (!item || !item->isVisible())
                continue;
            const QRectF r = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
            if (inViewOnly && (r.bottom() <= 0 || r.top() >= list->height()))
                continue; // scrolled out of sight
            items << item;
        }
        std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        for (QQuickItem* item : items)
            out << Row{item->property("bubbleKind").toString(), item->property("speakerName").toString(),
                       item->property("content").toString()};
        return out;
    }
    bool showsRow(const Row& row) const { return rows().contains(row); }
    bool showsRowStarting(const QString& kind, const QString& speaker, const QString& start) const
    {
        for (const Row& r : rows())
            if (r.kind == kind && r.speaker == speaker && r.content.startsWith(start))
                return true;
        return false;
    }
    // The status line of a participant in the desktop side panel.
    QString participantStatus(const QString& agentId) const { return ui->text(s("participantStatus_") + agentId); }
    QString activityLine() const
    {
        QQuickItem* bar = ui->find(s("activityBar"));
        if (!bar || !bar->isVisible())
            return {};
        QStringList lines;
        findWhere([&](QQuickItem* item) {
            if (item->inherits("QQuickText"))
                lines << item->property("text").toString();
            return false;
        }, bar);
        return lines.join(u'|');
    }
};

} // namespace

class TstUiMeetingE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(s("Material")); }

    void meetingThroughTheScreens()
    {
        // Agents take 300 ms a step: long enough to see the waiting view and an answer under way.
        lvtest::ReferenceServer server({s("--demo"), s("--agent-step-ms"), s("300")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        lvtest::TempPreferences prefs;
        ServerOrigin(server.origin()).save(server.origin());
        KeychainSecureStore store(s("LumenValeE2e-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        Client c(store);

        // Sign in.
        QTRY_COMPARE_WITH_TIMEOUT(c.ui->topScreen(), s("loginScreen"), 15000);
        c.ui->type("usernameField", s("demo"));
        c.ui->type("passwordField", s("demo12345"));
        c.ui->click("loginButton");
        QTRY_COMPARE_WITH_TIMEOUT(c.ui->topScreen(), s("mainShell"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(c.container->signalR()->isConnected(), 15000);

        // The meetings tab: the demo's two rooms, then the create screen.
        c.ui->click(c.shown(s("railItem1")) ? s("railItem1") : s("barItem1"));
        QTRY_VERIFY_WITH_TIMEOUT(c.shown(s("meetingCard1")), kWait);
        c.ui->click("createMeetingButton");
        QTRY_COMPARE(c.ui->topScreen(), s("meetingCreateScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(c.shown(s("agentPicker")), kWait);

        // Topic typed, two agents picked by their rows: the warning goes, the button enables.
        c.typeInto(s("topicField"), s("端到端：发布前检查"));
        QVERIFY(c.shown(s("selectionWarning")));
        QVERIFY(!c.ui->find(s("createButton"))->isEnabled());
        for (const QString& agent : {kCoder, kWriter}) {
            QQuickItem* row = c.findWhere([&](QQuickItem* i) {
                return i->objectName().startsWith(s("agentPickRow")) && i->property("agentId").toString() == agent;
            });
            QVERIFY2(row, qPrintable(agent));
            c.ui->click(row);
            QTRY_VERIFY(row->property("selected").toBool());
        }
        QCOMPARE(c.ui->text("selectedCount"), s("已选 2"));
        QTRY_VERIFY(!c.shown(s("selectionWarning")));
        QVERIFY(c.ui->find(s("createButton"))->isEnabled());
        c.ui->click("createButton");

        // The room replaces the create screen: waiting while the agents confirm, then live.
        QTRY_COMPARE_WITH_TIMEOUT(c.ui->topScreen(), s("meetingRoomScreen"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(c.shown(s("preparingView")), kWait);
        QVERIFY(c.ui->text("readyText").endsWith(s(" / 2")));
        QCOMPARE(c.ui->text("meetingStatusText"), s("准备中"));
        QTRY_VERIFY_WITH_TIMEOUT(c.shown(s("liveView")), kWait);
        QCOMPARE(c.ui->text("meetingTopic"), s("端到端：发布前检查"));
        QTRY_COMPARE(c.ui->text("meetingStatusText"), s("进行中"));
        QTRY_VERIFY_WITH_TIMEOUT(c.showsRow({s("system"), s("系统"), s("所有参会代理已确认角色，会议开始。")}), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(c.participantStatus(kCoder), s("待命"), kWait);
        QVERIFY(c.shown(s("participantPanel"))); // 1100 px: the desktop side panel

        // Nominate the coder from its card in the panel, with a quick prompt.
        c.ui->click(s("nominateButton_") + kCoder);
        QTRY_VERIFY(c.shown(s("nominateField")));
        QCOMPARE(c.ui->findObject(s("nominateDialog"))->property("title").toString(), s("点名 代码专家"));
        c.ui->click("promptChip1");
        QTRY_COMPARE(c.ui->text("nominateField"), s("请补充你的观点"));
        c.ui->click("nominateConfirm");
        QTRY_VERIFY(!c.shown(s("nominateField")));
        // The agent works (the activity bar names it), then its answer is the newest row.
        QTRY_VERIFY_WITH_TIMEOUT(c.activityLine().startsWith(s("代码专家 ")), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(c.showsRowStarting(s("agent"), s("代码专家"), s("**代码专家**")), kWait);
        QCOMPARE(c.rows().value(0).speaker, s("代码专家"));
        QTRY_COMPARE_WITH_TIMEOUT(c.participantStatus(kCoder), s("待命"), kWait);
        QTRY_COMPARE(c.activityLine(), QString());

        // A follow-up, sent with Enter: the host's bubble at the top; the nominated agent answers.
        c.typeInto(s("meetingInput"), s("预算还够吗？"));
        QTest::keyClick(c.ui->window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(c.rows().value(0).kind == s("user") && c.rows().value(0).content == s("预算还够吗？"),
                                 kWait);
        QTRY_COMPARE(c.ui->text("meetingInput"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(c.activityLine().startsWith(s("代码专家 ")), kWait);
        QVERIFY(c.shown(s("interruptButton"))); // an agent is speaking in host-nomination mode

        // "/stop" from the command menu ends that answer: a notice, and nobody stays busy.
        const auto answers = [&c] {
            const QList<Row> rows = c.rows(false);
            return std::count_if(rows.cbegin(), rows.cend(), [](const Row& r) { return r.kind == QLatin1String("agent"); });
        };
        const auto answersBefore = answers();
        c.ui->click("commandButton");
        QTRY_VERIFY(c.shown(s("command_stop")));
        c.ui->click("command_stop");
        QTRY_COMPARE_WITH_TIMEOUT(c.message(), s("已向全体代理发送指令：/stop"), kWait);
        QVERIFY(!c.container->messages()->isError());
        QTRY_VERIFY_WITH_TIMEOUT(c.showsRow({s("system"), s("系统"), s("主持人中止了 代码专家 的发言")}), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(c.participantStatus(kCoder), s("待命"), kWait);
        QTRY_COMPARE(c.activityLine(), QString());
        QVERIFY(!c.shown(s("interruptButton")));
        QTest::qWait(1200); // the stopped answer never arrives
        QCOMPARE(answers(), answersBefore);

        // End, after the confirmation: the summary with the whole record.
        c.ui->click("endMeetingButton");
        QTRY_VERIFY(c.shown(s("endMeetingDialogConfirm")));
        c.ui->click("endMeetingDialogConfirm");
        QTRY_VERIFY_WITH_TIMEOUT(c.shown(s("endedView")), kWait);
        QCOMPARE(c.ui->text("meetingStatusText"), s("已结束"));
        QVERIFY(!c.shown(s("controlBar")));
        QCOMPARE(c.ui->text("summaryParticipants"), s("参与者：2 人"));
        QTRY_VERIFY_WITH_TIMEOUT(c.showsRow({s("system"), s("系统"), s("会议已结束")}), kWait);
        const QList<Row> transcript = c.rows(false);
        // Newest first: the end, the stop, the follow-up, the answer, the opening notice.
        QStringList kinds;
        for (const Row& r : transcript)
            kinds << r.kind;
        QCOMPARE(kinds, (QStringList{"system", "system", "user", "agent", "system"}));
        QCOMPARE(c.ui->text("summarySpeeches"), s("发言数：5 条"));

        // Later: back to the shell, the room's card says it ended, and it opens the same record.
        c.ui->click("backButton");
        QTRY_COMPARE_WITH_TIMEOUT(c.ui->topScreen(), s("mainShell"), kWait);
        c.ui->click(c.shown(s("railItem1")) ? s("railItem1") : s("barItem1"));
        QQuickItem* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = c.findWhere([](QQuickItem* i) {
                                      return i->objectName().startsWith(s("meetingCard")) &&
                                             i->property("topic").toString() == s("端到端：发布前检查");
                                  })) != nullptr,
                                 kWait);
        QTRY_COMPARE(card->property("statusText").toString(), s("已结束"));
        c.ui->click(card);
        QTRY_COMPARE_WITH_TIMEOUT(c.ui->topScreen(), s("meetingRoomScreen"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(c.shown(s("endedView")), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(c.rows(false), transcript, kWait);
        QVERIFY(c.rows().size() >= 2); // the newest rows under the summary are in sight
    }
};

QTEST_MAIN(TstUiMeetingE2e)
#include "tst_ui_meeting_e2e.moc"
