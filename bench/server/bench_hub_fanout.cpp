// Hub fan-out benchmark of the reference service.
//
// Starts lumenvale-server, opens N WebSocket hub connections of one user (N = 1 and 200 by
// default), then measures
//   burst: the service sends E events to each connection (admin call /admin/hub/send), timed until
//          every connection has received all of them;
//   rest:  S messages sent over REST one after another, each delivered as ReceiveMessage to every
//          connection, timed until all arrived;
// and the service's resident memory (VmRSS) before connecting, with the connections open and after
// the runs. Usage: bench_hub_fanout [connections...] [--events E] [--sends S]

#include "reference_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Counts records (0x1E separators) without parsing them, so that the client side costs little.
class CountingClient : public QObject {
public:
    QWebSocket socket;
    qint64 records = 0;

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
                [this](const QString& text) { records += text.count(QChar(0x1e)); });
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
    int events = 2000, sends = 100;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--events") && i + 1 < args.size())
            events = args[++i].toInt();
        else if (args[i] == QLatin1String("--sends") && i + 1 < args.size())
            sends = args[++i].toInt();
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
        std::printf("%-12d %-8s %10s %12s %14s %10lld %12lld\n", n, "open", "-", "-", "-", rssConnected,
                    rssConnected - rssIdle);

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
        clients.clear();
    }
    return 0;
}
