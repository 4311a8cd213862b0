// Every HTTP request kind of the program is held to its answer limits while the answer arrives:
// the REST client, the update manifest and the hub's negotiate request (JSON answers, 32 MB), the
// update package and attachments (downloads, streamed to disk). An answer that announces too much
// is refused at once, one that does not announce its length is cut off as soon as it passes the
// cap, and nothing is read whole first. Against an in-process HTTP server on loopback.

#include "platform/secure_store.h"
#include "services/api_error.h"
#include "services/attachment_download_registry.h"
#include "services/rest_api_service.h"
#include "services/update_service.h"
#include "shared/server_origin.h"
#include "signalr/hub_transport.h"
#include "support/coro_wait.h"
#include "support/test_http_server.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>

using lvtest::HttpRequest;
using lvtest::HttpResponder;

namespace {

constexpr qint64 kMB = 1024 * 1024;
const QString kJsonCapText = QStringLiteral("response body larger than the limit of 32 MB");

// What the client gave for one request of a kind: the failure text, or "ok".
QString outcomeOf(const QString& kind, const QString& origin, const QString& folder)
{
    try {
        if (kind == QLatin1String("rest")) {
            lv::ServerOrigin o(origin);
            lv::MemorySecureStore store;
            lv::RestApiService api(&o, &store);
            lvtest::await(api.getAgents(), 60000);
        } else if (kind == QLatin1String("manifest")) {
            lv::UpdateService updates;
            lvtest::await(updates.fetchManifest(origin), 60000);
        } else if (kind == QLatin1String("package")) {
            lv::UpdateService updates;
            lvtest::await(updates.downloadPackage(origin, QStringLiteral("/package.zip"), {}, {}), 60000);
        } else if (kind == QLatin1String("attachment")) {
            lv::AttachmentDownloadRegistry registry({}, lv::DownloadLimits{.maxBytes = 2 * kMB});
            const auto path = lvtest::await(registry.ensureDownloaded({}, QStringLiteral("a.bin"), 0, QStringLiteral("m"),
                                                                      folder, origin + QStringLiteral("/media/a.bin")),
                                            60000);
            if (!path)
                return registry.stateOf(QStringLiteral("m"), 0).error.value_or(QStringLiteral("failed"));
        } else if (kind == QLatin1String("negotiate")) {
            lv::signalr::NetworkHubTransports transports;
            QEventLoop loop;
            QObject context;
            lv::signalr::NegotiateReply reply;
            auto cancel = transports.negotiate(QUrl(origin + QStringLiteral("/hubs/chat/negotiate")), {}, &context,
                                               [&](lv::signalr::NegotiateReply r) {
                                                   reply = std::move(r);
                                                   loop.quit();
                                               });
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
            if (reply.status == 0)
                return reply.networkError;
        }
    } catch (const lv::ApiException& e) {
        return e.description();
    } catch (const lv::UpdateError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("ok");
}

} // namespace

class TestHttpLimits : public QObject {
    Q_OBJECT
private slots:
    void init();
    void oversizedAnswers_data();
    void oversizedAnswers();
    void answersWithinTheCapAreRead();

private:
    std::unique_ptr<lvtest::TestHttpServer> m_server;
    QTemporaryDir m_dir;
};

void TestHttpLimits::init()
{
    m_server = std::make_unique<lvtest::TestHttpServer>();
    QVERIFY(m_server->listen());
    qputenv("TMPDIR", m_dir.path().toUtf8()); // where the update package goes
}

void TestHttpLimits::oversizedAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("announced"); // a Content-Length over the cap, and then nothing
    QTest::addColumn<qint64>("streamed"); // otherwise this much streamed without a length
    QTest::addColumn<QString>("failure");
    for (const char* kind : {"rest", "manifest", "negotiate"}) {
        QTest::addRow("%s, announced 1 GB", kind) << QString::fromLatin1(kind) << true << qint64(0) << kJsonCapText;
        QTest::addRow("%s, 48 MB unannounced", kind) << QString::fromLatin1(kind) << false << 48 * kMB << kJsonCapText;
    }
    QTest::newRow("package, announced 2 GB") << QStringLiteral("package") << true << qint64(0)
                                              << QStringLiteral("response body larger than the limit of 1024 MB");
    QTest::newRow("attachment, announced 1 GB") << QStringLiteral("attachment") << true << qint64(0)
                                                 << QStringLiteral("response body larger than the limit of 2 MB");
    QTest::newRow("attachment, 8 MB unannounced") << QStringLiteral("attachment") << false << 8 * kMB
                                                   << QStringLiteral("response body larger than the limit of 2 MB");
}

void TestHttpLimits::oversizedAnswers()
{
    QFETCH(QString, kind);
    QFETCH(bool, announced);
    QFETCH(qint64, streamed);
    QFETCH(QString, failure);
    const bool json = kind != QLatin1String("package") && kind != QLatin1String("attachment");
    QList<HttpResponder> held; // announced: the connection stays open, the body never comes
    m_server->setHandler([&](const HttpRequest&, HttpResponder r) {
        if (announced) {
            r.sendHead(200, kind == QLatin1String("package") ? 2048 * kMB : 1024 * kMB);
            held.append(r);
            return;
        }
        r.sendStreamed(
            200, streamed,
            [json](qint64 offset, qint64 size) {
                QByteArray piece(size, 'x');
                if (json && offset == 0)
                    piece.replace(0, 2, "[\"");
                return piece;
            },
            json ? QByteArrayLiteral("application/json") : QByteArrayLiteral("application/octet-stream"), false);
    });
    QCOMPARE(outcomeOf(kind, m_server->origin(), m_dir.path() + QStringLiteral("/files")), failure);
    QCOMPARE(m_server->requests().size(), 1);
    // Nothing is left behind by a refused download.
    QCOMPARE(QDir(m_dir.path() + QStringLiteral("/files")).entryList(QDir::Files), QStringList());
    QVERIFY(!QFile::exists(lv::UpdateService::packagePath()));
}

// At the cap exactly, an answer is read (JSON) or saved (download) as usual.
void TestHttpLimits::answersWithinTheCapAreRead()
{
    const QByteArray manifest = R"({"latestVersion":"9.9.9","downloadUrl":"/package.zip"})";
    const QByteArray body(2 * kMB, 'p');
    m_server->setHandler([&](const HttpRequest& req, HttpResponder r) {
        if (req.path.endsWith(QLatin1String(".json")))
            r.send(200, manifest);
        else
            r.send(200, body, "application/octet-stream");
    });
    lv::UpdateService updates;
    QCOMPARE(lvtest::await(updates.fetchManifest(m_server->origin())).value("latestVersion").toString(), QStringLiteral("9.9.9"));
    lv::AttachmentDownloadRegistry registry({}, lv::DownloadLimits{.maxBytes = 2 * kMB});
    const auto path = lvtest::await(registry.ensureDownloaded({}, QStringLiteral("b.bin"), 0, QStringLiteral("m"), m_dir.path(),
                                                              m_server->origin() + QStringLiteral("/media/b.bin")));
    QVERIFY(path);
    QCOMPARE(QFileInfo(*path).size(), body.size());
}

QTEST_GUILESS_MAIN(TestHttpLimits)
#include "tst_http_limits.moc"
