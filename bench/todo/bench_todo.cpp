// Benchmark of the shared todo list as the todo screen sees it: the list holder with the screen's
// rows (the ordered store, the list model, the status and creator filter, the counts and the
// creator chips) attached. For 100 and for 10,000 tasks it measures loading the list, then M live
// TodoChanged events (default 1,000) of three kinds: an update of an existing task (title and due
// date, so the row moves), a task created by an agent, and a deletion. Prints the time per event
// and the ratio between the two sizes.

#include "features/todo/providers/todo_list_provider.h"
#include "features/todo/providers/todo_screen_state.h"
#include "services/signalr_service.h"
#include "support/fake_api.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <cstdio>

using namespace lv;

namespace {

QString s(const char* t) { return QString::fromUtf8(t); }

QJsonObject taskJson(int i)
{
    QJsonObject o{{s("id"), s("t%1").arg(i)},
                  {s("title"), s("任务 %1：整理会议纪要并发给相关同事").arg(i)},
                  {s("priority"), i % 3},
                  {s("createdAt"), QDateTime::fromMSecsSinceEpoch(1'760'000'000'000 + qint64(i) * 60'000, Qt::UTC)
                                       .toString(Qt::ISODateWithMs)}};
    if (i % 2 == 0)
        o.insert(s("dueDate"), QDateTime::fromMSecsSinceEpoch(1'790'000'000'000 + qint64(i % 997) * 3'600'000, Qt::UTC)
                                   .toString(Qt::ISODateWithMs));
    if (i % 3 != 0) {
        o.insert(s("agentId"), s("agent-%1").arg(i % 20));
        o.insert(s("agentName"), s("代理 %1").arg(i % 20));
    }
    if (i % 7 == 0)
        o.insert(s("isCompleted"), true);
    return o;
}

struct Figures {
    double loadMs = 0;
    double updateUs = 0;
    double createUs = 0;
    double deleteUs = 0;
};

Figures run(int tasks, int events, bool withScreen)
{
    lvtest::FakeApi api;
    QJsonArray list;
    for (int i = 0; i < tasks; ++i)
        list.append(taskJson(i));
    api.answer(s("request GET /api/todos"), list);
    SignalRService hub(nullptr);
    Figures f;

    QElapsedTimer timer;
    timer.start();
    TodoListNotifier todos(&api, &hub);
    TodoScreenState screen;
    if (withScreen)
        screen.setList(&todos);
    while (!todos.hasData())
        QCoreApplication::processEvents();
    f.loadMs = timer.nsecsElapsed() / 1e6;
    screen.setStatusFilter(0); // every row passes: the model sees every change

    timer.restart();
    for (int e = 0; e < events; ++e) {
        QJsonObject t = taskJson((e * 7919) % tasks);
        t.insert(s("title"), s("改过的标题 %1").arg(e));
        t.insert(s("dueDate"), QDateTime::fromMSecsSinceEpoch(1'790'000'000'000 + qint64(e) * 1'800'000, Qt::UTC)
                                   .toString(Qt::ISODateWithMs));
        emit hub.todoChanged(s("updated"), t);
    }
    f.updateUs = timer.nsecsElapsed() / 1e3 / events;

    timer.restart();
    for (int e = 0; e < events; ++e)
        emit hub.todoChanged(s("created"), taskJson(tasks + e));
    f.createUs = timer.nsecsElapsed() / 1e3 / events;

    timer.restart();
    for (int e = 0; e < events; ++e)
        emit hub.todoChanged(s("deleted"), QJsonObject{{s("id"), s("t%1").arg(tasks + e)}});
    f.deleteUs = timer.nsecsElapsed() / 1e3 / events;

    if (withScreen && screen.tasks()->rowCount() != tasks)
        std::fprintf(stderr, "unexpected row count %d (want %d)\n", screen.tasks()->rowCount(), tasks);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 1000;
    const Figures bare = run(10'000, events, false);
    const Figures small = run(100, events, true);
    const Figures large = run(10'000, events, true);
    std::printf("todo list with the screen's rows attached, %d live events of each kind\n", events);
    std::printf("%-8s %10s %12s %12s %12s\n", "tasks", "load ms", "update us", "create us", "delete us");
    std::printf("%-8d %10.2f %12.2f %12.2f %12.2f\n", 100, small.loadMs, small.updateUs, small.createUs, small.deleteUs);
    std::printf("%-8d %10.2f %12.2f %12.2f %12.2f\n", 10'000, large.loadMs, large.updateUs, large.createUs, large.deleteUs);
    std::printf("%-8s %10.2f %12.2f %12.2f %12.2f   (the list holder alone, no rows attached)\n", "10000*", bare.loadMs,
                bare.updateUs, bare.createUs, bare.deleteUs);
    std::printf("ratio 10,000 / 100 per event: update %.1fx, create %.1fx, delete %.1fx\n", large.updateUs / small.updateUs,
                large.createUs / small.createUs, large.deleteUs / small.deleteUs);
    return 0;
}
