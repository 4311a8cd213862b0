#include "features/todo/ui/todo_elements.h"

#include "app/app_container.h"
#include "app/short_messages.h"
#include "app/ui/container_access.h"

namespace lv {

namespace {

AppContainer& containerFor(const QObject* element)
{
    AppContainer* c = containerOf(element);
    Q_ASSERT_X(c, "todo screen holder", "created outside an engine prepared by installViews()");
    return *c;
}

} // namespace

void TodoScreenStateElement::classBegin()
{
    AppContainer& c = containerFor(this);
    setList(c.todoList());
    connect(this, &TodoScreenState::message, c.messages(), &ShortMessages::show);
}

void TodoEditFormElement::classBegin()
{
    AppContainer& c = containerFor(this);
    setList(c.todoList());
    connect(this, &TodoEditForm::message, c.messages(), &ShortMessages::show);
}

void TodoSettingsFormElement::classBegin()
{
    AppContainer& c = containerFor(this);
    setSettings(c.todoSettings());
    connect(this, &TodoSettingsForm::message, c.messages(), &ShortMessages::show);
}

} // namespace lv
