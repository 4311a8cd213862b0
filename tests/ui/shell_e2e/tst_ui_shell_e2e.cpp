// End to end against the reference service: the real container (REST client over real TLS with
// the development switch, the real secret store, the hub connection) and the real views. Start,
// sign in with the demo account, land on the shell, sign out, land on the sign-in screen. Pictures
// of the three sign-in screens and of the shell in both themes are saved under artifacts/.

#include "../shell/ui_harness.h"
#include "app/app_container.h"
#include "app/router.h"
#include "features/auth/providers/auth_provider.h"
#include "platform/keychain_secure_store.h"
#include "providers/theme_provider.h"
#include "reference_server.h"
#include "platform/http_overrides.h"
#include "services/signalr_service.h"
#include "shared/constants.h"
#include "shared/server_origin.h"
#include "coro_wait.h"
#include "test_env.h"

#include <QQuickStyle>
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
};

QTEST_MAIN(TstUiShellE2e)
#include "tst_ui_shell_e2e.moc"
