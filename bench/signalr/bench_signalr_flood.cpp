// Events per second received from the reference service's flood (ReceiveMessage sent COUNT times
// through /admin/hub/send) by SignalRService, and by the official JavaScript client on Node
// receiving the same flood alone; plus the memory (RSS) of each client process.
//
//     bench_signalr_flood [count = 20000]
//
// The clock runs from the first event received to the last, on each side. This client's log and
// console lines are switched off (the JavaScript client prints nothing either).
#include "services/http_overrides.h"
#include "services/signalr_service.h"
#include "shared/constants.h"
#include "shared/logger.h"
#include "support/coro_wait.h"
#include "support/reference_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <cstdio>

namespace {
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

QJsonArray messageArgs(const QString& agentId)
{
    return QJsonArray{QStringLiteral("flood-msg"), agentId, 1,
                      QStringLiteral("这是一条回复。Here is **Markdown** with a [link](https://example.org/x) and some text to "
                                     "make it a typical length for an agent reply."),
                      QStringLiteral("2026-01-02T03:04:05.123Z"), 1};
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    if (qEnvironmentVariableIsEmpty("LUMENVALE_BUILD_DIR"))
        qputenv("LUMENVALE_BUILD_DIR", LV_BUILD_DIR);

    lvtest::ReferenceServer server;
    if (!server.start()) {
        std::fprintf(stderr, "reference service: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    lv::_DevHttpOverrides::setAllowUntrusted(true);
    lv::AppConstants::_baseUrl = server.origin();
    const QString token = server.createUser(QStringLiteral("flood"));
    const QString agentId = server.createAgent(QStringLiteral("flood"), QStringLiteral("Flood")).value(QStringLiteral("id")).toString();
    const QJsonObject flood{{QStringLiteral("username"), QStringLiteral("flood")},
                            {QStringLiteral("target"), QStringLiteral("ReceiveMessage")},
                            {QStringLiteral("arguments"), messageArgs(agentId)},
                            {QStringLiteral("count"), count}};

    // ---- this client ----
    lv::setLogOutputEnabled(false);
    const long rssBefore = rssKb();
    double cppSeconds = 0;
    long cppRss = 0;
    {
        lv::SignalRService service;
        lvtest::await(service.connect(token), 30000);
        if (!service.isConnected()) {
            std::fprintf(stderr, "SignalRService did not connect\n");
            return 1;
        }
        int received = 0;
        qint64 checksum = 0;
        QElapsedTimer timer;
        QObject::connect(&service, &lv::SignalRService::messageReceived, &service, [&](const lv::MessageModel& m) {
            if (received == 0)
                timer.start();
            checksum += m.content.size();
            ++received;
        });
        server.admin("POST", QStringLiteral("/admin/hub/send"), flood, 120000);
        (void)QTest::qWaitFor([&] { return received >= count; }, 300000);
        cppSeconds = double(timer.nsecsElapsed()) / 1e9;
        cppRss = rssKb();
        if (received < count) {
            std::fprintf(stderr, "SignalRService received only %d of %d\n", received, count);
            return 1;
        }
        lvtest::await(service.disconnect(), 10000);
        Q_UNUSED(checksum);
    }
    lv::setLogOutputEnabled(true);

    // ---- the official JavaScript client ----
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_TLS_REJECT_UNAUTHORIZED"), QStringLiteral("0"));
    node.setProcessEnvironment(env);
    node.setProcessChannelMode(QProcess::SeparateChannels);
    node.start(QStringLiteral("node"), {QStringLiteral(LV_SOURCE_DIR "/bench/signalr/flood_client.cjs"),
                                        QStringLiteral(LV_SOURCE_DIR "/tests/node"), server.hubUrl(), token,
                                        QString::number(count)});
    double jsSeconds = -1;
    long jsRss = -1;
    QByteArray out;
    const bool ready = QTest::qWaitFor([&] {
        out += node.readAllStandardOutput();
        return out.contains("ready") || node.state() == QProcess::NotRunning;
    }, 30000);
    if (!ready || !out.contains("ready")) {
        std::fprintf(stderr, "JavaScript client did not start: %s %s\n", out.constData(), node.readAllStandardError().constData());
    } else {
        server.admin("POST", QStringLiteral("/admin/hub/send"), flood, 120000);
        (void)QTest::qWaitFor([&] {
            out += node.readAllStandardOutput();
            return out.contains("\"received\"") || node.state() == QProcess::NotRunning;
        }, 300000);
        out += node.readAllStandardOutput();
        const QByteArray line = out.mid(out.indexOf('{')).split('\n').value(0);
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        jsSeconds = r.value(QStringLiteral("seconds")).toDouble(-1);
        jsRss = long(r.value(QStringLiteral("rssKb")).toDouble(-1));
        node.waitForFinished(10000);
    }

    std::printf("events=%d\n", count);
    std::printf("SignalRService: seconds=%.3f events_per_second=%.0f rss_kb=%ld (before connecting %ld)\n", cppSeconds,
                count / cppSeconds, cppRss, rssBefore);
    if (jsSeconds > 0)
        std::printf("@microsoft/signalr on Node: seconds=%.3f events_per_second=%.0f rss_kb=%ld\n", jsSeconds,
                    count / jsSeconds, jsRss);
    if (jsSeconds > 0)
        std::printf("ratio (this client / JavaScript client), events per second: %.2f\n", jsSeconds / cppSeconds);
    return 0;
}
