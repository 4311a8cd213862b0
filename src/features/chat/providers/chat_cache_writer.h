#pragma once
// ChatCacheWriter: keeps a conversation's messages.msg in step with its list. Saves are coalesced:
// a change asks for a save, which starts a short moment later, one at a time; changes made while
// one is written are written next, together. The snapshot (older cached history plus the list,
// without archive-deleted messages) is built, and then encoded by the store, on worker threads
// from copies taken on the UI thread, so a change costs the UI thread the same in a conversation
// of any length.
//
// A save that fails for want of space or access keeps the list in memory; the next change writes
// it, and so does the storage status's retry while the failure lasts (services/local_storage_status).
//
// The cache keeps more than the loaded window: messages cached earlier that are older than the
// oldest loaded message (history not paged in yet) stay in messages.msg with their local paths,
// and give paged-in messages their local paths back.

#include "features/chat/models/message_store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QTimer>
#include <optional>

namespace lv {

class ChatConversation;

class ChatCacheWriter {
public:
    // How long a change waits for others before the cache is written.
    static constexpr int kSaveDelayMs = 150;
    // How long the first read of the cache waits for the agent's name (the agents list) before
    // the conversation is shown without it; the cache is then read before the first save.
    static constexpr int kFolderWaitMs = 2000;

    explicit ChatCacheWriter(ChatConversation& chat);

    // Asks for the list to be written (before the first history load has read the cache: after it).
    void requestSave();
    // A save is asked for, waiting or being written.
    bool isSaving() const { return m_saving || m_saveRequested || m_timer.isActive(); }
    // The first load has read the cache (or given up on it); a save asked for before is written
    // when the load asks for one, or now when `saveDeferred` says so and the load will not.
    void markCacheRead(bool writeDeferred);
    bool saveDeferred() const { return m_saveDeferred; }
    // Forgets a pending save (the conversation was cleared).
    void cancelPending();
    // Hands the newest list to the store when a save is still pending (the holder goes away).
    void flushOnDispose();

    // The cached messages, read from the agent's folder once its name is known (waiting a moment
    // for the agents list when it has not arrived; nothing when the name is not known by then).
    QCoro::Task<QList<MessageModel>> loadFromLocal();
    // The service cannot be reached: what the cache held is all the user sees, so a damaged cache
    // (lines skipped, or a file that cannot be read) is told.
    void noteShownWithoutService();
    // Keeps the cached messages older than the oldest loaded one (when older history remains).
    void rememberOlderCached(const QList<MessageModel>& cached);
    // Gives a paged-in page its local paths from the older cached history, and drops those
    // messages from it (they are in the list now); with no more history, drops all of it.
    QList<MessageModel> takeOlderCached(QList<MessageModel> page, bool hasMore);
    void clearOlderCached() { m_olderCached.clear(); }

private:
    QCoro::Task<> drain();
    // The folder saves go to: the one the cache was read from; else the agent's folder once its
    // name is known (a cache that could not be read for want of it is read first: its older
    // history and local paths join the list); none while the name cannot be known.
    QCoro::Task<std::optional<QString>> saveFolder();

    ChatConversation& m_chat;
    QTimer m_timer;
    bool m_cacheRead = false;
    bool m_saveDeferred = false;
    bool m_saving = false;
    bool m_saveRequested = false;
    MessageStore m_olderCached;
    std::optional<QString> m_readFolder; // the folder the cache was read from
    bool m_folderUnknown = false;        // a read found no folder: read before the first save
    bool m_readDamaged = false;          // the last read skipped lines or could not read the file
};

} // namespace lv
