// How much memory large answers take: the peak resident set of the process while
// AttachmentDownloadRegistry fetches N megabytes (default 512) from the in-process HTTPS test
// server, which streams the body as its socket drains, and while the REST client is sent a JSON
// answer of the same size (it stops at its cap). The peak is reset (Linux clear_refs) before each,
// so a figure is what that transfer added to the resident set.

#include "platform/http_overrides.h"
#include "platform/secure_store.h"
#include "services/attachment_download_registry.h"
#include "services/rest_api_service.h"
#include "shared/server_origin.h"
#include "support/coro_wait.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
qint64 statusKb(const QByteArray& field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Makes VmHWM start again from the current resident set.
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const qint64 total = megabytes * 1024 * 1024;

    QTemporaryDir dir;
    const lvtest::TestCert cert = lvtest::loopbackCert(dir.path());
    if (cert.isNull()) {
        std::fprintf(stderr, "no test certificate (is openssl installed?)\n");
        return 1;
    }
    lvtest::TestHttpServer server;
    if (!server.listen(&cert))
        return 1;
    const QByteArray pattern(256 * 1024 + 26, 'x');
    server.setHandler([&](const lvtest::HttpRequest&, lvtest::HttpResponder r) {
        r.sendStreamed(200, total, [&pattern](qint64 offset, qint64 size) { return pattern.mid(offset % 26, size); });
    });
    const lv::DownloadLimits limits;
    lv::AttachmentDownloadRegistry registry(lv::_DevHttpOverrides(true), limits);

    const qint64 rssBefore = statusKb("VmRSS");
    const bool peakReset = resetPeak();
    QElapsedTimer timer;
    timer.start();
    const auto path = lvtest::await(
        registry.ensureDownloaded({}, QStringLiteral("large.bin"), 0, QStringLiteral("m"), dir.path() + QStringLiteral("/agent"),
                                  server.origin() + QStringLiteral("/large")),
        30 * 60 * 1000);
    const double seconds = double(timer.elapsed()) / 1000.0;
    const qint64 peak = statusKb("VmHWM");
    if (!path || QFileInfo(*path).size() != total) {
        std::fprintf(stderr, "download failed\n");
        return 1;
    }
    std::printf("download of %lld MB over TLS (in-process server), read buffer %lld kB\n", megabytes,
                limits.readBufferBytes / 1024);
    std::printf("  time %.2f s (%.0f MB/s)\n", seconds, double(megabytes) / seconds);
    std::printf("  resident before %lld kB, peak during %lld kB%s: +%lld kB for %lld MB\n", rssBefore, peak,
                peakReset ? "" : " (peak not reset: since start)", peak - rssBefore, megabytes);

    // The REST client: a JSON answer of the same size, length not announced.
    server.setHandler([&](const lvtest::HttpRequest&, lvtest::HttpResponder r) {
        r.sendStreamed(
            200, total,
            [&pattern](qint64 offset, qint64 size) {
                return offset == 0 ? QByteArray("[\"") + pattern.left(size - 2) : pattern.left(size);
            },
            "application/json", false);
    });
    lv::ServerOrigin origin(server.origin());
    lv::MemorySecureStore store;
    lv::RestApiService api(&origin, &store, lv::_DevHttpOverrides(true));
    const qint64 restBefore = statusKb("VmRSS");
    resetPeak();
    timer.restart();
    QString outcome = QStringLiteral("read whole");
    try {
        lvtest::await(api.getAgents(), 30 * 60 * 1000);
    } catch (const lv::ApiException& e) {
        outcome = e.toString();
    }
    const double restSeconds = double(timer.elapsed()) / 1000.0;
    const qint64 restPeak = statusKb("VmHWM");
    std::printf("REST answer of %lld MB, cap %lld MB: %s\n", megabytes, api.limits().maxJsonBytes / (1024 * 1024),
                qPrintable(outcome));
    std::printf("  after %.2f s; resident before %lld kB, peak during %lld kB: +%lld kB\n", restSeconds, restBefore,
                restPeak, restPeak - restBefore);
    return 0;
}
