#pragma once
// ChatNotifier: the state of one conversation with one agent. The ordered message list (display
// order: ascending sentAt, ties by id) plus the live status around it: whether the agent is typing,
// which tool it is running, whether older history remains.
//
// It loads the newest history page (falling back to the local cache messages.msg when the server
// cannot be reached), pages back on demand, catches up after reconnects and app resumes, applies
// every live hub event that concerns its messages, downloads attachments into the agent's folder,
// keeps the cache in step, and sends text, attachments and voice messages.
//
// One instance per agent id, created when a screen first asks for it and kept for the rest of the
// run (so it keeps following live events after its screen closes). Observers are told through
// stateChanged() whenever the published value is replaced; a change of isTyping() or
// currentToolCall() re-publishes the list as well (when one is loaded).
//
// The cache keeps more than the loaded window: messages cached earlier that are older than the
// oldest loaded message (history not paged in yet) stay in messages.msg with their local paths, so
// opening a conversation never shrinks the cache to the newest page.
//
// Only sendMessage() and sendVoiceMessage() fail towards their caller; every other failure becomes
// the cache fall-back, the error state, or a log line.

#include "features/chat/models/tool_call_state.h"
#include "models/agent_status_update.h"
#include "models/message.h"
#include "services/download_layout.h"
#include "shared/loadable.h"
#include "shared/logger.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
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
class Timer;

// The hub invocations a conversation makes. Left empty, each goes to the hub service (which does
// nothing, or gives none, while disconnected).
struct ChatHubCalls {
    std::function<bool()> isConnected;
    std::function<QCoro::Task<>(QString messageId)> markDelivered;
    std::function<QCoro::Task<>(QString agentId)> markChatAsRead;
    std::function<QCoro::Task<std::optional<AgentStatusUpdate>>(QString agentId)> getCurrentAgentStatus;
};

// What sendMessage() sends besides the text: the first attachment's fields and, for several
// attachments, all of them.
struct ChatSendOptions {
    int contentType = 0;
    std::optional<QString> mediaUrl;
    std::optional<qint64> mediaBytes;
    std::optional<QString> mediaMime;
    std::optional<QString> mediaFileName;
    std::optional<QList<MediaItemModel>> mediaItems;
};

class ChatNotifier : public QObject {
    Q_OBJECT
public:
    using State = Loadable<QList<MessageModel>>;

    static constexpr int kPageSize = 50;
    static constexpr int kCatchUpPageSize = 200;
    static constexpr qint64 kTypingTimeoutMs = 10'000;
    static constexpr const char* kThinkingLabel = "正在思考…";
    static constexpr const char* kVoiceUploadMime = "audio/x-m4a";
    static constexpr const char* kVoiceUrlMissing = "上传语音失败：服务端未返回语音地址";

    // Nothing is owned. api and hub are required; agentStatus and agents may be null (no status
    // updates / no agent names). downloads and archiveDeleted default to the shared instances.
    struct Dependencies {
        ApiService* api = nullptr;
        SignalRService* hub = nullptr;
        AgentStatusNotifier* agentStatus = nullptr;
        AgentsNotifier* agents = nullptr;
        AttachmentDownloadRegistry* downloads = nullptr;
        ArchiveDeletedStore* archiveDeleted = nullptr;
        ChatHubCalls hubCalls; // empty members: the hub's own
    };

    // Starts loading the history at once (not waited for) and subscribes to the hub's streams.
    ChatNotifier(QString agentId, Dependencies deps, QObject* parent = nullptr);
    ChatNotifier(QString agentId, ApiService* api, SignalRService* hub, AgentStatusNotifier* agentStatus,
                 AgentsNotifier* agents, QObject* parent = nullptr);
    ~ChatNotifier() override;

    const QString& agentId() const { return m_agentId; }
    const State& state() const { return m_state; }
    // The loaded list, or null in the loading and error states.
    const QList<MessageModel>* messages() const { return m_state.valueOrNull(); }
    bool hasMore() const { return m_hasMore; }
    bool isTyping() const { return m_isTyping; }
    const std::optional<ToolCallState>& currentToolCall() const { return m_currentToolCall; }
    const std::optional<QDateTime>& latestSentAt() const { return m_latestSentAt; }
    bool isLoadingHistory() const { return m_loadingHistory; }
    bool isLoadingMore() const { return m_loadingMore; }
    // A cache save is being written (later snapshots wait for it and are merged into one).
    bool isSavingCache() const { return m_saving; }

    // The agent's name from the agents list when present and not empty, else "Agent_{agentId}".
    QString agentName() const;
    // The agent's download folder, which also holds messages.msg.
    QString cacheFolder() const;

    // ---- Operations of the chat screen ----

    // Loads the next older page. A call while one is under way is ignored, and messages already in
    // the list are not added twice. Failures are silent.
    QCoro::Task<> loadMore();
    // Catches up with messages missed while away (nothing while the first page is loading).
    QCoro::Task<> refreshMessages();
    // Tells the server the user read the conversation (when the hub is connected).
    QCoro::Task<> markChatAsRead();
    // Deletes the conversation on the server and the local cache.
    QCoro::Task<> clearChat();
    // Sends a text message, optionally with attachments uploaded beforehand. Rethrows failures.
    QCoro::Task<> sendMessage(QString content, ChatSendOptions options = {});
    // Uploads a recorded voice clip (AAC in M4A) and sends it. Rethrows failures.
    QCoro::Task<> sendVoiceMessage(QString path);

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
    void _updateMessageLocalPath(const QString& messageId, const QString& path);
    void _updateMediaItemLocalPath(const QString& messageId, int index, const QString& path);
    // Downloads a message's attachments into the agent's folder (skipping archive-deleted ones).
    QCoro::Task<> _autoDownloadAttachment(MessageModel message);

    // ---- Rules, public for tests and the benchmark ----
    // Display order: sentAt ascending, equal instants by id.
    static bool _compareMessages(const MessageModel& a, const MessageModel& b);
    // Carries local paths from a cached record onto a fresh server record.
    static MessageModel _mergeLocalPaths(const MessageModel& fresh, const MessageModel* cached);
    // The file name of an attachment to send: its name, else its URL's last segment, else "attachment".
    static QString _itemFileName(const MediaItemModel& item);

    // Cancels the subscriptions and the typing timer; no event is applied afterwards.
    void dispose();

signals:
    void stateChanged();

private:
    QCoro::Task<> _loadHistory();
    QCoro::Task<> _refreshMessages();
    QCoro::Task<> _recoverAgentStatus();
    QCoro::Task<> _onMessage(MessageModel message);
    QCoro::Task<QList<MessageModel>> _restoreLocalPaths(QList<MessageModel> page);
    QCoro::Task<QList<MessageModel>> _loadFromLocal();
    void _saveToLocal(const QList<MessageModel>& list);
    QCoro::Task<> _drainSaves();
    // What the cache holds for a shown list: older cached history plus the list, without
    // archive-deleted messages.
    QList<MessageModel> _cacheSnapshot(const QList<MessageModel>& list);
    void _scheduleHistoryDownloads(const QList<MessageModel>& page);
    void _rememberOlderCached(const QList<MessageModel>& cached);

    QCoro::Task<QJsonObject> _postMessage(QString content, int contentType, std::optional<qint64> mediaBytes,
                                          std::optional<QString> mediaFileName, std::optional<QString> mediaMime,
                                          std::optional<QString> mediaUrl, QList<MediaItemModel> mediaItems = {});
    void _mergeSentMessage(const QJsonObject& response);
    QCoro::Task<> _sendLegacyMulti(QString content, int kind, QList<MediaItemModel> items);
    QCoro::Task<> _sendLegacyRemaining(QList<MediaItemModel> items);
    void _showThinkingPlaceholder();

    void onMessageRead(const QString& messageId);
    void onChatRead(const QString& agentId);
    void onDelivered(const QString& messageId);
    void onTyping(const QString& agentId, bool isTyping);
    void onToolCall(const QString& agentId, const QString& toolName);
    void onEdited(const MessageModel& partial);
    void onRecalled(const QString& messageId);
    void onConnectionState(bool connected);
    void onAppResumed();

    void publish(QList<MessageModel> list);
    void republish();
    void noteSentAt(const QDateTime& sentAt);
    QList<MessageModel> currentList() const;
    QList<MessageModel> takeList();
    static void insertSorted(QList<MessageModel>& list, MessageModel message);
    // Replaces the messages matching pred through change; publishes when any matched.
    bool replaceWhere(const std::function<bool(const MessageModel&)>& pred,
                      const std::function<MessageModel(const MessageModel&)>& change);

    QString m_agentId;
    Dependencies m_deps;
    Logger m_log{QStringLiteral("ChatNotifier")};
    State m_state = State::loading();
    bool m_hasMore = true;
    bool m_isTyping = false;
    Timer* m_typingTimer = nullptr;
    std::optional<ToolCallState> m_currentToolCall;
    std::optional<QDateTime> m_latestSentAt;
    bool m_loadingHistory = false;
    bool m_loadingMore = false;
    bool m_disposed = false;
    bool m_cacheRead = false;     // the first history load has read (or given up on) the cache
    bool m_saveDeferred = false;  // a save was asked for before that
    bool m_saving = false;
    bool m_saveRequested = false; // the cache is older than the list shown
    // Cached messages older than the oldest loaded one (not paged in yet), kept in the cache.
    QList<MessageModel> m_olderCached;
    QList<QMetaObject::Connection> m_subscriptions;
};

} // namespace lv
