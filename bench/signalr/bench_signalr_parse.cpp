// ReceiveMessage records per second through the hub's receive path without the network:
// 0x1E framing over WebSocket-sized messages, JSON record parsing, and the message record built
// from the positional arguments.
//
//     bench_signalr_parse [records = 200000] [records per WebSocket message = 8]
#include "services/signalr_service.h"
#include "signalr/hub_protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <cstdio>

using namespace lv::signalr;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::max(1, atoi(argv[1])) : 200000;
    const int perMessage = argc > 2 ? std::max(1, atoi(argv[2])) : 8;

    // Realistic agent replies: Markdown text with some Chinese, a few with an attachment.
    QList<QByteArray> messages;
    QByteArray current;
    qint64 bytes = 0;
    for (int i = 0; i < total; ++i) {
        QJsonArray args{QStringLiteral("msg-%1").arg(i), QStringLiteral("agent-7"), 1,
                        QStringLiteral("这是第 %1 条回复。Here is **Markdown** with a [link](https://example.org/%1) and some text "
                                       "to make it a typical length for an agent reply.")
                            .arg(i),
                        QStringLiteral("2026-01-02T03:04:05.%1Z").arg(i % 1000, 3, 10, QLatin1Char('0')), 1};
        if (i % 10 == 0) {
            args.append(QStringLiteral("/media/%1.png").arg(i));
            args.append(123456);
            args.append(QStringLiteral("image/png"));
            args.append(QJsonValue::Null);
            args.append(QStringLiteral("image-%1.png").arg(i));
            args.append(false);
            args.append(false);
        }
        current += writeInvocation(std::nullopt, QStringLiteral("ReceiveMessage"), args);
        if ((i + 1) % perMessage == 0 || i + 1 == total) {
            bytes += current.size();
            messages.append(current);
            current.clear();
        }
    }

    QElapsedTimer timer;
    timer.start();
    RecordReader reader;
    qint64 parsed = 0;
    qint64 checksum = 0;
    for (const QByteArray& m : std::as_const(messages)) {
        // The WebSocket client hands over each message as validated UTF-8 bytes.
        reader.append(m);
        while (const auto record = reader.next()) {
            const ParsedRecord r = parseRecord(*record);
            if (!r.ok())
                return 2;
            const lv::MessageModel msg = lv::SignalRService::messageFromReceiveArgs(r.message->arguments);
            checksum += msg.content.size();
            ++parsed;
        }
    }
    const double secs = double(timer.nsecsElapsed()) / 1e9;
    std::printf("records=%lld bytes=%lld seconds=%.3f records_per_second=%.0f MB_per_second=%.1f checksum=%lld\n",
                static_cast<long long>(parsed), static_cast<long long>(bytes), secs, double(parsed) / secs,
                double(bytes) / secs / 1e6, static_cast<long long>(checksum));
    return parsed == total ? 0 : 1;
}
