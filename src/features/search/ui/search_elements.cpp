/*
 * Keeps the agent scope from the QML declaration until the element is complete, then attaches the
 * search state to the container with it, so the scope must be set before completion.
 */
#include "features/search/ui/search_elements.h"

#include "app/app_container.h"
#include "app/ui/container_access.h"

namespace lv {

void SearchScreenStateElement::setAgent(const QString& id)
{
    if (id == m_agent)
        return;
    Q_ASSERT_X(!m_complete, "SearchScreenState", "the scope of a search screen is set once");
    m_agent = id;
    emit agentChanged();
}

void SearchScreenStateElement::componentComplete()
{
    m_complete = true;
    if (AppContainer* container = containerOf(this))
        container->attachSearchScreen(this, m_agent);
}

} // namespace lv
