// The meeting room under load: rooms of five agents with N (default 2,000) and with 100 speeches
// of mixed kinds (agent answers in text with mentions and in Markdown, the host's follow-ups,
// topics, system notices, files, voice notes), shown in the real window against a fake REST client,
// on the offscreen platform with the software renderer.
//
//   - time to the first frame of the room screen after it is opened (the room already loaded), and
//     frame times while scrolling from the newest speech to the oldest (median, 99th percentile),
//     each beside a plain ListView of one-line texts over the same speeches;
//   - the cost of one meeting event while the five agents stream their answers at once (typing,
//     running status, a tool call, the speech, typing off, done, the participant batch): the event
//     through the room holder, the list models and the bindings, then the next frame; at 100 and
//     at N speeches, for every event and for the speeches alone, and at N with no room screen
//     open (the holder and nothing else).

#include "app/app_container.h"
#include "app/launch/views.h"
#include "app/router.h"
#include "fake_api.h"
#include "features/meeting/providers/meeting_room_notifier.h"
#include "features/meeting/providers/meeting_speeches_model.h"
#include "services/hub_session.h"
#include "services/notification_service.h"
#include "services/signalr_service.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "../window_frames.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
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

constexpr int kAgents = 5;
const QDateTime kBase(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);

QString agentId(int k) { return QStringLiteral("agent-%1").arg(k + 1); }
QString agentName(int k) { return QStringLiteral("代理%1").arg(k + 1); }

QJsonObject roomJson(const QString& id)
{
    QJsonArray ps;
    for (int k = 0; k < kAgents; ++k)
        ps.append(QJsonObject{{"agentId", agentId(k)}, {"agentName", agentName(k)}, {"status", 1}, {"isOnline", true}});
    return QJsonObject{{"id", id}, {"topic", "季度规划"}, {"mode", 1}, {"participants", ps}, {"status", 1},
                       {"createdAt", kBase.toString(Qt::ISODate)}, {"currentTopicText", "季度规划"}};
}

// The i-th speech of a room's history, of one of eight kinds.
QJsonObject makeSpeech(const QString& room, int i)
{
    const int k = i % kAgents;
    QJsonObject o{{"id", QStringLiteral("%1-%2").arg(room).arg(i, 6, 10, QLatin1Char('0'))},
                  {"meetingRoomId", room},
                  {"agentId", agentId(k)},
                  {"senderName", agentName(k)},
                  {"type", 1},
                  {"sentAt", kBase.addSecs(qint64(i) * 37).toString(Qt::ISODateWithMs)}};
    switch (i % 8) {
    case 0:
        o.insert("content", QStringLiteral("@%1 我同意你的看法，第 %2 点还需要补充数据。").arg(agentName((k + 1) % kAgents)).arg(i));
        break;
    case 1:
        o.insert("content", QStringLiteral("### 第 %1 条发言\n\n- 目标：增长 10%\n- 风险：**预算**\n\n`code`").arg(i));
        o.insert("contentType", 1);
        break;
    case 2: // the host's follow-up: the first participant's id with the host's name
        o.insert("agentId", agentId(0));
        o.insert("senderName", "主持人");
        o.insert("type", 2);
        o.insert("content", QStringLiteral("那预算怎么分配？（%1）").arg(i));
        break;
    case 3:
        o.remove("agentId");
        o.insert("senderName", "系统");
        o.insert("type", 3);
        o.insert("content", QStringLiteral("主持人中止了 %1 的发言").arg(agentName(k)));
        break;
    case 4:
        o.insert("content", QStringLiteral("方案-%1.pdf").arg(i));
        o.insert("contentType", 3);
        o.insert("mediaUrl", "/media/plan.pdf");
        o.insert("mediaFileName", QStringLiteral("方案-%1.pdf").arg(i));
        o.insert("mediaBytes", 153600);
        break;
    case 5:
        o.insert("agentId", agentId(0));
        o.insert("senderName", "主持人");
        o.insert("type", 0);
        o.insert("content", QStringLiteral("新议题 %1：渠道投入").arg(i));
        break;
    case 6:
        o.insert("content", QStringLiteral("语音补充"));
        o.insert("contentType", 4);
        o.insert("mediaUrl", "/media/v.m4a");
        break;
    default:
        o.insert("content", QStringLiteral("这是一段较长的发言，用来占满气泡的宽度，看看换行之后的高度是否正确，编号 %1。").arg(i));
        break;
    }
    return o;
}

struct ScrollFigures {
    double median = 0;
    double p99 = 0;
    int frames = 0;
};

// Scrolls list from its top (the newest speech) to its end, step pixels a frame.
ScrollFigures scrollDown(QQuickWindow* window, QQuickItem* list, double step)
{
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    frameMs(window);
    QList<double> times;
    for (int guard = 0; guard < 20000; ++guard) {
        const double end = list->property("originY").toDouble() + list->property("contentHeight").toDouble()
                           - list->height();
        const double y = list->property("contentY").toDouble();
        if (y >= end - 0.5)
            break;
        list->setProperty("contentY", std::min(end, y + step));
        times.append(frameMs(window));
    }
    return {percentile(times, 0.5), percentile(times, 0.99), int(times.size())};
}

// Five agents answering at once: each round every agent takes one step of its answer, and every
// step is one hub event.
struct EventFigures {
    double eventMs = 0;   // every event: holder, models, bindings
    double frameMs = 0;   // the frame after it
    double speechMs = 0;  // the speech events alone: event
    double speechFrameMs = 0;
    int events = 0;
    int speeches = 0;
};

EventFigures streamAnswers(SignalRService* hub, QQuickWindow* window, const QString& room, int rounds, int firstId)
{
    qint64 eventNs = 0, frameNs = 0, speechNs = 0, speechFrameNs = 0;
    int events = 0, speeches = 0;
    QElapsedTimer t;
    constexpr int kSteps = 8;
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < kSteps; ++step) {
            for (int k = 0; k < kAgents; ++k) {
                const QString agent = agentId(k);
                const bool speech = step == 4;
                QJsonObject record;
                if (speech) {
                    const int n = firstId + round * kAgents + k;
                    record = makeSpeech(room, (k % 2 == 0) ? 0 : 1); // text with a mention, or Markdown
                    record.insert("id", QStringLiteral("%1-live-%2").arg(room).arg(n));
                    record.insert("agentId", agent);
                    record.insert("senderName", agentName(k));
                    record.insert("sentAt", kBase.addSecs(qint64(n) * 37 + 100000000).toString(Qt::ISODateWithMs));
                }
                t.start();
                switch (step) {
                case 0:
                    emit hub->typingChanged(agent, true);
                    break;
                case 1:
                    emit hub->agentStatusReceived(AgentStatusUpdate{agent, room, "thinking", "正在思考…", {}, 0});
                    break;
                case 2:
                    emit hub->toolCallReceived(agent, QStringLiteral("web_search"));
                    break;
                case 3:
                    emit hub->agentStatusReceived(AgentStatusUpdate{agent, room, "writing", "正在撰写发言…", {}, 0});
                    break;
                case 4:
                    emit hub->meetingMessageReceived(record);
                    break;
                case 5:
                    emit hub->typingChanged(agent, false);
                    break;
                case 6:
                    emit hub->agentStatusReceived(AgentStatusUpdate{agent, room, "done", "已完成", {}, 0});
                    break;
                default:
                    emit hub->participantStatusChanged(room, QJsonArray{QJsonObject{{"agentId", agent}, {"status", 1}}});
                    break;
                }
                QCoreApplication::processEvents();
                const qint64 e = t.nsecsElapsed();
                t.start();
                window->grabWindow();
                const qint64 f = t.nsecsElapsed();
                eventNs += e;
                frameNs += f;
                ++events;
                if (speech) {
                    speechNs += e;
                    speechFrameNs += f;
                    ++speeches;
                }
            }
        }
    }
    return {double(eventNs) / 1e6 / events, double(frameNs) / 1e6 / events, double(speechNs) / 1e6 / speeches,
            double(speechFrameNs) / 1e6 / speeches, events, speeches};
}

bool waitFor(const std::function<bool()>& cond, int ms = 60000) { return QTest::qWaitFor(cond, ms); }

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    lv::setLogOutputEnabled(false); // the per-event debug lines would dominate the figures
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const int rounds = 12; // 12 rounds x 8 steps x 5 agents = 480 events, 60 speeches, per room
    const QString big = QStringLiteral("big");
    const QString small = QStringLiteral("small");

    lvtest::TempPreferences prefs;
    lvtest::FakeApi api;
    api.storedToken = QStringLiteral("token");
    api.answerEmptyShell();
    api.answer("getProfile", QJsonObject{{"id", "u1"}, {"username", "bench"}, {"displayName", "主持人"},
                                         {"createdAt", "2026-01-01T00:00:00Z"}});
    for (const QString& room : {big, small}) {
        const int count = room == big ? n : 100;
        api.answer("request GET /api/meetings/" + room, roomJson(room));
        // The first page holds the whole history; older pages are empty.
        api.handle("request GET /api/meetings/" + room + "/messages", [room, count](const lvtest::ApiCall& call) -> QJsonValue {
            QJsonArray page;
            if (!call.arg<QUrlQuery>(2).hasQueryItem("before"))
                for (int i = 0; i < count; ++i)
                    page.append(makeSpeech(room, i));
            return QJsonObject{{"messages", page}, {"hasMore", false}};
        });
    }
    QuietHub hubSession;
    NotificationService notifications(std::make_unique<QuietNotifier>());
    AppContainer container(AppContainer::Overrides{.api = &api, .hub = &hubSession, .notifications = &notifications});
    QQmlApplicationEngine engine;
    installViews(engine, container);
    engine.load(mainViewUrl());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    window->resize(1280, 800);
    waitFor([&] { return container.router()->screen() == QLatin1String("shell"); });
    QTest::qWait(500);
    frameMs(window);

    // Both rooms loaded beforehand: the screen's own cost is measured, not the history's.
    MeetingRoomNotifier* bigRoom = container.meetingRoom(big);
    MeetingRoomNotifier* smallRoom = container.meetingRoom(small);
    if (!waitFor([&] { return bigRoom->isStarted() && smallRoom->isStarted(); }, 120000)
        || bigRoom->speeches().size() != n) {
        std::printf("the rooms did not load (%lld speeches)\n", qint64(bigRoom->speeches().size()));
        return 1;
    }

    // The plain list: one line of text per speech, over the same room; gone before the screen is
    // measured, so that it takes no share of the live events.
    QTemporaryDir dir;
    auto plainModel = std::make_unique<MeetingSpeechesModel>(bigRoom);
    auto plainView = std::make_unique<QQuickView>();
    plainView->resize(1280, 800);
    plainView->setResizeMode(QQuickView::SizeRootObjectToView);
    plainView->rootContext()->setContextProperty(QStringLiteral("plainModel"), plainModel.get());
    QFile qml(dir.path() + QStringLiteral("/plain.qml"));
    if (!qml.open(QIODevice::WriteOnly))
        return 1;
    qml.write("import QtQuick\n"
              "ListView { model: plainModel; reuseItems: true\n"
              "  delegate: Text { required property string content; width: ListView.view.width; height: 24;"
              " text: content; elide: Text.ElideRight } }\n");
    qml.close();
    QElapsedTimer t;
    t.start();
    plainView->setSource(QUrl::fromLocalFile(qml.fileName()));
    plainView->show();
    plainView->grabWindow();
    const double plainFirstMs = double(t.nsecsElapsed()) / 1e6;
    const ScrollFigures plainScroll = scrollDown(plainView.get(), plainView->rootObject(), 60);
    plainView.reset();
    plainModel.reset();
    QCoreApplication::processEvents();

    // The room screen with N speeches.
    t.restart();
    container.router()->go(QStringLiteral("/meeting/") + big);
    waitFor([&] {
        QQuickItem* list = findItem(window->contentItem(), QStringLiteral("speechList"));
        return list && list->property("count").toInt() == n;
    });
    window->grabWindow();
    const double roomFirstMs = double(t.nsecsElapsed()) / 1e6;
    QTest::qWait(300);
    QQuickItem* list = findItem(window->contentItem(), QStringLiteral("speechList"));
    const ScrollFigures roomScroll = scrollDown(window, list, 60);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QTest::qWait(300);
    const EventFigures atN = streamAnswers(container.signalR(), window, big, rounds, 0);

    // The room screen with 100 speeches.
    container.router()->go(QStringLiteral("/meeting/") + small);
    waitFor([&] {
        QQuickItem* l = findItem(window->contentItem(), QStringLiteral("speechList"));
        return l && l->property("count").toInt() == int(smallRoom->speeches().size());
    });
    QTest::qWait(300);
    const EventFigures at100 = streamAnswers(container.signalR(), window, small, rounds, 0);

    // N speeches with no room screen open: the holder's own share.
    container.router()->go(QStringLiteral("/"));
    waitFor([&] { return container.router()->screen() == QLatin1String("shell"); });
    QTest::qWait(300);
    const EventFigures closedN = streamAnswers(container.signalR(), window, big, rounds, 1000);

    std::printf("meeting room, 5 agents, %d speeches of mixed kinds (offscreen, software renderer, 1280x800)\n", n);
    std::printf("  first frame:          room %8.1f ms   plain list %8.1f ms   ratio %.2f\n", roomFirstMs, plainFirstMs,
                roomFirstMs / std::max(0.001, plainFirstMs));
    std::printf("  scroll frame median:  room %8.2f ms   plain list %8.2f ms   ratio %.2f  (%d / %d frames)\n",
                roomScroll.median, plainScroll.median, roomScroll.median / std::max(0.001, plainScroll.median),
                roomScroll.frames, plainScroll.frames);
    std::printf("  scroll frame p99:     room %8.2f ms   plain list %8.2f ms   ratio %.2f\n", roomScroll.p99,
                plainScroll.p99, roomScroll.p99 / std::max(0.001, plainScroll.p99));
    std::printf("\n  five agents streaming (%d events, %d speeches per run), mean per event:\n", at100.events, at100.speeches);
    std::printf("  %-26s %12s %12s %12s %14s %14s\n", "", "event ms", "frame ms", "total ms", "speech ev ms", "speech frame");
    const auto line = [](const char* name, const EventFigures& f) {
        std::printf("  %-26s %12.3f %12.3f %12.3f %14.3f %14.3f\n", name, f.eventMs, f.frameMs, f.eventMs + f.frameMs,
                    f.speechMs, f.speechFrameMs);
    };
    line("room screen, 100 speeches", at100);
    const QByteArray nName = QStringLiteral("room screen, %1 speeches").arg(n).toUtf8();
    line(nName.constData(), atN);
    const QByteArray closedName = QStringLiteral("no screen, %1 speeches").arg(n).toUtf8();
    line(closedName.constData(), closedN);
    std::printf("  ratio %d / 100 (total per event): %.2f; speech events: %.2f\n", n,
                (atN.eventMs + atN.frameMs) / std::max(0.001, at100.eventMs + at100.frameMs),
                (atN.speechMs + atN.speechFrameMs) / std::max(0.001, at100.speechMs + at100.speechFrameMs));
    engine.clearComponentCache();
    return 0;
}
