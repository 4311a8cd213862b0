/*
 * Ties the parts of one conversation together and controls their lifetime. The constructor fills
 * in missing hub calls, turns the conversation's callbacks into signals, then starts the history
 * load and the live events. dispose() ends this in order and also runs from the destructor.
 */
#include "features/chat/providers/chat_provider.h"

#include "features/chat/providers/chat_local_paths.h"
#include "services/archive_deleted_store.h"
#include "services/attachment_download_registry.h"
#include "services/signalr_service.h"

namespace lv {

namespace {

// Fills the empty hub calls and keeps those the caller supplied. The lambdas capture the hub
// pointer by value because deps itself is moved on. Without a hub, isConnected gives false, the
// mark calls do nothing and the status is nullopt.
ChatDependencies withDefaults(ChatDependencies deps)
{
    SignalRService* hub = deps.hub;
    ChatHubCalls& calls = deps.hubCalls;
    if (!calls.isConnected)
        calls.isConnected = [hub] { return hub && hub->isConnected(); };
    if (!calls.markDelivered)
        calls.markDelivered = [hub](QString id) -> QCoro::Task<> {
            if (hub)
                co_await hub->markDelivered(id);
        };
    if (!calls.markChatAsRead)
        calls.markChatAsRead = [hub](QString id) -> QCoro::Task<> {
            if (hub)
                co_await hub->markChatAsRead(id);
        };
    if (!calls.getCurrentAgentStatus)
        calls.getCurrentAgentStatus = [hub](QString id) -> QCoro::Task<std::optional<AgentStatusUpdate>> {
            if (!hub)
                co_return std::nullopt;
            co_return co_await hub->getCurrentAgentStatus(id);
        };
    return deps;
}

} // namespace

ChatNotifier::ChatNotifier(QString agentId, Dependencies deps, QObject* parent)
    : QObject(parent), m_chat(std::move(agentId), withDefaults(std::move(deps)), this)
{
    // The callbacks come before loadHistory(), so state changes during loading already reach the
    // signals.
    m_chat.onStateChanged = [this] { emit stateChanged(); };
    m_chat.onStatusChanged = [this] { emit statusChanged(); };
    m_history.loadHistory();
    m_live.subscribe();
}

ChatNotifier::~ChatNotifier()
{
    dispose();
}

void ChatNotifier::dispose()
{
    if (m_chat.disposed)
        return;
    // The flag is set first and makes a second call harmless. Events stop before the final cache
    // flush.
    m_chat.disposed = true;
    m_live.dispose();
    m_cache.flushOnDispose();
}

QCoro::Task<> ChatNotifier::refreshMessages()
{
    if (m_chat.state.isLoading())
        co_return;
    co_await m_history.refresh();
}

MessageModel ChatNotifier::_mergeLocalPaths(const MessageModel& fresh, const MessageModel* cached)
{
    return mergeLocalPaths(fresh, cached);
}

} // namespace lv
