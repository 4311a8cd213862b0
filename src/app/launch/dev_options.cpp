/*
 * Acts on command-line switches once the window exists. The options are members, so the objects
 * that options() hands to the parser are the ones apply() later asks about. apply() handles the
 * size, the theme and the start of the sign-in at once. Selecting a tab, opening a popup and
 * taking the screenshot are left to timers, because they need the event loop to build pages first.
 * These timers do not wait for each other, so the screenshot delay must cover whatever should be
 * visible in the picture.
 */
#include "app/launch/dev_options.h"

#include "app/app_container.h"
#include "app/main_shell.h"
#include "app/router.h"
#include "features/auth/providers/auth_provider.h"
#include "providers/theme_provider.h"
#include "shared/logger.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <memory>

namespace lv {

// The value name given to each option is what makes the parser expect a value after it. Only the
// screenshot delay has a default; the others read as an empty string when not given.
DevLaunchOptions::DevLaunchOptions()
    : m_route(QStringLiteral("route"), QStringLiteral("Open LOCATION (e.g. /chat/ID?name=NAME) once signed in."),
              QStringLiteral("LOCATION")),
      m_theme(QStringLiteral("theme"), QStringLiteral("Show THEME (light, dark or system) for this run."),
              QStringLiteral("THEME")),
      m_signIn(QStringLiteral("sign-in"),
               QStringLiteral("Sign in as USER with the password in LUMENVALE_PASSWORD."), QStringLiteral("USER")),
      m_shot(QStringLiteral("screenshot"),
             QStringLiteral("Save a screenshot of the window to FILE after DELAY ms, then quit."), QStringLiteral("FILE")),
      m_shotDelay(QStringLiteral("screenshot-delay"), QStringLiteral("Delay before the screenshot."),
                  QStringLiteral("DELAY"), QStringLiteral("4000")),
      m_size(QStringLiteral("window-size"), QStringLiteral("Window size WIDTHxHEIGHT (e.g. 420x800)."),
             QStringLiteral("SIZE")),
      m_tab(QStringLiteral("tab"),
            QStringLiteral("Select tab INDEX of the shell once it is shown (0 agents, 1 meetings, 2 todos, 3 archive, 4 profile)."),
            QStringLiteral("INDEX")),
      m_openPopup(QStringLiteral("open-popup"),
                  QStringLiteral("Open the dialog or popup named NAME once the window holds it (e.g. switcherPopup, aboutDialog)."),
                  QStringLiteral("NAME")),
      m_switcherQuery(QStringLiteral("switcher-query"), QStringLiteral("Type TEXT into the quick switcher once it is open."),
                      QStringLiteral("TEXT"))
{
}

QList<QCommandLineOption> DevLaunchOptions::options() const
{
    // An option left out of this list is unknown to the parser, so a new member has to be added
    // here too.
    return {m_route, m_theme, m_signIn, m_shot, m_shotDelay, m_size, m_tab, m_openPopup, m_switcherQuery};
}

void DevLaunchOptions::apply(const QCommandLineParser& cli, AppContainer& container, QQmlApplicationEngine& engine) const
{
    if (cli.isSet(m_size)) {
        // "420x800" splits into 420 and 800. Text that is not a number converts to 0, so a
        // malformed size leaves the window as it is.
        const QStringList parts = cli.value(m_size).split(u'x');
        auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (w && parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0) {
            // The window cannot become smaller than its minimum size, so that is lowered before
            // resizing.
            w->setMinimumSize(QSize(1, 1));
            w->resize(parts[0].toInt(), parts[1].toInt());
        }
    }
    if (cli.isSet(m_theme)) {
        if (const auto mode = themeModeFromName(cli.value(m_theme)))
            container.theme()->previewThemeMode(*mode);
        else
            console(QStringLiteral("[Init] Unknown theme: %1").arg(cli.value(m_theme)));
    }

    const QString route = cli.value(m_route);
    Router* router = container.router();
    AuthNotifier* auth = container.auth();
    auto goToRoute = [router, route] {
        if (!route.isEmpty())
            router->go(route);
    };
    if (cli.isSet(m_signIn)) {
        // Connected before the login is requested, so the change it causes cannot be missed. The
        // zero timer lets the other handlers of this signal finish first: Router::go() redirects
        // by the status the router holds at that moment, and an outdated signed-out status would
        // turn the route into /login.
        QObject::connect(auth, &AuthNotifier::stateChanged, router, [auth, goToRoute] {
            if (auth->state().status == AuthStatus::authenticated)
                QTimer::singleShot(0, goToRoute);
        });
        auth->requestLogin(cli.value(m_signIn), qEnvironmentVariable("LUMENVALE_PASSWORD"));
    } else {
        // While the status is still unknown the router lets the location through, and
        // Router::setAuthStatus() checks it again later.
        goToRoute();
    }

    if (cli.isSet(m_tab)) {
        // The shell is built once signed in: look for it until it is there (at most 20 s).
        const int tab = cli.value(m_tab).toInt();
        auto* poll = new QTimer(&engine);
        // The count is shared on the heap because the ticks come after apply() has returned and
        // the lambda cannot change its own copies.
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, &engine, [&engine, auth, poll, tries, tab] {
            // Only the shell of a signed-in user: the one shown before the sign-in decides goes.
            QObject* root = engine.rootObjects().value(0);
            MainShellState* shell = root && auth->state().status == AuthStatus::authenticated
                                        ? root->findChild<MainShellState*>()
                                        : nullptr;
            if (shell)
                shell->selectTab(tab);
            if (shell || ++*tries > 200) {
                poll->stop();
                // The timer is still emitting its signal here, so it is deleted only after control
                // returns to the event loop.
                poll->deleteLater();
            }
        });
        poll->start(100);
    }

    if (cli.isSet(m_openPopup)) {
        // Popups belong to the window or to a page: look for it among the window's objects and the
        // direct children of its items once signed in (the shell's pages are built then), give the
        // lists half a second to load, and open it; give up after 20 s.
        const QString name = cli.value(m_openPopup);
        // The query is read only here, so it has an effect only together with a popup to open.
        const QString query = cli.value(m_switcherQuery);
        auto* poll = new QTimer(&engine);
        auto ticks = std::make_shared<int>(0);
        auto readyTicks = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, &engine, [&engine, auth, poll, ticks, readyTicks, name, query] {
            auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
            QObject* popup = nullptr;
            if (w && auth->state().status == AuthStatus::authenticated) {
                // This searches the tree of QObject children. An item can be shown inside another
                // without being its QObject child, so the loop below also walks the visual tree,
                // breadth first.
                popup = w->findChild<QObject*>(name);
                QList<QQuickItem*> queue{w->contentItem()};
                while (!popup && !queue.isEmpty()) {
                    QQuickItem* item = queue.takeFirst();
                    popup = item->findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
                    queue.append(item->childItems());
                }
            }
            // The count moves only in ticks that found the popup: first found at tick 12, it is
            // opened at tick 16.
            const bool open = popup && ++*readyTicks >= 5;
            if (open) {
                // Called by name, since the popup is known here only as a QObject.
                QMetaObject::invokeMethod(popup, "open");
                // The text is set 400 ms after opening. The field is the timer's context, so
                // nothing happens if it is destroyed before then.
                if (!query.isEmpty())
                    if (auto* field = w->findChild<QObject*>(QStringLiteral("switcherField")))
                        QTimer::singleShot(400, field, [field, query] { field->setProperty("text", query); });
            }
            if (open || ++*ticks > 200) {
                poll->stop();
                poll->deleteLater();
            }
        });
        poll->start(100);
    }

    if (cli.isSet(m_shot)) {
        const QString file = cli.value(m_shot);
        // A delay that is not a number converts to 0, which takes the picture as soon as the event
        // loop runs.
        QTimer::singleShot(cli.value(m_shotDelay).toInt(), &engine, [&engine, file] {
            if (auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0))) {
                const bool ok = w->grabWindow().save(file);
                console(QStringLiteral("[Init] Screenshot %1: %2").arg(ok ? QStringLiteral("saved") : QStringLiteral("failed"), file));
            }
            // The exit code is 0 even when saving failed; only the console line tells the
            // difference.
            QCoreApplication::exit(0);
        });
    }
}

} // namespace lv
