#pragma once
// ChatCacheWriter: keeps a conversation's messages.msg in step with its list. Saves are coalesced:
// a change asks for a save, which starts a short moment later, one at a time; changes made while
// one is written are written next, together. The snapshot (older cached history plus the list,
// without archive-deleted messages) is built, and then encoded by the store, on worker threads
// from copies taken on the UI thread, so a change costs the UI thread the same in a conversation
// of any length.
//
// The cache keeps more than the loaded window: messages cached earlier that are older than the
// oldest loaded message (history not paged in yet) stay in messages.msg with their local paths,
// and give paged-in messages their local paths back.

#include "features/chat/models/message_store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QTimer>

namespace lv {

class ChatConversation;

class ChatCacheWriter {
public:
    // How long a change waits for others before the cache is written.
    static constexpr int kSaveDelayMs = 150;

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

    QCoro::Task<QList<MessageModel>> loadFromLocal();
    // Keeps the cached messages older than the oldest loaded one (when older history remains).
    void rememberOlderCached(const QList<MessageModel>& cached);
    // Gives a paged-in page its local paths from the older cached history, and drops those
    // messages from it (they are in the list now); with no more history, drops all of it.
    QList<MessageModel> takeOlderCached(QList<MessageModel> page, bool hasMore);
    void clearOlderCached() { m_olderCached.clear(); }

private:
    QCoro::Task<> drain();

    ChatConversation& m_chat;
    QTimer m_timer;
    bool m_cacheRead = false;
    bool m_saveDeferred = false;
    bool m_saving = false;
    bool m_saveRequested = false;
    MessageStore m_olderCached;
};

} // namespace lv
