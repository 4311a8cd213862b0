// End to end against the reference service with its demo account: the real container (REST over
// real TLS with the development switch, the real secret store, the hub) and the real views.
//
// Todos: create, edit, complete and delete a task through the screen and its sheets, an agent's
// task arriving live, the agents-only mode set from the settings sheet refusing an agent's change
// of the user's task, and a change the server refuses rolled back on the screen.
// Profile: an update found in the service's manifest and downloaded from it, and sign-out from the
// profile screen back to the sign-in screen with the token gone, also after the next start.

#include "../shell/ui_harness.h"
#include "app/app_container.h"
#include "app/main_shell.h"
#include "app/short_messages.h"
#include "features/auth/providers/auth_provider.h"
#include "features/profile/providers/update_provider.h"
#include "features/todo/providers/todo_list_provider.h"
#include "features/todo/providers/todo_settings_provider.h"
#include "platform/file_manager.h"
#include "platform/http_overrides.h"
#include "platform/keychain_secure_store.h"
#include "providers/theme_provider.h"
#include "reference_server.h"
#include "services/signalr_service.h"
#include "services/update_service.h"
#include "shared/server_origin.h"
#include "coro_wait.h"
#include "test_env.h"

#include <QFile>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace lv;
using lvtest::UiHarness;

namespace {

QString s(const char* t) { return QString::fromUtf8(t); }
const QString kAgent = QStringLiteral("demo-agent-coder");

class RecordingFileManager : public FileManager {
public:
    bool showInFolder(const QString& path, QString*) override
    {
        shown << path;
        return true;
    }
    QStringList shown;
};

// The client of one run: a container and its window, signed in with the demo account.
struct Client {
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    Client(KeychainSecureStore& store, FileManager* files)
    {
        container = std::make_unique<AppContainer>(
            AppContainer::Overrides{.secureStore = &store, .fileManager = files, .http = _DevHttpOverrides(true)});
        container->serverOrigin()->load(); // as the start-up does
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(1100, 760);
    }
    ~Client()
    {
        ui.reset();
        container.reset();
    }

    void signIn()
    {
        QTRY_COMPARE_WITH_TIMEOUT(ui->topScreen(), s("loginScreen"), 15000);
        ui->type("usernameField", s("demo"));
        ui->type("passwordField", s("demo12345"));
        ui->click("loginButton");
        QTRY_COMPARE_WITH_TIMEOUT(ui->topScreen(), s("mainShell"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(container->signalR()->isConnected(), 15000);
    }
    void selectTab(int tab)
    {
        auto* shell = ui->window->findChild<MainShellState*>();
        QVERIFY(shell);
        shell->selectTab(tab);
    }
    bool shown(const QString& name) const
    {
        auto* item = ui->find(name);
        return item && item->isVisible();
    }
    // The tile of the task's row (delegates kept for reuse are not rows).
    QQuickItem* tile(const QString& id) const
    {
        auto* list = ui->find(s("todoList"));
        const int count = list ? list->property("count").toInt() : 0;
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (item && item->objectName() == s("todo-") + id)
                return item;
        }
        return nullptr;
    }
    QString idOf(const QString& title) const
    {
        for (const TodoTask& t : container->todoList()->tasks())
            if (t.title == title)
                return t.id;
        return {};
    }
    QString message() const { return container->messages()->visible() ? container->messages()->text() : QString(); }
};

// The task as the service has it (empty when it has none of that id).
QJsonObject serverTask(const lvtest::ReferenceServer& server, const QString& token, const QString& id)
{
    const auto r = server.request("GET", s("/api/todos?status=all"), QJsonValue(QJsonValue::Undefined), token);
    for (const QJsonValue& v : r.array())
        if (v.toObject().value(s("id")).toString() == id)
            return v.toObject();
    return {};
}

} // namespace

class TstUiTodoProfileE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(s("Material")); }

    void todoRound()
    {
        lvtest::ReferenceServer server({s("--demo")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        lvtest::TempPreferences prefs;
        ServerOrigin(server.origin()).save(server.origin());
        KeychainSecureStore store(s("LumenValeE2e-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        RecordingFileManager files;
        Client c(store, &files);
        c.signIn();
        const QString token = lvtest::await(store.read(s("auth_token"))).value_or(QString());
        QVERIFY(!token.isEmpty());
        c.selectTab(MainShellState::Todos);
        QTRY_VERIFY_WITH_TIMEOUT(c.container->todoList()->hasData(), 15000);

        // Create through the edit sheet.
        c.ui->click("todoAddButton");
        QTRY_VERIFY(c.shown(s("todoSheetTitle")));
        c.ui->type("todoTitleField", s("端到端：准备演示"));
        c.ui->type("todoNotesField", s("带上投影仪"));
        c.ui->click("todoSave");
        QTRY_VERIFY_WITH_TIMEOUT(!c.idOf(s("端到端：准备演示")).isEmpty(), 15000);
        const QString id = c.idOf(s("端到端：准备演示"));
        QTRY_VERIFY(c.tile(id));
        QCOMPARE(serverTask(server, token, id).value(s("notes")).toString(), s("带上投影仪"));

        // Edit: a new title and high priority.
        QTest::qWait(300); // the create sheet has closed
        c.ui->click(c.tile(id));
        QTRY_COMPARE(c.ui->text("todoSheetTitle"), s("编辑任务"));
        c.ui->type("todoTitleField", s("端到端：准备季度演示"));
        c.ui->click("todoPriority2");
        c.ui->click("todoSave");
        QTRY_COMPARE_WITH_TIMEOUT(serverTask(server, token, id).value(s("title")).toString(), s("端到端：准备季度演示"), 15000);
        QCOMPARE(serverTask(server, token, id).value(s("priority")).toInt(), 2);
        QTRY_COMPARE(c.container->todoList()->find(id)->title, s("端到端：准备季度演示"));

        // An agent's task arrives live (no reload asked for).
        const auto created = server.admin("POST", s("/admin/agents/%1/todos").arg(kAgent),
                                          QJsonObject{{"title", "代理：整理会议纪要"}, {"priority", 1}});
        QCOMPARE(created.status, 200);
        const QString agentTask = created.object().value(s("id")).toString();
        QTRY_VERIFY_WITH_TIMEOUT(c.tile(agentTask), 15000);
        QVERIFY(!c.container->todoList()->find(agentTask)->isCreatedByMe());
        c.ui->screenshot(s("e2e-todo-light.png"));
        c.container->theme()->setThemeMode(ThemeModeOption::dark);
        QTest::qWait(c.container->theme()->animationMs() + 150);
        c.ui->screenshot(s("e2e-todo-dark.png"));
        c.container->theme()->setThemeMode(ThemeModeOption::light);

        // The agents-only mode, chosen in the settings sheet: the agent may not complete the
        // user's task, and the list shows it unchanged.
        c.ui->click("todoSettingsButton");
        QTRY_VERIFY_WITH_TIMEOUT(c.shown(s("todoModeSave")), 15000);
        c.ui->click("todoMode1");
        c.ui->click("todoModeSave");
        QTRY_COMPARE_WITH_TIMEOUT(c.message(), s("授权设置已保存"), 15000);
        QCOMPARE(server.request("GET", s("/api/todos/settings"), QJsonValue(QJsonValue::Undefined), token)
                     .object().value(s("authMode")).toInt(), 1);
        const auto refused = server.admin("PATCH", s("/admin/agents/%1/todos/%2/status").arg(kAgent, id),
                                          QJsonObject{{"status", "completed"}});
        QCOMPARE(refused.status, 403);
        QVERIFY(refused.object().value(s("message")).toString().contains(s("各自管理")));
        QTest::qWait(300);
        QVERIFY(c.container->todoList()->find(id)->isOpen());
        // The agent's own task it may still complete; the change arrives live.
        QCOMPARE(server.admin("PATCH", s("/admin/agents/%1/todos/%2/status").arg(kAgent, agentTask),
                              QJsonObject{{"status", "completed"}}).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(c.container->todoList()->find(agentTask)->isCompleted, 15000);

        // A change the service refuses: rolled back on the screen, with its reason in red.
        QCOMPARE(server.admin("POST", s("/admin/faults"),
                              QJsonObject{{"path", s("/api/todos/%1/status").arg(id)}, {"method", "PATCH"}, {"status", 403},
                                          {"count", 1}, {"body", QJsonObject{{"message", "该任务已锁定"}}}}).status, 200);
        c.ui->click(c.tile(id)->findChild<QQuickItem*>(s("todoToggle")));
        QTRY_COMPARE_WITH_TIMEOUT(c.message(), s("操作失败：该任务已锁定"), 15000);
        QVERIFY(c.container->messages()->isError());
        QVERIFY(c.container->todoList()->find(id)->isOpen());
        QVERIFY(c.tile(id));

        // Complete from the tile.
        c.ui->click(c.tile(id)->findChild<QQuickItem*>(s("todoToggle")));
        QTRY_VERIFY_WITH_TIMEOUT(serverTask(server, token, id).value(s("isCompleted")).toBool(), 15000);
        QTRY_VERIFY(!c.tile(id)); // the open filter hides it
        QCOMPARE(c.container->todoList()->completedCount() >= 1, true);

        // Delete it from the "全部" segment, by swipe and "删除".
        c.ui->click("todoSegment0");
        QTRY_VERIFY(c.tile(id));
        QQuickItem* t = c.tile(id);
        c.ui->reveal(t);
        const QPoint start = t->mapToScene(QPointF(t->width() * 0.7, t->height() / 2)).toPoint();
        QTest::mousePress(c.ui->window, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(c.ui->window, start - QPoint(step * 20, 0), 16);
        QTest::mouseRelease(c.ui->window, Qt::LeftButton, Qt::NoModifier, start - QPoint(240, 0), 16);
        QTRY_VERIFY(c.shown(s("todoDeleteAction")));
        c.ui->click("todoDeleteAction");
        QTRY_COMPARE_WITH_TIMEOUT(c.message(), s("任务已删除"), 15000);
        QVERIFY(serverTask(server, token, id).isEmpty());
        QVERIFY(!c.container->todoList()->find(id));
    }

    void updateAndSignOut()
    {
        lvtest::ReferenceServer server({s("--demo")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        lvtest::TempPreferences prefs;
        QTemporaryDir tmp;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8()); // where the package is downloaded
        ServerOrigin(server.origin()).save(server.origin());
        KeychainSecureStore store(s("LumenValeE2e-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        RecordingFileManager files;

        // The service announces a newer version with its package.
        const QString packageUrl = server.request("GET", s("/api/downloads/windows/app-version.json"))
                                       .object().value(s("downloadUrl")).toString();
        const auto package = server.request("GET", packageUrl);
        QCOMPARE(package.status, 200);
        QCOMPARE(server.admin("PUT", s("/admin/update-manifest"),
                              QJsonObject{{"latestVersion", "1.9.0"}, {"downloadUrl", packageUrl}, {"changelog", "端到端的新版本"}})
                     .status, 200);

        {
            Client c(store, &files);
            c.signIn();
            c.selectTab(MainShellState::Profile);
            QTRY_VERIFY(c.shown(s("profileScroll")));
            c.ui->click("rowCheckUpdate");
            QTRY_VERIFY_WITH_TIMEOUT(c.shown(s("updateAction")), 15000);
            QCOMPARE(c.ui->text("updateVersionLine"), s("最新版本: v1.9.0"));
            c.ui->click("updateAction");
            QTRY_COMPARE_WITH_TIMEOUT(c.container->updates()->statusName(), s("ready"), 15000);
            const QString path = *c.container->updates()->state().filePath;
            QCOMPARE(path, tmp.path() + s("/lumenvale_update.zip"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), package.body);
            c.ui->click("updateAction"); // "立即安装": shows the package, runs nothing
            QTRY_COMPARE(files.shown, QStringList{path});
            QTest::keyClick(c.ui->window, Qt::Key_Escape);
            QTRY_VERIFY(!c.shown(s("updateAction")));

            // Sign-out from the profile screen.
            c.ui->click("signOutButton");
            QTRY_VERIFY(c.shown(s("signOutDialogAction")));
            c.ui->click("signOutDialogAction");
            QTRY_COMPARE_WITH_TIMEOUT(c.ui->topScreen(), s("loginScreen"), 15000);
            QTRY_VERIFY(!c.container->signalR()->isConnected());
            QCOMPARE(lvtest::await(store.read(s("auth_token"))), std::nullopt);
        }

        // The next start shows the sign-in screen and does not sign in.
        Client next(store, &files);
        QTRY_COMPARE_WITH_TIMEOUT(next.ui->topScreen(), s("loginScreen"), 15000);
        QTest::qWait(500);
        QCOMPARE(next.ui->topScreen(), s("loginScreen"));
        QCOMPARE(next.container->auth()->state().status, AuthStatus::unauthenticated);
        QCOMPARE(lvtest::await(store.read(s("auth_token"))), std::nullopt);

        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    }
};

QTEST_MAIN(TstUiTodoProfileE2e)
#include "tst_ui_todo_profile_e2e.moc"
