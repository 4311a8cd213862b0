/*
 * Connects the agent screens' QML elements to the application container. Each classBegin() finds
 * the container through the element itself and passes on the services its base class needs. The
 * QML engine calls classBegin() before it sets the element's properties, so these services are in
 * place by the time bindings run.
 */
#include "features/agents/ui/agents_elements.h"

#include "app/app_container.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "app/ui/container_access.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lv {

namespace {

AppContainer& containerFor(const QObject* element)
{
    AppContainer* c = containerOf(element);
    Q_ASSERT_X(c, "agents screen holder", "created outside an engine prepared by installViews()");
    return *c;
}

} // namespace

void AgentListModelElement::classBegin()
{
    AppContainer& c = containerFor(this);
    setAgents(c.agents());
    setChatList(c.chatList());
    // The container can switch to another chat list, so the current one is read again at each
    // change.
    connect(&c, &AppContainer::chatListChanged, this, [this, container = &c] { setChatList(container->chatList()); });
}

void AgentDetailFormElement::classBegin()
{
    AppContainer& c = containerFor(this);
    attach(c.api(), c.agents());
    copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    connect(this, &AgentDetailForm::message, c.messages(), &ShortMessages::show);
    // With the router as context object, the connection ends when it is destroyed, so the captured
    // pointer is not used afterwards.
    connect(this, &AgentDetailForm::homeRequested, c.router(), [router = c.router()] { router->go(QStringLiteral("/")); });
}

void PairingFormElement::classBegin()
{
    AppContainer& c = containerFor(this);
    attach(c.api(), c.agents());
}

} // namespace lv
