// The todo tab, its tiles and the edit and settings sheets on the offscreen platform, driven
// through the real window against the shared REST fake (which keeps a small todo list of its own):
// counts, the status and creator filters, due chips, avatars, toggling, delete by swipe, long
// press and context menu (and the swipe put back on "取消"), changes the server refuses rolled back
// with a red message, the sheets' steps and bodies, and the mode sheet. Screenshots of the screen
// and both sheets in both themes, narrow and wide, are saved under build/artifacts.

#include "../../unit/app/fake_api.h"
#include "app/app_container.h"
#include "app/main_shell.h"
#include "app/short_messages.h"
#include "features/todo/providers/todo_list_provider.h"
#include "features/todo/providers/todo_settings_provider.h"
#include "platform/path_provider.h"
#include "providers/theme_provider.h"
#include "services/agent_avatar_cache_service.h"
#include "services/hub_session.h"
#include "services/signalr_service.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "ui_harness.h"

#include <QBuffer>
#include <QImage>
#include <QQuickStyle>
#include <QTest>
#include <algorithm>

using namespace lv;
using lvtest::UiHarness;

namespace {

QString s(const char* t) { return QString::fromUtf8(t); }

using lvtest::QuietHub;

// Encodes a plain 64x64 picture in memory, so the avatar test has real image data that decodes
// without a file on disk.
QString pngBase64()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(0xE6, 0x7E, 0x22));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(buffer.data().toBase64());
}

// Converts to UTC before formatting, so the text ends in "Z". Local midnight of 2 March in a zone
// eight hours ahead becomes 1 March, 16:00:00.000Z.
QString utcText(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// Starts from a copy of extra and then sets id and title, so these two win over the same keys in
// extra. createdAt is filled in just when extra has none.
QJsonObject todoJson(const QString& id, const QString& title, const QJsonObject& extra = {})
{
    QJsonObject o = extra;
    o.insert(s("id"), id);
    o.insert(s("title"), title);
    if (!o.contains(s("createdAt")))
        o.insert(s("createdAt"), s("2026-01-01T00:00:00Z"));
    return o;
}

// The REST fake with a todo list behind the todo routes, and failures per route.
class TodoFakeApi : public lvtest::AccountsFakeApi {
public:
    TodoFakeApi()
    {
        token = s("stored-token");
        // Answered by a handler that reads the member at call time: a script assigns the agents
        // after this constructor has run, and a fixed answer would still hold the empty array.
        handle(s("getAgents"), [this](const lvtest::ApiCall&) -> QJsonValue { return agents; });
        answer(s("getUnreadCount"), QJsonObject{{s("perAgent"), QJsonObject()}});
        answer(s("getMessages"), QJsonObject{{s("messages"), QJsonArray()}});
        answer(s("request GET /api/meetings"), QJsonArray());
        handle(s("request"), [this](const lvtest::ApiCall& c) { return route(c); });
    }

    QJsonArray agents;
    QJsonArray tasks;
    int mode = 0;
    QHash<QString, lv::ApiException> failures;
    // Grows in step with bodies, one entry in both per request, so last() of the two belongs to
    // the same call. A request without a body adds an empty object.
    QStringList routes;
    QList<QJsonObject> bodies;

    // Gives an empty object for an unknown id, so reading a field of the result is still valid and
    // yields an undefined value.
    QJsonObject task(const QString& id) const
    {
        for (const QJsonValue& v : tasks)
            if (v.toObject().value(s("id")).toString() == id)
                return v.toObject();
        return {};
    }
    // Counts the recorded requests that are not GET, including those that were refused. Tests
    // compare the number before and after a step to show that nothing was sent.
    int changes() const
    {
        return int(std::count_if(routes.cbegin(), routes.cend(), [](const QString& r) { return !r.startsWith(s("GET")); }));
    }

private:
    // Replaces a task in its old position and appends one whose id is new, so an update does not
    // change the order in which the list is served.
    void store(const QJsonObject& t)
    {
        for (qsizetype i = 0; i < tasks.size(); ++i)
            if (tasks.at(i).toObject().value(s("id")) == t.value(s("id"))) {
                tasks.replace(i, t);
                return;
            }
        tasks.append(t);
    }

    // Plays the server: records the request, throws if a failure is scripted for it, then answers
    // the fixed routes by exact text and the routes of a single task by taking the path apart.
    // Changes are kept in tasks, so a later GET returns them.
    QJsonValue route(const lvtest::ApiCall& c)
    {
        const QString verb = QString::fromLatin1(c.arg<QByteArray>(0));
        const QString path = c.arg<QString>(1);
        const QString r = verb + s(" ") + path;
        const QJsonObject body = c.arg<std::optional<QJsonValue>>(3).value_or(QJsonValue()).toObject();
        routes << r;
        bodies << body;
        // Sits after the recording and before the first change: a refused request can still be
        // found in routes, while tasks stays as it was, as on a server that rejects the call.
        if (const auto it = failures.constFind(r); it != failures.cend())
            throw *it;
        if (r == s("GET /api/todos"))
            return tasks;
        if (r == s("GET /api/todos/settings"))
            return QJsonObject{{s("authMode"), mode}};
        if (r == s("PUT /api/todos/settings")) {
            mode = body.value(s("authMode")).toInt();
            return QJsonObject();
        }
        if (r == s("POST /api/todos")) {
            QJsonObject t = body;
            // The counter is raised before use, so the first task created in a test gets the id
            // "new1", which the edit sheet test looks for.
            t.insert(s("id"), s("new%1").arg(++m_created));
            t.insert(s("createdAt"), utcText(QDateTime::currentDateTimeUtc()));
            store(t);
            return t;
        }
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts); // api todos {id} [status]
        if (parts.size() < 3 || parts[1] != s("todos"))
            return verb == s("GET") ? QJsonValue(QJsonArray()) : QJsonValue(QJsonObject());
        QJsonObject t = task(parts[2]);
        if (verb == s("DELETE")) {
            // The index steps back after a removal because the next task moves into the freed
            // place; without that the loop would skip it.
            for (qsizetype i = 0; i < tasks.size(); ++i)
                if (tasks.at(i).toObject().value(s("id")).toString() == parts[2])
                    tasks.removeAt(i--);
            return QJsonValue();
        }
        if (verb == s("PUT")) {
            // A key sent as null removes the field, while a key left out keeps its old value. This
            // difference lets the tests tell "clear the due date" from "due date not mentioned".
            for (const QString& key : body.keys()) {
                if (body.value(key).isNull())
                    t.remove(key);
                else
                    t.insert(key, body.value(key));
            }
        } else if (verb == s("PATCH")) {
            // A status other than "completed" or "cancelled" counts as reopening and removes both
            // timestamps. The tests send "open" for this.
            const QString status = body.value(s("status")).toString();
            const QString now = utcText(QDateTime::currentDateTimeUtc());
            if (status == s("completed")) {
                t.insert(s("isCompleted"), true);
                t.insert(s("completedAt"), now);
            } else if (status == s("cancelled")) {
                t.insert(s("cancelledAt"), now);
            } else {
                t.insert(s("isCompleted"), false);
                t.remove(s("completedAt"));
                t.remove(s("cancelledAt"));
            }
        }
        store(t);
        return t;
    }

    int m_created = 0;
};

// One running program per test. The container is given plain pointers to api and hub, so both must
// outlive it; the explicit resets in the destructor end the window and the container while those
// members still exist.
struct App {
    lvtest::TempPreferences prefs;
    QTemporaryDir docs;
    FixedPathProvider paths;
    TodoFakeApi api;
    QuietHub hub;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    explicit App(std::function<void(TodoFakeApi&)> script = {}, QSize size = QSize(420, 800))
    {
        // Runs before the container is made, so that even its first requests meet the scripted
        // tasks, agents, mode and failures.
        if (script)
            script(api);
        paths.documents = docs.path();
        paths.temporary = docs.path();
        paths.downloads = docs.path() + s("/Downloads");
        // Installs a pointer to a member of this struct, so the destructor has to withdraw it
        // before paths goes away. In both places the provider is changed first and the avatar
        // cache directory reset second, so the reset happens with the new paths in force.
        PathProvider::setInstance(&paths);
        AgentAvatarCacheService::resetCacheDir();
        container = std::make_unique<AppContainer>(AppContainer::Overrides{.api = &api, .hub = &hub});
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(size);
        ui->window->requestActivate();
    }
    ~App()
    {
        // The window goes first because the harness was built on the container and its items use
        // the container's objects.
        ui.reset();
        container.reset();
        PathProvider::setInstance(nullptr);
        AgentAvatarCacheService::resetCacheDir();
    }

    // Lands on the shell and shows the todo tab.
    void openTodoTab()
    {
        // When one of these checks fails, the macro returns from this helper; the calling test
        // carries on with its next statement and may then report further failures that follow from
        // the first.
        QTRY_COMPARE(ui->topScreen(), s("mainShell"));
        auto* shell = ui->window->findChild<MainShellState*>();
        QVERIFY(shell);
        shell->selectTab(MainShellState::Todos);
        QTRY_VERIFY(shown("todoAddButton"));
        // A resize reaches the scene some time after the call. Waiting for the content item to
        // take the window's width keeps later taps from using positions of the old layout.
        QTRY_COMPARE(ui->window->contentItem()->width(), qreal(ui->window->width()));
    }

    void theme(bool dark) { container->theme()->previewThemeMode(dark ? ThemeModeOption::dark : ThemeModeOption::light); }
    void screenshots(const QString& name)
    {
        const QSize original = ui->window->size();
        for (const bool dark : {false, true}) {
            theme(dark);
            for (const QSize size : {QSize(420, 800), QSize(1280, 800)}) {
                ui->window->resize(size);
                QTest::qWait(30);
                // Lasts as long as the theme animation, so the picture is not taken in the middle
                // of the change of colours.
                QTest::qWait(container->theme()->animationMs());
                ui->screenshot(s("%1-%2-%3.png").arg(name, dark ? s("dark") : s("light"),
                                                     size.width() < 800 ? s("narrow") : s("wide")));
            }
        }
        theme(false);
        ui->window->resize(original);
        QTest::qWait(container->theme()->animationMs() + 30);
        QTRY_COMPARE(ui->window->contentItem()->width(), qreal(original.width()));
    }

    bool shown(const char* name) const { return shown(QString::fromUtf8(name)); }
    // An item that does not exist counts as not shown, so tests can use this for dialogs that are
    // created on demand. isVisible() is also false when a parent is hidden.
    bool shown(const QString& name) const
    {
        auto* item = ui->find(name);
        return item && item->isVisible();
    }
    // The tiles of the list's rows, top to bottom (delegates kept for reuse are not rows).
    QList<QQuickItem*> tiles() const
    {
        QList<QQuickItem*> out;
        auto* list = ui->find(s("todoList"));
        if (!list)
            return out;
        const int count = list->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            // Asking by index follows the order of the rows, which the children of the list's
            // content need not do. A row without a delegate gives null and is left out, so the
            // result can be shorter than count.
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (item)
                out << item;
        }
        return out;
    }
    // Looks the tile up afresh at each call. Tests should do the same after a change to the list
    // instead of keeping the pointer, since the delegate may be gone or show another row.
    QQuickItem* tile(const QString& id) const
    {
        for (QQuickItem* t : tiles())
            if (t->objectName() == s("todo-") + id)
                return t;
        return nullptr;
    }
    QStringList rows() const
    {
        QStringList ids;
        for (QQuickItem* t : tiles())
            ids << t->objectName().mid(5);
        return ids;
    }
    // Clicks the item once it rests inside the window (a sheet or the layout may still be moving).
    void tap(QQuickItem* item) const
    {
        QVERIFY2(item, "no item to tap");
        ui->reveal(item);
        // Computed anew at each poll, because the position of the item's centre changes while a
        // sheet slides in. A click outside the window would hit nothing.
        const auto inside = [&] {
            const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            return c.x() >= 0 && c.y() >= 0 && c.x() < ui->window->width() && c.y() < ui->window->height();
        };
        QTRY_VERIFY2(inside(), qPrintable(s("%1 at %2,%3 %4x%5 in %6x%7")
                                               .arg(item->objectName())
                                               .arg(item->mapToScene(QPointF(0, 0)).x())
                                               .arg(item->mapToScene(QPointF(0, 0)).y())
                                               .arg(item->width())
                                               .arg(item->height())
                                               .arg(ui->window->width())
                                               .arg(ui->window->height())));
        QTest::qWait(20);
        ui->click(item);
    }
    void tap(const char* name) const { tap(ui->find(QString::fromUtf8(name))); }
    // Returns "<missing>" when the tile or the child is absent, so a comparison fails with a
    // readable text and does not look like a child whose text is empty.
    static QString childText(QQuickItem* item, const char* name)
    {
        auto* child = item ? item->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
        return child ? child->property("text").toString() : s("<missing>");
    }
    static QQuickItem* child(QQuickItem* item, const char* name)
    {
        return item ? item->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }
    // Empty while the bar is hidden, so comparing with an expected text also proves that the
    // message is on screen.
    QString message() const { return container->messages()->visible() ? container->messages()->text() : QString(); }
    bool messageIsError() const { return container->messages()->isError(); }

    // Drags the tile to the left by dx pixels with the mouse.
    void swipe(const QString& id, int dx)
    {
        QQuickItem* t = tile(id);
        QVERIFY(t);
        // Starts right of the middle, which leaves room for the drag to the left inside the
        // window.
        const QPoint start = t->mapToScene(QPointF(t->width() * 0.7, t->height() / 2)).toPoint();
        QTest::mousePress(ui->window, Qt::LeftButton, Qt::NoModifier, start);
        // Moves in twelve small steps so that the tile sees a drag and not a jump. Multiplying
        // before dividing keeps the end exact: with dx 30 the steps are 2, 5, 7 and so on up to
        // 30, whereas 30 / 12 first would stop at 24.
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(ui->window, start - QPoint(dx * step / 12, 0), 16);
        QTest::mouseRelease(ui->window, Qt::LeftButton, Qt::NoModifier, start - QPoint(dx, 0), 16);
    }
    // The fallback lies far from a resting tile's 0, so waiting for 0 fails when the tile is
    // missing.
    qreal surfaceX(const QString& id) const
    {
        auto* surface = child(tile(id), "todoSurface");
        return surface ? surface->x() : -9999;
    }
};

// Today, yesterday and next year's 3 March, in local time.
QDateTime localDay(int addDays, int h = 0, int m = 0)
{
    // Counts calendar days from today: localDay(-1, 9, 30) is yesterday at 09:30. With the default
    // time it is midnight, which the tab treats as a day without a time.
    return QDateTime(QDate::currentDate().addDays(addDays), QTime(h, m), Qt::LocalTime);
}

// Seeds four open tasks, one completed and one cancelled, from two agents and the user. Alpha has
// a picture and Beta has none; the spaces around " Beta " and the notes of "mine" are there to be
// trimmed. The counts in several tests depend on these numbers.
void scriptList(TodoFakeApi& api)
{
    api.agents = QJsonArray{QJsonObject{{s("id"), s("g1")}, {s("name"), s("Alpha")}, {s("isOnline"), true},
                                        {s("avatarBase64"), pngBase64()}, {s("createdAt"), s("2025-03-01T14:05:09Z")}},
                            QJsonObject{{s("id"), s("g2")}, {s("name"), s("Beta")}, {s("isOnline"), false},
                                        {s("createdAt"), s("2025-03-01T14:05:09Z")}}};
    const QDate nextYear(QDate::currentDate().year() + 1, 3, 3);
    // The order differs on purpose from the one expected on screen: "mine" is served before "late"
    // but must be shown after it, so a list that is merely passed through fails the test.
    api.tasks = QJsonArray{
        todoJson(s("mine"), s("写本周周报"), {{s("dueDate"), utcText(localDay(0))}, {s("notes"), s("  汇总三个项目的进展  ")}}),
        todoJson(s("late"), s("回复客户邮件"), {{s("dueDate"), utcText(localDay(-1, 9, 30))}, {s("priority"), 2},
                                               {s("agentId"), s("g2")}, {s("agentName"), s(" Beta ")}}),
        todoJson(s("far"), s("续订域名"), {{s("dueDate"), utcText(QDateTime(nextYear, QTime(0, 0), Qt::LocalTime))},
                                          {s("priority"), 0}, {s("agentId"), s("g1")}, {s("agentName"), s("Alpha")}}),
        todoJson(s("long"), s("一个非常非常长的任务标题，用来检查两行之后是否会被省略号截断，而不是把卡片撑得很高，也不会遮住右侧的创建者标签"),
                 {{s("agentId"), s("g1")}, {s("agentName"), s("Alpha")}}),
        todoJson(s("done"), s("整理会议纪要"), {{s("isCompleted"), true}, {s("completedAt"), s("2026-01-02T00:00:00Z")}}),
        todoJson(s("gone"), s("预订会议室"), {{s("cancelledAt"), s("2026-01-03T00:00:00Z")}, {s("agentId"), s("g2")},
                                            {s("agentName"), s("Beta")}}),
    };
}

} // namespace

class TstUiTodo : public QObject {
    Q_OBJECT
private slots:
    // The style has to be chosen before the first QML that imports Qt Quick Controls is loaded;
    // afterwards it can no longer be changed.
    void initTestCase() { QQuickStyle::setStyle(s("Material")); }

    void screenFiltersAndChips();
    void loadErrorAndRetry();
    void toggleAndDelete();
    void editSheet();
    void settingsSheet();
    void settingsLoadError();
};

// The steps build on one another: the filters left by one block are the starting point of the
// next, and the live events shorten the list down to nothing. Moving a block changes the rows
// expected after it.
void TstUiTodo::screenFiltersAndChips()
{
    App a(scriptList);
    a.openTodoTab();
    QTRY_COMPARE(a.rows().size(), 4);

    // Counts; the open filter first, in the list's order (due first, then the rest by priority).
    QCOMPARE(a.ui->text("todoCountOpenValue"), s("4"));
    QCOMPARE(a.ui->text("todoCountCompletedValue"), s("1"));
    QCOMPARE(a.ui->text("todoCountCancelledValue"), s("1"));
    // Due dates decide first: yesterday, today, next year. "far" has the lowest priority, 0, and
    // still stands before "long", which has no due date.
    QCOMPARE(a.rows(), (QStringList{"late", "mine", "far", "long"}));

    // Due chips, notes, creators and avatars.
    const QDate nextYear(QDate::currentDate().year() + 1, 3, 3);
    // Midnight is shown without a time, and a task due today at midnight is not yet overdue,
    // though the moment itself has passed. "late" carries 09:30, so its chip includes the time.
    QCOMPARE(App::childText(a.tile(s("mine")), "todoDueChip"), s("今天到期"));
    QCOMPARE(App::childText(a.tile(s("late")), "todoDueChip"), s("已逾期 · ") + localDay(-1, 9, 30).toString(s("yyyy-MM-dd HH:mm")));
    QCOMPARE(App::childText(a.tile(s("far")), "todoDueChip"), nextYear.toString(s("yyyy-MM-dd")));
    QVERIFY(!App::child(a.tile(s("long")), "todoDueChip")->isVisible());
    QCOMPARE(App::childText(a.tile(s("mine")), "todoNotes"), s("汇总三个项目的进展"));
    QCOMPARE(App::childText(a.tile(s("mine")), "todoCreatorLabel"), s("我"));
    QCOMPARE(App::childText(a.tile(s("late")), "todoCreatorLabel"), s("Beta"));
    QCOMPARE(App::childText(a.tile(s("late")), "todoPriorityChip"), s("高"));
    // Polled, since the picture can appear after the tile itself. Beta has no picture, so its
    // avatar must not claim to show one.
    QTRY_VERIFY(App::child(a.tile(s("far")), "todoCreatorAvatar")->property("showsImage").toBool());
    QVERIFY(!App::child(a.tile(s("late")), "todoCreatorAvatar")->property("showsImage").toBool());
    auto* longTitle = App::child(a.tile(s("long")), "todoTitle");
    QCOMPARE(longTitle->property("lineCount").toInt(), 2);
    QVERIFY(longTitle->property("truncated").toBool());

    // Creator chips: all, me, then the agents by label.
    QCOMPARE(a.ui->text("creator-@me"), s("我"));
    QCOMPARE(a.ui->text("creator-g1"), s("Alpha"));
    QCOMPARE(a.ui->text("creator-g2"), s("Beta"));
    QVERIFY(a.ui->find("creatorAll")->x() < a.ui->find("creator-@me")->x());
    QVERIFY(a.ui->find("creator-@me")->x() < a.ui->find("creator-g1")->x());
    QVERIFY(a.ui->find("creator-g1")->x() < a.ui->find("creator-g2")->x());
    a.screenshots(s("todo-screen"));

    // The status segments.
    a.tap("todoSegment0");
    // Segment 0 drops the status filter: four open, one completed and one cancelled make six.
    QTRY_COMPARE(a.rows().size(), 6);
    a.tap("todoSegment2");
    QTRY_COMPARE(a.rows(), QStringList{"done"});
    QVERIFY(App::child(a.tile(s("done")), "todoTitle")->property("font").value<QFont>().strikeOut());
    a.tap("todoSegment3");
    QTRY_COMPARE(a.rows(), QStringList{"gone"});
    QVERIFY(App::child(a.tile(s("gone")), "todoCancelledChip")->isVisible());
    QVERIFY(!App::child(a.tile(s("gone")), "todoToggle")->isEnabled());

    // A creator chip on top: nothing cancelled of mine.
    a.tap("creator-@me");
    // The two filters combine: the cancelled segment is still selected and its one task belongs to
    // Beta, so "me" leaves nothing. The title must differ from the one for a list without tasks.
    QTRY_VERIFY(a.shown("todoEmpty"));
    QCOMPARE(a.ui->text("todoEmptyTitle"), s("没有符合筛选条件的任务"));
    a.tap("creatorAll");
    a.tap("todoSegment0");

    // Agent Alpha's chip; its last tasks go away live: the stale filter is ignored.
    a.tap("creator-g1");
    QTRY_COMPARE(a.rows(), (QStringList{"far", "long"}));
    // Raises the hub's signal directly. The two events spell the action and the id key in
    // different case, and both must be understood. The fake still holds the tasks, so a reload
    // would bring them back; the list has to apply the event itself.
    emit a.container->signalR()->todoChanged(s("Deleted"), QJsonObject{{s("id"), s("far")}});
    emit a.container->signalR()->todoChanged(s("deleted"), QJsonObject{{s("Id"), s("long")}});
    // Six minus two. Alpha is still the chosen creator, but without a task of that agent the
    // choice has no effect and the remaining tasks are shown.
    QTRY_COMPARE(a.rows().size(), 4);
    QVERIFY(!a.shown("creator-g1"));
    // An agent's task arrives live.
    emit a.container->signalR()->todoChanged(s("created"), todoJson(s("live"), s("代理新建的任务"),
                                                                    {{s("agentId"), s("g1")}, {s("agentName"), s("Alpha")}}));
    QTRY_VERIFY(a.tile(s("live")));
    // Alpha has a task again: its chip is back and the filter applies again.
    QTRY_COMPARE(a.rows(), QStringList{"live"});
    QVERIFY(a.shown("creator-g1"));
    // The counts ignore the creator chip: one row is shown, yet "late", "mine" and "live" are
    // open.
    QCOMPARE(a.ui->text("todoCountOpenValue"), s("3"));
    a.tap("creatorAll");
    QTRY_COMPARE(a.rows(), (QStringList{"late", "mine", "live", "done", "gone"}));

    // The whole list gone: the empty view.
    for (const char* id : {"late", "mine", "live", "done", "gone"})
        emit a.container->signalR()->todoChanged(s("deleted"), QJsonObject{{s("id"), QString::fromLatin1(id)}});
    QTRY_VERIFY(a.shown("todoEmpty"));
    QCOMPARE(a.ui->text("todoEmptyTitle"), s("暂无待办"));
    a.screenshots(s("todo-empty"));
}

void TstUiTodo::loadErrorAndRetry()
{
    // Scripted before the container starts, so the first load already fails.
    App a([](TodoFakeApi& api) { api.failures.insert(s("GET /api/todos"), lvtest::FakeApi::http(500)); });
    a.openTodoTab();
    QTRY_VERIFY(a.shown("todoError"));
    QCOMPARE(a.ui->text("todoErrorText"), s("加载失败：请求失败（HTTP 500）"));
    a.ui->screenshot(s("todo-error.png"));
    // Both changes come before the tap on retry: the failure would otherwise strike again, and the
    // new task proves that the list came from a second request.
    a.api.failures.clear();
    a.api.tasks = QJsonArray{todoJson(s("x"), s("一个任务"))};
    a.tap("todoRetry");
    QTRY_VERIFY(a.tile(s("x")));
    QVERIFY(!a.shown("todoError"));
}

void TstUiTodo::toggleAndDelete()
{
    App a(scriptList);
    a.openTodoTab();
    QTRY_COMPARE(a.rows().size(), 4);

    // Completing from the tile: the row leaves the open filter.
    a.tap(App::child(a.tile(s("mine")), "todoToggle"));
    QTRY_VERIFY(!a.tile(s("mine")));
    // Polling ended once the row had left, so the last request recorded must be the status change,
    // with nothing but the status in its body.
    QCOMPARE(a.api.routes.last(), s("PATCH /api/todos/mine/status"));
    QCOMPARE(a.api.bodies.last(), (QJsonObject{{"status", "completed"}}));
    QCOMPARE(a.ui->text("todoCountCompletedValue"), s("2"));

    // A change the server refuses (an agent-only mode is in force): rolled back, the reason in red.
    a.api.failures.insert(s("PATCH /api/todos/late/status"),
                          lvtest::FakeApi::http(403, QJsonObject{{"message", "当前为「各自管理」模式：代理只能修改自己创建的任务"}}));
    a.tap(App::child(a.tile(s("late")), "todoToggle"));
    // The server's own message follows the prefix. A failure without one gets a general text, as
    // the refused delete further down shows.
    QTRY_COMPARE(a.message(), s("操作失败：当前为「各自管理」模式：代理只能修改自己创建的任务"));
    QVERIFY(a.messageIsError());
    QTRY_VERIFY(a.tile(s("late")));
    // The task is back at the top, where its due date puts it, not appended at the end.
    QCOMPARE(a.rows().first(), s("late"));
    a.ui->screenshot(s("todo-refused-change.png"));

    // A swipe asks; "取消" puts the tile back and deletes nothing.
    const int changes = a.api.changes();
    a.swipe(s("far"), 200);
    QTRY_VERIFY(a.shown("todoDeleteAction"));
    QCOMPARE(a.ui->text("todoDeleteText"), s("确定要删除「续订域名」吗？\n\n此操作不可恢复。"));
    // The tile stays pushed aside while the question is open; it returns when the answer is no.
    QVERIFY(a.surfaceX(s("far")) < -40);
    QVERIFY(a.shown("todoSwipeBackground"));
    a.ui->screenshot(s("todo-swipe-confirm.png"));
    a.tap("todoDeleteCancel");
    QTRY_COMPARE(a.surfaceX(s("far")), 0.0);
    QCOMPARE(a.api.changes(), changes);
    QVERIFY(a.tile(s("far")));

    // A short swipe asks nothing.
    a.swipe(s("far"), 30);
    // A fixed wait, because polling cannot prove that something does not appear: the dialog gets
    // 300 ms to show up before its absence is checked.
    QTest::qWait(300);
    QVERIFY(!a.shown("todoDeleteAction"));
    QTRY_COMPARE(a.surfaceX(s("far")), 0.0);

    // A swipe answered "删除" deletes.
    a.swipe(s("far"), 200);
    QTRY_VERIFY(a.shown("todoDeleteAction"));
    a.tap("todoDeleteAction");
    QTRY_VERIFY(!a.tile(s("far")));
    QCOMPARE(a.api.routes.last(), s("DELETE /api/todos/far"));
    QTRY_COMPARE(a.message(), s("任务已删除"));
    QVERIFY(!a.messageIsError());
    // A second tap on "删除" while the dialog fades out deletes nothing more.
    if (a.shown("todoDeleteAction"))
        a.tap("todoDeleteAction");
    QTRY_VERIFY(!a.shown("todoDeleteAction"));
    QCOMPARE(a.api.routes.count(s("DELETE /api/todos/far")), 1);

    // A failed delete: the task is back in its place, the reason in red.
    a.api.failures.insert(s("DELETE /api/todos/late"), lvtest::FakeApi::http(500));
    a.swipe(s("late"), 200);
    QTRY_VERIFY(a.shown("todoDeleteAction"));
    a.tap("todoDeleteAction");
    QTRY_COMPARE(a.message(), s("删除失败：请求失败（HTTP 500）"));
    QVERIFY(a.messageIsError());
    QTRY_VERIFY(a.tile(s("late")));
    QCOMPARE(a.rows().first(), s("late"));

    // A long press asks too.
    QQuickItem* longTile = a.tile(s("long"));
    // Taken before the press, and used again for the release, so the pointer does not move and the
    // press cannot turn into a swipe.
    const QPoint centre = longTile->mapToScene(QPointF(longTile->width() / 2, longTile->height() / 2)).toPoint();
    QTest::mousePress(a.ui->window, Qt::LeftButton, Qt::NoModifier, centre);
    // The question must come while the button is still held down; the release follows afterwards
    // and must not open the edit sheet.
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("todoDeleteAction"), 3000);
    QTest::mouseRelease(a.ui->window, Qt::LeftButton, Qt::NoModifier, centre);
    QVERIFY(!a.shown("todoSheetTitle")); // the long press is no tap
    QTest::keyClick(a.ui->window, Qt::Key_Escape); // closing counts as no
    QTRY_VERIFY(!a.shown("todoDeleteAction"));
    QVERIFY(a.tile(s("long")));
}

void TstUiTodo::editSheet()
{
    App a(scriptList);
    a.openTodoTab();
    QTRY_COMPARE(a.rows().size(), 4);

    // A new task: a blank title is refused in red, the sheet stays.
    a.tap("todoAddButton");
    QTRY_VERIFY(a.shown("todoSheetTitle"));
    QCOMPARE(a.ui->text("todoSheetTitle"), s("新建任务"));
    QTRY_VERIFY(a.ui->find("todoTitleField")->hasActiveFocus());
    QCOMPARE(a.ui->text("todoDueText"), s("未设置"));
    QVERIFY(!a.shown("todoComplete"));
    QCOMPARE(a.ui->text("todoSave"), s("创建"));
    a.ui->type("todoTitleField", s("   "));
    a.tap("todoSave");
    QTRY_COMPARE(a.message(), s("请输入任务标题"));
    QVERIFY(a.messageIsError());
    QVERIFY(a.shown("todoSheetTitle"));
    // The blank title is stopped in the app: no changing request has reached the fake.
    QCOMPARE(a.api.changes(), 0);

    // Title, notes, high priority, a day without a time (the picker's "不设时间").
    a.ui->type("todoTitleField", s("  准备季度复盘  "));
    a.ui->type("todoNotesField", s(" 带上数据 "));
    a.tap("todoPriority2");
    a.tap("todoDueRow");
    QTRY_VERIFY(a.shown("todoPickNoTime"));
    a.tap("todoPickNoTime");
    QTRY_VERIFY(!a.shown("todoPickNoTime"));
    // The test picks no day, so this also fixes the picker's starting day as tomorrow.
    const QDateTime tomorrow(QDate::currentDate().addDays(1), QTime(0, 0), Qt::LocalTime);
    QCOMPARE(a.ui->text("todoDueText"), tomorrow.toString(s("yyyy-MM-dd")));
    QVERIFY(a.shown("todoDueClear"));
    a.screenshots(s("todo-edit-sheet-new"));
    a.tap("todoSave");
    QTRY_VERIFY(!a.shown("todoSheetTitle"));
    QCOMPARE(a.api.routes.last(), s("POST /api/todos"));
    const QJsonObject created = a.api.bodies.last();
    QCOMPARE(created.value("title").toString(), s("准备季度复盘"));
    QCOMPARE(created.value("notes").toString(), s("带上数据"));
    QCOMPARE(created.value("priority").toInt(), 2);
    // QDateTime compares moments, so the UTC text equals local midnight here. A text with another
    // offset would pass as well, hence the separate check for the "Z" below.
    QCOMPARE(QDateTime::fromString(created.value("dueDate").toString(), Qt::ISODateWithMs), tomorrow);
    QVERIFY(created.value("dueDate").toString().endsWith(u'Z'));
    QTRY_COMPARE(a.message(), s("任务已创建"));
    QVERIFY(!a.messageIsError());
    QTRY_VERIFY(a.tile(s("new1")));

    // Editing: clearing the due date and the notes sends both as null.
    a.tap(a.tile(s("mine")));
    QTRY_VERIFY(a.shown("todoSheetTitle"));
    QCOMPARE(a.ui->text("todoSheetTitle"), s("编辑任务"));
    QCOMPARE(a.ui->text("todoTitleField"), s("写本周周报"));
    QCOMPARE(a.ui->text("todoDueText"), localDay(0).toString(s("yyyy-MM-dd")));
    QCOMPARE(a.ui->text("todoSave"), s("保存"));
    QVERIFY(a.shown("todoComplete") && a.shown("todoCancelTask"));
    QVERIFY(!a.shown("todoReopen"));
    a.screenshots(s("todo-edit-sheet-edit"));
    a.tap("todoDueClear");
    QTRY_COMPARE(a.ui->text("todoDueText"), s("未设置"));
    a.ui->type("todoNotesField", s("  "));
    a.tap("todoSave");
    QTRY_VERIFY(!a.shown("todoSheetTitle"));
    QCOMPARE(a.api.routes.last(), s("PUT /api/todos/mine"));
    // The whole body is compared: the cleared fields must be present as null, since leaving them
    // out would keep the old values. The seeded task had no priority and is sent with 1.
    QCOMPARE(a.api.bodies.last(), (QJsonObject{{"title", "写本周周报"}, {"notes", QJsonValue()}, {"dueDate", QJsonValue()}, {"priority", 1}}));
    QTRY_COMPARE(a.message(), s("任务已更新"));
    QTRY_VERIFY(!App::child(a.tile(s("mine")), "todoDueChip")->isVisible());

    // Completing from the sheet saves the fields first; the refused status keeps them saved.
    a.api.failures.insert(s("PATCH /api/todos/long/status"), lvtest::FakeApi::http(403));
    a.tap(a.tile(s("long")));
    QTRY_VERIFY(a.shown("todoSheetTitle"));
    a.ui->type("todoTitleField", s("改短的标题"));
    a.tap("todoComplete");
    // Two requests are made, the PUT with the fields and then the PATCH with the status. Only the
    // second is refused, so the message has to name both outcomes and the sheet stays open for
    // another try.
    QTRY_COMPARE(a.message(), s("字段已保存、状态未变更：没有权限执行该操作"));
    QVERIFY(a.messageIsError());
    QVERIFY(a.shown("todoSheetTitle"));
    QVERIFY(a.api.routes.contains(s("PUT /api/todos/long")));
    QCOMPARE(a.api.task(s("long")).value("title").toString(), s("改短的标题"));
    QTRY_COMPARE(App::childText(a.tile(s("long")), "todoTitle"), s("改短的标题"));
    QVERIFY(a.tile(s("long"))); // still open
    a.api.failures.clear();
    a.tap("todoComplete");
    QTRY_VERIFY(!a.shown("todoSheetTitle"));
    QTRY_COMPARE(a.message(), s("任务已完成"));
    QVERIFY(!a.tile(s("long")));

    // Cancelling asks first: "暂不取消" does nothing, "取消任务" cancels.
    a.tap(a.tile(s("late")));
    QTRY_VERIFY(a.shown("todoSheetTitle"));
    a.tap("todoCancelTask");
    QTRY_VERIFY(a.shown("todoCancelTaskDialogAction"));
    QCOMPARE(a.ui->text("todoCancelTaskDialogText"), s("取消后任务将标记为「已取消」且不可恢复（记录会保留在清单中）。确认取消？"));
    // Counted after the earlier saves, so the comparison below covers just the answer "no".
    const int before = a.api.changes();
    a.tap("todoCancelTaskDialogCancel");
    QTRY_VERIFY(!a.shown("todoCancelTaskDialogAction"));
    QCOMPARE(a.api.changes(), before);
    a.tap("todoCancelTask");
    QTRY_VERIFY(a.shown("todoCancelTaskDialogAction"));
    a.tap("todoCancelTaskDialogAction");
    QTRY_VERIFY(!a.shown("todoSheetTitle"));
    QTRY_COMPARE(a.message(), s("任务已取消"));
    QCOMPARE(a.api.bodies.last().value("status").toString(), s("cancelled"));

    // A cancelled task opens read-only.
    a.tap("todoSegment3");
    // A cancelled task is kept by the fake with its timestamp, so it moves to this segment instead
    // of vanishing.
    QTRY_VERIFY(a.tile(s("late")));
    a.tap(a.tile(s("late")));
    QTRY_VERIFY(a.shown("todoSheetTitle"));
    QCOMPARE(a.ui->text("todoSheetTitle"), s("任务详情"));
    QVERIFY(a.shown("todoReadOnlyNote"));
    QVERIFY(!a.shown("todoSave"));
    QVERIFY(!a.shown("todoComplete") && !a.shown("todoReopen") && !a.shown("todoDueClear"));
    QVERIFY(!a.ui->find("todoTitleField")->isEnabled());
    a.screenshots(s("todo-edit-sheet-readonly"));
    QTest::keyClick(a.ui->window, Qt::Key_Escape);
    QTRY_VERIFY(!a.shown("todoSheetTitle"));

    // A completed task offers "重新打开".
    a.tap("todoSegment2");
    QTRY_VERIFY(a.tile(s("done")));
    a.tap(a.tile(s("done")));
    QTRY_VERIFY(a.shown("todoReopen"));
    QVERIFY(!a.shown("todoComplete"));
    a.tap("todoReopen");
    QTRY_COMPARE(a.message(), s("任务已重新打开"));
    // "open" takes the fake's last status branch, which removes the completion timestamp.
    QCOMPARE(a.api.bodies.last().value("status").toString(), s("open"));
}

void TstUiTodo::settingsSheet()
{
    App a([](TodoFakeApi& api) {
        scriptList(api);
        api.mode = 1;
    });
    a.openTodoTab();
    // Waits for the stored mode to load, so the sheet opens with mode 1 and not in its loading
    // state.
    QTRY_VERIFY(a.container->todoSettings()->hasData());

    a.tap("todoSettingsButton");
    QTRY_VERIFY(a.shown("todoModeSave"));
    QCOMPARE(a.ui->text("todoModeSummary"), s("当前生效：各自管理（代理仅能维护自己创建的任务）"));
    QVERIFY(a.ui->find("todoMode1")->property("selected").toBool());
    a.screenshots(s("todo-settings-sheet"));

    // A card picked and the sheet closed: nothing saved, the mode in effect shown again.
    a.tap("todoMode0");
    // The summary follows the picked card at once, before anything is saved; the mode in effect is
    // still 1. Reopening the sheet below shows 1 again, so the pick is dropped on closing.
    QTRY_COMPARE(a.ui->text("todoModeSummary"), s("当前生效：全局授权（所有代理可修改任何任务）"));
    QTest::keyClick(a.ui->window, Qt::Key_Escape);
    QTRY_VERIFY(!a.shown("todoModeSave"));
    QVERIFY(!a.api.routes.contains(s("PUT /api/todos/settings")));
    a.tap("todoSettingsButton");
    QTRY_VERIFY(a.shown("todoModeSave"));
    QCOMPARE(a.ui->text("todoModeSummary"), s("当前生效：各自管理（代理仅能维护自己创建的任务）"));

    // Saving: a failure in red with the error's text, then success.
    a.tap("todoMode0");
    a.api.failures.insert(s("PUT /api/todos/settings"), lvtest::FakeApi::http(500, QJsonObject{{"message", "设置服务不可用"}}));
    a.tap("todoModeSave");
    QTRY_VERIFY(a.message().startsWith(s("保存失败：")));
    QVERIFY(a.message().contains(s("设置服务不可用")));
    QVERIFY(a.messageIsError());
    QVERIFY(a.shown("todoModeSave"));
    // The provider keeps the old mode until the server accepts the new one.
    QCOMPARE(a.container->todoSettings()->modeValue(), 1);
    a.api.failures.clear();
    // The card is not picked again: the failed save must have kept the choice of mode 0, which the
    // recorded body confirms.
    a.tap("todoModeSave");
    QTRY_VERIFY(!a.shown("todoModeSave"));
    QTRY_COMPARE(a.message(), s("授权设置已保存"));
    QCOMPARE(a.container->todoSettings()->modeValue(), 0);
    QCOMPARE(a.api.bodies.last(), (QJsonObject{{"authMode", 0}}));

}

// A mode that cannot be read: the error and "重试".
void TstUiTodo::settingsLoadError()
{
    // Only the settings route fails, so the list itself loads and the error is confined to the
    // sheet.
    App b([](TodoFakeApi& api) { api.failures.insert(s("GET /api/todos/settings"), lvtest::FakeApi::unreachable()); });
    b.openTodoTab();
    b.tap("todoSettingsButton");
    QTRY_VERIFY(b.shown("todoModeRetry"));
    QCOMPARE(b.ui->text("todoModeError"), s("读取授权设置失败：网络连接失败"));
    b.ui->screenshot(s("todo-settings-error.png"));
    b.api.failures.clear();
    b.tap("todoModeRetry");
    QTRY_VERIFY(b.shown("todoModeSave"));
}

// Supplies main() with a GUI application. The moc file is included below because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstUiTodo)
#include "tst_ui_todo.moc"
