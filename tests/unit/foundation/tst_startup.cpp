// Start-up configuration: the server origin rules, the log line format, the download base folder,
// the foreground observer and the virtual clock everything else relies on.

#include "app/startup.h"
#include "platform/path_provider.h"
#include "shared/clock.h"
#include "shared/constants.h"
#include "shared/server_origin.h"
#include "shared/logger.h"
#include "shared/preferences.h"
#include "test_env.h"

#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace lv;

// A slot whose name has a matching _data slot runs once for each row that slot adds. The
// preference tests each open their own TempPreferences, so no stored origin carries over from one
// row or test to the next.
class TstStartup : public QObject {
    Q_OBJECT
private slots:
    // The stored value is used exactly as it stands, without a check of scheme or syntax. An
    // absent or empty one gives way to the default.
    void loadServerUrl_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        const QString def = AppConstants::defaultServerUrl();
        QTest::newRow("absent") << QVariant() << def;
        QTest::newRow("empty string is ignored") << QVariant(QString()) << def;
        QTest::newRow("custom origin") << QVariant(QStringLiteral("https://my.host:8443")) << "https://my.host:8443";
        QTest::newRow("not https is still used") << QVariant(QStringLiteral("http://plain")) << "http://plain";
        QTest::newRow("not a URL is still used") << QVariant(QStringLiteral("::nonsense")) << "::nonsense";
    }
    void loadServerUrl()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        lvtest::TempPreferences prefs;
        // An invalid QVariant stands for a key that was never written. The empty-string row holds
        // a valid QVariant, so it really stores an empty string and tests a different case from
        // the absent row.
        if (stored.isValid())
            Preferences::setString(QStringLiteral("custom_server_url"), stored.toString());
        ServerOrigin origin;
        // The spy has to be in place before load(), since the signal it counts is sent from there.
        QSignalSpy changed(&origin, &ServerOrigin::changed);
        origin.load();
        QCOMPARE(origin.url(), expected);
        QCOMPARE(origin.hubUrl(), expected + "/hubs/chat");
        QCOMPARE(changed.size(), expected == AppConstants::defaultServerUrl() ? 0 : 1);
    }

    void saveServerUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("keyStored");
        QTest::addColumn<QString>("expected");
        const QString def = AppConstants::defaultServerUrl();
        QTest::newRow("custom") << "https://other.example:9000" << true << "https://other.example:9000";
        QTest::newRow("default removes key") << def << false << def;
        QTest::newRow("empty resets") << QString() << false << def;
        QTest::newRow("not trimmed") << " https://x " << true << " https://x ";
    }
    void saveServerUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, keyStored);
        QFETCH(QString, expected);
        lvtest::TempPreferences prefs;
        // A key is there beforehand, so the rows that expect none prove that save() removed it.
        Preferences::setString(QStringLiteral("custom_server_url"), QStringLiteral("https://previous"));
        ServerOrigin origin;
        origin.save(url);
        QCOMPARE(origin.url(), expected);
        QCOMPARE(Preferences::contains(QStringLiteral("custom_server_url")), keyStored);
        // A later start sees the same origin.
        ServerOrigin later;
        later.load();
        QCOMPARE(later.url(), expected);
    }

    void resetServerUrl()
    {
        lvtest::TempPreferences prefs;
        ServerOrigin origin;
        // Saving first puts a key in the preferences, which gives reset() something to remove.
        origin.save(QStringLiteral("https://custom"));
        origin.reset();
        QCOMPARE(origin.url(), AppConstants::defaultServerUrl());
        QVERIFY(!Preferences::contains(QStringLiteral("custom_server_url")));
    }

    // Every level down to Finest has to reach the capture, one line for each call and in the order
    // of the calls.
    void logLineFormat()
    {
        lvtest::LogCapture capture;
        const QList<QPair<LogLevel, QString>> levels{{LogLevel::Finest, "FINEST"}, {LogLevel::Finer, "FINER"},
                                                     {LogLevel::Fine, "FINE"},     {LogLevel::Config, "CONFIG"},
                                                     {LogLevel::Info, "INFO"},     {LogLevel::Warning, "WARNING"},
                                                     {LogLevel::Severe, "SEVERE"}, {LogLevel::Shout, "SHOUT"}};
        Logger log(QStringLiteral("ChatNotifier"));
        for (const auto& [level, name] : levels)
            log.log(level, QStringLiteral("hello %1").arg(name));
        // The count comes first because the loop below uses the same index for both lists.
        QCOMPARE(capture.lines.size(), levels.size());
        // One arg() call fills both places marked %1, so the Info entry expects "[ChatNotifier]
        // INFO: hello INFO".
        for (int i = 0; i < levels.size(); ++i)
            QCOMPARE(capture.lines[i], QStringLiteral("[ChatNotifier] %1: hello %1").arg(levels[i].second));
    }

    void downloadDirUnderDownloads()
    {
        QTemporaryDir tmp;
        FixedPathProvider paths;
        // Neither "Downloads" nor "deep" exists yet, so the function has to create the whole chain
        // of parents.
        paths.downloads = tmp.path() + "/Downloads/deep";
        paths.documents = tmp.path() + "/Docs";
        lvtest::LogCapture capture;
        const QString dir = _ensureLumenvaleDownloadDir(paths);
        QCOMPARE(dir, tmp.path() + "/Downloads/deep/lumenvale");
        QVERIFY(QDir(dir).exists());
        QVERIFY(capture.contains("[Init] Download base dir: " + dir));
    }

    void downloadDirFallsBackToDocuments()
    {
        QTemporaryDir tmp;
        FixedPathProvider paths;
        // With no downloads folder set, the provider offers only the documents folder, and the
        // result must land there.
        paths.documents = tmp.path() + "/Docs";
        const QString dir = _ensureLumenvaleDownloadDir(paths);
        QCOMPARE(dir, tmp.path() + "/Docs/lumenvale");
        QVERIFY(QDir(dir).exists());
    }

    void downloadDirFailureDoesNotThrow()
    {
        QTemporaryDir tmp;
        QFile blocker(tmp.path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FixedPathProvider paths;
        // No folder can be made below a regular file, not even by root, so the failure does not
        // depend on who runs the test. It shows as an empty path and a log line, not as an
        // exception.
        paths.downloads = tmp.path() + "/file"; // a file where a folder should be
        lvtest::LogCapture capture;
        QCOMPARE(_ensureLumenvaleDownloadDir(paths), QString());
        QVERIFY(capture.contains("[Init] Failed to create Download/lumenvale: "));
    }

    void foregroundObserver()
    {
        QList<bool> seen;
        AppForegroundObserver observer([&](bool fg) { seen.append(fg); });
        // The constructor itself reports the foreground state once, before any change arrives.
        QCOMPARE(seen, QList<bool>{true});
        observer.didChangeAppLifecycleState(Qt::ApplicationInactive);
        observer.didChangeAppLifecycleState(Qt::ApplicationHidden);
        observer.didChangeAppLifecycleState(Qt::ApplicationSuspended);
        observer.didChangeAppLifecycleState(Qt::ApplicationActive);
        // Only Active counts as foreground. Repeated background states are not merged: Inactive,
        // Hidden and Suspended each give a false of their own.
        QCOMPARE(seen, (QList<bool>{true, false, false, false, true}));
    }

    void manualClockFiresTimersInOrder()
    {
        ManualClock clock;
        QObject owner;
        QStringList fired;
        Timer* periodic = clock.createTimer(&owner);
        QObject::connect(periodic, &Timer::timeout, &owner, [&] { fired << QStringLiteral("p@%1").arg(clock.elapsedMs()); });
        periodic->start(30'000);
        clock.singleShot(45'000, &owner, [&] { fired << QStringLiteral("s@%1").arg(clock.elapsedMs()); });
        clock.advance(29'999);
        QVERIFY(fired.isEmpty());
        // This single step goes from 29,999 to 90,999 ms and passes four due times. Each callback
        // must see the clock at its own due time, not at the end of the step, and the single shot
        // at 45,000 must come between two periodic ones.
        clock.advance(61'000);
        QCOMPARE(fired, (QStringList{"p@30000", "s@45000", "p@60000", "p@90000"}));
        periodic->stop();
        clock.advance(100'000);
        QCOMPARE(fired.size(), 4);
        // The virtual clock starts at midnight UTC on 1 January 2026 and moves only by advance():
        // 29,999 + 61,000 + 100,000 = 190,999 ms.
        QCOMPARE(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(190'999));
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // This silences the normal log output only. The LogCapture objects in the tests still receive
    // their lines.
    setLogOutputEnabled(false);
    TstStartup t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_startup.moc"
