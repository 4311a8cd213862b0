// The conversation list lives exactly while a shell is shown (so a sign-in from the sign-in screen
// starts one that loads with the new session), the modal shade darkens the page in both themes, and
// the short message never covers the main button of the screen or sheet in front.

#include "../../unit/app/fake_api.h"
#include "../shell/ui_harness.h"
#include "app/app_container.h"
#include "app/short_messages.h"
#include "features/auth/providers/auth_provider.h"
#include "features/chat/providers/chat_list_provider.h"
#include "models/message.h"
#include "providers/theme_provider.h"
#include "services/hub_session.h"
#include "services/signalr_service.h"
#include "coro_wait.h"
#include "quiet_hub.h"
#include "test_env.h"

#include <QQuickStyle>
#include <QTest>

using namespace lv;
using FakeApi = lvtest::AccountsFakeApi;
using lvtest::UiHarness;

namespace {

using lvtest::QuietHub;

QJsonObject agentJson(const QString& id)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), QStringLiteral("Helper")},
                       {QStringLiteral("isOnline"), true},
                       {QStringLiteral("createdAt"), QStringLiteral("2026-01-01T00:00:00Z")}};
}

// A REST fake whose shell loads answer only to a signed-in session, as the server does: without a
// token they fail with 401.
struct App {
    lvtest::TempPreferences prefs;
    FakeApi api;
    QuietHub hub;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    // tokenGate: the stored token is read only once it opens (a slow secure store), so the shell is
    // shown while the sign-in state is still unknown.
    explicit App(std::optional<QString> token = std::nullopt, lvtest::Gate* tokenGate = nullptr)
    {
        api.token = token;
        if (tokenGate) {
            api.handle(QStringLiteral("loadToken"), [this](const lvtest::ApiCall&) -> QJsonValue {
                return api.storedToken ? QJsonValue(*api.storedToken) : QJsonValue();
            });
            api.hold(QStringLiteral("loadToken"), tokenGate);
        }
        api.loginAnswer = FakeApi::sessionJson();
        const auto signedIn = [this](QJsonValue answer) {
            return [this, answer](const lvtest::ApiCall&) -> QJsonValue {
                if (!api.storedToken)
                    throw FakeApi::http(401);
                return answer;
            };
        };
        api.handle(QStringLiteral("getAgents"), signedIn(QJsonArray{agentJson(QStringLiteral("a1"))}));
        api.handle(QStringLiteral("getUnreadCount"),
                   signedIn(QJsonObject{{QStringLiteral("perAgent"), QJsonObject{{QStringLiteral("a1"), 2}}}}));
        api.handle(QStringLiteral("request GET /api/meetings"), signedIn(QJsonArray()));
        api.handle(QStringLiteral("request GET /api/todos"), signedIn(QJsonArray()));
        api.handle(QStringLiteral("request GET /api/todos/settings"), signedIn(QJsonObject{{QStringLiteral("mode"), 0}}));
        api.handle(QStringLiteral("getMessages"),
                   signedIn(QJsonObject{{QStringLiteral("messages"), QJsonArray()}, {QStringLiteral("hasMore"), false}}));
        container = std::make_unique<AppContainer>(AppContainer::Overrides{.api = &api, .hub = &hub});
        ui = std::make_unique<UiHarness>(*container);
    }
    ~App()
    {
        ui.reset();
        container.reset();
    }

    int unread() const
    {
        ChatListNotifier* list = container->chatList();
        return list && list->state().hasData() ? list->totalUnread() : -1;
    }
};

MessageModel agentMessage(const QString& id)
{
    return MessageModel::fromJson(QJsonObject{{QStringLiteral("id"), id},
                                              {QStringLiteral("agentId"), QStringLiteral("a1")},
                                              {QStringLiteral("senderType"), 1},
                                              {QStringLiteral("content"), QStringLiteral("hello")},
                                              {QStringLiteral("isDelivered"), false},
                                              {QStringLiteral("sentAt"), QStringLiteral("2026-03-01T09:00:00Z")}});
}

// The rectangle of item in window coordinates.
QRectF sceneRect(const QQuickItem* item)
{
    return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
}

} // namespace

class TstUiShellLife : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void signInFromTheSignInScreenStartsTheConversationList()
    {
        lvtest::Gate tokenRead;
        App a(std::nullopt, &tokenRead);
        // While the stored token is being read the shell is shown, and its conversation list starts.
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));
        QTRY_VERIFY(a.container->chatList());
        tokenRead.open();
        // No token: the sign-in screen, and no conversation list (the one the unauthenticated
        // shell started, whose loads failed with 401, went with it).
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        QTRY_VERIFY(!a.container->chatList());

        a.ui->type(QStringLiteral("usernameField"), QStringLiteral("alice"));
        a.ui->type(QStringLiteral("passwordField"), QStringLiteral("secret-pw"));
        a.ui->click(QStringLiteral("loginButton"));
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));

        // The list loads with the new session and then follows live messages.
        QTRY_COMPARE(a.unread(), 2);
        emit a.container->signalR()->messageReceived(agentMessage(QStringLiteral("m1")));
        QTRY_COMPARE(a.unread(), 3);
    }

    void leavingTheShellDisposesItsHoldersAndTheNextShellStartsFresh()
    {
        App a(QStringLiteral("stored-token"));
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));
        QTRY_COMPARE(a.unread(), 2);
        const QPointer<ChatListNotifier> first = a.container->chatList();

        lvtest::await(a.container->auth()->logout());
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        QTRY_VERIFY(first.isNull());
        QVERIFY(!a.container->chatList());

        a.ui->type(QStringLiteral("usernameField"), QStringLiteral("alice"));
        a.ui->type(QStringLiteral("passwordField"), QStringLiteral("secret-pw"));
        a.ui->click(QStringLiteral("loginButton"));
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));
        QTRY_COMPARE(a.unread(), 2);
        emit a.container->signalR()->messageReceived(agentMessage(QStringLiteral("m2")));
        QTRY_COMPARE(a.unread(), 3);
    }

    void modalShadeDarkensThePageInBothThemes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void modalShadeDarkensThePageInBothThemes()
    {
        QFETCH(QString, theme);
        App a;
        a.container->theme()->previewThemeMode(*themeModeFromName(theme));
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        emit a.container->registrationSucceeded();

        // Once the dialog is fully open, a corner of the page must be darker than the page itself.
        QObject* dialog = a.ui->findObject(QStringLiteral("registrationSuccessDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        const QColor scrim = a.container->theme()->scrim();
        QVERIFY(scrim.alpha() > 0);
        QVERIFY2(scrim.lightness() < 40, "the shade is a dark colour");
        const QImage shot = a.ui->window->grabWindow();
        const QColor page = a.container->theme()->background();
        const QColor corner = shot.pixelColor(2, shot.height() - 2);
        QVERIFY2(corner.lightness() < page.lightness(),
                 qPrintable(QStringLiteral("page %1, shaded %2").arg(page.name(), corner.name())));
    }

    void shortMessageLeavesTheMainButtonVisible_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("short window") << 560;
        QTest::newRow("tall window") << 900;
    }
    void shortMessageLeavesTheMainButtonVisible()
    {
        QFETCH(int, height);
        App a;
        a.ui->window->resize(380, height);
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("loginScreen"));
        QQuickItem* button = a.ui->find(QStringLiteral("loginButton"));
        QVERIFY(button);
        a.ui->reveal(button);
        const auto apart = [](QQuickItem* message, QQuickItem* item) {
            return message && item && !sceneRect(message).intersects(sceneRect(item));
        };
        // Scrolled to the end of the form, as a user on a small window would be. The sign-in page
        // shows its messages in the form itself, clear of its fields and its button.
        a.container->messages()->show(QStringLiteral("请输入用户名和密码"), 4000);
        QQuickItem* line = a.ui->find(QStringLiteral("formMessage"));
        QTRY_VERIFY(line && line->isVisible());
        for (const char* name : {"usernameField", "passwordField", "loginButton"})
            QVERIFY2(apart(line, a.ui->find(QString::fromLatin1(name))), name);
        a.ui->screenshot(QStringLiteral("short-message-%1.png").arg(height));

        // Over the server sheet the message is at the bottom of the window, above the sheet's button.
        a.container->messages()->hide();
        a.ui->click(QStringLiteral("serverButton"));
        auto* sheet = a.ui->findObject(QStringLiteral("serverSheet"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        a.container->messages()->show(QStringLiteral("地址无效，请输入合法的 HTTPS 地址"), 4000);
        QQuickItem* bar = a.ui->find(QStringLiteral("snackbar"));
        QTRY_VERIFY(bar && bar->opacity() == 1.0);
        QQuickItem* save = a.ui->find(QStringLiteral("saveServerButton"));
        QVERIFY2(apart(bar, save), qPrintable(QStringLiteral("message at y=%1..%2, button at y=%3..%4")
                                                  .arg(sceneRect(bar).top())
                                                  .arg(sceneRect(bar).bottom())
                                                  .arg(sceneRect(save).top())
                                                  .arg(sceneRect(save).bottom())));
    }
};

QTEST_MAIN(TstUiShellLife)
#include "tst_ui_shell_life.moc"
