// Updates: the version rules, the manifest and package downloads against an in-process HTTP
// server, and the update state machine over a scripted service. The server settings checks and
// the profile screen's texts.

#include "features/auth/providers/auth_provider.h"
#include "features/profile/models/profile_display.h"
#include "features/profile/providers/update_provider.h"
#include "features/profile/services/profile_form.h"
#include "features/settings/services/server_settings_form.h"
#include "platform/file_manager.h"
#include "providers/theme_provider.h"
#include "services/update_service.h"
#include "shared/preferences.h"
#include "shared/server_origin.h"
#include "coro_wait.h"
#include "test_env.h"
#include "test_http_server.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;

namespace {

// Parse errors and non-object JSON both come back as an empty object, so a typo in a literal
// passed here acts like the manifest "{}" and not like a failure.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Finishes the scripted download: kind 0 success (text: the path), 1 failure (text), 2 cancelled.
class DownloadControl : public QObject {
    Q_OBJECT
signals:
    // FakeUpdateService::downloadPackage suspends on this signal and receives both arguments as
    // one tuple. An emission is not remembered: it counts only while a download is waiting, so a
    // test has to start the download before it emits.
    void finish(int kind, QString text);
};

// Opens once; a held manifest request is answered then.
class ManifestGate : public QObject {
    Q_OBJECT
signals:
    // Emit this only after a check has started with holdManifest set. An emission with nobody
    // waiting is lost, and a fetch that begins later would then wait for another one.
    void opened();
};

// Stands in for the desktop's file manager and records each path it is asked to show. The path is
// recorded before the result is decided, so an empty list proves that the call was not made at
// all, not merely that it failed.
class FakeFileManager : public FileManager {
public:
    bool showInFolder(const QString& path, QString* error) override
    {
        shown.append(path);
        if (!ok && error)
            *error = QStringLiteral("no file manager");
        return ok;
    }
    QStringList shown;
    bool ok = true;
};

// The network and file work scripted; the rules are the real ones.
class FakeUpdateService : public UpdateService {
public:
    // Only the file manager is passed on; the other two arguments stay default. The tests declare
    // the file manager before the service, so it is destroyed after it and the pointer stays valid
    // for the service's whole life.
    explicit FakeUpdateService(FileManager* files) : UpdateService({}, {}, files) {}

    // Called when the answer is due, not when the request starts. It may throw UpdateError: the
    // exception leaves the fetchManifest coroutine just as a failed request would.
    std::function<QJsonObject()> manifest = [] { return QJsonObject(); };
    bool holdManifest = false;
    ManifestGate gate;
    DownloadControl control;
    int fetches = 0;
    int downloads = 0;
    QString lastOrigin;
    QString lastUrl;

    // The counter and the origin are recorded before the possible suspension, and QCoro tasks run
    // at once up to their first wait. A test can therefore read both right after starting a check,
    // even while the answer is held back.
    QCoro::Task<QJsonObject> fetchManifest(QString origin) override
    {
        ++fetches;
        lastOrigin = origin;
        if (holdManifest)
            co_await qCoro(&gate, &ManifestGate::opened);
        co_return manifest();
    }
    // A download stays open until control.finish is emitted. Cancelling takes the same way out:
    // the token's cancelled signal is turned into finish(2), which resumes the wait and throws
    // UpdateCancelled. Success returns the text as the path, without any file being written.
    QCoro::Task<QString> downloadPackage(QString origin, QString url, std::function<void(int)> onProgress,
                                         std::shared_ptr<CancelToken> token) override
    {
        ++downloads;
        lastOrigin = origin;
        lastUrl = url;
        // Has to be connected before the wait below, or a cancel would have nothing to wake the
        // coroutine. Using control as the context object ends the connection when the fake service
        // goes away, so a token that lives longer cannot call into it.
        QObject::connect(token.get(), &CancelToken::cancelled, &control, [this] { emit control.finish(2, {}); });
        // Runs before the first suspension, so the caller already sees 40 percent when the call
        // that started the download returns. The tests check the progress right after act()
        // without turning the event loop.
        onProgress(40);
        const auto [kind, text] = co_await qCoro(&control, &DownloadControl::finish);
        if (kind == 2)
            throw UpdateCancelled();
        if (kind == 1)
            throw UpdateError(text);
        co_return text;
    }
};

// Newer than the running 1.8.0-beta, and optional, since it has neither minVersion nor
// forceUpdate. The download address is relative on purpose: downloadStates checks that it reaches
// the service unchanged, to be resolved there against the origin.
const char* kNewer = R"({"latestVersion":"1.9.0","downloadUrl":"/api/downloads/windows/p.zip","changelog":"fixes"})";

} // namespace

// Each slot builds its own service, notifier or form on the stack, so no state passes between
// tests except the temporary folder. Files placed there must be removed by the test that made
// them, because downloadFailures expects to find the folder empty at its end.
class TstProfile : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

private slots:
    void initTestCase()
    {
        // The package lands in the temporary folder: a private one for this run.
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
        // Guards the tests that write and delete the package. If Qt did not pick up the variable,
        // they would work on the system's shared temporary folder, so the run stops here instead.
        QCOMPARE(QDir::tempPath(), m_tmp.path());
        // Many expected values below are built around this version, such as "1.8.1" being newer
        // and "1.8.0" being up to date. Raising the program's version means going through those
        // rows as well.
        QCOMPARE(UpdateService::currentVersion(), QStringLiteral("1.8.0-beta"));
    }

    // ---- version rules ----

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign"); // 2: the comparison fails
        // The suffix after the dash is dropped before comparing, so 1.8.0-beta counts as 1.8.0. As
        // a result a running beta is not offered the release with the same numbers.
        QTest::newRow("pre-release equals its release") << "1.8.0-beta" << "1.8.0" << 0;
        QTest::newRow("patch newer") << "1.8.0-beta" << "1.8.1" << -1;
        // As text, "10" would sort before "8" and the update would be missed. Compared as numbers,
        // 10 is greater than 8 and the first version is the older one.
        QTest::newRow("numeric, not text") << "1.8.0-beta" << "1.10.0" << -1;
        QTest::newRow("missing third number is 0") << "1.9" << "1.9.0" << 0;
        QTest::newRow("older minimum") << "1.8.0" << "1.9" << -1;
        QTest::newRow("fourth number ignored") << "2.0.0.5" << "2.0.0" << 0;
        QTest::newRow("major wins") << "2.0.0" << "1.99.99" << 1;
        QTest::newRow("letters") << "1.8.0" << "1.8a.0" << 2;
        QTest::newRow("empty piece") << "1..0" << "1.0.0" << 2;
        QTest::newRow("sign is not a number") << "1.8.0" << "1.+8.0" << 2;
        QTest::newRow("letters after three numbers still fail") << "1.8.0.x" << "1.8.0" << 2;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        if (sign == 2) {
            QVERIFY_THROWS_EXCEPTION(UpdateError, UpdateService::compareVersions(a, b));
            return;
        }
        const int r = UpdateService::compareVersions(a, b);
        // Reduces the result to -1, 0 or 1, so only the sign matters. A result of -3 would give 0
        // - 1 = -1, the same as a plain -1.
        QCOMPARE((r > 0) - (r < 0), sign);
        // Swapping the arguments must flip the sign, and equal versions must stay equal. This
        // catches a rule that is applied to one side only, such as dropping the suffix or filling
        // in the missing third number.
        const int back = UpdateService::compareVersions(b, a);
        QCOMPARE((back > 0) - (back < 0), -sign);
    }

    void checkForUpdate_data()
    {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<bool>("hasUpdate");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("latest");
        QTest::newRow("same version") << R"({"latestVersion":"1.8.0"})" << false << false << "1.8.0";
        QTest::newRow("newer") << R"({"latestVersion":"1.8.1"})" << true << false << "1.8.1";
        // The running 1.8.0 is below 1.9, read as 1.9.0, so the update is forced without any
        // forceUpdate flag in the manifest.
        QTest::newRow("minimum 1.9 makes it mandatory") << R"({"latestVersion":"1.9.0","minVersion":"1.9"})" << true << true
                                                        << "1.9.0";
        QTest::newRow("forced by the flag") << R"({"latestVersion":"1.8.1","forceUpdate":true})" << true << true << "1.8.1";
        QTest::newRow("empty manifest: the running version") << "{}" << false << false << "1.8.0-beta";
        // The number 5 is not taken as a version and the text "yes" is not taken as true. Both
        // fall back to their defaults, which gives the same result as the empty manifest above.
        QTest::newRow("wrong types count as absent") << R"({"latestVersion":5,"forceUpdate":"yes"})" << false << false
                                                     << "1.8.0-beta";
    }
    void checkForUpdate()
    {
        QFETCH(QString, manifest);
        QFETCH(bool, hasUpdate);
        QFETCH(bool, force);
        QFETCH(QString, latest);
        const UpdateInfo info = UpdateService::checkForUpdate(obj(manifest.toUtf8().constData()));
        QCOMPARE(info.hasUpdate, hasUpdate);
        QCOMPARE(info.forceUpdate, force);
        QCOMPARE(info.latestVersion, latest);
        QCOMPARE(info.downloadUrl, QString());
    }

    void urls()
    {
        QCOMPARE(UpdateService::manifestUrl(QStringLiteral("https://h:1")),
                 QStringLiteral("https://h:1/api/downloads/windows/app-version.json"));
        // The trailing slash of the origin must not lead to a double slash in front of "api".
        QCOMPARE(UpdateService::manifestUrl(QStringLiteral("https://h/")),
                 QStringLiteral("https://h/api/downloads/windows/app-version.json"));
        QCOMPARE(UpdateService::packageUrl(QStringLiteral("https://h:1"), QStringLiteral("/api/p.zip")),
                 QStringLiteral("https://h:1/api/p.zip"));
        // An address that is already absolute is used as it is, so a package can lie on another
        // host than the server.
        QCOMPARE(UpdateService::packageUrl(QStringLiteral("https://h:1"), QStringLiteral("https://cdn/p.zip")),
                 QStringLiteral("https://cdn/p.zip"));
        QCOMPARE(UpdateService::packagePath(), m_tmp.path() + QStringLiteral("/lumenvale_update.zip"));
    }

    // ---- the network work against an in-process server ----

    void manifestAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        QTest::newRow("object") << 200 << QByteArray(kNewer) << false;
        // A 404 does not fail by itself: what counts is whether the body is a JSON object. The
        // next row has the same status with an HTML body and does fail.
        QTest::newRow("404 with an object is an answer") << 404 << QByteArray(R"({"message":"Not found"})") << false;
        QTest::newRow("404 not JSON") << 404 << QByteArray("<html>nope</html>") << true;
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << true;
        // The body is the same valid manifest as in the first row, so it is the status alone that
        // makes this one fail.
        QTest::newRow("500") << 500 << QByteArray(kNewer) << true;
    }
    void manifestAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        // The handler holds status and body by reference. Both are locals that outlive the awaited
        // request, so they are still there when the server answers.
        server.setHandler([&](const lvtest::HttpRequest&, lvtest::HttpResponder r) { r.send(status, body); });
        UpdateService service;
        try {
            const QJsonObject m = lvtest::await(service.fetchManifest(server.origin()));
            // Both ways out check the same flag: an answer accepted against expectation stops
            // here, and an unexpected failure stops in the catch below with its error text.
            QVERIFY2(!fails, "the manifest was accepted");
            QCOMPARE(m, QJsonDocument::fromJson(body).object());
        } catch (const UpdateError& e) {
            QVERIFY2(fails, qPrintable(e.text()));
        }
        // value(0) gives an empty request if none arrived, so the path comparison fails cleanly
        // instead of reading past the end of the list.
        QCOMPARE(server.requests().value(0).path, QStringLiteral("/api/downloads/windows/app-version.json"));
        // The manifest is fetched without login data, so checking for updates does not depend on a
        // signed-in user.
        QVERIFY(!server.requests().value(0).hasHeader("authorization"));
    }

    void manifestUnreachable()
    {
        UpdateService service;
        // Nothing is expected to listen on port 1 of the local machine, so the connection fails
        // without any outside network. The transport error must arrive as an UpdateError, the same
        // type that a bad answer gives.
        QVERIFY_THROWS_EXCEPTION(UpdateError, lvtest::await(service.fetchManifest(QStringLiteral("http://127.0.0.1:1"))));
    }

    void downloadWhole()
    {
        const QByteArray package = QByteArray(300000, 'z');
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([&](const lvtest::HttpRequest&, lvtest::HttpResponder r) {
            r.send(200, package, QByteArrayLiteral("application/zip"));
        });
        UpdateService service;
        QList<int> progress;
        const QString path = lvtest::await(service.downloadPackage(
            server.origin(), QStringLiteral("/pkg.zip"), [&](int p) { progress.append(p); }, std::make_shared<CancelToken>()));
        QCOMPARE(path, UpdateService::packagePath());
        QCOMPARE(server.requests().value(0).path, QStringLiteral("/pkg.zip"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), package);
        // Has to come before last(), which may not be called on an empty list.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 100);
        // Progress may repeat a value but must not go backwards; is_sorted accepts equal
        // neighbours.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        // Clears the folder for downloadFailures, which lists all files in it.
        QFile::remove(path);
    }

    // A broken download never leaves a file behind, and never replaces a complete one.
    void downloadFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("cut half-way") << "cut";
        QTest::newRow("error page") << "404";
        QTest::newRow("server error") << "500";
        QTest::newRow("cancelled during the transfer") << "cancel";
        QTest::newRow("unreachable") << "unreachable";
    }
    // Puts an earlier package in place, lets the download fail in one of five ways, then checks
    // three things: how the failure is reported, that the earlier package still has its content,
    // and that no other file is left. The kind picks both the server's behaviour and the expected
    // outcome.
    void downloadFailures()
    {
        QFETCH(QString, kind);
        auto token = std::make_shared<CancelToken>();
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([&](const lvtest::HttpRequest&, lvtest::HttpResponder r) {
            if (kind == QLatin1String("cut"))
                r.sendTruncated(200, QByteArray(5000, 'p'), 10000);
            else if (kind == QLatin1String("404"))
                r.send(404, "<html>not found</html>", "text/html");
            else if (kind == QLatin1String("500"))
                r.send(500, "{}");
            else { // cancel: part of the body, the server stalls, the user cancels
                // The head promises 4,000,000 bytes and only half of them follow, so the transfer
                // can neither finish nor fail by itself. The cancel is queued, not called
                // directly, so that this handler returns before the token fires; the download is
                // then open with part of its body on the way.
                r.sendHead(200, 4000000, "application/zip");
                r.write(QByteArray(2000000, 'p'));
                QMetaObject::invokeMethod(token.get(), &CancelToken::cancel, Qt::QueuedConnection);
            }
        });
        // A complete package of an earlier run stays as it was.
        {
            // The inner scope destroys the QFile, which writes out and closes it before the
            // download starts. Otherwise the text could still sit in the buffer.
            QFile earlier(UpdateService::packagePath());
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        UpdateService service;
        // For "unreachable" the local server is running but is not asked; the request goes to a
        // port where no listener is expected.
        const QString origin = kind == QLatin1String("unreachable") ? QStringLiteral("http://127.0.0.1:1") : server.origin();
        auto onProgress = [](int) {};
        bool cancelled = false;
        QString error;
        try {
            lvtest::await(service.downloadPackage(origin, QStringLiteral("/pkg.zip"), onProgress, token));
        } catch (const UpdateCancelled&) {
            cancelled = true;
        } catch (const UpdateError& e) {
            error = e.text();
        }
        QCOMPARE(cancelled, kind == QLatin1String("cancel"));
        // Also catches a download that wrongly succeeds: it would leave error empty, which only
        // the cancelled row allows, and that row has to pass the check above first.
        QCOMPARE(error.isEmpty(), kind == QLatin1String("cancel"));
        if (kind == QLatin1String("404"))
            QCOMPARE(error, QStringLiteral("HTTP 404"));
        QFile earlier(UpdateService::packagePath());
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
        earlier.close();
        QFile::remove(UpdateService::packagePath());
        // The earlier package was removed just above, so whatever is still listed is a partial
        // file from this download or a leftover of another test.
        QCOMPARE(QDir(m_tmp.path()).entryList(QDir::Files), QStringList()); // no partial file left
    }

    // Installing means showing the package in the file manager, not running it. A missing file has
    // to be noticed before the file manager is asked, hence the check that nothing was shown after
    // the first call.
    void installShowsThePackage()
    {
        FakeFileManager files;
        UpdateService service({}, {}, &files);
        const QString missing = m_tmp.path() + QStringLiteral("/none.zip");
        try {
            lvtest::await(service.installPackage(missing));
            QFAIL("a missing package was shown");
        } catch (const UpdateError& e) {
            QCOMPARE(e.text(), QStringLiteral("Update file not found: ") + missing);
        }
        QVERIFY(files.shown.isEmpty());
        const QString present = m_tmp.path() + QStringLiteral("/present.zip");
        QFile f(present);
        // Opening for writing creates an empty file, which is enough: installPackage accepts it by
        // its presence and does not look for a valid archive.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        lvtest::await(service.installPackage(present));
        QCOMPARE(files.shown, QStringList{present});
        QFile::remove(present);
    }

    // ---- the update state ----

    void checkOutcomes_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("manifest"); // "" : the request fails
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("update found") << false << kNewer << "available" << "";
        QTest::newRow("up to date") << false << R"({"latestVersion":"1.8.0"})" << "idle" << "";
        QTest::newRow("up to date, silent") << true << R"({"latestVersion":"1.8.0"})" << "idle" << "";
        QTest::newRow("silent failure") << true << "" << "idle" << "";
        QTest::newRow("shown failure") << false << "" << "error" << "检查更新失败: boom";
        // Here the request succeeds and the version comparison throws. The user sees the same
        // prefix as for a failed request, followed by the reason.
        QTest::newRow("version with letters") << false << R"({"latestVersion":"2.x"})" << "error"
                                              << "检查更新失败: invalid version \"2.x\"";
        QTest::newRow("version with letters, silent") << true << R"({"latestVersion":"2.x"})" << "idle" << "";
    }
    // Runs one check from start to end and looks at all it can leave behind: status, error text,
    // the "available" signal, the message and the log. A silent check hides failures from the user
    // but not from the log, which is why the log check ignores the silent flag.
    void checkOutcomes()
    {
        QFETCH(bool, silent);
        QFETCH(QString, manifest);
        QFETCH(QString, status);
        QFETCH(QString, error);
        FakeFileManager files;
        FakeUpdateService service(&files);
        ServerOrigin origin(QStringLiteral("https://o.example"));
        service.manifest = [manifest]() -> QJsonObject {
            if (manifest.isEmpty())
                throw UpdateError(QStringLiteral("boom"));
            return obj(manifest.toUtf8().constData());
        };
        UpdateNotifier updates(&service, &origin);
        // The spies must exist before the check, since they record only what is emitted after they
        // are made.
        QSignalSpy available(&updates, &UpdateNotifier::updateAvailable);
        QSignalSpy told(&updates, &UpdateNotifier::message);
        lvtest::LogCapture log;
        lvtest::await(updates.checkForUpdate(silent));
        // A check the user asked for that finds nothing new says so; the silent one stays silent.
        const bool upToDate = status == QLatin1String("idle") && !manifest.isEmpty() && !manifest.contains(QLatin1String("2.x"));
        QCOMPARE(told.count(), upToDate && !silent ? 1 : 0);
        if (!told.isEmpty())
            QCOMPARE(told.first().first().toString(), QStringLiteral("当前已是最新版本"));
        QCOMPARE(service.lastOrigin, QStringLiteral("https://o.example"));
        QCOMPARE(updates.statusName(), status);
        QCOMPARE(updates.errorText(), error);
        QCOMPARE(available.count(), status == QLatin1String("available") ? 1 : 0);
        const bool failed = manifest.isEmpty() || manifest.contains(QLatin1String("2.x"));
        QCOMPARE(log.contains(QStringLiteral("Check for update error: ")), failed);
    }

    // A check while one runs starts nothing; each finished manual check that finds an update
    // raises exactly one "available".
    void oneCheckAtATime()
    {
        // The held manifest keeps the first check open, so the second call really meets a running
        // one. Without the hold the first check would be finished before the second began, and
        // both would fetch.
        FakeFileManager files;
        FakeUpdateService service(&files);
        ServerOrigin origin(QStringLiteral("https://o.example"));
        service.manifest = [] { return obj(kNewer); };
        service.holdManifest = true;
        UpdateNotifier updates(&service, &origin);
        QSignalSpy available(&updates, &UpdateNotifier::updateAvailable);
        updates.check();
        updates.check();
        QCOMPARE(updates.statusName(), QStringLiteral("checking"));
        QCOMPARE(updates.checkRowSubtitle(), QStringLiteral("检查中..."));
        QCOMPARE(service.fetches, 1);
        emit service.gate.opened();
        // Waits with the event loop running until the resumed check has finished. The signal count
        // is read only after that, so a second emission during the same check would show up too.
        QTRY_COMPARE(updates.statusName(), QStringLiteral("available"));
        QCOMPARE(available.count(), 1);
        QCOMPARE(updates.checkRowSubtitle(), QStringLiteral("发现新版本 v1.9.0"));
        QCOMPARE(updates.versionLine(), QStringLiteral("最新版本: v1.9.0"));
        QCOMPARE(updates.dismissText(), QStringLiteral("稍后"));
        QCOMPARE(updates.actionText(), QStringLiteral("立即更新"));
    }

    void downloadStates()
    {
        // Walks one notifier through the whole cycle: available, downloading, cancelled, failed,
        // retried, ready and failed install. The steps build on each other, since act() does what
        // the present status calls for: download, retry or install.
        FakeFileManager files;
        FakeUpdateService service(&files);
        ServerOrigin origin(QStringLiteral("https://o.example"));
        service.manifest = [] { return obj(kNewer); };
        UpdateNotifier updates(&service, &origin);
        updates.download(); // no update known: nothing
        QCOMPARE(service.downloads, 0);
        // A silent check still makes a found update known; without this step the following act()
        // would have nothing to download.
        lvtest::await(updates.checkForUpdate(true));

        // Cancelled: back to available, no error.
        updates.act();
        QCOMPARE(updates.statusName(), QStringLiteral("downloading"));
        QCOMPARE(service.lastUrl, QStringLiteral("/api/downloads/windows/p.zip"));
        QCOMPARE(updates.downloadProgress(), 40);
        QCOMPARE(updates.progressText(), QStringLiteral("下载中... 40%"));
        QCOMPARE(updates.dismissText(), QStringLiteral("取消"));
        QCOMPARE(updates.actionText(), QString());
        updates.check(); // a check does not hide the running download
        // The count is still 1 from the check above, so the call during the download was dropped
        // before it reached the service.
        QCOMPARE(service.fetches, 1);
        // Dismissing a running download cancels its token, and the fake turns that into finish(2).
        // The result is true because this update is optional; a mandatory one gives false at the
        // same point.
        QVERIFY(updates.dismiss());
        QTRY_COMPARE(updates.statusName(), QStringLiteral("available"));
        QCOMPARE(updates.errorText(), QString());

        // Failed: the error, then a retry that succeeds.
        updates.act();
        emit service.control.finish(1, QStringLiteral("incomplete transfer"));
        QTRY_COMPARE(updates.statusName(), QStringLiteral("error"));
        QCOMPARE(updates.errorText(), QStringLiteral("下载失败: incomplete transfer"));
        QCOMPARE(updates.actionText(), QStringLiteral("重试"));
        // After a failed download the action starts it again without a new check, because the
        // update found earlier is still known.
        updates.act();
        QCOMPARE(updates.statusName(), QStringLiteral("downloading"));
        QCOMPARE(updates.downloadProgress(), 40);
        // Only a name: the fake service does not create the file. The install step further down
        // relies on that, since it runs the real installPackage, which then finds nothing at this
        // path.
        const QString path = m_tmp.path() + QStringLiteral("/lumenvale_update.zip");
        emit service.control.finish(0, path);
        QTRY_COMPARE(updates.statusName(), QStringLiteral("ready"));
        QCOMPARE(updates.state().filePath, std::optional<QString>(path));
        QCOMPARE(updates.actionText(), QStringLiteral("立即安装"));

        // Showing a package that went away: the install error; the program never runs it.
        updates.act();
        QTRY_COMPARE(updates.statusName(), QStringLiteral("error"));
        QCOMPARE(updates.errorText(), QStringLiteral("安装失败: Update file not found: ") + path);
        QVERIFY(files.shown.isEmpty());
    }

    void mandatoryUpdateCannotBeDismissed()
    {
        FakeFileManager files;
        FakeUpdateService service(&files);
        ServerOrigin origin(QStringLiteral("https://o.example"));
        service.manifest = [] { return obj(R"({"latestVersion":"1.9.0","minVersion":"1.9.0"})"); };
        UpdateNotifier updates(&service, &origin);
        lvtest::await(updates.checkForUpdate(false));
        QVERIFY(updates.forceUpdate());
        QCOMPARE(updates.dismissText(), QString());
        // False for a mandatory update, with the empty dismiss text above as its visible side. In
        // downloadStates the optional update returns true.
        QVERIFY(!updates.dismiss());
        updates.act();
        QCOMPARE(updates.dismissText(), QStringLiteral("取消")); // a download can still be cancelled
        // False again, yet the call is not without effect: it cancels the download, and the status
        // goes back to "available", where the update is as mandatory as before.
        QVERIFY(!updates.dismiss());
        QTRY_COMPARE(updates.statusName(), QStringLiteral("available"));
    }

    // ---- server settings ----

    void serverAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // "" : saved
        const QString empty = QStringLiteral("服务器地址不能为空");
        const QString invalid = QStringLiteral("请输入有效的 HTTPS 地址，例如：https://hostname:port");
        QTest::newRow("only spaces") << "   " << empty;
        QTest::newRow("http") << "http://chat.example.org" << invalid;
        QTest::newRow("space in the host") << "https://chat example.org" << invalid;
        QTest::newRow("path") << "https://chat.example.org/api" << invalid;
        // Only scheme, host and port are accepted. Even a lone slash counts as a path, so the
        // stored address can be joined with paths that begin with one.
        QTest::newRow("trailing slash") << "https://chat.example.org/" << invalid;
        QTest::newRow("user info") << "https://me:pw@chat.example.org" << invalid;
        QTest::newRow("query") << "https://chat.example.org?x=1" << invalid;
        QTest::newRow("port out of range") << "https://chat.example.org:99999" << invalid;
        QTest::newRow("no host") << "https://:8443" << invalid;
        QTest::newRow("port, trimmed") << "  https://chat.example.org:8443 " << "";
        QTest::newRow("IPv6 literal") << "https://[::1]:8443" << "";
    }
    void serverAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        // Declared first and so destroyed last: the origin and the form both work on preferences
        // that belong to this test, and a saved address does not reach the next row.
        lvtest::TempPreferences prefs;
        ServerOrigin origin;
        ServerSettingsForm form;
        form.attach(&origin);
        QSignalSpy messages(&form, &ServerSettingsForm::message);
        form.setText(text); // typed into the field
        // Holds for the invalid rows too, even for text of only spaces. The button compares the
        // text with the present origin; whether the address is valid is decided in save(), which
        // answers with a message.
        QVERIFY(form.saveEnabled());
        const bool saved = form.save(form.text());
        QCOMPARE(saved, message.isEmpty());
        QCOMPARE(messages.count(), 1);
        if (saved) {
            QCOMPARE(messages[0][0].toString(), QStringLiteral("服务器地址已保存，若已登录请重新登录以连接新服务器"));
            QCOMPARE(messages[0][1].toInt(), 3000);
            QCOMPARE(origin.url(), text.trimmed());
            QCOMPARE(Preferences::getString(QStringLiteral("custom_server_url")), std::optional<QString>(text.trimmed()));
            // The comparison ignores surrounding spaces: in the "port, trimmed" row the text still
            // has them while the origin does not, and the two count as equal.
            QVERIFY(!form.canSave(text)); // the field equals the origin again
            // "保存" goes off at once, with the typed text still in the field: no second save.
            QVERIFY(!form.saveEnabled());
        } else {
            QCOMPARE(messages[0][0].toString(), message);
            QCOMPARE(messages[0][1].toInt(), 4000);
            QVERIFY(messages[0][2].toBool());
            // A rejected address changes nothing: the origin keeps its default and no preference
            // is written.
            QCOMPARE(origin.url(), ServerOrigin::defaultUrl());
            QCOMPARE(Preferences::getString(QStringLiteral("custom_server_url")), std::nullopt);
        }
    }

    void serverRestoreDefault()
    {
        lvtest::TempPreferences prefs;
        ServerOrigin origin;
        origin.save(QStringLiteral("https://other.example"));
        ServerSettingsForm form;
        form.attach(&origin);
        QVERIFY(form.canSave(QStringLiteral("https://third.example")));
        QVERIFY(!form.canSave(QStringLiteral(" https://other.example ")));
        QCOMPARE(form.restoreText(), QStringLiteral("恢复默认（%1）").arg(ServerOrigin::defaultUrl()));
        QSignalSpy messages(&form, &ServerSettingsForm::message);
        QCOMPARE(form.restoreDefault(), ServerOrigin::defaultUrl());
        QCOMPARE(origin.url(), ServerOrigin::defaultUrl());
        // Restoring removes the stored entry instead of writing the default address into it. An
        // installation without an own address therefore follows the program's default if that
        // changes.
        QCOMPARE(Preferences::getString(QStringLiteral("custom_server_url")), std::nullopt);
        QCOMPARE(messages.value(0).value(0).toString(), QStringLiteral("已恢复默认地址，若已登录请重新登录以连接默认服务器"));
    }

    // ---- profile texts ----

    void profileInitial_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("initial");
        QTest::newRow("display name") << "alice" << "a1" << "A";
        QTest::newRow("chinese") << "小明" << "xm" << "小";
        QTest::newRow("empty display name: the username") << "" << "bob" << "B";
        QTest::newRow("both empty") << " " << "" << "?";
        // The emoji takes two UTF-16 units (D83D DE00). Cutting after one QChar would leave half a
        // character that cannot be drawn.
        QTest::newRow("surrogate pair stays whole") << QString::fromUtf8("😀x") << "u" << QString::fromUtf8("😀");
    }
    void profileInitial()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, username);
        QFETCH(QString, initial);
        // The namespace is needed: this slot has the same name and would be found first, hiding
        // the free function.
        QCOMPARE(lv::profileInitial(displayName, username), initial);
    }

    void createdAtInLocalTime()
    {
        // The suite runs with TZ=Asia/Shanghai (UTC+8).
        const QDateTime utc = QDateTime::fromString(QStringLiteral("2024-03-05T16:07:08.123Z"), Qt::ISODateWithMs);
        // 16:07:08 plus eight hours is 00:07:08 on the next day, so the date moves as well. The
        // milliseconds are dropped, and a date that is not set gives an empty text.
        QCOMPARE(profileCreatedAtText(utc), QStringLiteral("2024-03-06 00:07:08"));
        QCOMPARE(profileCreatedAtText(QDateTime()), QString());
    }

    void themeChoice()
    {
        lvtest::TempPreferences prefs;
        ThemeNotifier theme(nullptr, false);
        ProfileForm form;
        // Only the theme is attached. The form has to cope with the missing parts, which is also
        // why hasUser() is false at the end.
        form.attach(nullptr, &theme, nullptr, nullptr);
        QCOMPARE(form.themeLabel(), QStringLiteral("浅色"));
        QCOMPARE(form.themeRowIcon(), QStringLiteral("brightness_2"));
        form.chooseTheme(QStringLiteral("dark"));
        QCOMPARE(theme.themeMode(), ThemeModeOption::dark);
        QCOMPARE(form.themeLabel(), QStringLiteral("深色"));
        QCOMPARE(form.themeRowIcon(), QStringLiteral("dark_mode"));
        form.chooseTheme(QStringLiteral("system"));
        QCOMPARE(form.themeLabel(), QStringLiteral("跟随系统"));
        QCOMPARE(Preferences::getString(QStringLiteral("theme_mode")), std::optional<QString>(QStringLiteral("system")));
        form.chooseTheme(QStringLiteral("sepia"));
        // An unknown name is ignored, so the mode chosen before it stays.
        QCOMPARE(theme.themeMode(), ThemeModeOption::system);
        QCOMPARE(form.versionText(), QStringLiteral("v1.8.0-beta"));
        QCOMPARE(form.aboutVersionLine(), QStringLiteral("Windows 桌面版 v1.8.0-beta"));
        QVERIFY(!form.hasUser());
    }
};

// Runs with a core application only, so no display is needed, while the event loop that the
// signals, the HTTP server and the QTRY checks depend on is still there.
QTEST_GUILESS_MAIN(TstProfile)
#include "tst_profile.moc"
