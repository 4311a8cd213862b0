// A flood of ReceiveMessage events (COUNT, about 190 bytes each) received by SignalRService and,
// side by side, by the official JavaScript client on Node, from the same minimal hub
// (flood_server.cjs). Two framings: one record per WebSocket message, and many per message.
// Each client runs in its own process and reports, from its first event to its last, the wall
// time and the CPU time (user + system), and its peak resident memory.
//
//     bench_signalr_flood [count = 50000] [records per message when batched = 100]
//     bench_signalr_flood --client HUB_URL COUNT      (one C++ client run; used by the above)
//
// This client's log and console lines are switched off (the JavaScript client prints nothing).
#include "services/signalr_service.h"
#include "shared/logger.h"
#include "shared/server_origin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <sys/resource.h>

namespace {

qint64 cpuMicros()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

long maxRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// One run of this client: connects, counts events, prints the JSON line.
int runClient(const QString& hubUrl, int count)
{
    lv::setLogOutputEnabled(false);
    const QUrl url(hubUrl);
    lv::ServerOrigin origin(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString());
    lv::SignalRService service(&origin);
    int received = 0;
    qint64 checksum = 0;
    qint64 firstCpu = 0;
    QElapsedTimer timer;
    QObject::connect(&service, &lv::SignalRService::messageReceived, &service, [&](const lv::MessageModel& m) {
        if (received == 0) {
            timer.start();
            firstCpu = cpuMicros();
        }
        checksum += m.content.size() + m.id.size() + m.agentId.size() + m.senderType + m.contentType + m.sentAt.toMSecsSinceEpoch() % 7;
        if (++received == count) {
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            const qint64 cpu = cpuMicros() - firstCpu;
            std::printf("{\"received\":%d,\"seconds\":%.6f,\"cpuMicros\":%lld,\"maxRssKb\":%ld,\"checksum\":%lld}\n", received,
                        seconds, static_cast<long long>(cpu), maxRssKb(), static_cast<long long>(checksum));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
    });
    auto connecting = service.connect(QStringLiteral("bench"));
    QTimer::singleShot(300'000, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}

QJsonObject runChild(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(600'000))
        p.kill();
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray line = out.mid(out.indexOf('{')).split('\n').value(0);
    return QJsonDocument::fromJson(line).object();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 4 && QByteArray(argv[1]) == "--client")
        return runClient(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));

    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 50000;
    const int batch = argc > 2 ? std::max(2, atoi(argv[2])) : 100;
    const QString nodeDir = QStringLiteral(LV_SOURCE_DIR "/tests/node");
    std::printf("events=%d (about 190 bytes each)\n", count);

    for (const int perMessage : {1, batch}) {
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("node"), {QStringLiteral(LV_SOURCE_DIR "/bench/signalr/flood_server.cjs"), nodeDir,
                                              QString::number(count), QString::number(perMessage)});
        QByteArray out;
        while (!out.contains('\n') && server.waitForReadyRead(30'000))
            out += server.readAllStandardOutput();
        const int port = QJsonDocument::fromJson(out.trimmed()).object().value(QStringLiteral("port")).toInt();
        if (port <= 0) {
            std::fprintf(stderr, "flood server did not start\n");
            return 1;
        }
        const QString hubUrl = QStringLiteral("http://127.0.0.1:%1/hubs/chat").arg(port);
        const QJsonObject cpp = runChild(QCoreApplication::applicationFilePath(),
                                         {QStringLiteral("--client"), hubUrl, QString::number(count)});
        const QJsonObject js = runChild(QStringLiteral("node"), {QStringLiteral(LV_SOURCE_DIR "/bench/signalr/flood_client.cjs"),
                                                                  nodeDir, hubUrl, QString::number(count)});
        server.kill();
        server.waitForFinished();

        std::printf("== %d record(s) per WebSocket message\n", perMessage);
        const auto show = [count](const char* name, const QJsonObject& r) {
            if (r.value(QStringLiteral("received")).toInt() != count) {
                std::printf("%-28s did not receive every event\n", name);
                return;
            }
            const double secs = r.value(QStringLiteral("seconds")).toDouble();
            std::printf("%-28s cpu_us_per_event=%.2f events_per_second=%.0f peak_rss_kb=%.0f\n", name,
                        r.value(QStringLiteral("cpuMicros")).toDouble() / count, count / secs,
                        r.value(QStringLiteral("maxRssKb")).toDouble());
        };
        show("SignalRService", cpp);
        show("@microsoft/signalr (Node)", js);
        if (cpp.contains(QStringLiteral("cpuMicros")) && js.contains(QStringLiteral("cpuMicros")))
            std::printf("ratio this/official: cpu per event %.2f, peak memory %.2f\n",
                        cpp.value(QStringLiteral("cpuMicros")).toDouble() / js.value(QStringLiteral("cpuMicros")).toDouble(),
                        cpp.value(QStringLiteral("maxRssKb")).toDouble() / js.value(QStringLiteral("maxRssKb")).toDouble());
    }
    return 0;
}
