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

// A holder's short messages to the window's, failures on the error colour.
template <typename Holder>
void forwardMessages(Holder* holder, ShortMessages* messages)
{
    // The messages object is also the connection's context, so the connection ends when either
    // side is destroyed and the captured pointer is not used afterwards.
    QObject::connect(holder, &Holder::message, messages, [messages](const QString& text, int ms, bool error) {
        messages->showKind(text, ms, error ? ShortMessages::Kind::Error : ShortMessages::Kind::Info);
    });
}

} // namespace

void TodoScreenStateElement::classBegin()
{
    AppContainer& c = containerFor(this);
    setList(c.todoList());
    setAgents(c.agents());
    forwardMessages<TodoScreenState>(this, c.messages());
}

void TodoEditFormElement::classBegin()
{
    AppContainer& c = containerFor(this);
    setList(c.todoList());
    forwardMessages<TodoEditForm>(this, c.messages());
}

void TodoSettingsFormElement::classBegin()
{
    AppContainer& c = containerFor(this);
    setSettings(c.todoSettings());
    forwardMessages<TodoSettingsForm>(this, c.messages());
}

} // namespace lv
