#include "features/chat/providers/chat_history.h"

#include "features/chat/providers/chat_attachment_downloads.h"
#include "features/chat/providers/chat_cache_writer.h"
#include "features/chat/providers/chat_conversation.h"
#include "features/chat/providers/chat_local_paths.h"
#include "providers/agent_status_provider.h"
#include "services/api_service.h"
#include "services/chat_storage_service.h"
#include "shared/json_util.h"

#include <QJsonArray>
#include <QSet>

namespace lv {

namespace {

struct Page {
    QList<MessageModel> messages; // without tool calls
    qsizetype received = 0;       // records the server sent, tool calls included
    std::optional<QDateTime> newest;
};

// Parses a history page as one step: a record that does not parse fails the whole page.
Page parsePage(const QJsonObject& response)
{
    const QJsonValue value = json::field(response, QStringLiteral("messages"));
    if (!value.isArray() && !value.isUndefined() && !value.isNull())
        throw ModelParseError(QStringLiteral("messages is not an array"));
    Page page;
    const QJsonArray array = value.toArray();
    page.received = array.size();
    page.messages.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            throw ModelParseError(QStringLiteral("a message is not an object"));
        MessageModel message = MessageModel::fromJson(element.toObject());
        if (!page.newest || message.sentAt > *page.newest)
            page.newest = message.sentAt;
        if (message.contentType != int(MessageContentType::ToolCall))
            page.messages.append(std::move(message));
    }
    return page;
}

bool pageHasMore(const QJsonObject& response)
{
    return json::field(response, QStringLiteral("hasMore")).toBool(false);
}

QString orNull(const std::optional<QString>& s)
{
    return s ? *s : QStringLiteral("null");
}

} // namespace

QCoro::Task<> ChatHistory::loadHistory()
{
    QPointer<QObject> alive = guard(m_chat);
    const Logger log = m_chat.log; // for lines written before knowing the holder still lives
    m_chat.setLoadingFlags(true, m_chat.loadingMore);

    // The cache first: shown at once, so that a slow server never hides what this device holds.
    QList<MessageModel> cached;
    try {
        cached = co_await m_cache.loadFromLocal();
    } catch (const std::exception& e) {
        log.fine(QStringLiteral("Local cache unreadable: %1").arg(chatErrorText(e)));
    }
    if (!alive)
        co_return;
    const bool fromCache = !cached.isEmpty();
    if (fromCache) {
        m_chat.hasMore = false; // no paging until the server has answered
        const bool addedLive = showCached(cached);
        m_chat.log.info(QStringLiteral("Showing %1 cached messages while loading").arg(cached.size()));
        m_cache.markCacheRead(addedLive);
    }

    std::optional<QString> failure;
    try {
        MessagesQuery query;
        query.pageSize = kPageSize;
        const QJsonObject response = co_await m_chat.deps.api->getMessages(m_chat.agentId, query);
        if (!alive)
            co_return;
        QList<MessageModel> page = parsePage(response).messages;
        // The cache gives the page its local paths, and keeps the older history it holds.
        if (!page.isEmpty() && !cached.isEmpty()) {
            QHash<QString, const MessageModel*> byId;
            byId.reserve(cached.size());
            for (const MessageModel& m : std::as_const(cached))
                byId.insert(m.id, &m);
            for (MessageModel& m : page)
                m = mergeLocalPaths(m, byId.value(m.id, nullptr));
        }
        for (const MessageModel& m : std::as_const(page))
            console(QStringLiteral("[ChatProvider] Loaded: id=%1, contentType=%2, mediaUrl=%3")
                        .arg(m.id, QString::number(m.contentType), orNull(m.mediaUrl)));
        m_chat.hasMore = pageHasMore(response);

        if (fromCache && m_chat.messages()) {
            mergePage(page, cached);
        } else if (m_chat.messages() && !m_chat.store.isEmpty()) {
            // Live messages that arrived while loading stay; the page's version of a message wins.
            for (const MessageModel& m : std::as_const(page))
                m_chat.put(m);
        } else {
            m_chat.resetList(page);
        }
        for (const MessageModel& m : m_chat.store.items())
            m_chat.noteSentAt(m.sentAt);
        m_cache.rememberOlderCached(cached);
        if (!fromCache)
            m_cache.markCacheRead(false);
        m_cache.requestSave();
        m_downloads.scheduleHistory(page);
        m_chat.setLoadingFlags(false, m_chat.loadingMore);
        co_return;
    } catch (const std::exception& e) {
        failure = chatErrorText(e);
    }
    if (!alive)
        co_return;

    m_chat.log.warning(QStringLiteral("Server unreachable, loading from local cache: %1").arg(*failure));
    m_cache.noteShownWithoutService();
    if (fromCache) {
        m_chat.hasMore = false; // no paging from the cache
        m_chat.log.info(QStringLiteral("Loaded %1 messages from local cache").arg(cached.size()));
    } else if (!m_chat.state.hasData()) {
        m_cache.markCacheRead(false);
        m_chat.setError(*failure);
    } else {
        m_cache.markCacheRead(true); // live messages that arrived meanwhile, into an empty cache
    }
    m_chat.setLoadingFlags(false, m_chat.loadingMore);
}

bool ChatHistory::showCached(const QList<MessageModel>& cached)
{
    if (!m_chat.messages() || m_chat.store.isEmpty()) {
        m_chat.resetList(cached);
        return false;
    }
    // Live messages that arrived while reading stay, in their newer version.
    bool hadLive = false;
    for (const MessageModel& m : cached) {
        if (m_chat.store.contains(m.id))
            hadLive = true;
        else
            m_chat.put(m);
    }
    return hadLive || m_chat.store.size() > cached.size();
}

void ChatHistory::mergePage(const QList<MessageModel>& page, const QList<MessageModel>& cached)
{
    // Row by row: the cached list stays on screen and changes only where the server differs.
    QSet<QString> inPage;
    const MessageModel* oldest = nullptr;
    for (const MessageModel& m : page) {
        inPage.insert(m.id);
        if (!oldest || MessageOrder::less(m, *oldest))
            oldest = &m;
    }
    const MessageModel* newestCached = nullptr;
    bool overlaps = false;
    for (const MessageModel& m : cached) {
        overlaps = overlaps || inPage.contains(m.id);
        if (!newestCached || MessageOrder::less(*newestCached, m))
            newestCached = &m;
    }
    // The page and the cache do not meet: more may have been written meanwhile than one page
    // holds, so the cached messages make way for the page (the cache keeps them for paging).
    const bool gap = m_chat.hasMore && oldest && newestCached && !overlaps && MessageOrder::less(*newestCached, *oldest);
    for (const MessageModel& m : cached) {
        if (inPage.contains(m.id))
            continue;
        // Older than the page: still the server's, unless the server holds nothing older.
        const bool olderThanPage = oldest && MessageOrder::less(m, *oldest);
        if (gap || !m_chat.hasMore || !olderThanPage)
            m_chat.store.remove(m.id); // gone from the server, or beyond a gap
    }
    for (const MessageModel& m : page)
        m_chat.put(m);
}
QCoro::Task<> ChatHistory::loadMore()
{
    // Overlapping calls (every scroll event near the top asks) are ignored while one is under way.
    if (m_chat.loadingMore || !m_chat.hasMore)
        co_return;
    const QList<MessageModel>* list = m_chat.messages();
    if (!list || list->isEmpty())
        co_return;
    QPointer<QObject> alive = guard(m_chat);
    m_chat.setLoadingFlags(m_chat.loadingHistory, true);
    try {
        MessagesQuery query;
        query.pageSize = kPageSize;
        query.before = list->first().sentAt;
        const QJsonObject response = co_await m_chat.deps.api->getMessages(m_chat.agentId, query);
        if (!alive)
            co_return;
        const bool hasMore = pageHasMore(response);
        QList<MessageModel> page = m_cache.takeOlderCached(parsePage(response).messages, hasMore);
        m_chat.hasMore = hasMore;
        QList<MessageModel> added;
        if (m_chat.messages()) {
            // Newest first: each one lands at the top, where the list has room.
            for (auto it = page.crbegin(); it != page.crend(); ++it) {
                if (m_chat.store.contains(it->id))
                    continue;
                m_chat.put(*it);
                added.prepend(*it);
            }
        }
        if (!added.isEmpty())
            m_cache.requestSave();
        m_downloads.scheduleHistory(added);
    } catch (...) {
        // Paging failures leave the state as it was.
    }
    if (alive)
        m_chat.setLoadingFlags(m_chat.loadingHistory, false);
}

QCoro::Task<> ChatHistory::refresh()
{
    // The first load under way (behind the cache shown) brings the newest page itself.
    if (m_chat.loadingHistory)
        co_return;
    QPointer<QObject> alive = guard(m_chat);
    try {
        // Page forward from the cursor until a short page comes back: a long outage may have
        // missed more than one page.
        std::optional<QDateTime> cursor = m_chat.latestSentAt;
        QList<MessageModel> missed;
        QSet<QString> missedIds;
        while (true) {
            MessagesQuery query;
            if (cursor) {
                query.after = *cursor;
                query.pageSize = kCatchUpPageSize;
            } else {
                query.pageSize = kPageSize;
            }
            const QJsonObject response = co_await m_chat.deps.api->getMessages(m_chat.agentId, query);
            if (!alive || m_chat.disposed)
                co_return;
            const Page page = parsePage(response);
            for (const MessageModel& m : page.messages)
                if (!m_chat.store.contains(m.id) && !missedIds.contains(m.id)) {
                    missedIds.insert(m.id);
                    missed.append(m);
                }
            if (!cursor || page.received < kCatchUpPageSize || !page.newest || *page.newest <= *cursor)
                break;
            cursor = page.newest;
        }
        if (missed.isEmpty())
            co_return;
        m_chat.log.info(QStringLiteral("Caught up %1 missed message(s)").arg(missed.size()));
        for (const MessageModel& m : std::as_const(missed))
            m_chat.put(m);
        m_cache.requestSave();
        m_chat.noteSentAt(m_chat.store.items().constLast().sentAt);
        for (const MessageModel& m : std::as_const(missed)) {
            if (!m.isAgent())
                continue;
            co_await m_chat.deps.hubCalls.markDelivered(m.id);
            if (!alive)
                co_return;
        }
    } catch (const std::exception& e) {
        if (alive)
            m_chat.log.warning(QStringLiteral("Failed to refresh messages on reconnect: %1").arg(chatErrorText(e)));
    }
}

QCoro::Task<> ChatHistory::recoverAgentStatus()
{
    QPointer<QObject> alive = guard(m_chat);
    try {
        const std::optional<AgentStatusUpdate> status = co_await m_chat.deps.hubCalls.getCurrentAgentStatus(m_chat.agentId);
        if (!alive || !status)
            co_return;
        if (m_chat.deps.agentStatus)
            m_chat.deps.agentStatus->updateStatus(*status);
        m_chat.log.info(QStringLiteral("Recovered agent status for agent=%1: %2").arg(m_chat.agentId, status->status));
    } catch (const std::exception& e) {
        if (alive)
            m_chat.log.warning(
                QStringLiteral("Failed to recover agent status for agent=%1: %2").arg(m_chat.agentId, chatErrorText(e)));
    }
}

QCoro::Task<> ChatHistory::markChatAsRead()
{
    const Logger log = m_chat.log; // nothing of the holder is touched after the wait
    if (!m_chat.deps.hubCalls.isConnected())
        co_return;
    try {
        co_await m_chat.deps.hubCalls.markChatAsRead(m_chat.agentId);
    } catch (const std::exception& e) {
        log.warning(QStringLiteral("Failed to mark chat as read: %1").arg(chatErrorText(e)));
    }
}

QCoro::Task<> ChatHistory::clearChat()
{
    QPointer<QObject> alive = guard(m_chat);
    try {
        co_await m_chat.deps.api->clearMessages(m_chat.agentId);
        if (!alive)
            co_return;
        m_cache.clearOlderCached();
        m_cache.cancelPending(); // a save of the old list must not bring the file back
        m_chat.resetList({});
        m_chat.hasMore = false;
        m_chat.statusChanged();
        co_await ChatStorageService::deleteMessages(m_chat.cacheFolder());
        if (alive)
            m_chat.noteCacheWritten({});
    } catch (const std::exception& e) {
        if (!alive)
            co_return;
        const QString text = chatErrorText(e);
        m_chat.log.severe(QStringLiteral("Clear chat failed: %1").arg(text));
        m_chat.setError(text);
    }
}

} // namespace lv
