// LumenVale desktop client: the entry point. Start-up runs in a fixed order; see the numbered steps.

#include "app/app_container.h"
#include "app/router.h"
#include "app/startup.h"
#include "app/ui/app_bridge.h"
#include "platform/path_provider.h"
#include "services/http_overrides.h"
#include "services/notification_service.h"
#include "shared/constants.h"
#include "shared/logger.h"
#include "shared/run_sync.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

using namespace lv;

namespace {

// The resident set size of this process in kB (Linux), or -1 where it cannot be read.
qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    // 1. The UI toolkit's binding to the platform.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("LumenVale"));
    QGuiApplication::setOrganizationName(QStringLiteral("LumenVale"));
    QGuiApplication::setApplicationVersion(AppConstants::appVersion());
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("LumenVale desktop client"));
    cli.addHelpOption();
    QCommandLineOption serverOpt(QStringLiteral("server"), QStringLiteral("Save URL as the server origin."),
                                 QStringLiteral("URL"));
    QCommandLineOption shotOpt(QStringLiteral("screenshot"),
                               QStringLiteral("Save a screenshot of the window to FILE after DELAY ms, then quit."),
                               QStringLiteral("FILE"));
    QCommandLineOption delayOpt(QStringLiteral("screenshot-delay"), QStringLiteral("Delay before the screenshot."),
                                QStringLiteral("DELAY"), QStringLiteral("4000"));
    QCommandLineOption firstFrameOpt(QStringLiteral("first-frame-exit"),
                                     QStringLiteral("Print the time to the first frame and the resident memory, then quit."));
    cli.addOptions({serverOpt, shotOpt, delayOpt, firstFrameOpt});
    cli.process(app);

    // 2. Process-wide HTTP client settings.
    _DevHttpOverrides::install();

    // 3. The stored server origin (a --server option is saved first, by the same rules).
    if (cli.isSet(serverOpt))
        AppConstants::saveServerUrl(cli.value(serverOpt).trimmed());
    AppConstants::loadServerUrl();

    // 4. Logging: every record becomes one line on standard output (see shared/logger).
    console(QStringLiteral("[Init] Server: %1").arg(AppConstants::_baseUrl));

    // 5. Notifications (failures are caught and logged inside).
    runToCompletion(NotificationService::instance().initialize());

    // 6. The download base folder.
    _ensureLumenvaleDownloadDir(PathProvider::instance());

    // 7. The foreground observer.
    AppForegroundObserver foreground(
        [](bool inForeground) { NotificationService::instance().setAppInForeground(inForeground); });

    // 8. The root application inside the application-wide container (declared before the engine
    // so that the views go first).
    AppContainer container;
    QQmlApplicationEngine engine;
    installAppBridge(engine, container);
    engine.load(QUrl(QStringLiteral("qrc:/app/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    if (cli.isSet(firstFrameOpt)) {
        auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QObject::connect(
            w, &QQuickWindow::frameSwapped, &app,
            [&sinceStart, &container] {
                console(QStringLiteral("[Init] First frame: %1 ms, %2 kB resident, screen %3")
                            .arg(sinceStart.elapsed())
                            .arg(residentKb())
                            .arg(container.router()->screen()));
                QCoreApplication::exit(0);
            },
            Qt::SingleShotConnection);
    }

    if (cli.isSet(shotOpt)) {
        const QString file = cli.value(shotOpt);
        QTimer::singleShot(cli.value(delayOpt).toInt(), &app, [&engine, file] {
            if (auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0))) {
                const bool ok = w->grabWindow().save(file);
                console(QStringLiteral("[Init] Screenshot %1: %2").arg(ok ? QStringLiteral("saved") : QStringLiteral("failed"), file));
            }
            QCoreApplication::exit(0);
        });
    }
    return app.exec();
}
