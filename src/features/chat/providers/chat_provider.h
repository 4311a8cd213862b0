#pragma once
// ChatNotifier: the state of one conversation with one agent, as the rest of the program sees it.
// The messages are one ordered store (display order: ascending sentAt, ties by id) that reports
// inserted, changed and removed rows; ChatMessagesModel puts it in front of the views. Around it:
// whether a list is loaded (loading / data / error), whether the agent is typing, which tool it
// is running, whether older history remains.
//
// The work is done by parts, each in its own file: ChatHistory (the newest page with the cache as
// fall-back, older pages, the catch-up after reconnects and resumes, clearing), ChatCacheWriter
// (messages.msg kept in step, coalesced and written off the UI thread), ChatAttachmentDownloads,
// ChatLiveEvents (the hub's events, each changing only its rows) and ChatSender.
//
// One instance per agent id, created when a screen first asks for it and kept for the rest of the
// run (so it keeps following live events after its screen closes). stateChanged() tells of a new
// loading / data / error state; statusChanged() of typing, tool call, paging and loading flags.
//
// Only sendMessage() and sendVoiceMessage() fail towards their caller; every other failure becomes
// the cache fall-back, the error state, or a log line.

#include "features/chat/models/message_store.h"
#include "features/chat/models/tool_call_state.h"
#include "features/chat/providers/chat_attachment_downloads.h"
#include "features/chat/providers/chat_cache_writer.h"
#include "features/chat/providers/chat_conversation.h"
#include "features/chat/providers/chat_history.h"
#include "features/chat/providers/chat_live_events.h"
#include "features/chat/providers/chat_sender.h"
#include "models/message.h"
#include "services/download_layout.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace lv {

class ChatNotifier : public QObject {
    Q_OBJECT
public:
    using State = ChatListState;
    using Dependencies = ChatDependencies;

    static constexpr int kPageSize = ChatHistory::kPageSize;
    static constexpr int kCatchUpPageSize = ChatHistory::kCatchUpPageSize;
    static constexpr qint64 kTypingTimeoutMs = ChatLiveEvents::kTypingTimeoutMs;
    static constexpr const char* kThinkingLabel = ChatSender::kThinkingLabel;
    static constexpr const char* kVoiceUploadMime = ChatSender::kVoiceUploadMime;
    static constexpr const char* kVoiceUrlMissing = ChatSender::kVoiceUrlMissing;

    // Starts loading the history at once (not waited for) and subscribes to the hub's streams.
    ChatNotifier(QString agentId, Dependencies deps, QObject* parent = nullptr);
    ~ChatNotifier() override;

    const QString& agentId() const { return m_chat.agentId; }
    const State& state() const { return m_chat.state; }
    // The loaded list, or null in the loading and error states.
    const QList<MessageModel>* messages() const { return m_chat.messages(); }
    // The ordered store behind the list (observe it for row changes).
    MessageStore& store() { return m_chat.store; }
    bool hasMore() const { return m_chat.hasMore; }
    bool isTyping() const { return m_chat.isTyping; }
    const std::optional<ToolCallState>& currentToolCall() const { return m_chat.currentToolCall; }
    const std::optional<QDateTime>& latestSentAt() const { return m_chat.latestSentAt; }
    bool isLoadingHistory() const { return m_chat.loadingHistory; }
    bool isLoadingMore() const { return m_chat.loadingMore; }
    // A cache save is asked for or being written.
    bool isSavingCache() const { return m_cache.isSaving(); }

    // The agent's name from the agents list (the last one known while the list reloads), else
    // "Agent_{agentId}".
    QString agentName() const { return m_chat.agentName(); }
    // The agent's download folder, which also holds messages.msg.
    QString cacheFolder() const { return m_chat.cacheFolder(); }
    // The attachment downloader the conversation uses (the application container's).
    AttachmentDownloadRegistry* downloads() const { return m_chat.deps.downloads; }

    // ---- Operations of the chat screen ----

    // Loads the next older page. A call while one is under way is ignored, and messages already in
    // the list are not added twice. Failures are silent.
    QCoro::Task<> loadMore() { return m_history.loadMore(); }
    // Catches up with messages missed while away (nothing while the first page is loading).
    QCoro::Task<> refreshMessages();
    // Tells the server the user read the conversation (when the hub is connected).
    QCoro::Task<> markChatAsRead() { return m_history.markChatAsRead(); }
    // Deletes the conversation on the server and the local cache.
    QCoro::Task<> clearChat() { return m_history.clearChat(); }
    // Sends a text message, optionally with attachments uploaded beforehand. Rethrows failures.
    QCoro::Task<> sendMessage(QString content, ChatSendOptions options = {})
    {
        return m_sender.sendMessage(std::move(content), std::move(options));
    }
    // Uploads a recorded voice clip (AAC in M4A) and sends it. Rethrows failures.
    QCoro::Task<> sendVoiceMessage(QString path) { return m_sender.sendVoiceMessage(std::move(path)); }

    // ---- Download layout (shared with the archive and the chat screen) ----
    static QString resolveLumenvaleRootDir() { return lv::resolveLumenvaleRootDir(); }
    static QString resolveAgentDownloadDir(const QString& agentId, const QString& agentName)
    {
        return lv::resolveAgentDownloadDir(agentId, agentName);
    }
    static QString sanitizeDirName(const QString& name) { return lv::sanitizeDirName(name); }
    static QString resolveAttachmentFileName(const MessageModel& m) { return lv::resolveAttachmentFileName(m); }
    static QString resolveMediaItemFileName(const MediaItemModel& i) { return lv::resolveMediaItemFileName(i); }

    // ---- Used by downloads ----
    void _updateMessageLocalPath(const QString& messageId, const QString& path)
    {
        m_downloads.updateMessageLocalPath(messageId, path);
    }
    void _updateMediaItemLocalPath(const QString& messageId, int index, const QString& path)
    {
        m_downloads.updateMediaItemLocalPath(messageId, index, path);
    }
    // Downloads a message's attachments into the agent's folder (skipping archive-deleted ones).
    QCoro::Task<> _autoDownloadAttachment(MessageModel message) { return m_downloads.download(std::move(message)); }

    // ---- Rules, public for tests and the benchmark ----
    // Display order: sentAt ascending, equal instants by id.
    static bool _compareMessages(const MessageModel& a, const MessageModel& b) { return MessageOrder::less(a, b); }
    // Carries local paths from a cached record onto a fresh server record.
    static MessageModel _mergeLocalPaths(const MessageModel& fresh, const MessageModel* cached);
    // The file name of an attachment to send: its name, else its URL's last segment, else "attachment".
    static QString _itemFileName(const MediaItemModel& item) { return ChatSender::itemFileName(item); }

    // Cancels the subscriptions and the typing timer; no event is applied afterwards.
    void dispose();

signals:
    // Loading, data or error (and the error text) changed.
    void stateChanged();
    // isTyping, currentToolCall, hasMore, isLoadingHistory or isLoadingMore changed.
    void statusChanged();

private:
    ChatConversation m_chat;
    ChatCacheWriter m_cache{m_chat};
    ChatAttachmentDownloads m_downloads{m_chat, m_cache};
    ChatHistory m_history{m_chat, m_cache, m_downloads};
    ChatLiveEvents m_live{m_chat, m_cache, m_downloads, m_history};
    ChatSender m_sender{m_chat, m_cache};
};

} // namespace lv
