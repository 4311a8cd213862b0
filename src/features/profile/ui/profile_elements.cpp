/*
 * Attaches the form to the container's objects in classBegin(), which QML calls before it sets the
 * element's properties, so bindings find their sources ready.
 */
#include "features/profile/ui/profile_elements.h"

#include "app/app_container.h"
#include "app/ui/container_access.h"
#include "platform/tray_icon.h"

namespace lv {

void ProfileFormElement::classBegin()
{
    AppContainer* c = containerOf(this);
    Q_ASSERT_X(c, "profile screen holder", "created outside an engine prepared by installViews()");
    attach(c->auth(), c->theme(), c->serverOrigin(), c->notifications());
    attachCloseToTray(c->closeToTray(), c->tray()->isAvailable());
}

} // namespace lv
