/*
 * Completes chat QML elements once their declared properties are set, taking from the engine's
 * application container the download registry for an attachment status and the conversation for a
 * chat screen state.
 */
#include "features/chat/ui/chat_elements.h"

#include "app/app_container.h"
#include "app/ui/container_access.h"

namespace lv {

void ChatScreenStateElement::setAgent(const QString& id)
{
    if (id == m_agent)
        return;
    Q_ASSERT_X(!m_complete, "ChatScreenState", "the agent of a chat screen is set once");
    m_agent = id;
    emit agentChanged();
}

void AttachmentStatusElement::componentComplete()
{
    if (AppContainer* container = containerOf(this))
        setRegistry(container->downloads());
}

void ChatScreenStateElement::componentComplete()
{
    m_complete = true;
    AppContainer* container = containerOf(this);
    Q_ASSERT_X(container, "ChatScreenState", "created outside an engine prepared by installViews()");
    // An empty agent leaves the screen without a conversation.
    if (container && !m_agent.isEmpty())
        container->attachChatScreen(this, m_agent);
}

} // namespace lv
