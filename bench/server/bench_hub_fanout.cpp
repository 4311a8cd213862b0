// Hub fan-out benchmark of the reference service.
//
// Starts lumenvale-server, opens N WebSocket hub connections of one user (N = 1 and 200 by
// default), then measures
//   burst: the service sends E events to each connection (admin call /admin/hub/send), timed until
//          every connection has received all of them;
//   rest:  S messages sent over REST one after another, each delivered as ReceiveMessage to every
//          connection, timed until all arrived;
//   meeting: every connection joins one meeting room's group (JoinMeetingGroup) and the first sends
//          M meeting messages over the hub (SendMeetingMessage, one after another without waiting),
//          each stored and delivered as MeetingMessageReceived to the group, timed until all arrived;
// and the service's resident memory (VmRSS) before connecting, with the connections open (also per
// connection) and after the runs. Usage: bench_hub_fanout [connections...] [--events E] [--sends S]
// [--meeting-sends M]

#include "reference_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Counts records (0x1E separators) without parsing them, so that the client side costs little.
class CountingClient : public QObject {
public:
    QWebSocket socket;
    qint64 records = 0;
    bool joined = false; // the completion of the invocation "join" arrived

    bool open(const lvtest::ReferenceServer& server, const QString& token)
    {
        const auto n = server.send("POST", QStringLiteral("/hubs/chat/negotiate?negotiateVersion=1"), {},
                                   {{"Authorization", "Bearer " + token.toLatin1()}});
        if (n.status != 200)
            return false;
        QUrl url(server.hubUrl());
        url.setScheme(QStringLiteral("wss"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("id"), n.object().value(QStringLiteral("connectionToken")).toString());
        q.addQueryItem(QStringLiteral("access_token"), token);
        url.setQuery(q);
        socket.setSslConfiguration(server.sslConfiguration());
        connect(&socket, &QWebSocket::textMessageReceived, this,
                [this](const QString& text) {
                    records += text.count(QChar(0x1e));
                    joined = joined || text.contains(QLatin1String("\"invocationId\":\"join\""));
                });
        connect(&socket, &QWebSocket::connected, this,
                [this] { socket.sendTextMessage(QStringLiteral("{\"protocol\":\"json\",\"version\":1}\x1e")); });
        socket.open(QNetworkRequest(url));
        return true;
    }
};

qint64 rssKb(const lvtest::ReferenceServer& server)
{
    return qint64(server.admin("GET", QStringLiteral("/admin/stats")).object().value(QStringLiteral("rssKb")).toDouble());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("LUMENVALE_BUILD_DIR"))
        qputenv("LUMENVALE_BUILD_DIR", LV_BUILD_DIR);
    QList<int> sizes;
    int events = 2000, sends = 100, meetingSends = 200;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--events") && i + 1 < args.size())
            events = args[++i].toInt();
        else if (args[i] == QLatin1String("--sends") && i + 1 < args.size())
            sends = args[++i].toInt();
        else if (args[i] == QLatin1String("--meeting-sends") && i + 1 < args.size())
            meetingSends = args[++i].toInt();
        else
            sizes << args[i].toInt();
    }
    if (sizes.isEmpty())
        sizes = {1, 200};

    std::printf("%-12s %-8s %10s %12s %14s %10s %12s\n", "connections", "run", "events", "seconds", "events/s",
                "rss KB", "rss delta KB");
    for (const int n : sizes) {
        lvtest::ReferenceServer server({QStringLiteral("--keep-alive-ms"), QStringLiteral("600000"),
                                        QStringLiteral("--agent-step-ms"), QStringLiteral("600000")});
        if (!server.start()) {
            std::fprintf(stderr, "cannot start the service: %s\n", qPrintable(server.lastError()));
            return 1;
        }
        const QString token = server.createUser(QStringLiteral("bench"));
        const QString agentId = server.createAgent(QStringLiteral("bench"), QStringLiteral("Bench"), false)
                                    .value(QStringLiteral("id")).toString();
        const qint64 rssIdle = rssKb(server);
        std::vector<std::unique_ptr<CountingClient>> clients;
        for (int i = 0; i < n; ++i) {
            clients.push_back(std::make_unique<CountingClient>());
            if (!clients.back()->open(server, token)) {
                std::fprintf(stderr, "negotiate failed\n");
                return 1;
            }
        }
        const auto allAt = [&clients](qint64 target) {
            for (const auto& c : clients)
                if (c->records < target)
                    return false;
            return true;
        };
        if (!QTest::qWaitFor([&] { return allAt(1); }, 60000)) { // handshake answers
            std::fprintf(stderr, "connections did not open\n");
            return 1;
        }
        const qint64 rssConnected = rssKb(server);
        std::printf("%-12d %-8s %10s %12s %14s %10lld %12lld   (%.1f KB per connection)\n", n, "open", "-", "-", "-",
                    rssConnected, rssConnected - rssIdle, double(rssConnected - rssIdle) / n);

        // burst
        QElapsedTimer timer;
        timer.start();
        server.admin("POST", QStringLiteral("/admin/hub/send"),
                     QJsonObject{{QStringLiteral("username"), QStringLiteral("bench")},
                                 {QStringLiteral("target"), QStringLiteral("AgentTyping")},
                                 {QStringLiteral("arguments"), QJsonArray{agentId, true}},
                                 {QStringLiteral("count"), events}},
                     120000);
        if (!QTest::qWaitFor([&] { return allAt(1 + events); }, 120000)) {
            std::fprintf(stderr, "burst did not complete\n");
            return 1;
        }
        double seconds = timer.nsecsElapsed() / 1e9;
        qint64 rss = rssKb(server);
        std::printf("%-12d %-8s %10lld %12.3f %14.0f %10lld %12lld\n", n, "burst", qint64(events) * n, seconds,
                    double(events) * n / seconds, rss, rss - rssIdle);

        // REST sends, each fanned out as ReceiveMessage
        timer.restart();
        for (int i = 0; i < sends; ++i)
            server.request("POST", QStringLiteral("/api/agents/%1/messages").arg(agentId),
                           QJsonObject{{QStringLiteral("content"), QStringLiteral("bench message %1").arg(i)}}, token);
        if (!QTest::qWaitFor([&] { return allAt(1 + events + sends); }, 120000)) {
            std::fprintf(stderr, "sends did not complete\n");
            return 1;
        }
        seconds = timer.nsecsElapsed() / 1e9;
        rss = rssKb(server);
        std::printf("%-12d %-8s %10lld %12.3f %14.0f %10lld %12lld\n", n, "rest", qint64(sends) * n, seconds,
                    double(sends) * n / seconds, rss, rss - rssIdle);
        std::fflush(stdout);

        // meeting messages to the room's group (the agents never get a turn: their step is 10 minutes)
        const QJsonArray agents{server.createAgent(QStringLiteral("bench"), QStringLiteral("A")).value(QStringLiteral("id")),
                                server.createAgent(QStringLiteral("bench"), QStringLiteral("B")).value(QStringLiteral("id"))};
        const QString roomId = server.request("POST", QStringLiteral("/api/meetings"),
                                              QJsonObject{{QStringLiteral("topic"), QStringLiteral("bench")},
                                                          {QStringLiteral("agentIds"), agents}},
                                              token).object().value(QStringLiteral("id")).toString();
        if (roomId.isEmpty()) {
            std::fprintf(stderr, "cannot create a meeting\n");
            return 1;
        }
        const QString join = QStringLiteral("{\"type\":1,\"invocationId\":\"join\",\"target\":\"JoinMeetingGroup\",\"arguments\":[\"%1\"]}\x1e").arg(roomId);
        for (const auto& c : clients)
            c->socket.sendTextMessage(join);
        if (!QTest::qWaitFor([&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->joined; }); }, 60000)) {
            std::fprintf(stderr, "the connections did not join the room\n");
            return 1;
        }
        std::vector<qint64> before;
        for (const auto& c : clients)
            before.push_back(c->records);
        timer.restart();
        for (int i = 0; i < meetingSends; ++i)
            clients.front()->socket.sendTextMessage(
                QStringLiteral("{\"type\":1,\"target\":\"SendMeetingMessage\",\"arguments\":[\"%1\",\"bench message %2\",0,2,\"\",0,\"\",\"\"]}\x1e")
                    .arg(roomId).arg(i));
        const auto meetingDone = [&] {
            for (size_t i = 0; i < clients.size(); ++i)
                if (clients[i]->records < before[i] + meetingSends)
                    return false;
            return true;
        };
        if (!QTest::qWaitFor(meetingDone, 120000)) {
            std::fprintf(stderr, "meeting messages did not complete\n");
            return 1;
        }
        seconds = timer.nsecsElapsed() / 1e9;
        rss = rssKb(server);
        std::printf("%-12d %-8s %10lld %12.3f %14.0f %10lld %12lld\n", n, "meeting", qint64(meetingSends) * n, seconds,
                    double(meetingSends) * n / seconds, rss, rss - rssIdle);
        std::fflush(stdout);
        clients.clear();
    }
    return 0;
}
