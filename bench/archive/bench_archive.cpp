// Opening an agent's archive: 2,000 archived items (paged from the fake REST client in pages of
// 200, as the server sends them) against an archive with none. Figures: time from the push of the
// route to the first frame with the whole list in the model, and resident memory after it, each
// also as a ratio to the empty archive.

#include "app/app_container.h"
#include "app/launch/views.h"
#include "app/router.h"
#include "fake_api.h"
#include "features/archive/providers/agent_archive_provider.h"
#include "features/archive/providers/archive_screen_state.h"
#include "platform/path_provider.h"
#include "services/hub_session.h"
#include "services/notification_service.h"
#include "shared/logger.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "../window_frames.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>

using namespace lv;
using lvbench::findItem;

namespace {

using lvtest::QuietHub;

// Each call finishes at once without touching the desktop, so no notification work falls into the
// timed visits. openSystemSettings() answers false, as if nothing had been opened.
class QuietNotifier final : public DesktopNotifier {
public:
    QCoro::Task<> initialize(DesktopNotifierSettings) override { co_return; }
    QCoro::Task<> show(quint32, QString, QString) override { co_return; }
    QCoro::Task<bool> openSystemSettings() override { co_return false; }
};

// Time of message 0 and the zero point of the paging. item() adds 97 s per index to it and the
// getMessages handler divides by the same 97 to get back from a cursor to an index, so base and
// step have to change in both places together.
const QDateTime kBase(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);

// Builds message i purely from its index, so a run is repeatable. For i = 3 it is sent at 08:04:51
// (3 * 97 s after the base), has senderType 0, content "3-backup.tar.gz", contentType 3 and 1000 +
// 3 * 7919 = 24757 bytes.
QJsonObject item(const QString& agent, int i)
{
    static const char* names[] = {"季度报告.pdf", "Q3_report.xlsx", "slides.pptx", "backup.tar.gz", "notes.md",
                                  "log.txt", "demo.mp4", "song.mp3", "README", "photo.png"};
    // Cycles through the ten names; only the last one, the photo, gets contentType 2 below, so the
    // order of the names matters.
    const int k = i % 10;
    QJsonObject o{{"id", QStringLiteral("%1-%2").arg(agent).arg(i, 6, 10, QLatin1Char('0'))},
                  {"agentId", agent},
                  {"senderType", i % 3 == 0 ? 0 : 1},
                  {"sentAt", kBase.addSecs(qint64(i) * 97).toString(Qt::ISODateWithMs)},
                  {"isDelivered", true},
                  {"content", QStringLiteral("%1-%2").arg(i).arg(QString::fromUtf8(names[k]))},
                  {"contentType", k == 9 ? 2 : 3},
                  {"mediaUrl", QStringLiteral("/media/%1").arg(i)},
                  {"mediaBytes", double(1000 + qint64(i) * 7919 % 50000000)}};
    return o;
}

// Takes the second field of statm, the resident pages, and counts 4 KB for each, which holds on
// systems with 4 KB pages. An unreadable file gives 0.
qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong() * 4;
}

// Result of one visit. deltaKb is a difference of two readings and can be negative when the
// process gives memory back during the visit.
struct Figures {
    double firstFrameMs = 0;
    qint64 deltaKb = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when the application object is constructed, so this has to
    // come before it; the graphics API likewise has to be set before the first window exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    lv::setLogOutputEnabled(false);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;

    lvtest::TempPreferences prefs;
    QTemporaryDir dir;
    FixedPathProvider paths;
    paths.downloads = dir.path() + QStringLiteral("/Downloads");
    paths.documents = dir.path() + QStringLiteral("/Documents");
    paths.temporary = dir.path() + QStringLiteral("/tmp");
    PathProvider::setInstance(&paths);

    // The big agent's history, newest last, built once.
    QList<QJsonObject> history;
    // Message i sits at position i, which the getMessages handler relies on when it turns a cursor
    // into a list position.
    for (int i = 0; i < n; ++i)
        history.append(item(QStringLiteral("big"), i));

    lvtest::FakeApi api;
    api.storedToken = QStringLiteral("token");
    api.answer("getProfile", QJsonObject{{"id", "u1"}, {"username", "bench"}, {"displayName", "Bench"},
                                         {"createdAt", "2026-01-01T00:00:00Z"}});
    api.answer("getAgents", QJsonArray{QJsonObject{{"id", "big"}, {"name", "Big"}, {"isOnline", true}},
                                       QJsonObject{{"id", "empty"}, {"name", "Empty"}, {"isOnline", true}}});
    api.answer("getUnreadCount", QJsonObject{{"perAgent", QJsonObject()}});
    api.answer("request GET /api/meetings", QJsonArray());
    api.answer("request GET /api/todos", QJsonArray());
    api.answer("request GET /api/todos/settings", QJsonObject{{"mode", 0}});
    // Serves the history backwards. With 2,000 messages and a page size of 200 the first request
    // gets 1800 to 1999 and hasMore true; a cursor at message 1800 gets 1600 to 1799; the page
    // starting at 0 ends the paging with hasMore false.
    api.handle("getMessages", [&](const lvtest::ApiCall& call) -> QJsonValue {
        if (call.arg<QString>(0) != QLatin1String("big"))
            return QJsonObject{{"messages", QJsonArray()}, {"hasMore", false}};
        const auto q = call.arg<lv::MessagesQuery>(1);
        int end = int(history.size());
        // The end is exclusive, so the cursor's own message is not sent twice. Message 1800 was
        // sent 174600 s after the base, and 174600 / 97 is 1800 again without a remainder.
        if (q.before)
            end = int(kBase.secsTo(*q.before) / 97);
        const int start = std::max(0, end - q.pageSize);
        QJsonArray page;
        for (int i = start; i < end; ++i)
            page.append(history.at(i));
        return QJsonObject{{"messages", page}, {"hasMore", start > 0}};
    });
    QuietHub hubSession;
    NotificationService notifications(std::make_unique<QuietNotifier>());
    // The container gets plain pointers to these locals. They are declared before it and so
    // outlive it, while the engine, declared after it, is destroyed first.
    AppContainer container(AppContainer::Overrides{.api = &api, .hub = &hubSession, .notifications = &notifications});
    QQmlApplicationEngine engine;
    installViews(engine, container);
    engine.load(mainViewUrl());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    window->resize(1280, 800);
    if (!QTest::qWaitFor([&] { return container.router()->screen() == QLatin1String("shell"); }, 30000))
        return 1;
    // Lets the start-up work settle and draws the shell once, so that neither is charged to the
    // first visit.
    QTest::qWait(500);
    window->grabWindow();

    // One visit to an archive: push the route, wait for the complete list, draw it, read the
    // memory, then go back. The memory baseline is read before the clock starts, so reading it
    // costs the timing nothing.
    auto open = [&](const QString& agent, int expected) -> Figures {
        const qint64 before = residentKb();
        QElapsedTimer t;
        t.start();
        container.router()->push(ArchiveScreenState::agentArchiveLocation(agent, agent));
        AgentArchiveNotifier* holder = container.agentArchive(agent);
        const bool ready = QTest::qWaitFor([&] {
            // The holder's count alone is not enough, since the view may not have taken over the
            // rows yet; the list item on screen must show the same count.
            if (!holder->hasData() || holder->count() != expected)
                return false;
            QQuickItem* list = findItem(window->contentItem(), QStringLiteral("agentArchiveList"));
            // An archive without items is recognised by its placeholder item instead of by a list
            // count.
            return expected == 0 ? findItem(window->contentItem(), QStringLiteral("agentArchiveEmpty")) != nullptr
                                 : list && list->property("count").toInt() == expected;
        }, 60000);
        // A visit that runs out of time is only reported; its figures are still returned and then
        // contain the 60 s of waiting.
        if (!ready)
            std::printf("  (%s: not ready in time)\n", qPrintable(agent));
        // Grabbing renders the window before it returns, so the time read next includes drawing
        // the filled list.
        window->grabWindow();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        // The page is still open when the memory is read, so the difference covers its items as
        // well as the model.
        QTest::qWait(300);
        const Figures f{ms, residentKb() - before};
        container.router()->pop();
        QTest::qWait(300);
        return f;
    };
    // A warm-up visit of the empty archive (the module's first use), then the measured ones.
    open(QStringLiteral("empty"), 0);
    const Figures empty = open(QStringLiteral("empty"), 0);
    const int items = n; // every message is an archive candidate
    // The expected count is capped at 2,000 whatever the argument: 500 messages wait for 500 rows,
    // 5,000 messages for 2,000.
    const Figures big = open(QStringLiteral("big"), std::min(items, 2000));
    // The same archive again: the holder is kept, the list reloads.
    const Figures again = open(QStringLiteral("big"), std::min(items, 2000));

    std::printf("archive open, %d items (pages of 200)\n", std::min(items, 2000));
    std::printf("  first frame: empty %.1f ms, %d items %.1f ms (x%.1f), again %.1f ms\n", empty.firstFrameMs,
                std::min(items, 2000), big.firstFrameMs, big.firstFrameMs / std::max(0.1, empty.firstFrameMs),
                again.firstFrameMs);
    // The divisor is at least 1 KB, because the empty visit can add nothing or even a negative
    // amount.
    std::printf("  resident memory added: empty %lld KB, %d items %lld KB (x%.1f)\n", (long long)empty.deltaKb,
                std::min(items, 2000), (long long)big.deltaKb,
                double(big.deltaKb) / double(std::max<qint64>(1, empty.deltaKb)));
    std::printf("  total resident: %lld KB\n", (long long)residentKb());
    return 0;
}
