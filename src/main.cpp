// LumenVale desktop client: the entry point. Start-up runs in a fixed order; see the numbered steps.

#include "app/app_container.h"
#include "app/router.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "features/profile/providers/update_provider.h"
#include "app/launch/dev_options.h"
#include "app/launch/views.h"
#include "platform/file_modes.h"
#include "platform/path_provider.h"
#include "platform/http_overrides.h"
#include "services/notification_service.h"
#include "shared/constants.h"
#include "shared/server_origin.h"
#include "shared/logger.h"

#include <QCoro/QCoroTask>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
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
    // 0. Everything this program writes is private to the user (files 0600, folders 0700); the
    // files saved for the user in the Downloads folder get the user's own mode (platform/file_modes).
    FileModes::adoptPrivateUmask();
    // 1. The UI toolkit's binding to the platform. A widget application, for the system tray icon
    // (the views themselves are Qt Quick).
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("LumenVale"));
    QGuiApplication::setOrganizationName(QStringLiteral("LumenVale"));
    QGuiApplication::setApplicationVersion(AppConstants::appVersion());
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The program's language: Qt's own texts (the buttons and labels of its file dialog, standard
    // menus) from Qt's installed translations, and the calendar's day names and first weekday.
    const QLocale language(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(language);
    QTranslator qtTexts;
    if (qtTexts.load(language, QStringLiteral("qt"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("LumenVale desktop client"));
    cli.addHelpOption();
    QCommandLineOption serverOpt(QStringLiteral("server"), QStringLiteral("Save URL as the server origin."),
                                 QStringLiteral("URL"));
    QCommandLineOption firstFrameOpt(QStringLiteral("first-frame-exit"),
                                     QStringLiteral("Print the time to the first frame and the resident memory, then quit."));
    DevLaunchOptions devOptions;
    cli.addOptions({serverOpt, firstFrameOpt});
    cli.addOptions(devOptions.options());
    cli.process(app);

    // 1b. One instance per user and profile: a later start hands its command line (a route, say) to
    // the running one, which comes to the front, and ends here. Runs that quit by themselves (a
    // screenshot, the first-frame measurement) stand apart.
    SingleInstance instance(SingleInstance::serverNameFor(PathProvider::instance().documentsDir()));
    if (!cli.isSet(firstFrameOpt) && !cli.isSet(QStringLiteral("screenshot"))
        && instance.claim(app.arguments()) == SingleInstance::Role::Secondary)
        return 0;

    // 2. The HTTP client settings (the certificate rule, from the environment). The application-wide
    // container owns them with the server origin and every shared service, and hands them to every
    // network client it creates; it creates everything on first use, so nothing runs yet. Declared
    // before the engine so that the views go first.
    AppContainer container(AppContainer::Overrides{.http = _DevHttpOverrides::fromEnvironment()});

    // 3. The stored server origin (a --server option is saved first, by the same rules).
    ServerOrigin* origin = container.serverOrigin();
    if (cli.isSet(serverOpt))
        origin->save(cli.value(serverOpt).trimmed());
    origin->load();

    // 4. Logging: every record, and Qt's and QML's own messages, become one line on standard
    // output (see shared/logger).
    installLogSink();
    console(QStringLiteral("[Init] Server: %1").arg(origin->url()));

    // 5. Notifications (failures are caught and logged inside).
    NotificationService* notifications = container.notifications();
    QCoro::waitFor(notifications->initialize());

    // 6. The download base folder; the program's own data made private where an older version left
    // it readable.
    _ensureLumenvaleDownloadDir(PathProvider::instance());
    _makeOwnDataPrivate(PathProvider::instance(), QSettings(QStringLiteral("LumenVale"), QStringLiteral("LumenVale")).fileName());

    // 7. The foreground observer.
    AppForegroundObserver foreground(
        [notifications](bool inForeground) { notifications->setAppInForeground(inForeground); });

    // 8. The root application inside the application-wide container.
    QQmlApplicationEngine engine;
    installViews(engine, container);
    engine.load(mainViewUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    // The tray icon, and closing the window to the tray when the user chose so.
    container.attachWindow(qobject_cast<QQuickWindow*>(engine.rootObjects().value(0)));
    // The silent update check once the window exists; it shows nothing by itself (the profile
    // screen opens the update dialog when an update turns up).
    container.updates()->checkForUpdate(true);
    // The search index is brought up to date in the background a little after sign-in, so that the
    // first search finds everything the device holds.
    QTimer indexDelay;
    indexDelay.setSingleShot(true);
    indexDelay.setInterval(3000);
    QObject::connect(&indexDelay, &QTimer::timeout, &app, [&container] { container.searchIndex(); });
    auto startIndexWhenSignedIn = [&container, &indexDelay] {
        if (container.auth()->state().status == AuthStatus::authenticated && !indexDelay.isActive())
            indexDelay.start();
    };
    QObject::connect(container.auth(), &AuthNotifier::stateChanged, &app, startIndexWhenSignedIn);
    startIndexWhenSignedIn();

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

    devOptions.apply(cli, container, engine);
    // A later start: this window to the front, and the route it was given.
    auto followLaterStart = [&container, &serverOpt, &firstFrameOpt, &devOptions](const QStringList& arguments) {
        container.showWindow();
        QCommandLineParser later;
        later.addOptions({serverOpt, firstFrameOpt});
        later.addOptions(devOptions.options());
        later.addHelpOption();
        if (!later.parse(arguments))
            return;
        if (const QString route = later.value(QStringLiteral("route")); !route.isEmpty())
            container.router()->go(route);
    };
    QObject::connect(&instance, &SingleInstance::activated, &app, followLaterStart);
    return app.exec();
}
