// The chat screen under load: a conversation of N messages (default 10,000) of mixed kinds
// (text with links, Markdown, images, files, several attachments, choice questions, voice,
// recalled), shown in the real window against a fake REST client, on the offscreen platform with
// the software renderer. Every figure of the screen is printed beside the same figure of a plain
// ListView of one-line texts over the same messages, measured in the same run:
//   - time to the first frame after the screen is pushed (the conversation already loaded);
//   - frame times while scrolling from the newest to the oldest message (median, 99th percentile);
//   - resident memory with the conversation open, as a ratio to the shell alone;
//   - the cost of one live message arriving (event handling and the next frame) at 100 and at N
//     messages.

#include "app/app_container.h"
#include "app/launch/views.h"
#include "app/router.h"
#include "fake_api.h"
#include "features/chat/providers/chat_messages_model.h"
#include "features/chat/providers/chat_provider.h"
#include "platform/path_provider.h"
#include "services/hub_session.h"
#include "services/notification_service.h"
#include "services/signalr_service.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "../window_frames.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <cstdio>

using namespace lv;
using lvbench::findItem;
using lvbench::frameMs;
using lvbench::percentile;

namespace {

using lvtest::QuietHub;

class QuietNotifier final : public DesktopNotifier {
public:
    QCoro::Task<> initialize(DesktopNotifierSettings) override { co_return; }
    QCoro::Task<> show(quint32, QString, QString) override { co_return; }
    QCoro::Task<bool> openSystemSettings() override { co_return false; }
};

const QDateTime kBase(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);

QJsonObject makeMessage(const QString& agent, int i)
{
    QJsonObject o{{"id", QStringLiteral("%1-%2").arg(agent).arg(i, 6, 10, QLatin1Char('0'))},
                  {"agentId", agent},
                  {"senderType", i % 3 == 0 ? 0 : 1},
                  {"sentAt", kBase.addSecs(qint64(i) * 97).toString(Qt::ISODateWithMs)},
                  {"isDelivered", true},
                  {"isRead", true}};
    const QJsonObject png{{"mediaUrl", "/media/p.png"}, {"mediaMime", "image/png"}};
    switch (i % 10) {
    case 0:
    case 1:
    case 2:
        o.insert("content", QStringLiteral("第 %1 条消息，见 https://example.com/page?id=%1 以及更多的文字内容。").arg(i));
        break;
    case 3:
        o.insert("content", QStringLiteral("## 标题 %1\n\n- 一\n- 二\n\n```cpp\nint x = %1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |").arg(i));
        o.insert("contentType", 1);
        break;
    case 4:
        o.insert("content", QStringLiteral("图片 %1").arg(i));
        o.insert("contentType", 2);
        o.insert("mediaUrl", "/media/p.png");
        o.insert("mediaMime", "image/png");
        break;
    case 5:
        o.insert("content", QStringLiteral("report-%1.pdf").arg(i));
        o.insert("contentType", 3);
        o.insert("mediaUrl", "/media/r.pdf");
        o.insert("mediaMime", "application/pdf");
        o.insert("mediaBytes", 123456);
        break;
    case 6:
        o.insert("content", QStringLiteral("三个附件"));
        o.insert("contentType", 2);
        o.insert("mediaUrl", "/media/p.png");
        o.insert("mediaItems", QJsonArray{png, png, png});
        break;
    case 7:
        o.insert("senderType", 1);
        o.insert("content", QStringLiteral("请选择下一步？\nA. 继续\nB. 暂停\nC. 总结"));
        break;
    case 8:
        o.insert("content", QStringLiteral("voice:3000"));
        o.insert("contentType", 4);
        o.insert("mediaUrl", "/media/v.m4a");
        break;
    default:
        o.insert("content", QStringLiteral("撤回"));
        o.insert("isRecalled", true);
        break;
    }
    return o;
}

qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toLongLong() * 4; // pages of 4 KiB
}

bool waitFor(const std::function<bool()>& cond, int ms = 30000)
{
    return QTest::qWaitFor(cond, ms);
}

struct ScrollFigures {
    double median = 0;
    double p99 = 0;
    int frames = 0;
};

// Scrolls list from its newest end (at the bottom) to its oldest, step pixels a frame. The chat
// screen's list holds its rows newest first, laid out bottom-up; the plain list oldest first.
ScrollFigures scrollToTop(QQuickWindow* window, QQuickItem* list, double step, bool newestFirst)
{
    QMetaObject::invokeMethod(list, newestFirst ? "positionViewAtBeginning" : "positionViewAtEnd");
    frameMs(window);
    QList<double> times;
    for (int guard = 0; guard < 200000; ++guard) {
        const double originY = list->property("originY").toDouble();
        const double y = list->property("contentY").toDouble();
        if (y <= originY + 0.5)
            break;
        list->setProperty("contentY", std::max(originY, y - step));
        times.append(frameMs(window));
    }
    return {percentile(times, 0.5), percentile(times, 0.99), int(times.size())};
}

// The cost of one live message: the event, its row, and the next frame.
struct LiveFigures {
    double eventMs = 0; // the event and its row
    double frameMs = 0; // the next frame
};
LiveFigures liveMessageMs(SignalRService* hub, QQuickWindow* window, const QString& agent, int firstIndex, int count)
{
    qint64 eventNs = 0;
    qint64 frameNs = 0;
    QElapsedTimer t;
    for (int i = 0; i < count; ++i) {
        // An agent's text reply (attachments would measure the download registry's naming instead).
        QJsonObject o = makeMessage(agent, (firstIndex + i) / 10 * 10 + 1);
        o.insert("id", QStringLiteral("%1-live-%2").arg(agent).arg(firstIndex + i));
        o.insert("sentAt", kBase.addSecs(qint64(firstIndex + i) * 97 + 100000000).toString(Qt::ISODateWithMs));
        const MessageModel m = MessageModel::fromJson(o);
        t.start();
        emit hub->messageReceived(m);
        QCoreApplication::processEvents();
        eventNs += t.nsecsElapsed();
        t.start();
        window->grabWindow();
        frameNs += t.nsecsElapsed();
    }
    return {double(eventNs) / 1e6 / count, double(frameNs) / 1e6 / count};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    lv::setLogOutputEnabled(false); // the per-message debug lines would dominate the figures
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const QString big = QStringLiteral("big");
    const QString small = QStringLiteral("small");

    lvtest::TempPreferences prefs;
    QTemporaryDir dir;
    FixedPathProvider paths;
    paths.downloads = dir.path() + QStringLiteral("/Downloads");
    paths.documents = dir.path() + QStringLiteral("/Documents");
    paths.temporary = dir.path() + QStringLiteral("/tmp");
    PathProvider::setInstance(&paths);

    lvtest::FakeApi api;
    api.storedToken = QStringLiteral("token");
    api.answer("getProfile", QJsonObject{{"id", "u1"}, {"username", "bench"}, {"displayName", "Bench"},
                                         {"createdAt", "2026-01-01T00:00:00Z"}});
    api.answer("getAgents", QJsonArray{QJsonObject{{"id", big}, {"name", "Big"}, {"isOnline", true}},
                                       QJsonObject{{"id", small}, {"name", "Small"}, {"isOnline", true}}});
    api.answer("getUnreadCount", QJsonObject{{"perAgent", QJsonObject()}});
    api.handle("getMessages", [&](const lvtest::ApiCall& call) -> QJsonValue {
        const QString agent = call.arg<QString>(0);
        const auto q = call.arg<lv::MessagesQuery>(1);
        QJsonArray page;
        if (!q.before && !q.after && q.pageSize > 1)
            for (int i = 0; i < (agent == big ? n : 100); ++i)
                page.append(makeMessage(agent, i));
        return QJsonObject{{"messages", page}, {"hasMore", false}};
    });
    QuietHub hubSession;
    NotificationService notifications(std::make_unique<QuietNotifier>());
    AppContainer container(AppContainer::Overrides{.api = &api, .hub = &hubSession, .notifications = &notifications});
    QQmlApplicationEngine engine;
    installViews(engine, container);
    engine.load(mainViewUrl());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    window->resize(900, 800);
    waitFor([&] { return container.router()->screen() == QLatin1String("shell"); });
    QTest::qWait(500);
    frameMs(window);

    // Both conversations loaded beforehand: the screen's own cost is measured, not the history's.
    ChatNotifier* bigChat = container.chat(big);
    ChatNotifier* smallChat = container.chat(small);
    waitFor([&] { return bigChat->state().hasData() && smallChat->state().hasData(); }, 120000);
    QTest::qWait(300);
    const qint64 shellKb = residentKb();

    // The plain list: one line of text per message, over the same conversation.
    // Both go before the chat screen is measured: a second window over the same conversation
    // would take its own share of every live message.
    auto plainModel = std::make_unique<ChatMessagesModel>(bigChat);
    auto plainView = std::make_unique<QQuickView>();
    QQuickView& plain = *plainView;
    plain.resize(900, 800);
    plain.setResizeMode(QQuickView::SizeRootObjectToView);
    plain.rootContext()->setContextProperty(QStringLiteral("plainModel"), plainModel.get());
    QElapsedTimer t;
    t.start();
    QFile qml(dir.path() + QStringLiteral("/plain.qml"));
    if (!qml.open(QIODevice::WriteOnly))
        return 1;
    qml.write("import QtQuick\n"
              "ListView { model: plainModel; reuseItems: true\n"
              "  delegate: Text { required property string content; width: ListView.view.width; height: 24;"
              " text: content; elide: Text.ElideRight } }\n");
    qml.close();
    plain.setSource(QUrl::fromLocalFile(qml.fileName()));
    plain.show();
    QMetaObject::invokeMethod(plain.rootObject(), "positionViewAtEnd");
    const QImage plainFrame = plain.grabWindow();
    const double plainFirstMs = double(t.nsecsElapsed()) / 1e6;
    const ScrollFigures plainScroll = scrollToTop(&plain, plain.rootObject(), 60, false);
    plainView.reset();
    plainModel.reset();
    QCoreApplication::processEvents();

    // The chat screen.
    t.restart();
    container.router()->push(Router::chatLocation(big, QStringLiteral("Big")));
    waitFor([&] {
        QQuickItem* list = findItem(window->contentItem(), QStringLiteral("messageList"));
        return list && list->property("count").toInt() == int(bigChat->store().size());
    });
    window->grabWindow();
    const double chatFirstMs = double(t.nsecsElapsed()) / 1e6;
    QTest::qWait(300);
    const qint64 chatKb = residentKb();
    QQuickItem* list = findItem(window->contentItem(), QStringLiteral("messageList"));
    const bool onlyLive = qEnvironmentVariableIsSet("LV_BENCH_ONLY_LIVE"); // for profiling the live path
    const ScrollFigures chatScroll = onlyLive ? ScrollFigures{} : scrollToTop(window, list, 60, true);

    // One live message at N messages, then at 100.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    const auto items = [](QQuickItem* l) {
        auto* content = qvariant_cast<QQuickItem*>(l->property("contentItem"));
        int all = 0;
        QList<QQuickItem*> queue{content};
        while (!queue.isEmpty()) {
            QQuickItem* item = queue.takeFirst();
            ++all;
            queue.append(item->childItems());
        }
        return QStringLiteral("%1 rows, %2 items").arg(content ? content->childItems().size() : -1).arg(all);
    };
    if (qEnvironmentVariableIsSet("LV_BENCH_ITEMS"))
        std::printf("list before the live messages at %d: %s\n", n, qPrintable(items(list)));
    const LiveFigures liveBig = liveMessageMs(container.signalR(), window, big, n + 1, 200);
    if (qEnvironmentVariableIsSet("LV_BENCH_ITEMS"))
        std::printf("list after the live messages at %d: %s\n", n, qPrintable(items(list)));
    container.router()->pop();
    waitFor([&] { return container.router()->screen() == QLatin1String("shell"); });
    QTest::qWait(300);
    container.router()->push(Router::chatLocation(small, QStringLiteral("Small")));
    waitFor([&] { return findItem(window->contentItem(), QStringLiteral("messageList")) != nullptr; });
    QTest::qWait(300);
    const LiveFigures liveSmall = liveMessageMs(container.signalR(), window, small, 101, 200);
    // The same at N messages with no chat screen open: what the conversation itself costs.
    container.router()->pop();
    waitFor([&] { return container.router()->screen() == QLatin1String("shell"); });
    QTest::qWait(300);
    const LiveFigures liveBigClosed = liveMessageMs(container.signalR(), window, big, n + 1001, 200);

    std::printf("(plain list frame %dx%d)\n", plainFrame.width(), plainFrame.height());
    std::printf("chat screen, %d messages of mixed kinds (offscreen, software renderer)\n", n);
    std::printf("  first frame:        chat %8.1f ms   plain list %8.1f ms   ratio %.2f\n", chatFirstMs, plainFirstMs,
                chatFirstMs / std::max(0.001, plainFirstMs));
    std::printf("  scroll frame median: chat %7.2f ms   plain list %8.2f ms   ratio %.2f  (%d / %d frames)\n",
                chatScroll.median, plainScroll.median, chatScroll.median / std::max(0.001, plainScroll.median),
                chatScroll.frames, plainScroll.frames);
    std::printf("  scroll frame p99:    chat %7.2f ms   plain list %8.2f ms   ratio %.2f\n", chatScroll.p99,
                plainScroll.p99, chatScroll.p99 / std::max(0.001, plainScroll.p99));
    std::printf("  resident memory:    shell %lld KiB, conversation open %lld KiB, ratio %.2f\n", shellKb, chatKb,
                double(chatKb) / std::max<qint64>(1, shellKb));
    std::printf("  one live message:   at 100 %.2f ms + frame %.2f ms, at %d %.2f ms + frame %.2f ms, ratio %.2f\n",
                liveSmall.eventMs, liveSmall.frameMs, n, liveBig.eventMs, liveBig.frameMs,
                (liveBig.eventMs + liveBig.frameMs) / std::max(0.001, liveSmall.eventMs + liveSmall.frameMs));
    std::printf("  one live message with no chat screen open, at %d: %.2f ms + frame %.2f ms\n", n,
                liveBigClosed.eventMs, liveBigClosed.frameMs);
    engine.clearComponentCache();
    PathProvider::setInstance(nullptr);
    return 0;
}
