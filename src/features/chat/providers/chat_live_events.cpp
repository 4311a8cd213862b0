#include "features/chat/providers/chat_live_events.h"

#include "features/chat/providers/chat_attachment_downloads.h"
#include "features/chat/providers/chat_cache_writer.h"
#include "features/chat/providers/chat_conversation.h"
#include "features/chat/providers/chat_history.h"
#include "providers/agent_status_provider.h"
#include "services/signalr_service.h"
#include "shared/clock.h"

namespace lv {

ChatLiveEvents::ChatLiveEvents(ChatConversation& chat, ChatCacheWriter& cache, ChatAttachmentDownloads& downloads,
                               ChatHistory& history)
    : m_chat(chat), m_cache(cache), m_downloads(downloads), m_history(history)
{
    m_typingTimer = Clock::instance().createTimer(m_chat.owner);
    m_typingTimer->setSingleShot(true);
    QObject::connect(m_typingTimer, &Timer::timeout, m_chat.owner, [this] {
        m_chat.isTyping = false;
        m_chat.statusChanged();
    });
}

void ChatLiveEvents::subscribe()
{
    SignalRService* hub = m_chat.deps.hub;
    if (!hub)
        return;
    QObject* context = m_chat.owner;
    m_subscriptions << QObject::connect(hub, &SignalRService::messageReceived, context,
                                        [this](const MessageModel& m) { onMessage(m); });
    m_subscriptions << QObject::connect(hub, &SignalRService::messageRead, context,
                                        [this](const QString& id) { onMessageRead(id); });
    m_subscriptions << QObject::connect(hub, &SignalRService::chatRead, context,
                                        [this](const QString& agentId) { onChatRead(agentId); });
    m_subscriptions << QObject::connect(hub, &SignalRService::messageDelivered, context,
                                        [this](const QString& id) { onDelivered(id); });
    m_subscriptions << QObject::connect(hub, &SignalRService::typingChanged, context,
                                        [this](const QString& agentId, bool typing) { onTyping(agentId, typing); });
    m_subscriptions << QObject::connect(hub, &SignalRService::toolCallReceived, context,
                                        [this](const QString& agentId, const QString& tool) { onToolCall(agentId, tool); });
    m_subscriptions << QObject::connect(hub, &SignalRService::messageEdited, context,
                                        [this](const MessageModel& partial) { onEdited(partial); });
    m_subscriptions << QObject::connect(hub, &SignalRService::messageRecalled, context,
                                        [this](const QString& id) { onRecalled(id); });
    m_subscriptions << QObject::connect(hub, &SignalRService::connectionStateChanged, context,
                                        [this](bool connected) { onConnectionState(connected); });
    m_subscriptions << QObject::connect(hub, &SignalRService::appResumed, context, [this] { onAppResumed(); });
}

void ChatLiveEvents::dispose()
{
    for (const auto& c : std::as_const(m_subscriptions))
        QObject::disconnect(c);
    m_subscriptions.clear();
    if (m_typingTimer)
        m_typingTimer->stop();
}

QCoro::Task<> ChatLiveEvents::onMessage(MessageModel message)
{
    if (m_chat.disposed || message.agentId != m_chat.agentId)
        co_return;
    if (m_chat.messages() && m_chat.store.contains(message.id))
        co_return;
    m_chat.noteSentAt(message.sentAt);
    if (message.isAgent()) {
        if (m_chat.currentToolCall) {
            m_chat.currentToolCall.reset();
            m_chat.statusChanged();
        }
        if (m_chat.deps.agentStatus)
            m_chat.deps.agentStatus->clearForConversation(m_chat.agentId);
        // An agent's reply means it has read everything before it.
        if (m_chat.messages())
            m_chat.markUserMessagesRead(Clock::instance().now());
    }
    m_chat.put(message);
    m_cache.requestSave();

    QPointer<QObject> alive = guard(m_chat);
    const Logger log = m_chat.log;
    try {
        co_await m_chat.deps.hubCalls.markDelivered(message.id);
    } catch (const std::exception& e) {
        if (alive)
            log.fine(QStringLiteral("Mark delivered failed for %1: %2").arg(message.id, chatErrorText(e)));
    }
    if (!alive)
        co_return;
    if (!message.isVoice() && !message.mediaUrl.value_or(QString()).isEmpty())
        co_await m_downloads.download(message);
}

void ChatLiveEvents::onDelivered(const QString& messageId)
{
    m_chat.change(messageId, [](MessageModel& m) {
        MessageChanges c;
        c.isDelivered = true;
        m = m.copyWith(c);
    });
}

void ChatLiveEvents::onMessageRead(const QString& messageId)
{
    const QDateTime now = Clock::instance().now();
    m_chat.change(messageId, [&](MessageModel& m) {
        MessageChanges c;
        c.isRead = true;
        c.readAt = now;
        m = m.copyWith(c);
    });
}

void ChatLiveEvents::onChatRead(const QString& agentId)
{
    if (agentId != m_chat.agentId)
        return;
    m_chat.markUserMessagesRead(Clock::instance().now());
}

void ChatLiveEvents::onEdited(const MessageModel& partial)
{
    const bool changed = m_chat.change(partial.id, [&](MessageModel& m) {
        MessageChanges c;
        c.content = partial.content;
        c.contentType = partial.contentType;
        c.editedAt = partial.editedAt;
        m = m.copyWith(c);
        if (partial.editedAt)
            m.micros.editedAt = partial.micros.editedAt;
    });
    if (changed)
        m_cache.requestSave();
}

void ChatLiveEvents::onRecalled(const QString& messageId)
{
    const bool changed = m_chat.change(messageId, [](MessageModel& m) {
        MessageChanges c;
        c.isRecalled = true;
        m = m.copyWith(c);
    });
    if (changed)
        m_cache.requestSave();
}

void ChatLiveEvents::onTyping(const QString& agentId, bool isTyping)
{
    if (agentId != m_chat.agentId)
        return;
    m_chat.isTyping = isTyping;
    m_typingTimer->stop();
    if (isTyping)
        m_typingTimer->start(kTypingTimeoutMs);
    m_chat.statusChanged();
}

void ChatLiveEvents::onToolCall(const QString& agentId, const QString& toolName)
{
    if (agentId != m_chat.agentId)
        return;
    m_chat.currentToolCall = ToolCallState::fromToolName(toolName);
    console(QStringLiteral("[ChatNotifier] Tool call: %1 → %2").arg(toolName, m_chat.currentToolCall->label()));
    m_chat.statusChanged();
}

void ChatLiveEvents::onConnectionState(bool connected)
{
    if (!connected)
        return;
    m_chat.log.info(QStringLiteral("SignalR reconnected, refreshing messages for agent=%1").arg(m_chat.agentId));
    if (!m_chat.state.isLoading())
        m_history.refresh();
    m_history.recoverAgentStatus();
}

void ChatLiveEvents::onAppResumed()
{
    m_chat.log.info(QStringLiteral("App resumed, refreshing messages for agent=%1").arg(m_chat.agentId));
    if (!m_chat.state.isLoading())
        m_history.refresh();
}

} // namespace lv
