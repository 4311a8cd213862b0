// The shell and the sign-in screens on the offscreen platform: the navigation layout at the
// breakpoint, the tabs, and the screens' behaviour driven through a fake REST client and the real
// authentication holder.

#include "../../unit/app/fake_api.h"
#include "app/app_container.h"
#include "app/launch/qml_network_factory.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "features/auth/providers/auth_provider.h"
#include "services/hub_session.h"
#include "shared/constants.h"
#include "shared/server_origin.h"
#include "coro_wait.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "test_http_server.h"
#include "ui_harness.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QQuickStyle>
#include <QTest>

using namespace lv;
using FakeApi = lvtest::AccountsFakeApi;
using lvtest::UiHarness;

namespace {

using lvtest::QuietHub;

// One application: preferences, fake REST client, container and the views.
struct App {
    // The fakes are declared before the container and the views, and members are destroyed in
    // reverse order, so the raw pointers handed to the container below stay valid for as long as
    // it lives.
    lvtest::TempPreferences prefs;
    FakeApi api;
    QuietHub hub;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    // Without a token the program starts at the sign-in screen; with one, as in the layout test,
    // it signs in by itself and lands on the shell.
    explicit App(std::optional<QString> token = std::nullopt)
    {
        // Set before the container is built, so that start-up code asking for the stored token
        // already finds it.
        api.token = token;
        // The shell's own loads; any other REST call fails the test instead of leaving the machine.
        api.answerEmptyShell();
        // The overrides take plain pointers: this struct keeps ownership of both fakes.
        container = std::make_unique<AppContainer>(AppContainer::Overrides{.api = &api, .hub = &hub});
        ui = std::make_unique<UiHarness>(*container);
    }
    ~App()
    {
        // The views go first because they were installed on the container and may still use it
        // while they are torn down.
        ui.reset();
        container.reset();
    }
};

} // namespace

// Qt Test runs initTestCase once and then the slots in the order of their declaration. Each test
// that needs the program builds its own App, so recorded calls, token and screens start afresh and
// the tests don't depend on one another.
class TstUiShell : public QObject {
    Q_OBJECT
private slots:
    // The style has to be chosen before the first QML that imports Qt Quick Controls is loaded; a
    // later call would have no effect.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // A picture the views load by address (an archive thumbnail) goes through the program's own
    // network settings: the development switch's trust of the service's self-signed certificate.
    void picturesByAddressUseTheProgramsNetworkSettings()
    {
        QTemporaryDir dir;
        const lvtest::TestCert cert = lvtest::loopbackCert(dir.path());
        lvtest::TestHttpServer server;
        QVERIFY(server.listen(&cert));
        // A real PNG made in memory: the image only reaches the ready status if the body can also
        // be decoded, not merely fetched.
        QImage dot(4, 4, QImage::Format_ARGB32);
        dot.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        dot.save(&buffer, "PNG");
        // Every path gets the same answer, so the two loads below differ in the certificate
        // setting and not in what the server sends.
        server.setHandler([png](const lvtest::HttpRequest&, lvtest::HttpResponder r) { r.send(200, png, "image/png"); });
        ServerOrigin origin(server.origin());
        // Two addresses: the engines share Qt's picture cache, which would answer the second load.
        const QUrl trustedAddress(server.origin() + QStringLiteral("/media/thumb.png"));
        const QUrl strictAddress(server.origin() + QStringLiteral("/media/other.png"));

        // Image.status: 1 ready, 3 error.
        const auto image = [&](QQmlEngine& engine, const QUrl& address) {
            // The component may die at the end of the lambda; the object it created lives on and
            // belongs to the caller through the unique_ptr. The source is set only after creation,
            // which starts the load.
            QQmlComponent component(&engine);
            component.setData(QByteArrayLiteral("import QtQuick\nImage { asynchronous: true; cache: false }"), QUrl());
            std::unique_ptr<QObject> item(component.create());
            item->setProperty("source", address);
            return item;
        };
        // An engine does not take ownership of its factory, so both factories are declared outside
        // the blocks and outlive the engines that use them.
        QmlNetworkFactory trustingFactory(_DevHttpOverrides(true), &origin);
        QmlNetworkFactory strictFactory(_DevHttpOverrides(false), &origin);
        {
            // The engine is declared before the item, so the item is destroyed first and never
            // outlives its engine.
            QQmlEngine engine;
            // Must come before the engine does any work, since the factory is consulted when the
            // engine creates its network access manager.
            engine.setNetworkAccessManagerFactory(&trustingFactory);
            auto item = image(engine, trustedAddress);
            QTRY_COMPARE_WITH_TIMEOUT(item->property("status").toInt(), 1, 10000);
        }
        {
            QQmlEngine engine;
            engine.setNetworkAccessManagerFactory(&strictFactory);
            // The refused load prints a warning. Announcing it keeps the log quiet and also makes
            // it required: the test fails if no matching message arrives.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*(Image|SSL|other).*")));
            auto item = image(engine, strictAddress);
            QTRY_COMPARE_WITH_TIMEOUT(item->property("status").toInt(), 3, 10000);
        }
    }

    // Walks one signed-in program through both sides of the breakpoint, tab selection, a pushed
    // page and sign-out. The steps build on each other: the tab chosen at one width is still
    // chosen after the next resize.
    void shellLayoutAtTheBreakpoint()
    {
        App a(QStringLiteral("stored-token"));
        // The harness leaves the window null when the main view fails to load; stopping here
        // avoids a crash in the lines that use it directly.
        QVERIFY(a.ui->window);
        QTRY_COMPARE(a.container->auth()->state().status, AuthStatus::authenticated);
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));

        // The breakpoint is tested on both sides: 800 still belongs to the bottom bar, 801 is the
        // first width with the rail.
        a.ui->window->resize(800, 700);
        QTRY_VERIFY(a.ui->find("bottomBar") && a.ui->find("bottomBar")->isVisible());
        // find() falls back to a hidden item of that name, so this shows that the rail exists but
        // is hidden.
        QVERIFY(!a.ui->find("navigationRail")->isVisible());
        a.ui->screenshot(QStringLiteral("shell-800.png"));

        a.ui->window->resize(801, 700);
        QTRY_VERIFY(a.ui->find("navigationRail")->isVisible());
        // Checked without waiting: once the rail is visible the bar must already be gone, as the
        // two switch together.
        QVERIFY(!a.ui->find("bottomBar")->isVisible());
        QVERIFY(a.ui->find("railDivider")->isVisible());
        a.ui->screenshot(QStringLiteral("shell-801.png"));

        // All five tabs exist at once; selecting one shows it and keeps the others.
        QList<QQuickItem*> tabs;
        // The tabs that are not selected are found through the hidden fallback of find(); a tab
        // created only on first use would give a null pointer here and fail the next check.
        for (int i = 0; i < 5; ++i)
            tabs << a.ui->find(QStringLiteral("tab%1").arg(i));
        QVERIFY(!tabs.contains(nullptr));
        QVERIFY(tabs[0]->isVisible());
        a.ui->click(QStringLiteral("railItem3"));
        QTRY_VERIFY(tabs[3]->isVisible());
        QVERIFY(!tabs[0]->isVisible());
        // The archive tab carries the tab's title.
        QQuickItem* title = tabs[3]->findChild<QQuickItem*>("tabTitle");
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("档案"));
        // The QPointer turns null if the tab is destroyed, so the later checks can tell a tab that
        // was kept from one rebuilt under the same name.
        const QPointer<QQuickItem> firstTab = tabs[0];
        a.ui->window->resize(700, 700);
        QTRY_VERIFY(a.ui->find("bottomBar")->isVisible());
        // Waits until the layout has followed the resize: the item's lower edge must lie within
        // the 700 high window, or the click computed from its position would miss.
        QTRY_COMPARE(a.ui->find("barItem0")->mapToScene(QPointF(0, 0)).y() + a.ui->find("barItem0")->height() <= 700, true);
        a.ui->click(QStringLiteral("barItem0"));
        QTRY_VERIFY(firstTab && firstTab->isVisible());
        QCOMPARE(a.ui->find(QStringLiteral("tab0")), firstTab.data());

        // A pushed page sits on the shell; going back finds the same shell, tab and all.
        auto* shell = a.ui->find("mainShell");
        a.container->router()->push(QStringLiteral("/meetings"));
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("meetingListScreen"));
        a.container->router()->pop();
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));
        // Compares pointers, not names: a shell built anew would have the same objectName but
        // would have lost its state.
        QCOMPARE(a.ui->find("mainShell"), shell);

        // Signing out leaves the shell for the sign-in screen.
        lvtest::await(a.container->auth()->logout());
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
    }

    // Covers the sign-in page with its server sheet in one run; field contents carry over from
    // step to step, so the order of the steps matters.
    void signInWithAnEmptyFieldSendsNothing()
    {
        App a;
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        QTRY_VERIFY(a.api.calls.contains("deleteToken")); // the screen forgets any stored token
        // Drops the calls made at start-up, so that the list compared below holds only what the
        // clicks cause.
        a.api.calls.clear();
        // Three incomplete attempts in all: both fields empty, then only the name, then only the
        // password.
        a.ui->click("loginButton");
        a.ui->type("usernameField", "  bob  ");
        a.ui->click("loginButton");
        a.ui->type("usernameField", "");
        a.ui->type("passwordField", "pw");
        a.ui->click("loginButton");
        // That nothing happens cannot be polled for, so a call sent by mistake gets a moment to
        // show up in the list.
        QTest::qWait(50);
        QVERIFY2(a.api.calls.isEmpty(), qPrintable(a.api.calls.join(", ")));
        QVERIFY(!a.container->messages()->visible());
        QVERIFY(!a.ui->find("errorLine")->isVisible());

        // Both filled: sent with the trimmed name; a refused sign-in shows the server's message.
        a.api.failLogin = FakeApi::http(401, QJsonObject{{"message", "用户名或密码错误"}});
        // The password "pw" is still in its field from the last attempt, so typing the name
        // completes the form; "  bob  " arrives in the call as "bob".
        a.ui->type("usernameField", "  bob  ");
        a.ui->click("loginButton");
        QTRY_COMPARE(a.api.calls, QStringList{"login bob pw"});
        QTRY_VERIFY(a.ui->find("errorLine")->isVisible());
        QCOMPARE(a.ui->text("errorLine"), QStringLiteral("用户名或密码错误"));
        a.ui->screenshot(QStringLiteral("login-error.png"));

        // The Enter key: in the username field it moves on, in the password field it submits.
        a.api.calls.clear();
        // Key events go to the item with active focus, which is the input inside the field and has
        // its own objectName.
        a.ui->find("usernameFieldInput")->forceActiveFocus();
        QTRY_VERIFY(a.ui->find("usernameFieldInput")->hasActiveFocus());
        QTest::keyClick(a.ui->window, Qt::Key_Return);
        QTRY_VERIFY(a.ui->find("passwordFieldInput")->hasActiveFocus());
        QVERIFY(a.api.calls.isEmpty());
        // A refused sign-in leaves both fields filled, so this sends the same call as the button
        // did.
        QTest::keyClick(a.ui->window, Qt::Key_Return);
        QTRY_COMPARE(a.api.calls, QStringList{"login bob pw"});

        // The server sheet refuses a plain http address and keeps itself open.
        a.ui->click("serverButton");
        // findObject searches the QObject tree and also finds objects that are not items, which
        // find() cannot reach; the sheet's contents are still looked up with find().
        auto* sheet = a.ui->findObject("serverSheet");
        QVERIFY(sheet);
        // Position 1.0 means fully open. While the sheet is sliding, a click computed from an
        // item's place could land elsewhere.
        QTRY_COMPARE(sheet->property("position").toDouble(), 1.0);
        QCOMPARE(a.ui->text("serverField"), AppConstants::defaultServerUrl());
        a.ui->type("serverField", "http://insecure.example");
        a.ui->click("saveServerButton");
        QTRY_COMPARE(a.container->messages()->text(), QStringLiteral("地址无效，请输入合法的 HTTPS 地址"));
        QVERIFY(a.ui->find("serverField")->isVisible());
        QCOMPARE(a.container->serverOrigin()->url(), AppConstants::defaultServerUrl());
        // The message is drawn over the open sheet, not hidden behind it.
        auto* snackbar = a.ui->find("snackbar");
        QVERIFY(snackbar);
        // At a lower opacity the snackbar's colour would be blended with what lies behind it, and
        // the pixel comparison below would fail.
        QTRY_COMPARE(snackbar->opacity(), 1.0);
        const QImage picture = a.ui->window->grabWindow();
        // A point 6 units in from the left edge at half height, on the background and away from
        // the text.
        const QPointF edge = snackbar->mapToScene(QPointF(6, snackbar->height() / 2));
        // The grabbed picture is in device pixels while the point is in scene units: with a ratio
        // of 2, a point at (20, 300) is read at pixel (40, 600).
        const qreal dpr = picture.devicePixelRatio();
        QCOMPARE(picture.pixelColor((edge * dpr).toPoint()).name(), snackbar->property("color").value<QColor>().name());
        a.ui->screenshot(QStringLiteral("login-server-invalid.png"));

        // A valid https address is saved and closes the sheet; reopened, the sheet shows it.
        a.ui->type("serverField", "  https://chat.example.org:8443  ");
        a.ui->click("saveServerButton"); // through the message lying over the button's middle
        QTRY_COMPARE(sheet->property("visible").toBool(), false);
        // The spaces around the address are trimmed and the port is kept.
        QCOMPARE(a.container->serverOrigin()->url(), QStringLiteral("https://chat.example.org:8443"));
        QCOMPARE(a.container->messages()->text(), QStringLiteral("服务器地址已保存"));
        a.ui->click("serverButton");
        QTRY_COMPARE(sheet->property("position").toDouble(), 1.0);
        QCOMPARE(a.ui->text("serverField"), QStringLiteral("https://chat.example.org:8443"));
        QCOMPARE(a.ui->text("currentServer"), QStringLiteral("当前地址：https://chat.example.org:8443"));
        // "恢复默认" resets at once and closes the sheet.
        a.ui->click("restoreDefaultButton");
        QTRY_COMPARE(sheet->property("visible").toBool(), false);
        QCOMPARE(a.container->serverOrigin()->url(), AppConstants::defaultServerUrl());
        QCOMPARE(a.container->messages()->text(), QStringLiteral("已恢复默认服务器地址"));
    }

    // The sign-in and registration pages: a short message never lies over a field, and each page
    // shows only its own error line.
    void authMessagesLeaveTheFieldsVisible()
    {
        App a;
        // Places are left, so the register button is usable and the form checks can run.
        a.api.quotaAnswer = QJsonObject{{"remaining", 5}};
        // A small window, where a message has little room beside the fields; the lambda below
        // repeats this size as its visible area.
        a.ui->window->resize(480, 640);
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        a.api.failLogin = FakeApi::http(401, QJsonObject{{"message", "用户名或密码错误"}});
        a.ui->type("usernameField", "bob");
        a.ui->type("passwordField", "pw");
        a.ui->click("loginButton");
        // The error has to be showing before the page changes, otherwise the check on the
        // registration page would prove nothing.
        QTRY_VERIFY(a.ui->find("errorLine")->isVisible());

        a.ui->click("registerLink");
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("registerScreen"));
        QVERIFY(!a.ui->find("errorLine")->isVisible());

        // Returns an empty string when no field is covered, otherwise a text naming the message
        // and the field for the failure output. A missing message counts as a failure too, so the
        // check cannot pass just because nothing was shown.
        const auto messageCoversAField = [&](const QStringList& fields) -> QString {
            // Whatever shows the message: the window's short message or the page's own line.
            QList<QQuickItem*> shown;
            for (const QString& name : {QStringLiteral("snackbar"), QStringLiteral("formMessage")}) {
                QQuickItem* item = a.ui->find(name);
                if (item && item->isVisible() && item->opacity() > 0)
                    shown << item;
            }
            if (shown.isEmpty())
                return QStringLiteral("no message shown");
            for (QQuickItem* m : std::as_const(shown)) {
                // Message and field have different parents, so both rectangles are mapped to the
                // scene before they are compared.
                const QRectF mr = m->mapRectToScene(QRectF(0, 0, m->width(), m->height()));
                for (const QString& f : fields) {
                    QQuickItem* field = a.ui->find(f);
                    const QRectF fr = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
                    // A field scrolled out of the window is ignored: one starting at y = 700 lies
                    // outside the 640 high area and cannot be covered in a way the user sees.
                    if (field->isVisible() && mr.intersects(fr) && fr.intersects(QRectF(0, 0, 480, 640)))
                        return m->objectName() + QStringLiteral(" covers ") + f;
                }
            }
            return QString();
        };
        // A form check fails: its message, with the page scrolled to the end and at the top.
        a.ui->type("usernameField", "ab");
        // The remaining fields are valid, so the two-letter name typed above is the only reason
        // for the form to be refused.
        a.ui->type("displayNameField", "Alice");
        a.ui->type("emailField", "a@b.cn");
        a.ui->type("passwordField", "secret1");
        a.ui->type("confirmField", "secret1");
        // The harness scrolls the page to bring the button into view before clicking, so the
        // fields are measured in that scrolled position.
        a.ui->click("registerButton");
        QTRY_COMPARE(a.container->messages()->text(), QStringLiteral("用户名至少需要 3 个字符"));
        QTest::qWait(300); // the message's fade
        const QStringList registration{"usernameField", "displayNameField", "emailField", "passwordField", "confirmField"};
        QString covered = messageCoversAField(registration);
        QVERIFY2(covered.isEmpty(), qPrintable(covered));
        a.ui->screenshot(QStringLiteral("register-message.png"));

        // Back on the sign-in page: the registration's error is not shown there either.
        a.api.failLogin = FakeApi::http(409);
        // With a valid name the form passes its own checks and the request is sent; the 409 set
        // above then becomes the error text held by the authentication state.
        a.ui->type("usernameField", "alice");
        a.ui->click("registerButton");
        QTRY_COMPARE(a.container->auth()->errorText(), QStringLiteral("用户名或邮箱已被使用"));
        a.ui->click("loginLink");
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        QTRY_VERIFY(!a.ui->find("errorLine")->isVisible());
        // Shown directly, without going through a resend, because only the placing of the message
        // matters here.
        a.container->messages()->show(QStringLiteral("激活邮件已重新发送，请在24小时内完成激活"));
        QTest::qWait(300);
        covered = messageCoversAField({"usernameField", "passwordField"});
        QVERIFY2(covered.isEmpty(), qPrintable(covered));
    }

    // With no places left the page shows the banner and disables the button, but the fields can
    // still be filled in.
    void registrationQuotaFull()
    {
        App a;
        a.api.quotaAnswer = QJsonObject{{"remaining", 0}, {"enabled", true}};
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        a.ui->click("registerLink");
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("registerScreen"));
        QTRY_VERIFY(a.ui->find("quotaBanner")->isVisible());
        QCOMPARE(a.ui->text("quotaText"), QStringLiteral("今日名额已满，明早8点刷新"));
        auto* button = a.ui->find("registerButton");
        QCOMPARE(button->property("text").toString(), QStringLiteral("名额已满"));
        QVERIFY(!button->isEnabled());

        // The strength meter appears with the password.
        QVERIFY(!a.ui->find("strengthMeter")->isVisible());
        a.ui->type("passwordField", "Abcdef");
        QTRY_VERIFY(a.ui->find("strengthMeter")->isVisible());
        // "Abcdef", six letters with one capital, gets this middle label.
        QCOMPARE(a.ui->text("strengthLabel"), QStringLiteral("一般"));
        a.ui->screenshot(QStringLiteral("register-quota-full.png"));

        // Forgets the calls made while the pages loaded, so that any entry left afterwards comes
        // from the click.
        a.api.calls.clear();
        // The harness sends a real mouse click to the button's centre whether it is enabled or
        // not, so this tests that the disabled button ignores it.
        a.ui->click(button);
        QTest::qWait(50);
        QVERIFY(a.api.calls.isEmpty());
    }

    // A successful registration also signs the user in, which replaces the registration page with
    // the shell while the dialog is to be seen; the dialog therefore must not belong to that page.
    void registrationSuccessDialogOutlivesTheScreen()
    {
        App a;
        a.api.quotaAnswer = QJsonObject{{"remaining", 7}};
        a.api.loginAnswer = FakeApi::sessionJson();
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        a.container->router()->go("/register");
        QTRY_COMPARE(a.ui->text("quotaText"), QStringLiteral("今日剩余注册名额 7 个"));
        a.ui->type("usernameField", "carol");
        a.ui->type("displayNameField", "Carol");
        a.ui->type("emailField", "carol@example.org");
        a.ui->type("passwordField", "secret12");
        a.ui->type("confirmField", "secret12");
        a.ui->click("registerButton");
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));
        // Looked up from the window after the shell has appeared, so finding it shows that it
        // survived the change of screen.
        auto* dialog = a.ui->findObject("registrationSuccessDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The fake records name, display name, address and password in this order, joined by bars;
        // the repeated password is only compared in the form and is not part of the call.
        QVERIFY2(a.api.calls.contains(QStringLiteral("register carol|Carol|carol@example.org|secret12")),
                 qPrintable(a.api.calls.join(", ")));
        // The token saved by the registration stays: nothing deletes it afterwards.
        QTest::qWait(100);
        // Only the calls from the last save onwards count, because the sign-in screen shown at the
        // start deletes the stored token itself.
        const QStringList afterSave = a.api.calls.mid(a.api.calls.lastIndexOf(QStringLiteral("saveToken")));
        QVERIFY2(!afterSave.isEmpty() && !afterSave.contains(QStringLiteral("deleteToken")),
                 qPrintable(a.api.calls.join(", ")));
        QCOMPARE(a.api.token, std::optional<QString>(QStringLiteral("tok-1")));
    }

    // A refusal with status 403 and this error code leads to a dialog instead of the error line,
    // and from there to the resend dialog.
    void frozenAccountDialog()
    {
        App a;
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        // The user types only the name "dave", so the address that later fills the resend field
        // can come only from this answer.
        a.api.failLogin = FakeApi::http(403, QJsonObject{{"error", "ACCOUNT_FROZEN"}, {"email", "dave@example.org"}});
        a.ui->type("usernameField", "dave");
        a.ui->type("passwordField", "pw");
        a.ui->click("loginButton");
        auto* frozen = a.ui->findObject("frozenDialog");
        QVERIFY(frozen);
        QTRY_VERIFY(frozen->property("opened").toBool());
        QVERIFY(!a.ui->find("errorLine")->isVisible());
        a.ui->screenshot(QStringLiteral("login-frozen.png"));

        // Tapping outside does not close it; "重新发送激活邮件" opens the resend dialog pre-filled.
        QTest::mouseClick(a.ui->window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // Gives a wrongly triggered close time to begin; "opened" would turn false as soon as it
        // did.
        QTest::qWait(50);
        QVERIFY(frozen->property("opened").toBool());
        a.ui->click("frozenResendButton");
        auto* resend = a.ui->findObject("resendDialog");
        QTRY_VERIFY(resend->property("opened").toBool());
        // Waits on "visible" rather than "opened", since a popup stays visible until its closing
        // transition has ended.
        QTRY_VERIFY(!frozen->property("visible").toBool());
        QCOMPARE(a.ui->text("resendEmailField"), QStringLiteral("dave@example.org"));
        a.ui->click("resendSendButton");
        QTRY_COMPARE(a.container->messages()->text(), QStringLiteral("激活邮件已重新发送，请在24小时内完成激活"));
        QCOMPARE(a.api.calls.last(), QStringLiteral("resendActivation dave@example.org"));
    }

    // An unreachable server gives the same confirmation as a sent mail, and its wording does not
    // say whether the address is registered.
    void resetViewAfterAnUnreachableServer()
    {
        App a;
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        a.ui->click("forgotLink");
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("forgotPasswordScreen"));
        // The field is still empty, so the page answers with its own message; the form stays and
        // can be sent again below.
        a.ui->click("sendButton");
        QTRY_COMPARE(a.container->messages()->text(), QStringLiteral("请输入邮箱地址"));
        a.api.failForgot = FakeApi::unreachable();
        a.ui->type("emailField", "erin@example.org");
        a.ui->click("sendButton");
        // Confirmation and form are two parts of the same page, and exactly one of them should
        // show after sending.
        QTRY_VERIFY(a.ui->find("resetConfirmation")->isVisible());
        QVERIFY(!a.ui->find("resetForm")->isVisible());
        QCOMPARE(a.ui->text("confirmationText"), QStringLiteral("如果该邮箱已注册，重置链接已发送到你的邮箱"));
        a.ui->screenshot(QStringLiteral("forgot-confirmation.png"));
        a.ui->click("backToLoginButton");
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
    }
};

// Supplies main(), which creates the application object before any slot runs; the included moc
// file holds the meta-object code for the class declared in this source file.
QTEST_MAIN(TstUiShell)
#include "tst_ui_shell.moc"
