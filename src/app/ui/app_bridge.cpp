/*
 * Connects QML to the application container through one bridge object and a set of context
 * properties. installAppBridge registers the view resource, creates the bridge and publishes it
 * beside the container's shared holders. Views then ask the bridge which QML file belongs to a
 * router page, and have it create the holders a single screen needs. The bridge keeps a plain
 * pointer to the container, so the container must outlive it.
 */
#include "app/ui/app_bridge.h"

#include "app/app_container.h"
#include "app/main_shell.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "features/auth/providers/auth_provider.h"
#include "features/auth/services/forgot_password_form.h"
#include "features/auth/services/login_form.h"
#include "features/auth/services/register_form.h"
#include "providers/theme_provider.h"

#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlEngine>

// The views live in a resource compiled into a static library; nothing references it by symbol, so
// it is registered explicitly (outside any namespace, as Q_INIT_RESOURCE requires).
static void initViewResources()
{
    Q_INIT_RESOURCE(views);
}

namespace lv {

namespace {

QString loadIconFont()
{
    // Kept for the whole process, so a second bridge does not register the font again. A failed
    // attempt is remembered too, because tried is set before loading.
    static QString family;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        // A negative id means the font was not loaded, and family stays empty. value(0) also gives
        // an empty string if the font lists no family.
        if (id >= 0)
            family = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    return family;
}

} // namespace

AppBridge::AppBridge(AppContainer* container, QObject* parent)
    : QObject(parent), m_container(container), m_iconFont(loadIconFont())
{
    // Passed on as the bridge's own signal, so views can listen to it without reaching the
    // container.
    connect(container, &AppContainer::registrationSucceeded, this, &AppBridge::registrationSucceeded);
}

QString AppBridge::viewFor(const QVariantMap& page) const
{
    // A page without this key gives an empty string, which matches no case and ends at the
    // placeholder.
    const QString screen = page.value(QStringLiteral("screen")).toString();
    if (screen == QLatin1String("login"))
        return QStringLiteral("qrc:/features/auth/qml/LoginScreen.qml");
    if (screen == QLatin1String("register"))
        return QStringLiteral("qrc:/features/auth/qml/RegisterScreen.qml");
    if (screen == QLatin1String("forgotPassword"))
        return QStringLiteral("qrc:/features/auth/qml/ForgotPasswordScreen.qml");
    if (screen == QLatin1String("shell"))
        return QStringLiteral("qrc:/app/qml/MainShell.qml");
    // The screens of the other routes are not part of the program yet.
    return QStringLiteral("qrc:/app/qml/PlaceholderPage.qml");
}

QString AppBridge::titleFor(const QVariantMap& page) const
{
    const QString screen = page.value(QStringLiteral("screen")).toString();
    // Only a chat carries its title in the page, as the name entry of its params. If either is
    // missing, the result is an empty string.
    if (screen == QLatin1String("chat"))
        return page.value(QStringLiteral("params")).toMap().value(QStringLiteral("name")).toString();
    return {};
}

// The last step of the four create methods. It returns the pointer it was given, so each can wrap
// the container's call directly.
QObject* AppBridge::keep(QObject* o) const
{
    // Owned by the screen item, never by the JavaScript collector.
    QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
    return o;
}

QObject* AppBridge::createLoginForm(QObject* owner)
{
    return keep(m_container->createLoginForm(owner));
}

QObject* AppBridge::createRegisterForm(QObject* owner)
{
    return keep(m_container->createRegisterForm(owner));
}

QObject* AppBridge::createForgotPasswordForm(QObject* owner)
{
    return keep(m_container->createForgotPasswordForm(owner));
}

QObject* AppBridge::createShellState(QObject* owner)
{
    return keep(m_container->createShellState(owner));
}

AppBridge* installAppBridge(QQmlEngine& engine, AppContainer& container)
{
    // Has to run before a view from this resource is loaded by its qrc path.
    initViewResources();
    // The engine is the parent, so the bridge is deleted with it.
    auto* bridge = new AppBridge(&container, &engine);
    QQmlContext* ctx = engine.rootContext();
    // Names on the root context are visible to the components below it. The context does not take
    // ownership of these objects, so they must stay alive while views use them.
    ctx->setContextProperty(QStringLiteral("app"), bridge);
    ctx->setContextProperty(QStringLiteral("appTheme"), container.theme());
    ctx->setContextProperty(QStringLiteral("appAuth"), container.auth());
    ctx->setContextProperty(QStringLiteral("appRouter"), container.router());
    ctx->setContextProperty(QStringLiteral("appMessages"), container.messages());
    return bridge;
}

} // namespace lv
