// What a huge answer costs the client: for every kind of HTTP request the program makes (the REST
// client, the update manifest, the hub's negotiate request, the update package, an attachment, a
// voice clip), a local server streams an answer of N megabytes (default 1024) as its socket drains,
// and the client's peak resident set is read with getrusage. Each kind runs in a child process of
// its own, so that every peak is that request's alone.
//
//   bench_http_limits [megabytes]          all kinds, one line each
//   bench_http_limits --kind K [megabytes] one kind (what the children run)

#include "features/chat/services/voice_audio_downloader.h"
#include "platform/secure_store.h"
#include "services/attachment_download_registry.h"
#include "services/rest_api_service.h"
#include "services/update_service.h"
#include "shared/server_origin.h"
#include "signalr/hub_transport.h"
#include "support/coro_wait.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

const QStringList kKinds{QStringLiteral("rest"),     QStringLiteral("manifest"),   QStringLiteral("negotiate"),
                         QStringLiteral("package"),  QStringLiteral("attachment"), QStringLiteral("voice")};

qint64 peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // kB on Linux
}

// One request of the given kind against server; the outcome in a few words.
QString runKind(const QString& kind, lvtest::TestHttpServer& server, const QString& dir)
{
    const QString origin = server.origin();
    try {
        if (kind == QLatin1String("rest")) {
            lv::ServerOrigin o(origin);
            lv::MemorySecureStore store;
            lv::RestApiService api(&o, &store);
            lvtest::await(api.getAgents(), 3'600'000);
            return QStringLiteral("read whole");
        }
        if (kind == QLatin1String("manifest")) {
            lv::UpdateService updates;
            lvtest::await(updates.fetchManifest(origin), 3'600'000);
            return QStringLiteral("read whole");
        }
        if (kind == QLatin1String("package")) {
            lv::UpdateService updates;
            const QString path = lvtest::await(updates.downloadPackage(origin, QStringLiteral("/package.zip"), {}, {}), 3'600'000);
            const qint64 size = QFileInfo(path).size();
            QFile::remove(path);
            return QStringLiteral("downloaded %1 MB").arg(size / (1024 * 1024));
        }
        if (kind == QLatin1String("attachment")) {
            lv::AttachmentDownloadRegistry registry;
            const auto path = lvtest::await(registry.ensureDownloaded({}, QStringLiteral("big.bin"), 0, QStringLiteral("m"), dir,
                                                                      origin + QStringLiteral("/media/big.bin")),
                                            3'600'000);
            if (!path)
                return QStringLiteral("failed: ") + registry.stateOf(QStringLiteral("m"), 0).error.value_or(QString());
            return QStringLiteral("downloaded %1 MB").arg(QFileInfo(*path).size() / (1024 * 1024));
        }
        if (kind == QLatin1String("voice")) {
            lv::VoiceAudioDownloader voice(lv::_DevHttpOverrides(), {});
            lvtest::await(voice.download(QUrl(origin + QStringLiteral("/media/voice.m4a")), dir + QStringLiteral("/voice.m4a")),
                          3'600'000);
            return QStringLiteral("downloaded");
        }
        if (kind == QLatin1String("negotiate")) {
            lv::signalr::NetworkHubTransports transports;
            QEventLoop loop;
            QString outcome;
            QObject context;
            auto cancel = transports.negotiate(QUrl(origin + QStringLiteral("/hubs/chat/negotiate?negotiateVersion=1")), {}, &context,
                                               [&](lv::signalr::NegotiateReply r) {
                                                   outcome = r.status ? QStringLiteral("status %1, %2 MB read")
                                                                            .arg(r.status)
                                                                            .arg(r.body.size() / (1024 * 1024))
                                                                      : QStringLiteral("failed: ") + r.networkError;
                                                   loop.quit();
                                               });
            loop.exec();
            return outcome;
        }
    } catch (const std::exception& e) {
        return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("unknown kind");
}

int runChild(const QString& kind, qint64 megabytes)
{
    const qint64 total = megabytes * 1024 * 1024;
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toUtf8()); // the update package goes there
    lvtest::TestHttpServer server; // plain HTTP on loopback: what is measured is the client
    if (!server.listen())
        return 1;
    const bool binary = kind == QLatin1String("package") || kind == QLatin1String("attachment") || kind == QLatin1String("voice");
    const QByteArray pattern(256 * 1024 + 26, 'x');
    server.setHandler([&](const lvtest::HttpRequest&, lvtest::HttpResponder r) {
        // JSON kinds: a string that never ends, length not announced (the worst case: no early
        // refusal from Content-Length); downloads: the length announced, as servers of files do.
        r.sendStreamed(
            200, total,
            [&pattern, binary](qint64 offset, qint64 size) {
                return !binary && offset == 0 ? QByteArray("[\"") + pattern.left(size - 2) : pattern.mid(offset % 26, size);
            },
            binary ? QByteArrayLiteral("application/octet-stream") : QByteArrayLiteral("application/json"), binary);
    });
    const qint64 before = peakKb();
    QElapsedTimer timer;
    timer.start();
    const QString outcome = runKind(kind, server, dir.path());
    std::printf("%-10s %8lld kB peak (+%7lld kB) %6.1f s  %s\n", qPrintable(kind), peakKb(), peakKb() - before,
                double(timer.elapsed()) / 1000.0, qPrintable(outcome));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString kind;
    if (args.size() >= 2 && args.first() == QLatin1String("--kind")) {
        kind = args.at(1);
        args = args.mid(2);
    }
    const qint64 megabytes = args.isEmpty() ? 1024 : args.first().toLongLong();
    if (!kind.isEmpty())
        return runChild(kind, megabytes);

    std::printf("client peak resident memory (getrusage) against a %lld MB answer, one process per kind\n", megabytes);
    std::fflush(stdout);
    for (const QString& k : kKinds) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {QStringLiteral("--kind"), k, QString::number(megabytes)});
        child.waitForFinished(-1);
    }
    return 0;
}
