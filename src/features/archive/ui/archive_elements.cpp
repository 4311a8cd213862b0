/*
 * Attaches the screen states to the application container in componentComplete, when QML has
 * assigned the declared properties and the agent id is known. Without a container nothing is
 * attached.
 */
#include "features/archive/ui/archive_elements.h"

#include "app/app_container.h"
#include "app/ui/container_access.h"

namespace lv {

void ArchiveScreenStateElement::componentComplete()
{
    if (AppContainer* container = containerOf(this))
        container->attachArchiveScreen(this);
}

void AgentArchiveScreenStateElement::setAgent(const QString& id)
{
    // Setting the same id again is harmless even after completion; only a different one reaches
    // the assertion.
    if (id == m_agent)
        return;
    Q_ASSERT_X(!m_complete, "AgentArchiveScreenState", "the agent of an archive screen is set once");
    m_agent = id;
    emit agentChanged();
}

void AgentArchiveScreenStateElement::componentComplete()
{
    m_complete = true;
    AppContainer* container = containerOf(this);
    if (container && !m_agent.isEmpty())
        container->attachAgentArchiveScreen(this, m_agent);
}

} // namespace lv
