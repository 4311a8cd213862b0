// The profile tab, the server settings screen and the update dialog on the offscreen platform,
// driven through the real window against the shared REST fake and a scripted update service: the
// user's header and cards, the theme picker applied live, the about box, the manual update check
// (one dialog, nothing new while checking), the dialog's buttons through download, cancel and
// failure, a mandatory update, sign-out with its confirmation, and the server address checks,
// save and reset. Screenshots in both themes, narrow and wide, are saved under build/artifacts.

#include "../../unit/app/fake_api.h"
#include "app/app_container.h"
#include "app/main_shell.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "features/auth/providers/auth_provider.h"
#include "features/profile/models/profile_display.h"
#include "features/profile/providers/update_provider.h"
#include "platform/file_manager.h"
#include "providers/theme_provider.h"
#include "services/hub_session.h"
#include "services/update_service.h"
#include "shared/preferences.h"
#include "shared/server_origin.h"
#include "coro_wait.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "ui_harness.h"

#include <QCoro/QCoroSignal>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTest>

using namespace lv;
using lvtest::UiHarness;

namespace {

QString s(const char* t) { return QString::fromUtf8(t); }

using lvtest::QuietHub;

class NoFileManager : public FileManager {
public:
    bool showInFolder(const QString& path, QString*) override
    {
        shown << path;
        return true;
    }
    QStringList shown;
};

// Releases a held manifest request, or finishes the running download (kind 0 done with text as
// the path, 1 failed with text, 2 cancelled).
class Controls : public QObject {
    Q_OBJECT
signals:
    void manifestReleased();
    void finish(int kind, QString text);
};

// The manifest and the download scripted; the version rules are the real ones.
class ScriptedUpdates : public UpdateService {
public:
    explicit ScriptedUpdates(FileManager* files) : UpdateService({}, {}, files) {}
    QJsonObject manifest;
    bool hold = false;
    int fetches = 0;
    Controls controls;

    QCoro::Task<QJsonObject> fetchManifest(QString) override
    {
        ++fetches;
        if (hold)
            co_await qCoro(&controls, &Controls::manifestReleased);
        co_return QJsonObject(manifest); // a copy: co_return of a member would move it away
    }
    QCoro::Task<QString> downloadPackage(QString, QString, std::function<void(int)> onProgress,
                                         std::shared_ptr<CancelToken> token) override
    {
        QObject::connect(token.get(), &CancelToken::cancelled, &controls, [this] { emit controls.finish(2, {}); });
        onProgress(40);
        const auto [kind, text] = co_await qCoro(&controls, &Controls::finish);
        if (kind == 2)
            throw UpdateCancelled();
        if (kind == 1)
            throw UpdateError(text);
        co_return text;
    }
};

QJsonObject manifest(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

struct App {
    lvtest::TempPreferences prefs;
    lvtest::AccountsFakeApi api;
    QuietHub hub;
    NoFileManager files;
    ScriptedUpdates updates{&files};
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    // beforeViews runs once the container exists, before the window is built.
    explicit App(std::function<void(App&)> beforeViews = {})
    {
        api.token = s("stored-token");
        api.answerEmptyShell();
        container = std::make_unique<AppContainer>(
            AppContainer::Overrides{.api = &api, .hub = &hub, .updateService = &updates, .fileManager = &files});
        if (beforeViews)
            beforeViews(*this);
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(420, 800);
        ui->window->requestActivate();
    }
    ~App()
    {
        ui.reset();
        container.reset();
    }

    void openProfileTab()
    {
        QTRY_COMPARE(ui->topScreen(), s("mainShell"));
        auto* shell = ui->window->findChild<MainShellState*>();
        QVERIFY(shell);
        shell->selectTab(MainShellState::Profile);
        QTRY_VERIFY(shown("profileScroll"));
    }

    void theme(bool dark) { container->theme()->previewThemeMode(dark ? ThemeModeOption::dark : ThemeModeOption::light); }
    void screenshots(const QString& name)
    {
        const QSize original = ui->window->size();
        const ThemeModeOption chosen = container->theme()->themeMode();
        for (const bool dark : {false, true}) {
            theme(dark);
            for (const QSize size : {QSize(420, 800), QSize(1280, 800)}) {
                ui->window->resize(size);
                QTest::qWait(30);
                QTest::qWait(container->theme()->animationMs());
                ui->screenshot(s("%1-%2-%3.png").arg(name, dark ? s("dark") : s("light"),
                                                     size.width() < 800 ? s("narrow") : s("wide")));
            }
        }
        container->theme()->previewThemeMode(chosen);
        ui->window->resize(original);
        QTest::qWait(container->theme()->animationMs() + 30);
        QTRY_COMPARE(ui->window->contentItem()->width(), qreal(original.width()));
    }
    bool shown(const char* name) const
    {
        auto* item = ui->find(QString::fromUtf8(name));
        return item && item->isVisible();
    }
    QString message() const { return container->messages()->visible() ? container->messages()->text() : QString(); }
    // Clicks the item once it rests inside the window (a sheet or the layout may still be moving).
    void tap(const char* name) const
    {
        QQuickItem* item = ui->find(QString::fromUtf8(name));
        QVERIFY2(item, name);
        ui->reveal(item);
        const auto inside = [&] {
            const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            return c.x() >= 0 && c.y() >= 0 && c.x() < ui->window->width() && c.y() < ui->window->height();
        };
        QTRY_VERIFY2(inside(), name);
        QTest::qWait(20);
        ui->click(item);
    }
};

} // namespace

class TstUiProfile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(s("Material")); }

    void profileScreen();
    void updateCheckAndDialog();
    void updateDownloadFailsThenInstalls();
    void updateFoundBeforeTheShell();
    void updateOfferedOnceOnTheSignInScreen();
    void signOut();
    void serverSettings();
};

void TstUiProfile::profileScreen()
{
    App a;
    a.openProfileTab();
    QCOMPARE(a.ui->text("profileInitial"), s("A"));
    QCOMPARE(a.ui->text("profileDisplayName"), s("Alice"));
    QCOMPARE(a.ui->text("profileUsername"), s("@alice"));
    QCOMPARE(a.ui->text("rowUsernameValue"), s("alice"));
    QCOMPARE(a.ui->text("rowCreatedAtValue"),
             QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime().toString(s("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(a.ui->text("rowServerSubtitle"), a.container->serverOrigin()->url());
    QCOMPARE(a.ui->text("rowVersionTrailing"), s("v1.8.0-beta"));
    QCOMPARE(a.ui->text("rowCheckUpdateSubtitle"), s("点击检查新版本"));
    a.screenshots(s("profile-screen"));

    // The theme picker: the choice applies at once and is kept.
    a.tap("rowTheme");
    QTRY_VERIFY(a.shown("themeOption_dark"));
    QVERIFY(a.shown("themeOption_system"));
    a.screenshots(s("profile-theme-picker"));
    a.tap("themeOption_dark");
    QTRY_VERIFY(!a.shown("themeOption_dark"));
    QVERIFY(a.container->theme()->isDark());
    QCOMPARE(a.ui->text("rowThemeSubtitle"), s("深色"));
    a.tap("rowTheme");
    QTRY_VERIFY(a.shown("themeOption_darkCheck"));
    a.tap("themeOption_system");
    QTRY_COMPARE(a.ui->text("rowThemeSubtitle"), s("跟随系统"));
    QCOMPARE(a.container->theme()->themeMode(), ThemeModeOption::system);

    // The about box.
    a.tap("rowAbout");
    QTRY_VERIFY(a.shown("aboutOk"));
    QCOMPARE(a.ui->text("aboutVersion"), s("Windows 桌面版 v1.8.0-beta"));
    a.screenshots(s("profile-about"));
    a.tap("aboutOk");
    QTRY_VERIFY(!a.shown("aboutOk"));
}

void TstUiProfile::updateCheckAndDialog()
{
    App a;
    a.openProfileTab();
    QObject* dialog = a.ui->window->findChild<QObject*>(s("updateDialog"));
    QVERIFY(dialog);
    QSignalSpy opened(dialog, SIGNAL(opened()));

    // A check that fails is shown on the row; a check while one runs starts nothing new.
    a.updates.manifest = manifest(R"({"latestVersion":"1.8.x"})");
    a.tap("rowCheckUpdate");
    QTRY_COMPARE(a.ui->text("rowCheckUpdateSubtitle"), s("检查失败，点击重试"));
    QVERIFY(!a.shown("updateDialog"));
    a.updates.manifest = manifest(R"({"latestVersion":"1.9.0","changelog":"修复了若干问题\n提升了连接稳定性","downloadUrl":"/d/p.zip"})");
    a.updates.hold = true;
    a.tap("rowCheckUpdate");
    QTRY_COMPARE(a.ui->text("rowCheckUpdateSubtitle"), s("检查中..."));
    a.tap("rowCheckUpdate");
    QCOMPARE(a.updates.fetches, 2);
    emit a.updates.controls.manifestReleased();
    QTRY_VERIFY(a.shown("updateAction"));
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(a.ui->text("rowCheckUpdateSubtitle"), s("发现新版本 v1.9.0"));
    QCOMPARE(a.ui->text("updateVersionLine"), s("最新版本: v1.9.0"));
    QCOMPARE(a.ui->text("updateChangelog"), s("修复了若干问题\n提升了连接稳定性"));
    QCOMPARE(a.ui->text("updateAction"), s("立即更新"));
    QCOMPARE(a.ui->text("updateDismiss"), s("稍后"));
    a.screenshots(s("update-dialog-available"));

    // Downloading, then cancelled: back to available, the dialog closes.
    a.tap("updateAction");
    QTRY_VERIFY(a.shown("updateProgress"));
    QCOMPARE(a.ui->text("updateProgressText"), s("下载中... 40%"));
    QCOMPARE(a.ui->find("updateProgress")->property("value").toReal(), 40.0);
    QVERIFY(!a.shown("updateAction"));
    QCOMPARE(a.ui->text("updateDismiss"), s("取消"));
    a.screenshots(s("update-dialog-downloading"));
    a.tap("updateDismiss");
    QTRY_VERIFY(!a.shown("updateProgress"));
    QTRY_COMPARE(a.container->updates()->statusName(), s("available"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(opened.count(), 1);

    // The next manual check finds the update again and opens the dialog once more.
    a.updates.hold = false;
    a.tap("rowCheckUpdate");
    QTRY_COMPARE(opened.count(), 2);
    QTRY_VERIFY(a.shown("updateAction"));
    QCOMPARE(a.ui->text("updateAction"), s("立即更新"));
}

// A failed download shows its reason in red with "重试"; a finished one installs nothing by itself.
void TstUiProfile::updateDownloadFailsThenInstalls()
{
    App a;
    a.openProfileTab();
    QObject* dialog = a.ui->window->findChild<QObject*>(s("updateDialog"));
    QVERIFY(dialog);
    QSignalSpy opened(dialog, SIGNAL(opened()));
    a.updates.manifest = manifest(R"({"latestVersion":"1.9.0","changelog":"修复了若干问题","downloadUrl":"/d/p.zip"})");
    a.tap("rowCheckUpdate");
    QTRY_VERIFY(a.shown("updateAction"));
    QTRY_COMPARE(opened.count(), 1);
    a.tap("updateAction");
    QTRY_VERIFY(a.shown("updateProgress"));
    emit a.updates.controls.finish(1, s("incomplete transfer: 10 of 20 bytes"));
    QTRY_VERIFY(a.shown("updateError"));
    QCOMPARE(a.ui->text("updateError"), s("下载失败: incomplete transfer: 10 of 20 bytes"));
    QCOMPARE(a.ui->text("updateAction"), s("重试"));
    QCOMPARE(a.ui->text("updateDismiss"), s("取消"));
    a.screenshots(s("update-dialog-error"));

    // Retried and finished: "立即安装" shows the package in the file manager and runs nothing.
    a.tap("updateAction");
    QTRY_VERIFY(a.shown("updateProgress"));
    QTemporaryDir dir;
    const QString package = dir.path() + s("/lumenvale_update.zip");
    QFile f(package);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    emit a.updates.controls.finish(0, package);
    QTRY_COMPARE(a.ui->text("updateAction"), s("立即安装"));
    QVERIFY(!a.shown("updateDismiss"));
    a.tap("updateAction");
    QTRY_COMPARE(a.files.shown, QStringList{package});
    QCOMPARE(opened.count(), 1);
}

// On the sign-in screen a found update is offered once.
void TstUiProfile::updateOfferedOnceOnTheSignInScreen()
{
    App a([](App& app) { app.api.token.reset(); });
    QTRY_COMPARE(a.ui->topScreen(), s("loginScreen"));
    QVERIFY(!a.shown("updateAction"));
    a.updates.manifest = manifest(R"({"latestVersion":"1.9.0","changelog":"修复","downloadUrl":"/d/p.zip"})");
    lvtest::await(a.container->updates()->checkForUpdate(true));
    QTRY_VERIFY(a.shown("updateAction"));
    QCOMPARE(a.ui->text("updateDismiss"), s("稍后"));
    a.tap("updateDismiss");
    QTRY_VERIFY(!a.shown("updateAction"));
    // Further changes of the update state do not bring it back on this screen.
    emit a.container->updates()->stateChanged();
    QTest::qWait(300);
    QVERIFY(!a.shown("updateAction"));
}

// The silent check at start-up finished before the shell was built: the dialog shows once the
// shell is there, and a mandatory update cannot be put off.
void TstUiProfile::updateFoundBeforeTheShell()
{
    App a([](App& app) {
        app.updates.manifest = manifest(R"({"latestVersion":"2.0.0.5","minVersion":"1.9"})");
        lvtest::await(app.container->updates()->checkForUpdate(true));
        QCOMPARE(app.container->updates()->statusName(), s("available"));
    });
    QTRY_COMPARE(a.ui->topScreen(), s("mainShell"));
    QTRY_VERIFY(a.shown("updateAction"));
    QCOMPARE(a.ui->text("updateVersionLine"), s("最新版本: v2.0.0.5"));
    QVERIFY(a.container->updates()->forceUpdate());
    QVERIFY(!a.shown("updateDismiss"));
    QTest::keyClick(a.ui->window, Qt::Key_Escape);
    QTest::qWait(200);
    QVERIFY(a.shown("updateAction"));
    a.screenshots(s("update-dialog-mandatory"));
}

void TstUiProfile::signOut()
{
    App a;
    a.openProfileTab();
    a.tap("signOutButton");
    QTRY_VERIFY(a.shown("signOutDialogAction"));
    a.screenshots(s("profile-sign-out"));
    a.tap("signOutDialogCancel");
    QTRY_VERIFY(!a.shown("signOutDialogAction"));
    QCOMPARE(a.container->auth()->state().status, AuthStatus::authenticated);

    a.tap("signOutButton");
    QTRY_VERIFY(a.shown("signOutDialogAction"));
    a.tap("signOutDialogAction");
    QTRY_COMPARE(a.ui->topScreen(), s("loginScreen"));
    QCOMPARE(a.api.storedToken, std::nullopt);
    QVERIFY(a.api.calls.contains(s("deleteToken")));
    QCOMPARE(Preferences::getBool(QString::fromLatin1(AuthNotifier::kSkipAutoLoginKey)), std::optional<bool>(true));
}

void TstUiProfile::serverSettings()
{
    App a;
    a.openProfileTab();
    const QString original = a.container->serverOrigin()->url();
    a.tap("rowServer");
    QTRY_COMPARE(a.ui->topScreen(), s("serverSettingsScreen"));
    QCOMPARE(a.container->router()->location(), s("/settings/server"));
    QCOMPARE(a.ui->text("currentOrigin"), original);
    QCOMPARE(a.ui->text("serverField"), original);
    QVERIFY(!a.ui->find("saveServerButton")->isEnabled());
    QCOMPARE(a.ui->text("restoreDefaultButton"), s("恢复默认（%1）").arg(ServerOrigin::defaultUrl()));
    a.screenshots(s("server-settings"));

    // Refusals on the error colour; the origin stays.
    a.ui->type("serverField", s("   "));
    QVERIFY(a.ui->find("saveServerButton")->isEnabled());
    a.tap("saveServerButton");
    QTRY_COMPARE(a.message(), s("服务器地址不能为空"));
    QVERIFY(a.container->messages()->isError());
    for (const char* bad : {"http://example.org", "https://example.org/api", "https://user@example.org", "example.org"}) {
        a.ui->type("serverField", QString::fromUtf8(bad));
        a.tap("saveServerButton");
        QTRY_COMPARE(a.message(), s("请输入有效的 HTTPS 地址，例如：https://hostname:port"));
        QVERIFY(a.container->messages()->isError());
    }
    a.screenshots(s("server-settings-refused"));
    QCOMPARE(a.container->serverOrigin()->url(), original);
    // Typing the current origin back disables "保存".
    a.ui->type("serverField", original);
    QVERIFY(!a.ui->find("saveServerButton")->isEnabled());

    // Saved: the next REST request uses it, the profile row shows it.
    a.ui->type("serverField", s("  https://lumen.example.org:8443 "));
    a.tap("saveServerButton");
    QTRY_COMPARE(a.message(), s("服务器地址已保存，若已登录请重新登录以连接新服务器"));
    QVERIFY(!a.container->messages()->isError());
    QCOMPARE(a.container->serverOrigin()->url(), s("https://lumen.example.org:8443"));
    QCOMPARE(a.ui->text("currentOrigin"), s("https://lumen.example.org:8443"));
    QTRY_VERIFY(!a.ui->find("saveServerButton")->isEnabled());

    // "恢复默认": "取消" changes nothing, "确定" goes back to the default.
    a.tap("restoreDefaultButton");
    QTRY_VERIFY(a.shown("restoreConfirm"));
    a.ui->screenshot(s("server-settings-restore-light-narrow.png"));
    a.tap("restoreCancel");
    QTRY_VERIFY(!a.shown("restoreConfirm"));
    QCOMPARE(a.container->serverOrigin()->url(), s("https://lumen.example.org:8443"));
    a.tap("restoreDefaultButton");
    QTRY_VERIFY(a.shown("restoreConfirm"));
    a.tap("restoreConfirm");
    QTRY_COMPARE(a.message(), s("已恢复默认地址，若已登录请重新登录以连接默认服务器"));
    QCOMPARE(a.container->serverOrigin()->url(), ServerOrigin::defaultUrl());
    QCOMPARE(a.ui->text("serverField"), ServerOrigin::defaultUrl());

    QTRY_VERIFY(!a.shown("restoreConfirm"));
    a.container->router()->pop();
    QTRY_COMPARE(a.ui->topScreen(), s("mainShell"));
    QCOMPARE(a.ui->text("rowServerSubtitle"), ServerOrigin::defaultUrl());
}

QTEST_MAIN(TstUiProfile)
#include "tst_ui_profile.moc"
