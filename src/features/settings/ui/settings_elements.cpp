/*
 * Wires the form to the application container: the origin goes in, and its messages come out as
 * short messages of the error or info kind.
 */
#include "features/settings/ui/settings_elements.h"

#include "app/app_container.h"
#include "app/short_messages.h"
#include "app/ui/container_access.h"

namespace lv {

void ServerSettingsFormElement::classBegin()
{
    AppContainer* c = containerOf(this);
    Q_ASSERT_X(c, "server settings holder", "created outside an engine prepared by installViews()");
    // classBegin runs before QML assigns the declared properties, so their first evaluation
    // already sees the origin.
    attach(c->serverOrigin());
    ShortMessages* messages = c->messages();
    connect(this, &ServerSettingsForm::message, messages,
            [messages](const QString& text, int ms, bool error) {
                messages->showKind(text, ms, error ? ShortMessages::Kind::Error : ShortMessages::Kind::Info);
            });
}

} // namespace lv
