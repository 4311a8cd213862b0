#pragma once
// ChatConversation: the state of one conversation that the parts of ChatNotifier share (history,
// cache writer, downloads, live events, sending): the ordered message store, whether a list is
// loaded, and the live status around it. Every change of the list goes through here, so the
// store's row signals and the index of unread user messages stay in step.

#include "features/chat/models/message_store.h"
#include "features/chat/models/tool_call_state.h"
#include "models/agent_status_update.h"
#include "shared/logger.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace lv {

class AgentStatusNotifier;
class AgentsNotifier;
class ApiService;
class ArchiveDeletedStore;
class AttachmentDownloadRegistry;
class SignalRService;

// The hub invocations a conversation makes. Left empty, each goes to the hub service (which does
// nothing, or gives none, while disconnected).
struct ChatHubCalls {
    std::function<bool()> isConnected;
    std::function<QCoro::Task<>(QString messageId)> markDelivered;
    std::function<QCoro::Task<>(QString agentId)> markChatAsRead;
    std::function<QCoro::Task<std::optional<AgentStatusUpdate>>(QString agentId)> getCurrentAgentStatus;
};

// Nothing is owned. api, hub, downloads and archiveDeleted are required (the application
// container's); agentStatus and agents may be null (no status updates / no agent names).
struct ChatDependencies {
    ApiService* api = nullptr;
    SignalRService* hub = nullptr;
    AgentStatusNotifier* agentStatus = nullptr;
    AgentsNotifier* agents = nullptr;
    AttachmentDownloadRegistry* downloads = nullptr;
    ArchiveDeletedStore* archiveDeleted = nullptr;
    ChatHubCalls hubCalls; // empty members: the hub's own
    // Told after the cache was written (the list written) or deleted (an empty list), with the
    // agent id and the cache folder; may be empty. The message search index follows it.
    std::function<void(const QString& agentId, const QString& folder, const QList<MessageModel>& cached)> cacheWritten;
};

// Loading, data (the store's list) or error, read like a Loadable of the list.
class ChatListState {
public:
    enum class Kind { Loading, Data, Error };
    explicit ChatListState(const MessageStore* store) : m_store(store) {}
    Kind kind() const { return m_kind; }
    bool isLoading() const { return m_kind == Kind::Loading; }
    bool hasData() const { return m_kind == Kind::Data; }
    bool hasError() const { return m_kind == Kind::Error; }
    const QList<MessageModel>& value() const { return m_store->items(); }
    const QList<MessageModel>* valueOrNull() const { return hasData() ? &m_store->items() : nullptr; }
    const QString& errorText() const { return m_error; }

private:
    friend class ChatConversation;
    const MessageStore* m_store;
    Kind m_kind = Kind::Loading;
    QString m_error;
};

class ChatConversation {
public:
    ChatConversation(QString agentId, ChatDependencies deps, QObject* owner);

    const QString agentId;
    ChatDependencies deps;
    const Logger log{QStringLiteral("ChatNotifier")};
    // The holder the parts belong to: coroutines check it still lives after every wait.
    QObject* const owner;
    // Told when the loading / data / error state changes, and when a status value changes.
    std::function<void()> onStateChanged;
    std::function<void()> onStatusChanged;

    MessageStore store;
    ChatListState state{&store};
    bool hasMore = true;
    bool isTyping = false;
    std::optional<ToolCallState> currentToolCall;
    std::optional<QDateTime> latestSentAt;
    bool loadingHistory = false;
    bool loadingMore = false;
    bool disposed = false;

    // ---- the list ----
    // The list when one is loaded.
    const QList<MessageModel>* messages() const { return state.valueOrNull(); }
    // Adds or replaces one message (a loading or error state becomes data).
    void put(MessageModel message);
    // Changes the message with this id in place; false when there is none (or no list).
    bool change(const QString& id, const std::function<void(MessageModel&)>& fn);
    // Marks every unread user message read at `at`; the ids changed.
    QStringList markUserMessagesRead(const QDateTime& at);
    // Replaces the whole list (one reset) and enters the data state.
    void resetList(QList<MessageModel> list);
    void setError(QString text);
    void setLoadingFlags(bool history, bool more);

    void noteSentAt(const QDateTime& sentAt);
    void statusChanged() const;

    // The agent's name from the agents list (the last one known while the list reloads), else
    // "Agent_{agentId}".
    QString agentName() const;
    // The agent's download folder, which also holds messages.msg.
    QString cacheFolder() const;
    // Tells deps.cacheWritten what the cache holds now.
    void noteCacheWritten(const QList<MessageModel>& cached) const
    {
        if (deps.cacheWritten)
            deps.cacheWritten(agentId, cacheFolder(), cached);
    }

private:
    void track(const MessageModel& m);
    void enterData();
    QSet<QString> m_unreadUser; // ids of user messages not read yet
};

// A QPointer to the holder: `if (!alive) co_return;` after every wait.
inline QPointer<QObject> guard(const ChatConversation& c)
{
    return QPointer<QObject>(c.owner);
}

QString chatErrorText(const std::exception& e);

} // namespace lv
