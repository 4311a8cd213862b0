// The window's keyboard on the offscreen platform, through key events on the real window against
// the shared REST fake: Ctrl+2 switches the tab, Ctrl+K opens the quick switcher, typing and Enter
// open an agent's conversation, Esc closes the switcher, Alt+Down / Alt+Up move between the
// conversations with unread messages, Ctrl+1 goes back to the shell, Ctrl+Shift+F opens search,
// and Ctrl+Q during a recording asks first. The tray follows the unread total and the recording.
// Screenshots of the switcher and of the about dialog in both themes, narrow and wide.

#include "../../unit/app/fake_api.h"
#include "../../unit/meeting_recording/recording_fixture.h"
#include "app/app_container.h"
#include "app/main_shell.h"
#include "app/router.h"
#include "features/chat/providers/chat_list_provider.h"
#include "features/meeting_recording/providers/meeting_recorder.h"
#include "platform/path_provider.h"
#include "platform/tray_icon.h"
#include "providers/theme_provider.h"
#include "services/agent_avatar_cache_service.h"
#include "services/hub_session.h"
#include "shared/preferences.h"
#include "coro_wait.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "ui_harness.h"

#include <QQuickStyle>
#include <QTest>

using namespace lv;
using lvtest::UiHarness;

namespace {

QString s(const char* t) { return QString::fromUtf8(t); }

using lvtest::QuietHub;

QJsonObject agentJson(const QString& id, const QString& name)
{
    return QJsonObject{{"id", id}, {"name", name}, {"isOnline", true}, {"isInGracePeriod", false},
                       {"apiKey", QStringLiteral("sk-") + id}, {"createdAt", "2025-03-01T14:05:09Z"}};
}

// Three agents; the conversation list orders them by their newest message: Alpha, Beta, Gamma.
// Beta has 3 unread messages and Gamma 2.
class SwitcherFakeApi : public lvtest::AccountsFakeApi {
public:
    SwitcherFakeApi()
    {
        token = QStringLiteral("stored-token");
        answer("getAgents", QJsonArray{agentJson("a1", s("Alpha 研究助手")), agentJson("a2", "Beta"), agentJson("a3", "Gamma")});
        handle("getUnreadCount", [this](const lvtest::ApiCall&) -> QJsonValue { return QJsonObject{{"perAgent", unread}}; });
        answer("request GET /api/meetings", QJsonArray());
        answer("request GET /api/todos", QJsonArray());
        answer("request GET /api/todos/settings", QJsonObject{{"mode", 0}});
        handle("getMessages", [](const lvtest::ApiCall& call) -> QJsonValue {
            const QString agent = call.arg<QString>(0);
            const auto q = call.arg<lv::MessagesQuery>(1);
            QJsonArray page;
            if (q.pageSize == 1) {
                const QString hour = agent == QLatin1String("a1") ? s("10") : agent == QLatin1String("a2") ? s("09") : s("08");
                page.append(QJsonObject{{"id", "m-" + agent}, {"agentId", agent}, {"senderType", 1}, {"content", "hi"},
                                        {"sentAt", "2026-12-01T" + hour + ":00:00Z"}, {"isDelivered", true}});
            }
            return QJsonObject{{"messages", page}, {"hasMore", false}};
        });
    }
    QJsonObject unread{{"a2", 3}, {"a3", 2}};
};

// The tray as the container sees it: available or not, keeping what it is shown.
class FakeTray final : public TrayIcon {
public:
    explicit FakeTray(bool available) : m_available(available) {}
    bool isAvailable() const override { return m_available; }
    void setStatus(const TrayStatus& status) override { m_status = status; }

private:
    bool m_available;
};

struct App {
    lvtest::TempPreferences prefs;
    QTemporaryDir docs;
    FixedPathProvider paths;
    SwitcherFakeApi api;
    QuietHub hub;
    FakeTray tray;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    explicit App(bool trayAvailable = false) : tray(trayAvailable)
    {
        paths.documents = docs.path();
        paths.temporary = docs.path();
        paths.downloads = docs.path() + QStringLiteral("/Downloads");
        PathProvider::setInstance(&paths);
        AgentAvatarCacheService::resetCacheDir();
        container = std::make_unique<AppContainer>(AppContainer::Overrides{
            .api = &api,
            .hub = &hub,
            .audioRecorders = [] { return std::make_unique<rectest::FakeRecorder>(); },
            .tray = &tray});
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(1280, 800);
        ui->window->requestActivate();
    }
    ~App()
    {
        ui.reset();
        container.reset();
        PathProvider::setInstance(nullptr);
        AgentAvatarCacheService::resetCacheDir();
    }

    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(ui->window, k, mods); }
    void typeText(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(ui->window, c.toLatin1());
    }
    bool shown(const QString& name) const
    {
        QQuickItem* item = ui->find(name);
        return item && item->isVisible();
    }
    // Open, and the field has the keyboard (the popup's opening transition has run).
    bool switcherOpen() const
    {
        QQuickItem* field = ui->find(QStringLiteral("switcherField"));
        return field && field->isVisible() && field->hasActiveFocus();
    }
    int selectedTab() const
    {
        auto* shell = ui->window->findChild<MainShellState*>();
        return shell ? shell->selectedIndex() : -1;
    }
    QString location() const { return container->router()->location(); }
    void theme(bool dark)
    {
        container->theme()->previewThemeMode(dark ? ThemeModeOption::dark : ThemeModeOption::light);
    }
    // Pictures of what is shown in both themes, narrow and wide.
    void screenshots(const QString& name)
    {
        for (const bool dark : {false, true}) {
            theme(dark);
            for (const QSize size : {QSize(420, 860), QSize(1280, 800)}) {
                ui->window->resize(size);
                QTest::qWait(30);
                QTest::qWait(container->theme()->animationMs());
                ui->screenshot(QStringLiteral("switcher/%1-%2-%3.png")
                                   .arg(name, dark ? s("dark") : s("light"), size.width() < 800 ? s("narrow") : s("wide")));
            }
        }
        theme(false);
        ui->window->resize(1280, 800);
    }
};

} // namespace

class TstUiSwitcher : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QDir().mkpath(qEnvironmentVariable("LUMENVALE_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/artifacts/switcher"));
    }

    void keyboardAroundTheApp()
    {
        App a;
        QVERIFY(a.ui->window);
        QVERIFY(QTest::qWaitForWindowActive(a.ui->window));
        QTRY_COMPARE(a.ui->topScreen(), s("mainShell"));
        QTRY_VERIFY(a.container->chatList() && a.container->chatList()->state().hasData());

        // The tray carries the unread total, and follows it.
        QTRY_COMPARE(a.tray.status().unreadTotal, 5);
        QCOMPARE(trayToolTip(a.tray.status()), s("LumenVale · 5 条未读消息"));

        // Ctrl+2 shows the meeting rooms.
        a.key(Qt::Key_2, Qt::ControlModifier);
        QTRY_COMPARE(a.selectedTab(), 1);
        QTRY_VERIFY(a.ui->find(s("tab1"))->isVisible());

        // Ctrl+K, a part of a name and Enter open that agent's conversation.
        a.key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(a.switcherOpen());
        a.typeText(s("bet"));
        QTRY_COMPARE(a.ui->text(s("switcherRow0")), s("Beta"));
        a.key(Qt::Key_Return);
        QTRY_COMPARE(a.location(), Router::chatLocation(s("a2"), s("Beta")));
        QTRY_VERIFY(!a.shown(s("switcherField")));
        QTRY_COMPARE(a.ui->topScreen(), s("chatScreen"));

        // The conversation on screen is read: its count leaves the tray.
        QTRY_COMPARE(a.tray.status().unreadTotal, 2);

        // Alt+Down: the next conversation with unread messages takes the place of this one (and is
        // read in turn); Alt+Up with nothing else unread stays where it is.
        a.key(Qt::Key_Down, Qt::AltModifier);
        QTRY_COMPARE(a.location(), Router::chatLocation(s("a3"), s("Gamma")));
        QCOMPARE(a.container->router()->depth(), 2);
        QTRY_COMPARE(a.tray.status().unreadTotal, 0);
        a.key(Qt::Key_Up, Qt::AltModifier);
        QCoreApplication::processEvents(); // the key is handled at once: nothing to go to
        QCOMPARE(a.location(), Router::chatLocation(s("a3"), s("Gamma")));
        QCOMPARE(a.container->router()->depth(), 2);

        // Esc closes the switcher and leaves everything else alone.
        a.key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(a.switcherOpen());
        a.typeText(s("alp"));
        a.key(Qt::Key_Escape);
        QTRY_VERIFY(!a.shown(s("switcherField")));
        QCOMPARE(a.location(), Router::chatLocation(s("a3"), s("Gamma")));

        // Ctrl+1 goes back to the shell, on the first tab.
        a.key(Qt::Key_1, Qt::ControlModifier);
        QTRY_COMPARE(a.ui->topScreen(), s("mainShell"));
        QTRY_COMPARE(a.selectedTab(), 0);
        QCOMPARE(a.container->router()->depth(), 1);

        // The switcher remembers: with nothing typed, the last choice comes first.
        a.key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(a.switcherOpen());
        QTRY_COMPARE(a.ui->text(s("switcherRow0")), s("Beta"));
        // A screen by its name: "待办" is the third tab.
        a.typeText(s("todo"));
        QTRY_COMPARE(a.ui->text(s("switcherRow0")), s("待办"));
        a.key(Qt::Key_Enter);
        QTRY_COMPARE(a.selectedTab(), 2);
        QTRY_VERIFY(!a.shown(s("switcherField")));

        // Ctrl+Shift+F opens the search screen.
        a.key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(a.location(), s("/search"));
        a.container->router()->pop();
        QTRY_COMPARE(a.ui->topScreen(), s("mainShell"));

        // A new unread count reaches the tray.
        a.api.unread = QJsonObject{{"a3", 120}};
        lvtest::await(a.container->chatList()->load());
        QTRY_COMPARE(a.tray.status().unreadTotal, 120);
        QCOMPARE(trayBadgeText(a.tray.status().unreadTotal), s("99+"));
    }

    // Ctrl+Q while a meeting is being recorded asks first; Esc closes the question and the recording
    // goes on. The tray shows the recording meanwhile.
    void quittingDuringARecordingAsks()
    {
        App a;
        QVERIFY(QTest::qWaitForWindowActive(a.ui->window));
        QTRY_COMPARE(a.ui->topScreen(), s("mainShell"));
        MeetingRecorder* recorder = a.container->meetingRecorder();
        lvtest::await(recorder->startNewSession());
        QVERIFY(recorder->isActive());
        QTRY_VERIFY(a.tray.status().recording);
        QVERIFY(trayToolTip(a.tray.status()).contains(s("● 录音中 0:0")));

        a.key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(a.shown(s("quitConfirmText")));
        QVERIFY(a.ui->text(s("quitConfirmText")).startsWith(s("正在录音（已录 0:0")));
        a.ui->screenshot(QStringLiteral("switcher/quit-confirm.png"));
        a.key(Qt::Key_Escape);
        QTRY_VERIFY(!a.shown(s("quitConfirmText")));
        QVERIFY(recorder->isActive());

        lvtest::await(recorder->stop());
        QTRY_VERIFY(!a.tray.status().recording);
    }

    // With a tray, the profile's switch keeps the application in the tray when the window is closed
    // (stored for the next run); the tray's "open" brings the window back.
    void closingToTheTrayWhenChosen()
    {
        App a(true);
        QVERIFY(QTest::qWaitForWindowActive(a.ui->window));
        QTRY_COMPARE(a.ui->topScreen(), s("mainShell"));
        a.container->attachWindow(a.ui->window);
        a.key(Qt::Key_5, Qt::ControlModifier);
        QTRY_COMPARE(a.selectedTab(), 4);
        QTRY_VERIFY(a.shown(s("rowCloseToTray")));
        QVERIFY(a.ui->find(s("rowCloseToTray"))->isEnabled());
        QVERIFY(!a.ui->find(s("rowCloseToTraySwitch"))->property("checked").toBool());
        a.ui->click(s("rowCloseToTray"));
        QTRY_VERIFY(a.ui->find(s("rowCloseToTraySwitch"))->property("checked").toBool());
        QCOMPARE(Preferences::getBool(s("close_to_tray")), std::optional<bool>(true));
        a.ui->reveal(a.ui->find(s("rowCloseToTray")));
        a.ui->screenshot(QStringLiteral("switcher/profile-close-to-tray.png"));

        a.ui->window->close();
        QTRY_VERIFY(!a.ui->window->isVisible());
        // The offscreen platform cannot raise a window (a real desktop does).
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
        emit a.tray.openRequested();
        QTRY_VERIFY(a.ui->window->isVisible());
        QCOMPARE(a.ui->topScreen(), s("mainShell"));
    }

    void screenshotsOfTheSwitcherAndTheShortcutList()
    {
        App a;
        QVERIFY(QTest::qWaitForWindowActive(a.ui->window));
        QTRY_COMPARE(a.ui->topScreen(), s("mainShell"));
        QTRY_VERIFY(a.container->chatList() && a.container->chatList()->state().hasData());
        a.key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(a.switcherOpen());
        a.screenshots(s("switcher-open"));
        a.typeText(s("alp"));
        QTRY_COMPARE(a.ui->text(s("switcherRow0")), s("Alpha 研究助手"));
        a.screenshots(s("switcher-query"));
        a.key(Qt::Key_Escape);
        QTRY_VERIFY(!a.shown(s("switcherField")));

        // The about dialog lists the shortcuts.
        a.key(Qt::Key_5, Qt::ControlModifier);
        QTRY_COMPARE(a.selectedTab(), 4);
        a.ui->click(s("rowAbout"));
        QTRY_VERIFY(a.shown(s("aboutShortcuts")));
        QVERIFY(a.ui->find(s("aboutShortcuts"))->height() > 100);
        a.screenshots(s("about"));
    }
};

QTEST_MAIN(TstUiSwitcher)
#include "tst_ui_switcher.moc"
