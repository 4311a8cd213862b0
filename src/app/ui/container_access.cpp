/*
 * Stores a pointer to the container as a dynamic property of the QML engine and reads it back,
 * giving null when there is none.
 */
#include "app/ui/container_access.h"

#include "app/app_container.h"

#include <QQmlEngine>

namespace lv {

namespace {
constexpr const char* kContainerProperty = "lumenvaleContainer";
} // namespace

void attachContainer(QQmlEngine& engine, AppContainer& container)
{
    engine.setProperty(kContainerProperty, QVariant::fromValue(static_cast<QObject*>(&container)));
}

AppContainer* containerOf(const QQmlEngine* engine)
{
    return engine ? qobject_cast<AppContainer*>(engine->property(kContainerProperty).value<QObject*>()) : nullptr;
}

AppContainer* containerOf(const QObject* object)
{
    // The conditional has the type QQmlEngine*, so this picks the engine overload and does not
    // recurse.
    return containerOf(object ? qmlEngine(object) : nullptr);
}

} // namespace lv
