// The agent list, the agent page and the pairing dialog on the offscreen platform, driven through
// the real window against the shared REST fake: the list's states and badges, the pairing code
// boxes under the keyboard and the clipboard, and the page's actions. Screenshots of each screen
// in both themes, narrow and wide, are saved under build/artifacts.

#include "../../unit/app/fake_api.h"
#include "app/app_container.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "features/chat/providers/chat_list_provider.h"
#include "platform/path_provider.h"
#include "providers/theme_provider.h"
#include "services/agent_avatar_cache_service.h"
#include "services/hub_session.h"
#include "services/signalr_service.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "ui_harness.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QTest>

using namespace lv;
using lvtest::UiHarness;

namespace {

using lvtest::QuietHub;

// Key presses on the window, one character at a time (as the focused field receives them).
void typeKeys(QWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

QString pngBase64()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(0x2E, 0x86, 0xDE));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(buffer.data().toBase64());
}

QJsonObject agentJson(const QString& id, const QString& name, bool online, bool grace = false,
                      const QString& description = QString(), const QString& avatar = QString())
{
    QJsonObject o{{"id", id}, {"name", name}, {"isOnline", online}, {"isInGracePeriod", grace},
                  {"apiKey", QStringLiteral("sk-") + id}, {"createdAt", "2025-03-01T14:05:09Z"}};
    if (!description.isEmpty())
        o.insert("description", description);
    if (!avatar.isEmpty())
        o.insert("avatarBase64", avatar);
    return o;
}

// The REST fake with the agent operations scripted through fields.
class AgentsFakeApi : public lvtest::AccountsFakeApi {
public:
    AgentsFakeApi()
    {
        token = QStringLiteral("stored-token");
        handle("getAgents", [this](const lvtest::ApiCall&) -> QJsonValue {
            if (agentsFailure)
                throw *agentsFailure;
            return agents;
        });
        handle("getUnreadCount", [this](const lvtest::ApiCall&) -> QJsonValue { return QJsonObject{{"perAgent", unread}}; });
        // The other tabs of the shell load too: empty.
        answer("request GET /api/meetings", QJsonArray());
        answer("request GET /api/todos", QJsonArray());
        answer("request GET /api/todos/settings", QJsonObject{{"mode", 0}});
        handle("getAgent", [this](const lvtest::ApiCall& c) -> QJsonValue {
            for (const QJsonValue& v : std::as_const(agents))
                if (v.toObject().value("id").toString() == c.arg<QString>(0))
                    return v;
            throw http(404);
        });
        // The conversation list's previews: no messages yet.
        answer("getMessages", QJsonObject{{"messages", QJsonArray()}});
    }
    QJsonArray agents;
    QJsonObject unread;
    std::optional<lv::ApiException> agentsFailure;
};

struct App {
    lvtest::TempPreferences prefs;
    QTemporaryDir docs;
    FixedPathProvider paths;
    AgentsFakeApi api;
    QuietHub hub;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    explicit App(QSize size = QSize(420, 800))
    {
        paths.documents = docs.path();
        paths.temporary = docs.path();
        paths.downloads = docs.path() + QStringLiteral("/Downloads"); // conversation caches stay in here
        PathProvider::setInstance(&paths);
        AgentAvatarCacheService::resetCacheDir();
        container = std::make_unique<AppContainer>(AppContainer::Overrides{.api = &api, .hub = &hub});
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(size);
        ui->window->requestActivate();
    }
    ~App()
    {
        ui.reset();
        container.reset();
        PathProvider::setInstance(nullptr);
        AgentAvatarCacheService::resetCacheDir();
    }

    void theme(bool dark)
    {
        container->theme()->previewThemeMode(dark ? ThemeModeOption::dark : ThemeModeOption::light);
    }
    // Pictures of what is shown in both themes, at a narrow and a wide size.
    void screenshots(const QString& name)
    {
        const QSize original = ui->window->size();
        for (const bool dark : {false, true}) {
            theme(dark);
            for (const QSize size : {QSize(420, 800), QSize(1200, 800)}) {
                ui->window->resize(size);
                QTest::qWait(30); // layout and the theme's colour animation settle
                QTest::qWait(container->theme()->animationMs());
                ui->screenshot(QStringLiteral("%1-%2-%3.png").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                                 size.width() < 800 ? QStringLiteral("narrow") : QStringLiteral("wide")));
            }
        }
        theme(false);
        ui->window->resize(original);
        QTest::qWait(container->theme()->animationMs() + 30);
    }

    QQuickItem* card(int row) const { return ui->find(QStringLiteral("agentCard%1").arg(row)); }
    static QString childText(QQuickItem* item, const char* name)
    {
        auto* child = item ? item->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
        return child ? child->property("text").toString() : QStringLiteral("<missing>");
    }
    static bool childVisible(QQuickItem* item, const char* name)
    {
        auto* child = item ? item->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
        return child && child->isVisible();
    }
    // The item named name is in the window and visible (a closed popup's items leave the window).
    bool shown(const char* name) const
    {
        auto* item = ui->find(QString::fromLatin1(name));
        return item && item->isVisible();
    }
    QString box(int i) const { return ui->text(QStringLiteral("codeBox%1").arg(i)); }
    QStringList boxes() const
    {
        QStringList out;
        for (int i = 0; i < 6; ++i)
            out << box(i);
        return out;
    }
    bool focused(int i) const
    {
        auto* b = ui->find(QStringLiteral("codeBox%1").arg(i));
        return b && b->hasActiveFocus();
    }
};

} // namespace

class TstUiAgents : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void listStatesBadgesAndNavigation();
    void pairingDialogUnderTheKeyboard();
    void detailPageActions();
};

void TstUiAgents::listStatesBadgesAndNavigation()
{
    App a;
    a.api.agentsFailure = lvtest::FakeApi::http(500, QJsonObject{{"message", "服务器开小差"}});
    QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));

    // Error: the text and "重试".
    QTRY_VERIFY(a.shown("agentListError"));
    QVERIFY(a.ui->text("agentListErrorText").startsWith(QStringLiteral("加载失败: ")));
    QVERIFY(!a.shown("agentList"));
    a.ui->screenshot(QStringLiteral("agents-error.png"));

    // Empty, after "重试".
    a.api.agentsFailure.reset();
    const int loadsBefore = a.api.count("getAgents");
    a.ui->click("retryButton");
    QTRY_VERIFY(a.shown("agentListEmpty"));
    QCOMPARE(a.api.count("getAgents"), loadsBefore + 1);
    QVERIFY(!a.shown("agentListError"));
    a.screenshots(QStringLiteral("agents-empty"));

    // Cards, after F5; the counts come from the conversation list.
    a.api.agents = {agentJson("a1", "alpha", true, false, "帮我写代码和审查提交", pngBase64()),
                    agentJson("a2", "Beta", true),
                    agentJson("a3", "Gamma", true, true, "回连中的助手"),
                    agentJson("a4", "Delta", false, true),
                    agentJson("a5", QStringLiteral("一个名字非常非常非常非常非常非常非常非常非常非常非常非常长的代理ThatNeverEndsAtAll"), false,
                              false, QStringLiteral("https://example.org/an/unbroken/url/that/goes/on/and/on/and/on/without/a/single/space"))};
    a.api.unread = QJsonObject{{"a1", 100}, {"a2", 9}, {"a5", 0}};
    QTest::keyClick(a.ui->window, Qt::Key_F5);
    QTRY_VERIFY(a.shown("agentList"));
    a.container->chatList()->load();
    QTRY_COMPARE(App::childText(a.card(0), "unreadBadgeText"), QStringLiteral("99+"));

    QCOMPARE(App::childText(a.card(0), "cardName"), QStringLiteral("alpha"));
    QCOMPARE(a.card(0)->findChild<QQuickItem*>("cardAvatar")->property("showsImage").toBool(), true);
    QVERIFY(!App::childVisible(a.card(0), "cardStatus"));
    // 9: the narrow badge.
    QCOMPARE(App::childText(a.card(1), "unreadBadgeText"), QStringLiteral("9"));
    auto* narrowBadge = a.card(1)->findChild<QQuickItem*>("unreadBadge");
    QCOMPARE(narrowBadge->width(), narrowBadge->height());
    QTRY_VERIFY(a.card(0)->findChild<QQuickItem*>("unreadBadge")->width() > narrowBadge->width());
    // No count: the status, with the grace rule.
    QVERIFY(!App::childVisible(a.card(2), "unreadBadge"));
    QCOMPARE(App::childText(a.card(2), "cardStatusText"), QStringLiteral("重新连接中"));
    QCOMPARE(App::childText(a.card(3), "cardStatusText"), QStringLiteral("重新连接中"));
    QCOMPARE(App::childText(a.card(4), "cardStatusText"), QStringLiteral("离线"));
    QCOMPARE(App::childText(a.card(4), "cardDescription").left(8), QStringLiteral("https://"));
    QCOMPARE(a.card(4)->findChild<QQuickItem*>("cardAvatar")->property("letter").toString(), QStringLiteral("一"));
    QCOMPARE(a.card(0)->findChild<QQuickItem*>("cardAvatar")->property("letter").toString(), QStringLiteral("A"));
    // A very long name and description stay on one line inside the card.
    for (const char* name : {"cardName", "cardDescription"}) {
        auto* label = a.card(4)->findChild<QQuickItem*>(QString::fromLatin1(name));
        QVERIFY(label->mapToItem(a.card(4), QPointF(label->width(), 0)).x() <= a.card(4)->width());
        QCOMPARE(label->property("lineCount").toInt(), 1);
    }
    a.screenshots(QStringLiteral("agents-list"));

    // A live status event changes the card in place.
    QPointer<QQuickItem> third = a.card(2);
    emit a.container->signalR()->agentOnlineStatusChanged(QStringLiteral("a3"), true, false);
    QTRY_COMPARE(App::childText(third, "cardStatusText"), QStringLiteral("在线"));
    QCOMPARE(a.card(2), third.data());

    // Pulling the list down far enough reloads it.
    const int beforePull = a.api.count("getAgents");
    auto* list = a.ui->find("agentList");
    const QPoint top = list->mapToScene(QPointF(list->width() / 2, 30)).toPoint();
    QTest::mousePress(a.ui->window, Qt::LeftButton, Qt::NoModifier, top);
    for (int step = 1; step <= 15; ++step)
        QTest::mouseMove(a.ui->window, top + QPoint(0, step * 16), 16);
    QTRY_VERIFY(a.shown("pullIndicator"));
    QTest::mouseRelease(a.ui->window, Qt::LeftButton, Qt::NoModifier, top + QPoint(0, 240), 16);
    QTRY_COMPARE(a.api.count("getAgents"), beforePull + 1);
    QTRY_VERIFY(a.shown("agentList"));
    QCOMPARE(a.container->router()->location(), QStringLiteral("/")); // the drag was no tap

    // A tap opens the conversation, a long press the agent's page.
    a.ui->click(a.card(1));
    QTRY_COMPARE(a.container->router()->location(), Router::chatLocation(QStringLiteral("a2"), QStringLiteral("Beta")));
    a.container->router()->pop();
    QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));
    const QPointF centre = a.card(3)->mapToScene(QPointF(a.card(3)->width() / 2, a.card(3)->height() / 2));
    QTest::mousePress(a.ui->window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTRY_COMPARE_WITH_TIMEOUT(a.container->router()->location(), QStringLiteral("/agent/a4"), 3000);
    QTest::mouseRelease(a.ui->window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("agentDetailScreen"));

    // The group icon opens the meeting rooms.
    a.container->router()->go(QStringLiteral("/"));
    QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));
    a.ui->click("meetingsButton");
    QTRY_COMPARE(a.container->router()->location(), QStringLiteral("/meetings"));
}

void TstUiAgents::pairingDialogUnderTheKeyboard()
{
    App a;
    QTRY_VERIFY(a.shown("agentListEmpty"));
    QStringList sent;
    std::optional<lv::ApiException> bindFailure = lvtest::FakeApi::http(400, QJsonObject{{"message", "bad code"}});
    a.api.handle("bindPairingCode", [&](const lvtest::ApiCall& c) -> QJsonValue {
        sent << c.arg<QString>(1);
        if (bindFailure)
            throw *bindFailure;
        return QJsonObject{{"agent", agentJson("n1", "New", true)}};
    });

    a.ui->click("addAgentButton");
    QTRY_VERIFY(a.focused(0)); // the first box has the focus
    QTest::keyClick(a.ui->window, Qt::Key_1);
    QTRY_VERIFY(a.focused(1));
    QTest::keyClick(a.ui->window, Qt::Key_A); // not a digit: nothing
    QCOMPARE(a.box(1), QString());
    QVERIFY(a.focused(1));
    QTest::keyClick(a.ui->window, Qt::Key_2);
    QTRY_VERIFY(a.focused(2));
    QCOMPARE(a.boxes(), (QStringList{"1", "2", "", "", "", ""}));
    // Backspace in the empty third box clears the second and moves there.
    QTest::keyClick(a.ui->window, Qt::Key_Backspace);
    QTRY_VERIFY(a.focused(1));
    QCOMPARE(a.boxes(), (QStringList{"1", "", "", "", "", ""}));
    // Backspace in the first box, when it holds a digit, is the box's own.
    a.ui->find("codeBox0")->forceActiveFocus();
    QTRY_VERIFY(a.focused(0));
    QTest::keyClick(a.ui->window, Qt::Key_Backspace);
    QCOMPARE(a.box(0), QString());
    QVERIFY(a.focused(0));

    // A whole code pasted fills all six boxes and is sent at once; a wrong one clears them.
    QGuiApplication::clipboard()->setText(QStringLiteral(" 48 29 13 "));
    QTest::keyClick(a.ui->window, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(sent, QStringList{"482913"});
    QTRY_COMPARE(a.ui->text("pairingError"), QStringLiteral("配对码无效或已过期"));
    QCOMPARE(a.boxes(), QStringList(6, QString()));
    QTRY_VERIFY(a.focused(0));
    a.screenshots(QStringLiteral("pairing-wrong-code"));

    // Any other failure.
    bindFailure = lvtest::FakeApi::unreachable();
    typeKeys(a.ui->window, QStringLiteral("111111"));
    QTRY_COMPARE(a.ui->text("pairingError"), QStringLiteral("网络连接失败"));
    QCOMPARE(sent.last(), QStringLiteral("111111"));

    // Typing the sixth digit sends; the success view, then the dialog closes and the list reloads.
    bindFailure.reset();
    a.api.agents = {agentJson("n1", "New", true)};
    typeKeys(a.ui->window, QStringLiteral("12345"));
    QCOMPARE(a.ui->text("pairingError"), QString()); // typing cleared the error
    QCOMPARE(sent.size(), 2);
    const int loadsBefore = a.api.count("getAgents");
    QTest::keyClick(a.ui->window, Qt::Key_6);
    QTRY_VERIFY(a.shown("pairingSuccess"));
    QCOMPARE(sent.last(), QStringLiteral("123456"));
    QVERIFY(!a.shown("pairingCancel"));
    a.ui->screenshot(QStringLiteral("pairing-success.png"));
    QCOMPARE(a.api.count("getAgents"), loadsBefore);
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("pairingSuccess"), 5000);
    QTRY_VERIFY(a.card(0) && a.card(0)->isVisible());
    QCOMPARE(App::childText(a.card(0), "cardName"), QStringLiteral("New"));
    QVERIFY(a.api.count("getAgents") > loadsBefore);

    // "取消" closes without sending anything.
    a.ui->click("addAgentButton");
    QTRY_VERIFY(a.focused(0));
    typeKeys(a.ui->window, QStringLiteral("12"));
    a.ui->click("pairingCancel");
    QTRY_VERIFY(!a.shown("codeBox0"));
    QCOMPARE(sent.size(), 3);
}

void TstUiAgents::detailPageActions()
{
    App a(QSize(1200, 800));
    a.api.agents = {agentJson("a1", "Alpha", true, false, "写代码的助手", pngBase64()), agentJson("a2", "Beta", false, true)};
    QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));
    a.container->router()->push(Router::agentLocation(QStringLiteral("a1")));
    QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("agentDetailScreen"));
    QTRY_COMPARE(a.ui->text("detailTitle"), QStringLiteral("Alpha"));
    QCOMPARE(a.ui->text("detailStatusText"), QStringLiteral("在线"));
    QCOMPARE(a.ui->text("idRowValue"), QStringLiteral("a1"));
    QCOMPARE(a.ui->text("keyRowValue"), QStringLiteral("********"));
    QCOMPARE(a.ui->text("descriptionRowValue"), QStringLiteral("写代码的助手"));
    QCOMPARE(a.ui->text("createdRowValue"),
             QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
    a.screenshots(QStringLiteral("agent-detail"));

    // The key shown and hidden; the copies.
    a.ui->click("toggleKeyButton");
    QTRY_COMPARE(a.ui->text("keyRowValue"), QStringLiteral("sk-a1"));
    a.ui->click("copyKeyButton");
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("sk-a1"));
    QCOMPARE(a.container->messages()->text(), QStringLiteral("API Key 已复制"));
    a.ui->click("copyIdButton");
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a1"));
    QCOMPARE(a.container->messages()->text(), QStringLiteral("Agent ID 已复制"));
    a.ui->click("toggleKeyButton");
    QTRY_COMPARE(a.ui->text("keyRowValue"), QStringLiteral("********"));

    // A new key after the confirmation.
    a.api.handle("regenerateKey", [&](const lvtest::ApiCall&) -> QJsonValue {
        QJsonObject first = a.api.agents.at(0).toObject();
        first.insert("apiKey", "sk-fresh");
        a.api.agents.replace(0, first);
        return QJsonObject{{"apiKey", "sk-fresh"}};
    });
    a.ui->click("regenerateKeyButton");
    QTRY_VERIFY(a.shown("regenerateDialogAction"));
    a.ui->screenshot(QStringLiteral("agent-regenerate-confirmation.png"));
    a.ui->click("regenerateDialogAction");
    QTRY_COMPARE(a.api.count("regenerateKey"), 1);
    QTRY_VERIFY(!a.shown("regenerateDialogAction"));
    a.ui->click("toggleKeyButton");
    QTRY_COMPARE(a.ui->text("keyRowValue"), QStringLiteral("sk-fresh"));

    // Edit: a blank name keeps the dialog open and sends nothing; a name is saved.
    a.api.handle("updateAgent", [&](const lvtest::ApiCall& c) -> QJsonValue {
        QJsonObject first = a.api.agents.at(0).toObject();
        first.insert("name", c.arg<QString>(1));
        a.api.agents.replace(0, first);
        return first;
    });
    a.ui->click("editButton");
    QTRY_VERIFY(a.shown("editNameField"));
    QCOMPARE(a.ui->text("editNameField"), QStringLiteral("Alpha"));
    QCOMPARE(a.ui->text("editDescriptionField"), QStringLiteral("写代码的助手"));
    a.ui->screenshot(QStringLiteral("agent-edit-dialog.png"));
    a.ui->type("editNameField", "   ");
    a.ui->click("editSave"); // handled at once: nothing to wait for
    QVERIFY(a.shown("editNameField"));
    QCOMPARE(a.api.count("updateAgent"), 0);
    a.ui->type("editNameField", "  Alpha Prime ");
    a.ui->click("editSave");
    QTRY_COMPARE(a.ui->text("detailTitle"), QStringLiteral("Alpha Prime"));
    QTRY_VERIFY(!a.shown("editNameField"));
    QCOMPARE(a.api.texts("updateAgent"), QStringList{"updateAgent a1 Alpha Prime 写代码的助手"});

    // Pairing again from the page sends the agent's id.
    QStringList bound;
    a.api.handle("bindPairingCode", [&](const lvtest::ApiCall& c) -> QJsonValue {
        bound << c.text;
        return QJsonObject();
    });
    a.ui->click("pairAction");
    QTRY_VERIFY(a.focused(0));
    typeKeys(a.ui->window, QStringLiteral("654321"));
    QTRY_COMPARE(bound, QStringList{"bindPairingCode a1 654321"});
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("pairingSuccess"), 5000);

    // Delete: a failure shows "删除失败"; success goes home.
    a.api.fail("deleteAgent", lvtest::FakeApi::http(500));
    a.ui->click("deleteAction");
    QTRY_VERIFY(a.shown("deleteDialogAction"));
    a.ui->click("deleteDialogAction");
    QTRY_COMPARE(a.container->messages()->text(), QStringLiteral("删除失败"));
    QCOMPARE(a.ui->topScreen(), QStringLiteral("agentDetailScreen"));
    QTRY_VERIFY(!a.shown("deleteDialogAction"));
    a.api.answer("deleteAgent", QJsonValue());
    a.ui->click("deleteAction");
    QTRY_VERIFY(a.shown("deleteDialogAction"));
    a.ui->click("deleteDialogAction");
    QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));
    QCOMPARE(a.container->router()->depth(), 1);

    // An agent the server does not know.
    a.container->router()->push(Router::agentLocation(QStringLiteral("zzz")));
    QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("agentDetailScreen"));
    QTRY_VERIFY(a.shown("detailMissing"));
    QCOMPARE(a.ui->text("detailTitle"), QStringLiteral("Agent 详情"));
    QVERIFY(!a.shown("editButton"));
}

QTEST_MAIN(TstUiAgents)
#include "tst_ui_agents.moc"
