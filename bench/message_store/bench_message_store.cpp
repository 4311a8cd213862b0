// Benchmark of the conversation cache: save and load of N messages (default 100,000), the pure
// encode/parse steps, and Node reading the same file with JSON.parse for comparison.

#include "models/message.h"
#include "services/chat_storage_service.h"
#include "shared/logger.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

using lv::ChatStorageService;
using lv::MessageModel;

namespace {

// Every field follows from the index, so two calls with the same n give equal lists. Of each ten
// messages one is an image, one Markdown, one voice and seven plain text, and sentAt rises
// strictly with the index.
QList<MessageModel> makeMessages(int n)
{
    QList<MessageModel> list;
    list.reserve(n);
    const qint64 start = 1'700'000'000'000;
    for (int i = 0; i < n; ++i) {
        MessageModel m;
        // The index in hexadecimal, zero-padded to 8 digits, makes the id unique and of constant
        // length: i = 10 gives 0000000a in the second group and 000000013556 (10 * 7919 = 79190)
        // in the last.
        m.id = QStringLiteral("3f2a9c1e-%1-4b7d-9e21-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i * 7919, 12, 16, QLatin1Char('0'));
        m.agentId = QStringLiteral("a7c3e2d1-5b6f-4c8e-9a0b-1d2e3f4a5b6c");
        m.senderType = i % 2;
        // Messages lie 1.375 s apart, so the timestamps carry milliseconds: message 2 is 2750 ms
        // after the start. The product is taken in 64 bits because an int would overflow past
        // about 1.56 million messages.
        m.sentAt = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 1375, Qt::UTC);
        m.isDelivered = true;
        // Messages 0, 3, 6 and so on stay unread and get no readAt.
        m.isRead = i % 3 != 0;
        if (m.isRead)
            m.readAt = m.sentAt.addSecs(5);
        // Ten is even, so the kind also fixes the sender: images and voice notes have senderType
        // 0, Markdown 1, and plain text has both.
        switch (i % 10) {
        case 0:
            m.contentType = 2;
            m.content = QStringLiteral("截图 %1").arg(i);
            m.mediaUrl = QStringLiteral("/uploads/2026/01/img_%1.png").arg(i);
            m.mediaBytes = 123456 + i;
            m.mediaMime = QStringLiteral("image/png");
            m.mediaFileName = QStringLiteral("img_%1.png").arg(i);
            m.localPath = QStringLiteral("C:/Users/user/Downloads/lumenvale/助手/img_%1.png").arg(i);
            break;
        case 1:
            m.contentType = 1;
            // Quotes and line breaks make the encoder escape; an unescaped break would split the
            // record, since the file holds one JSON object per line.
            m.content = QStringLiteral("## 总结\n\n- 第一点：已经完成了 \"数据迁移\"\n- 第二点：请检查 `config.json`\n\n```\ncode %1\n```").arg(i);
            break;
        case 2:
            m.contentType = 4;
            // The number stays within 1000 to 60999: message 2 gives voice:1002, and so does
            // message 60002.
            m.content = QStringLiteral("voice:%1").arg(1000 + i % 60000);
            m.mediaUrl = QStringLiteral("/uploads/voice_%1.m4a").arg(i);
            m.mediaMime = QStringLiteral("audio/x-m4a");
            break;
        default:
            m.content = QStringLiteral("好的，我来帮你看看这个问题。Message number %1 with some ordinary English text too.").arg(i);
        }
        list.append(m);
    }
    return list;
}

// Counts the time of all threads of the process and leaves out time spent waiting.
double cpuNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Best CPU time of the process over the runs: less sensitive than wall time on a busy machine.
template<typename Fn>
double bestCpuMs(int runs, Fn&& fn)
{
    // Larger than any real measurement, so the first run always replaces it.
    double best = 1e100;
    for (int r = 0; r < runs; ++r) {
        const double t0 = cpuNowMs();
        fn();
        best = std::min(best, cpuNowMs() - t0);
    }
    return best;
}

// Wall time of the fastest run, so waits for the disk or for other threads count too.
template<typename Fn>
double bestMs(int runs, Fn&& fn)
{
    double best = 1e100;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    lv::setLogOutputEnabled(false);
    const int n = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100'000;
    const int runs = 5;
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/agent");
    const auto messages = makeMessages(n);

    QByteArray encoded;
    // The text of the last run stays in encoded and feeds the in-memory parse and decode
    // measurements below.
    const double encodeMs = bestMs(runs, [&] { encoded = ChatStorageService::encodeFileContent(messages); });
    // Each run saves to the same folder; the file left there is the one that the load and Node
    // read later.
    const double saveMs = bestMs(runs, [&] { QCoro::waitFor(ChatStorageService::saveMessages(folder, messages)); });
    const QString file = ChatStorageService::getMsgFilePath(folder);

    int parsedCount = 0;
    const double parseMs = bestMs(runs, [&] { parsedCount = int(ChatStorageService::parseFileContent(encoded).messages.size()); });
    // The same parse again by CPU time, to set against Node's own CPU figure.
    const double parseCpuMs = bestCpuMs(runs, [&] { parsedCount = int(ChatStorageService::parseFileContent(encoded).messages.size()); });
    int loadedCount = 0;
    const double loadMs = bestMs(runs, [&] { loadedCount = int(QCoro::waitFor(ChatStorageService::loadMessagesFromFile(file)).size()); });

    // The JSON decoding alone (QJsonDocument), to see what share of the parse it takes.
    const double qjsonOnlyMs = bestMs(runs, [&] {
        int objects = 0;
        // Splitting into lines is timed too, so the figure is slightly more than the decoding
        // alone. The empty piece after a final line break is skipped.
        for (const QByteArray& line : encoded.split('\n'))
            if (!line.isEmpty() && QJsonDocument::fromJson(line).isObject())
                ++objects;
        if (objects != n)
            std::fprintf(stderr, "unexpected object count %d\n", objects);
    });

    std::printf("messages: %d, file: %.1f MB\n", n, encoded.size() / 1e6);
    std::printf("encode (records -> text):          %8.1f ms\n", encodeMs);
    std::printf("saveMessages (encode + atomic write): %6.1f ms\n", saveMs);
    std::printf("parse (text -> sorted records):    %8.1f ms  (%d records)\n", parseMs, parsedCount);
    std::printf("parse, CPU time:                   %8.1f ms\n", parseCpuMs);
    std::printf("  of which QJsonDocument decoding: %8.1f ms\n", qjsonOnlyMs);
    std::printf("loadMessagesFromFile (read + parse): %6.1f ms  (%d records)\n", loadMs, loadedCount);

    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // A machine without Node still counts as a success, whereas a Node run that fails returns 1.
    if (node.isEmpty()) {
        std::printf("node: not found, no comparison\n");
        return 0;
    }
    QProcess p;
    p.start(node, {QStringLiteral(LV_BENCH_NODE_SCRIPT), file, QString::number(runs)});
    // Also false when Node could not start or took over ten minutes.
    if (!p.waitForFinished(600'000) || p.exitCode() != 0) {
        std::printf("node: failed: %s\n", p.readAllStandardError().constData());
        return 1;
    }
    const QJsonObject r = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const double nodeParse = r.value(QStringLiteral("parseMs")).toDouble();
    const double nodeFull = r.value(QStringLiteral("parseDateSortMs")).toDouble();
    std::printf("node read + JSON.parse per line:   %8.1f ms  (%d objects)\n", nodeParse, r.value(QStringLiteral("count")).toInt());
    const double nodeCpu = r.value(QStringLiteral("parseCpuMs")).toDouble();
    std::printf("node read + parse + Date + sort:   %8.1f ms\n", nodeFull);
    std::printf("node read + JSON.parse, CPU time:  %8.1f ms\n", nodeCpu);
    // Above 1 means slower than Node: 300 ms against 200 ms prints 1.50.
    std::printf("ratio load / node parse:           %8.2f\n", loadMs / nodeParse);
    std::printf("ratio load / node parse+date+sort: %8.2f\n", loadMs / nodeFull);
    std::printf("ratio parse CPU / node parse CPU:  %8.2f\n", parseCpuMs / nodeCpu);
    return 0;
}
