// End to end against the reference service: the real container (REST client over real TLS with
// the development switch, the real secret store, the hub connection) and the real views. Start,
// sign in with the demo account, land on the shell, sign out, land on the sign-in screen. Pictures
// of the three sign-in screens and of the shell in both themes are saved under artifacts/. Then the
// chat road: open a demo agent's conversation, send, see the reply and the read mark (pictures of
// the chat screen in both themes).

#include "../shell/ui_harness.h"
#include "app/app_container.h"
#include "app/router.h"
#include "features/auth/providers/auth_provider.h"
#include "features/chat/providers/chat_provider.h"
#include "platform/keychain_secure_store.h"
#include "platform/path_provider.h"
#include "providers/theme_provider.h"
#include "reference_server.h"
#include "platform/http_overrides.h"
#include "services/signalr_service.h"
#include "shared/constants.h"
#include "shared/server_origin.h"
#include "coro_wait.h"
#include "test_env.h"

#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace lv;
using lvtest::UiHarness;

class TstUiShellE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void signInLandOnShellSignOut()
    {
        lvtest::ReferenceServer server({QStringLiteral("--demo")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        lvtest::TempPreferences prefs;
        ServerOrigin(server.origin()).save(server.origin());

        // A keychain entry of its own, so no real credential is touched.
        KeychainSecureStore store(QStringLiteral("LumenValeE2e-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        // The development option: the service's self-signed loopback certificate.
        auto container = std::make_unique<AppContainer>(
            AppContainer::Overrides{.secureStore = &store, .http = _DevHttpOverrides(true)});
        container->serverOrigin()->load(); // as the start-up does
        auto ui = std::make_unique<UiHarness>(*container);
        QVERIFY(ui->window);
        ui->window->resize(1100, 720);

        // No token: the automatic sign-in gives up and the sign-in screen is shown.
        QTRY_COMPARE_WITH_TIMEOUT(ui->topScreen(), QStringLiteral("loginScreen"), 15000);
        QVERIFY(!ui->screenshot(QStringLiteral("e2e-login.png")).isEmpty());
        ui->click("registerLink");
        QTRY_COMPARE(ui->topScreen(), QStringLiteral("registerScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(ui->find("quotaBanner")->isVisible(), 15000); // the service answered
        QVERIFY(ui->text("quotaText").startsWith(QStringLiteral("今日")));
        QVERIFY(!ui->screenshot(QStringLiteral("e2e-register.png")).isEmpty());
        ui->click("loginLink");
        QTRY_COMPARE(ui->topScreen(), QStringLiteral("loginScreen"));
        ui->click("forgotLink");
        QTRY_COMPARE(ui->topScreen(), QStringLiteral("forgotPasswordScreen"));
        QVERIFY(!ui->screenshot(QStringLiteral("e2e-forgot-password.png")).isEmpty());
        ui->click("backButton");
        QTRY_COMPARE(ui->topScreen(), QStringLiteral("loginScreen"));

        // A wrong password: the service's refusal is shown and nothing moves.
        ui->type("usernameField", QStringLiteral("demo"));
        ui->type("passwordField", QStringLiteral("wrong-password"));
        ui->click("loginButton");
        QTRY_VERIFY_WITH_TIMEOUT(ui->find("errorLine")->isVisible(), 15000);
        QCOMPARE(ui->topScreen(), QStringLiteral("loginScreen"));

        // The demo account signs in and lands on the shell; the hub connection opens.
        ui->type("passwordField", QStringLiteral("demo12345"));
        ui->click("loginButton");
        QTRY_COMPARE_WITH_TIMEOUT(ui->topScreen(), QStringLiteral("mainShell"), 15000);
        QCOMPARE(container->auth()->username(), QStringLiteral("demo"));
        QTRY_VERIFY_WITH_TIMEOUT(container->signalR()->isConnected(), 15000);
        QVERIFY(lvtest::await(store.read(QStringLiteral("auth_token"))).has_value());
        QVERIFY(!ui->screenshot(QStringLiteral("e2e-shell-light.png")).isEmpty());
        container->theme()->setThemeMode(ThemeModeOption::dark);
        QTest::qWait(container->theme()->animationMs() + 150);
        QVERIFY(!ui->screenshot(QStringLiteral("e2e-shell-dark.png")).isEmpty());
        container->theme()->setThemeMode(ThemeModeOption::light);

        // Sign-out closes the hub, forgets the token and lands on the sign-in screen.
        container->auth()->requestLogout();
        QTRY_COMPARE_WITH_TIMEOUT(ui->topScreen(), QStringLiteral("loginScreen"), 15000);
        QTRY_VERIFY(!container->signalR()->isConnected());
        QCOMPARE(lvtest::await(store.read(QStringLiteral("auth_token"))), std::nullopt);

        ui.reset();
        container.reset();
    }

    // The chat road: sign in, open a demo agent's conversation, send a message, see the agent's
    // reply bubble and the read mark on the message sent.
    void chatWithADemoAgent()
    {
        lvtest::ReferenceServer server({QStringLiteral("--demo")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        lvtest::TempPreferences prefs;
        QTemporaryDir dir;
        FixedPathProvider paths;
        paths.downloads = dir.path() + QStringLiteral("/Downloads");
        paths.documents = dir.path() + QStringLiteral("/Documents");
        paths.temporary = dir.path() + QStringLiteral("/tmp");
        PathProvider::setInstance(&paths);
        ServerOrigin(server.origin()).save(server.origin());
        KeychainSecureStore store(QStringLiteral("LumenValeE2e-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        auto container = std::make_unique<AppContainer>(
            AppContainer::Overrides{.secureStore = &store, .http = _DevHttpOverrides(true)});
        container->serverOrigin()->load();
        auto ui = std::make_unique<UiHarness>(*container);
        QVERIFY(ui->window);
        ui->window->resize(1100, 760);

        QTRY_COMPARE_WITH_TIMEOUT(ui->topScreen(), QStringLiteral("loginScreen"), 15000);
        ui->type("usernameField", QStringLiteral("demo"));
        ui->type("passwordField", QStringLiteral("demo12345"));
        ui->click("loginButton");
        QTRY_COMPARE_WITH_TIMEOUT(container->auth()->state().status, AuthStatus::authenticated, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(container->signalR()->isConnected(), 15000);

        // As a tap on the agent's card does.
        const QString agent = QStringLiteral("demo-agent-coder");
        container->router()->push(Router::chatLocation(agent, QStringLiteral("代码专家")));
        QTRY_COMPARE_WITH_TIMEOUT(ui->topScreen(), QStringLiteral("chatScreen"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(ui->find("messageList") && ui->find("messageList")->isVisible(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(ui->text("statusLineText"), QStringLiteral("在线"), 15000);
        ChatNotifier* chat = container->chat(agent);
        const qsizetype before = chat->store().size();

        ui->type("messageInput", QStringLiteral("端到端测试：你好"));
        ui->click("sendButton");
        QTRY_VERIFY_WITH_TIMEOUT(chat->store().size() > before, 15000);
        QString sentId;
        for (const MessageModel& m : chat->store().items())
            if (m.isUser() && m.content == QStringLiteral("端到端测试：你好"))
                sentId = m.id;
        QVERIFY(!sentId.isEmpty());
        // The agent reads it, works on it and replies.
        QString replyId;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const qsizetype row = chat->store().indexOf(sentId);
                for (qsizetype i = row + 1; row >= 0 && i < chat->store().size(); ++i)
                    if (chat->store().at(i).isAgent())
                        replyId = chat->store().at(i).id;
                return !replyId.isEmpty();
            }(),
            30000);
        QTRY_VERIFY_WITH_TIMEOUT(ui->find(QStringLiteral("message_") + replyId) != nullptr, 15000);
        auto* sentBubble = ui->find(QStringLiteral("message_") + sentId);
        QVERIFY(sentBubble);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                auto* sign = sentBubble->findChild<QQuickItem*>(QStringLiteral("deliverySign"));
                return sign && sign->isVisible() && sign->property("name").toString() == QStringLiteral("done_all");
            }(),
            15000);
        QVERIFY(!ui->screenshot(QStringLiteral("e2e-chat-light.png")).isEmpty());
        container->theme()->setThemeMode(ThemeModeOption::dark);
        QTest::qWait(container->theme()->animationMs() + 150);
        QVERIFY(!ui->screenshot(QStringLiteral("e2e-chat-dark.png")).isEmpty());
        container->theme()->setThemeMode(ThemeModeOption::light);

        ui.reset();
        container.reset();
        PathProvider::setInstance(nullptr);
    }
};

QTEST_MAIN(TstUiShellE2e)
#include "tst_ui_shell_e2e.moc"
