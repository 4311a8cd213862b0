/*
 * Connects a chat screen to the shared draft of its agent. Completion looks the draft up in the
 * container and counts this element as a viewer, which the destructor takes back. Signals of the
 * draft are then passed on to the screen's state.
 */
#include "features/chat/ui/composer_elements.h"

#include "app/app_container.h"
#include "app/ui/container_access.h"
#include "features/chat/services/chat_screen_state.h"
#include "features/chat/services/composer_drafts.h"

namespace lv {

ComposerSessionElement::ComposerSessionElement(QObject* parent) : QObject(parent) {}

ComposerSessionElement::~ComposerSessionElement()
{
    // Null when completion stopped early or the draft was destroyed first; otherwise it balances
    // addViewer().
    if (m_composer)
        m_composer->removeViewer();
}

void ComposerSessionElement::setAgentId(const QString& id)
{
    if (id == m_agentId)
        return;
    Q_ASSERT_X(!m_complete, "ComposerSession", "the agent of a composer session is set once");
    m_agentId = id;
    emit agentIdChanged();
}

void ComposerSessionElement::setScreen(QObject* screen)
{
    if (screen == m_screen)
        return;
    m_screen = screen;
    emit screenChanged();
}

void ComposerSessionElement::componentComplete()
{
    m_complete = true;
    AppContainer* container = containerOf(this);
    if (!container || m_agentId.isEmpty())
        return;
    m_dialogHost = container->fileDialogHost();
    m_composer = container->composerDrafts()->composer(m_agentId);
    m_composer->addViewer();
    connect(m_composer, &ComposerState::aboutToSend, this, [this] {
        // The screen is looked up at each send, so it may be set or replaced after completion.
        auto* state = qobject_cast<ChatScreenState*>(m_screen);
        if (state && !state->runningLabel().isEmpty())
            emit state->message(QStringLiteral("代理正在处理上一条消息，新消息将排队处理"), ChatScreenState::kBusyMs);
    });
    connect(m_composer, &ComposerState::sent, this, [this] {
        if (auto* state = qobject_cast<ChatScreenState*>(m_screen))
            emit state->scrollToBottomRequested(true);
    });
    emit composerChanged();
}

} // namespace lv
