// The archive screens in the real window, offscreen, against the one fake REST client: the
// overview's rows (one agent's server failing), an agent's archive with its filters, sort menu,
// selection and deletion, the empty and error states; screenshots in both themes, narrow and wide.

#include "../shell/ui_harness.h"
#include "app/app_container.h"
#include "app/router.h"
#include "fake_api.h"
#include "fake_file_opener.h"
#include "features/archive/providers/agent_archive_provider.h"
#include "features/archive/providers/archive_screen_state.h"
#include "features/auth/providers/auth_provider.h"
#include "platform/path_provider.h"
#include "providers/theme_provider.h"
#include "services/archive_deleted_store.h"
#include "services/chat_storage_service.h"
#include "services/download_layout.h"
#include "services/hub_session.h"
#include "quiet_hub.h"
#include "test_env.h"

#include <QFile>
#include <QImage>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::UiHarness;

namespace {

using lvtest::QuietHub;

// Optional fields are inserted only when given, so a call without mime or bytes yields a message
// that lacks those keys. The send time is counted back from now: a larger minutesAgo means an
// older message.
QJsonObject msg(const QString& agent, const QString& id, int sender, int minutesAgo, int type, const QString& name,
                const QString& mime = {}, qint64 bytes = 0)
{
    QJsonObject o{{"id", id}, {"agentId", agent}, {"senderType", sender}, {"content", name}, {"contentType", type},
                  {"isDelivered", true},
                  {"sentAt", QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo).toString(Qt::ISODateWithMs)}};
    // Only types 2 and 3 get a media address, built from the id. The text message t1 (type 0) and
    // the voice message (type 4) go without one.
    if (type == 2 || type == 3)
        o.insert("mediaUrl", QStringLiteral("/media/") + id);
    if (!mime.isEmpty())
        o.insert("mediaMime", mime);
    if (bytes > 0)
        o.insert("mediaBytes", double(bytes));
    return o;
}

// Nine messages, oldest first, from 90 down to 10 minutes ago. Seven are of type 2 or 3 and count
// as archive items; t1 and voice do not. The tests build on that number: the overview shows 7+,
// and deleting two items leaves 5.
QJsonArray alphaHistory()
{
    return {msg("a1", "t1", 0, 90, 0, QStringLiteral("你好")),
            msg("a1", "f-pdf", 1, 80, 3, QStringLiteral("季度报告.pdf"), "application/pdf", 2 * 1048576),
            msg("a1", "f-xlsx", 0, 70, 3, QStringLiteral("Q3_report.xlsx"), {}, 18000),
            msg("a1", "img", 1, 60, 2, QStringLiteral("截图.png"), "image/png", 900),
            msg("a1", "f-md", 1, 50, 3, QStringLiteral("notes.md"), "text/markdown", 1023),
            msg("a1", "f-zip", 0, 40, 3, QStringLiteral("backup.tar.gz"), {}, 5000000),
            msg("a1", "f-mp4", 1, 30, 3, QStringLiteral("demo.mp4"), "video/mp4", 40000000),
            msg("a1", "f-unk", 0, 20, 3, QStringLiteral("README"), {}, 12),
            msg("a1", "voice", 1, 10, 4, QStringLiteral("voice:3000"))};
}

// Member order matters here. The container holds pointers to api, hub and opener, and the harness
// refers to the container, so both are declared after what they use. They are pointers because
// they can be built only once the constructor has set the paths and the answers.
struct ArchiveApp {
    lvtest::TempPreferences prefs;
    QTemporaryDir dir;
    FixedPathProvider paths;
    lvtest::FakeApi api;
    QuietHub hub;
    lvtest::FakeFileOpener opener;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    ArchiveApp()
    {
        paths.downloads = dir.path() + QStringLiteral("/Downloads");
        paths.documents = dir.path() + QStringLiteral("/Documents");
        paths.temporary = dir.path() + QStringLiteral("/tmp");
        // Set before the container is built and before the first resolveAgentDownloadDir call, so
        // that the folders of this run lie inside the temporary directory.
        PathProvider::setInstance(&paths);
        // With a stored token and an answer for getProfile the application signs in by itself; the
        // tests just wait for it in signedIn and never fill in a login form.
        api.storedToken = QStringLiteral("token");
        api.answer("getProfile", QJsonObject{{"id", "u1"}, {"username", "alice"}, {"displayName", "Alice"},
                                             {"createdAt", "2026-01-01T00:00:00Z"}});
        api.answer("getAgents", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "Alpha"}, {"isOnline", true}},
                                           QJsonObject{{"id", "b2"}, {"name", "Beta"}, {"isOnline", false}},
                                           QJsonObject{{"id", "c3"}, {"name", "Gamma"}, {"isOnline", true}}});
        api.answer("getUnreadCount", QJsonObject{{"perAgent", QJsonObject()}});
        api.answer("request GET /api/meetings", QJsonArray());
        api.answer("request GET /api/todos", QJsonArray());
        api.answer("request GET /api/todos/settings", QJsonObject{{"mode", 0}});
        // Each agent stands for one case: b2 fails as unreachable, a1 gets the full history, and
        // c3 gets an empty page. The paging argument is ignored, so another request for a1 returns
        // the same nine ids again.
        api.handle("getMessages", [](const lvtest::ApiCall& call) -> QJsonValue {
            const QString agent = call.arg<QString>(0);
            if (agent == QLatin1String("b2"))
                throw lvtest::FakeApi::unreachable();
            const QJsonArray page = agent == QLatin1String("a1") ? alphaHistory() : QJsonArray();
            // More history is claimed for a1 alone, which is what puts the plus sign after the 7
            // in its overview row.
            return QJsonObject{{"messages", page}, {"hasMore", agent == QLatin1String("a1")}};
        });
        container = std::make_unique<AppContainer>(AppContainer::Overrides{.api = &api, .hub = &hub, .fileOpener = &opener});
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(1280, 800);
        // Beta's cache: one file (the server cannot be reached for Beta).
        QCoro::waitFor(ChatStorageService::saveMessages(
            resolveAgentDownloadDir(QStringLiteral("b2"), QStringLiteral("Beta")),
            {MessageModel::fromJson(msg("b2", "b-file", 0, 5, 3, QStringLiteral("plan.docx")))}));
        // Alpha's Markdown file is on disk already.
        const QString folder = resolveAgentDownloadDir(QStringLiteral("a1"), QStringLiteral("Alpha"));
        // The folder must exist before the two files are written, since neither QImage::save nor
        // QFile::open creates missing directories.
        QDir().mkpath(folder);
        // And its picture (thumbnails come from the local copy).
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(0x3B, 0x82, 0xF6));
        // The file names on disk equal the content of the messages img and f-md; that is how a
        // local copy and its message belong together.
        picture.save(folder + QStringLiteral("/截图.png"));
        QFile md(folder + QStringLiteral("/notes.md"));
        if (md.open(QIODevice::WriteOnly))
            md.write("# 会议纪要\n\n- 第一项\n- 第二项\n");
    }
    // Teardown runs from the user to the used: first the window, then the container it shows, and
    // last the global path provider, which points at a member of this object.
    ~ArchiveApp()
    {
        ui.reset();
        container.reset();
        PathProvider::setInstance(nullptr);
    }
    void signedIn() { QTRY_COMPARE(container->auth()->state().status, AuthStatus::authenticated); }
    // Takes four pictures, two widths times two themes; the name overview gives
    // archive-overview-light-1280.png, archive-overview-dark-1280.png and the same pair for 420.
    // The wait covers the theme's colour animation, so no picture shows a half-blended state.
    void shots(const QString& name)
    {
        for (const QSize size : {QSize(1280, 800), QSize(420, 800)}) {
            ui->window->resize(size);
            for (const ThemeModeOption mode : {ThemeModeOption::light, ThemeModeOption::dark}) {
                container->theme()->setThemeMode(mode);
                QTest::qWait(container->theme()->animationMs() + 150);
                ui->screenshot(QStringLiteral("archive-%1-%2-%3.png")
                                   .arg(name, mode == ThemeModeOption::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                        QString::number(size.width())));
            }
        }
        // Light theme and the wide window come back because the tests go on clicking after the
        // pictures, as overviewRows does on Alpha's row.
        container->theme()->setThemeMode(ThemeModeOption::light);
        ui->window->resize(1280, 800);
        QTest::qWait(container->theme()->animationMs() + 100);
    }
};

// Reads the summary text of one overview row. A missing row or line gives a marker text instead of
// a null access, so a polling check can call this before the list is built, and a failed
// comparison shows which part was absent.
QString line(UiHarness& ui, const QString& agentId)
{
    QQuickItem* row = ui.find(QStringLiteral("archiveAgent_") + agentId);
    if (!row)
        return QStringLiteral("<no row>");
    for (QQuickItem* item : row->findChildren<QQuickItem*>())
        if (item->objectName() == QLatin1String("archiveAgentLine"))
            return item->property("text").toString();
    return QStringLiteral("<no line>");
}

} // namespace

// Every test builds its own ArchiveApp, so deletions, filters and files of one test do not reach
// the next.
class TstUiArchive : public QObject {
    Q_OBJECT
private slots:
    // The style has to be chosen before the first Qt Quick Controls type is loaded, hence here,
    // ahead of all tests.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void overviewRows()
    {
        ArchiveApp a;
        a.signedIn();
        a.ui->click(QStringLiteral("railItem3"));
        QTRY_VERIFY(a.ui->find("archiveAgent_c3"));
        // Seven archive items, and a plus because the server reported more history. Only the
        // beginning is compared, since the rest depends on the current time.
        QTRY_VERIFY(line(*a.ui, "a1").startsWith(QStringLiteral("7+ 个档案 · 最近 ")));
        // The request for b2 fails, yet the row counts one item: plan.docx from the message cache
        // that the constructor saved.
        QVERIFY(line(*a.ui, "b2").startsWith(QStringLiteral("1 个档案 · 最近 ")));
        QCOMPARE(line(*a.ui, "c3"), QStringLiteral("暂无档案"));
        a.shots(QStringLiteral("overview"));
        // A tap opens that agent's archive.
        a.ui->click(a.ui->find("archiveAgent_a1"));
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("agentArchiveScreen"));
        QTRY_COMPARE(a.ui->text("archiveTitle"), QStringLiteral("Alpha"));
    }

    // The steps build on one another: filters are cleared before a file is opened, the viewer is
    // closed before selecting, and the final count relies on exactly two items being selected.
    void agentArchiveFiltersOpenAndDelete()
    {
        ArchiveApp a;
        a.signedIn();
        a.container->router()->go(ArchiveScreenState::agentArchiveLocation("a1", "Alpha"));
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("agentArchiveScreen"));
        QTRY_VERIFY(a.ui->find("archiveItem_f-unk"));
        // Checked after f-unk has appeared. Before the list is loaded, the absence of the voice
        // message would prove nothing.
        QVERIFY(!a.ui->find("archiveItem_voice"));
        a.shots(QStringLiteral("agent"));

        // Direction and name filters.
        a.ui->click(QStringLiteral("archiveDirection2"));
        // Direction 2 keeps the agent's files (sender 1): f-xlsx comes from the user and goes,
        // f-pdf stays.
        QTRY_VERIFY(!a.ui->find("archiveItem_f-xlsx"));
        QVERIFY(a.ui->find("archiveItem_f-pdf"));
        // The search text is trimmed and lowercased, so " NOPE " turns up as nope in the empty
        // text. No file name contains it.
        a.ui->type("archiveSearch", QStringLiteral(" NOPE "));
        QTRY_COMPARE(a.ui->text("agentArchiveEmptyText"), QStringLiteral("未找到与「nope」\n匹配的档案"));
        a.ui->click(QStringLiteral("archiveSearchClear"));
        a.ui->click(QStringLiteral("archiveDirection0"));
        QTRY_VERIFY(a.ui->find("archiveItem_f-xlsx"));

        // Opening the Markdown file on disk shows the viewer.
        a.ui->click(a.ui->find("archiveItem_f-md"));
        QTRY_VERIFY(a.ui->findObject("markdownViewer")->property("visible").toBool());
        QVERIFY(a.ui->findObject("markdownViewer")->property("markdown").toString().contains(QStringLiteral("会议纪要")));
        QTest::qWait(400); // the page's opening transition
        a.ui->screenshot(QStringLiteral("archive-markdown-viewer.png"));
        QMetaObject::invokeMethod(a.ui->findObject("markdownViewer"), "close");
        QTRY_VERIFY(!a.ui->findObject("markdownViewer")->property("visible").toBool());

        // A long press selects; select all; delete with confirmation.
        auto* state = a.ui->find("agentArchiveScreen")->property("archive").value<AgentArchiveScreenState*>();
        QVERIFY(state);
        // The gesture is given straight to the screen's state object, which spares the test the
        // timing of a real long press.
        state->longPress(QStringLiteral("f-md"));
        QTRY_COMPARE(a.ui->text("archiveTitle"), QStringLiteral("已选 1 项"));
        QVERIFY(a.ui->find("archiveSelectionBar")->isVisible());
        a.ui->click(QStringLiteral("archiveSelectAll"));
        QTRY_COMPARE(a.ui->text("archiveSelectAll"), QStringLiteral("取消全选"));
        // The same button now clears the selection. Selection mode itself stays on with 0 items,
        // and the delete button is disabled.
        a.ui->click(QStringLiteral("archiveSelectAll"));
        QTRY_COMPARE(a.ui->text("archiveSelectionCount"), QStringLiteral("已选 0 个档案"));
        QVERIFY(!a.ui->find("archiveDelete")->isEnabled());
        // In selection mode a tap toggles an item instead of opening it. Starting from none, these
        // two taps select f-md and f-unk.
        state->tap(QStringLiteral("f-md"));
        state->tap(QStringLiteral("f-unk"));
        a.shots(QStringLiteral("selection"));
        a.ui->click(QStringLiteral("archiveDelete"));
        auto* confirm = a.ui->findObject("archiveDeleteConfirm");
        QTRY_VERIFY(confirm->property("visible").toBool());
        QTest::qWait(400);
        a.ui->screenshot(QStringLiteral("archive-delete-confirm.png"));
        auto* content = confirm->property("contentItem").value<QQuickItem*>();
        QVERIFY(content);
        a.ui->click(a.ui->find("archiveDeleteConfirmButton"));
        AgentArchiveNotifier* holder = a.container->agentArchive(QStringLiteral("a1"));
        // Seven items less the two selected ones.
        QTRY_COMPARE(holder->count(), 5);
        QVERIFY(!holder->store().contains(QStringLiteral("f-md")) && !holder->store().contains(QStringLiteral("f-unk")));
        QTRY_VERIFY(!a.ui->find("archiveSelectionBar")->isVisible());
        QVERIFY(!QFileInfo::exists(resolveAgentDownloadDir("a1", "Alpha") + QStringLiteral("/notes.md")));
        // The fake server still returns f-md in its history, so the application needs a record of
        // its own to know that the file was deleted.
        QVERIFY(a.container->archiveDeleted()->contains(QStringLiteral("f-md")));
    }

    void emptyAndErrorStates()
    {
        ArchiveApp a;
        a.signedIn();
        a.container->router()->go(ArchiveScreenState::agentArchiveLocation("c3", "Gamma"));
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("agentArchiveScreen"));
        QTRY_COMPARE(a.ui->text("agentArchiveEmptyText"), QStringLiteral("暂无档案\n与「Gamma」对话中的\n图片和文件会出现在这里"));
        a.shots(QStringLiteral("empty"));
        a.container->router()->go(ArchiveScreenState::agentArchiveLocation("b2", "Beta"));
        // The item is tested for null first, because the expression is polled from before the
        // error view exists. Beta's cached file does not prevent the error here, unlike in the
        // overview row.
        QTRY_VERIFY(a.ui->find("agentArchiveError") && a.ui->find("agentArchiveError")->isVisible());
        QVERIFY(a.ui->text("agentArchiveErrorText").startsWith(QStringLiteral("档案加载失败: ")));
        a.shots(QStringLiteral("error"));
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is declared in a source
// file rather than in a header.
QTEST_MAIN(TstUiArchive)
#include "tst_ui_archive.moc"
