#include "features/chat/providers/chat_cache_writer.h"

#include "features/agents/providers/agent_folder.h"
#include "features/chat/providers/chat_conversation.h"
#include "features/chat/providers/chat_local_paths.h"
#include "services/archive_deleted_store.h"
#include "services/chat_storage_service.h"
#include "services/local_storage_status.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace lv {

namespace {

// What the cache holds for a shown list: older cached history plus the list, without
// archive-deleted messages. Runs on a worker thread, on copies of its own (see drain()).
QList<MessageModel> cacheSnapshot(const QList<MessageModel>& older, const QList<MessageModel>& list,
                                  const QSet<QString>& deleted)
{
    if (older.isEmpty() && deleted.isEmpty())
        return list;
    QList<MessageModel> kept;
    kept.reserve(older.size() + list.size());
    for (const MessageModel& m : older)
        if (!deleted.contains(m.id))
            kept.append(m);
    for (const MessageModel& m : list)
        if (!deleted.contains(m.id))
            kept.append(m);
    return kept;
}

} // namespace

ChatCacheWriter::ChatCacheWriter(ChatConversation& chat) : m_chat(chat)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kSaveDelayMs);
    QObject::connect(&m_timer, &QTimer::timeout, m_chat.owner, [this] {
        if (!m_saving)
            drain();
    });
    // A save failed for want of space or access: written again while the failure lasts.
    LocalStorageStatus& status = LocalStorageStatus::instance();
    QObject::connect(&status, &LocalStorageStatus::retryDue, m_chat.owner, [this] {
        const LocalStorageStatus& s = LocalStorageStatus::instance();
        using P = LocalStorageStatus::Place;
        using C = LocalStorageStatus::Cause;
        if (m_cacheRead && (s.isFailing(P::Messages, C::DiskFull) || s.isFailing(P::Messages, C::NoAccess)))
            requestSave();
    });
}

void ChatCacheWriter::requestSave()
{
    if (!m_cacheRead) {
        // The first history load has not read the cache yet: writing now would replace it (and
        // the local paths and older history it holds) before it is read. The load saves.
        m_saveDeferred = true;
        return;
    }
    m_saveRequested = true;
    if (!m_saving && !m_timer.isActive())
        m_timer.start();
}

void ChatCacheWriter::markCacheRead(bool writeDeferred)
{
    m_cacheRead = true;
    const bool deferred = m_saveDeferred;
    m_saveDeferred = false;
    if (writeDeferred && deferred)
        requestSave();
}

void ChatCacheWriter::cancelPending()
{
    m_saveRequested = false;
    m_timer.stop();
}

void ChatCacheWriter::flushOnDispose()
{
    m_timer.stop();
    const QList<MessageModel>* list = m_chat.messages();
    // Without waiting: only a folder already read from, or (nothing needed reading) known now.
    const std::optional<QString> folder =
        m_readFolder ? m_readFolder : m_folderUnknown ? std::nullopt : agentFolderNow(m_chat.deps.agents, m_chat.agentId);
    if (m_saveRequested && list && folder) {
        // The newest list still waits: hand it to the store, which writes it after any save
        // under way even though this holder goes away.
        const QList<MessageModel> snapshot =
            cacheSnapshot(m_olderCached.items(), *list, m_chat.deps.archiveDeleted->load());
        ChatStorageService::saveMessages(*folder, snapshot);
        m_chat.noteCacheWritten(snapshot);
    }
    m_saveRequested = false;
}

QCoro::Task<> ChatCacheWriter::drain()
{
    QPointer<QObject> alive = guard(m_chat);
    m_saving = true;
    while (m_saveRequested) {
        m_saveRequested = false;
        if (!m_chat.messages())
            break;
        try {
            // First the folder (which may read a cache not read yet into the list).
            const std::optional<QString> folder = co_await saveFolder();
            if (!alive)
                co_return;
            const QList<MessageModel>* list = m_chat.messages();
            if (!list)
                break;
            if (!folder) {
                m_chat.log.fine(QStringLiteral("Local save skipped: the agent's folder is not known"));
                continue;
            }
            // The worker reads only copies taken here, on the UI thread. They share their records
            // with the store (cheap), and the store's next change detaches the store's side, so
            // nothing the worker reads is ever written while it runs. The result is the worker's
            // own list, handed back to this thread.
            const QList<MessageModel> older = m_olderCached.items();
            const QList<MessageModel> shown = *list;
            const QSet<QString> deleted = m_chat.deps.archiveDeleted->load();
            const QList<MessageModel> snapshot = co_await QtConcurrent::run(cacheSnapshot, older, shown, deleted);
            if (!alive)
                co_return;
            co_await ChatStorageService::saveMessages(*folder, snapshot);
            if (!alive)
                co_return;
            m_chat.noteCacheWritten(snapshot);
        } catch (const std::exception& e) {
            if (alive)
                m_chat.log.fine(QStringLiteral("Local save skipped: %1").arg(chatErrorText(e)));
        }
        if (!alive)
            co_return;
    }
    m_saving = false;
}

QCoro::Task<std::optional<QString>> ChatCacheWriter::saveFolder()
{
    if (m_readFolder)
        co_return std::optional<QString>(m_readFolder);
    QPointer<QObject> alive = guard(m_chat);
    const std::optional<QString> folder = co_await agentFolder(m_chat.deps.agents, m_chat.agentId);
    if (!alive || !folder || m_readFolder)
        co_return folder;
    if (m_folderUnknown) {
        // The first read gave up before the name was known: what the cache holds joins the list
        // now, so that this save keeps it.
        const QList<MessageModel> cached = co_await ChatStorageService::loadMessages(*folder);
        if (!alive)
            co_return std::nullopt;
        QHash<QString, const MessageModel*> byId;
        for (const MessageModel& m : cached)
            byId.insert(m.id, &m);
        if (const QList<MessageModel>* list = m_chat.messages()) {
            QStringList ids;
            for (const MessageModel& m : *list)
                if (byId.contains(m.id))
                    ids << m.id;
            for (const QString& id : std::as_const(ids))
                m_chat.change(id, [&](MessageModel& m) { m = mergeLocalPaths(m, byId.value(id)); });
        }
        rememberOlderCached(cached);
        m_folderUnknown = false;
    }
    m_readFolder = folder;
    co_return folder;
}

QCoro::Task<QList<MessageModel>> ChatCacheWriter::loadFromLocal()
{
    QPointer<QObject> alive = guard(m_chat);
    const std::optional<QString> folder =
        co_await agentFolder(m_chat.deps.agents, m_chat.agentId, std::chrono::milliseconds(kFolderWaitMs));
    if (!alive)
        co_return QList<MessageModel>{};
    if (!folder) {
        // Neither the agents list nor the route told the agent's name (yet): reading or writing
        // now could only use a folder beside the agent's own.
        m_chat.log.warning(QStringLiteral("Local cache not read: the agent's name is not known yet"));
        m_folderUnknown = !m_readFolder;
        co_return QList<MessageModel>{};
    }
    m_readFolder = folder;
    m_folderUnknown = false;
    ChatStorageService::LoadReport r = co_await ChatStorageService::loadMessagesReport(*folder);
    if (!alive)
        co_return QList<MessageModel>{};
    m_readDamaged = r.damaged();
    co_return std::move(r.messages);
}

void ChatCacheWriter::noteShownWithoutService()
{
    if (m_readDamaged)
        LocalStorageStatus::instance().reportFailure(LocalStorageStatus::Place::Messages,
                                                     LocalStorageStatus::Cause::Damaged);
}

void ChatCacheWriter::rememberOlderCached(const QList<MessageModel>& cached)
{
    const QList<MessageModel>* list = m_chat.messages();
    if (!list || list->isEmpty() || !m_chat.hasMore) {
        m_olderCached.clear(); // everything the server holds is loaded: older cached records are gone from it
        return;
    }
    const MessageModel& oldest = list->first();
    QList<MessageModel> older;
    for (const MessageModel& m : cached)
        if (MessageOrder::less(m, oldest) && !m_chat.store.contains(m.id))
            older.append(m);
    m_olderCached.reset(std::move(older));
}

QList<MessageModel> ChatCacheWriter::takeOlderCached(QList<MessageModel> page, bool hasMore)
{
    for (MessageModel& m : page) {
        if (const MessageModel* cached = m_olderCached.find(m.id)) {
            m = mergeLocalPaths(m, cached);
            m_olderCached.remove(m.id);
        }
    }
    if (!hasMore)
        m_olderCached.clear();
    return page;
}

} // namespace lv
