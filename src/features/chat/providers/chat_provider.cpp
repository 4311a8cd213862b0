#include "features/chat/providers/chat_provider.h"

#include "features/agents/providers/agents_provider.h"
#include "providers/agent_status_provider.h"
#include "services/api_service.h"
#include "services/archive_deleted_store.h"
#include "services/attachment_download_registry.h"
#include "services/audio_duration.h"
#include "services/chat_storage_service.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "shared/json_util.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <stdexcept>

namespace lv {

namespace {

QString errorText(const std::exception& e)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&e))
        return api->toString();
    if (const auto* parse = dynamic_cast<const ModelParseError*>(&e))
        return parse->message();
    return QString::fromUtf8(e.what());
}

QString orNull(const std::optional<QString>& s)
{
    return s ? *s : QStringLiteral("null");
}

template <typename T>
QString numOrNull(const std::optional<T>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

bool isImageMime(const std::optional<QString>& mime)
{
    return mime.value_or(QString()).toLower().startsWith(QLatin1String("image/"));
}

// Parses a history page as one step: a record that does not parse fails the whole page.
QList<MessageModel> parsePage(const QJsonObject& response)
{
    const QJsonValue value = json::field(response, QStringLiteral("messages"));
    if (!value.isArray() && !value.isUndefined() && !value.isNull())
        throw ModelParseError(QStringLiteral("messages is not an array"));
    QList<MessageModel> page;
    const QJsonArray array = value.toArray();
    page.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            throw ModelParseError(QStringLiteral("a message is not an object"));
        MessageModel message = MessageModel::fromJson(element.toObject());
        if (message.contentType != int(MessageContentType::ToolCall))
            page.append(std::move(message));
    }
    return page;
}

bool pageHasMore(const QJsonObject& response)
{
    return json::field(response, QStringLiteral("hasMore")).toBool(false);
}

MediaItemPayload toMediaItemPayload(const MediaItemModel& item)
{
    MediaItemPayload payload;
    payload.mediaUrl = item.mediaUrl;
    payload.mediaBytes = item.mediaBytes;
    payload.mediaMime = item.mediaMime;
    payload.mediaFileName = item.mediaFileName;
    return payload;
}

QString bodyText(const QJsonValue& body)
{
    if (body.isObject())
        return QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact));
    if (body.isArray())
        return QString::fromUtf8(QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact));
    if (body.isString())
        return body.toString();
    if (body.isUndefined() || body.isNull())
        return QStringLiteral("null");
    return body.toVariant().toString();
}

} // namespace

// ---- construction ----------------------------------------------------------------------------

ChatNotifier::ChatNotifier(QString agentId, ApiService* api, SignalRService* hub, AgentStatusNotifier* agentStatus,
                           AgentsNotifier* agents, QObject* parent)
    : ChatNotifier(std::move(agentId), Dependencies{api, hub, agentStatus, agents, nullptr, nullptr, {}}, parent)
{
}

ChatNotifier::ChatNotifier(QString agentId, Dependencies deps, QObject* parent)
    : QObject(parent), m_agentId(std::move(agentId)), m_deps(std::move(deps))
{
    if (!m_deps.downloads)
        m_deps.downloads = &AttachmentDownloadRegistry::instance();
    if (!m_deps.archiveDeleted)
        m_deps.archiveDeleted = &ArchiveDeletedStore::instance();
    SignalRService* hub = m_deps.hub;
    ChatHubCalls& calls = m_deps.hubCalls;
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

    m_typingTimer = Clock::instance().createTimer(this);
    m_typingTimer->setSingleShot(true);
    connect(m_typingTimer, &Timer::timeout, this, [this] {
        m_isTyping = false;
        republish();
    });

    _loadHistory();

    if (hub) {
        m_subscriptions << connect(hub, &SignalRService::messageReceived, this,
                                   [this](const MessageModel& m) { _onMessage(m); });
        m_subscriptions << connect(hub, &SignalRService::messageRead, this, &ChatNotifier::onMessageRead);
        m_subscriptions << connect(hub, &SignalRService::chatRead, this, &ChatNotifier::onChatRead);
        m_subscriptions << connect(hub, &SignalRService::messageDelivered, this, &ChatNotifier::onDelivered);
        m_subscriptions << connect(hub, &SignalRService::typingChanged, this, &ChatNotifier::onTyping);
        m_subscriptions << connect(hub, &SignalRService::toolCallReceived, this, &ChatNotifier::onToolCall);
        m_subscriptions << connect(hub, &SignalRService::messageEdited, this, &ChatNotifier::onEdited);
        m_subscriptions << connect(hub, &SignalRService::messageRecalled, this, &ChatNotifier::onRecalled);
        m_subscriptions << connect(hub, &SignalRService::connectionStateChanged, this, &ChatNotifier::onConnectionState);
        m_subscriptions << connect(hub, &SignalRService::appResumed, this, &ChatNotifier::onAppResumed);
    }
}

ChatNotifier::~ChatNotifier()
{
    dispose();
}

void ChatNotifier::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    for (const auto& c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
    if (m_typingTimer)
        m_typingTimer->stop();
    if (m_saveRequested && messages()) {
        // The newest list still waits behind a save under way: hand it to the store, which writes
        // it after that one even though this holder goes away.
        try {
            ChatStorageService::saveMessages(cacheFolder(), _cacheSnapshot(*messages()));
        } catch (const std::exception& e) {
            m_log.fine(QStringLiteral("Local save skipped: %1").arg(errorText(e)));
        }
    }
    m_saveRequested = false;
}

// ---- helpers ---------------------------------------------------------------------------------

QString ChatNotifier::agentName() const
{
    if (m_deps.agents) {
        if (const QList<AgentModel>* agents = m_deps.agents->state().valueOrNull()) {
            for (const AgentModel& agent : *agents)
                if (agent.id == m_agentId && !agent.name.isEmpty())
                    return agent.name;
        }
    }
    return QStringLiteral("Agent_%1").arg(m_agentId);
}

QString ChatNotifier::cacheFolder() const
{
    return lv::resolveAgentDownloadDir(m_agentId, agentName());
}

bool ChatNotifier::_compareMessages(const MessageModel& a, const MessageModel& b)
{
    const qint64 ta = a.sentAt.toMSecsSinceEpoch();
    const qint64 tb = b.sentAt.toMSecsSinceEpoch();
    if (ta != tb)
        return ta < tb;
    return a.id < b.id;
}

QList<MessageModel> ChatNotifier::currentList() const
{
    const QList<MessageModel>* list = messages();
    return list ? *list : QList<MessageModel>();
}

QList<MessageModel> ChatNotifier::takeList()
{
    // The list is about to be replaced: releasing the published copy first lets the caller change
    // it in place instead of copying every message (unless an observer still holds the old value).
    QList<MessageModel> list = currentList();
    if (m_state.hasData())
        m_state = State::loading();
    return list;
}

void ChatNotifier::insertSorted(QList<MessageModel>& list, MessageModel message)
{
    // Same result as appending and sorting: a list in display order takes the message at its place;
    // one with send responses appended out of order is sorted as a whole.
    if (std::is_sorted(list.cbegin(), list.cend(), &ChatNotifier::_compareMessages)) {
        const auto at = std::upper_bound(list.begin(), list.end(), message, &ChatNotifier::_compareMessages);
        list.insert(at, std::move(message));
        return;
    }
    list.append(std::move(message));
    std::stable_sort(list.begin(), list.end(), &ChatNotifier::_compareMessages);
}

void ChatNotifier::publish(QList<MessageModel> list)
{
    m_state = State::data(std::move(list));
    emit stateChanged();
}

void ChatNotifier::republish()
{
    if (m_state.hasData())
        emit stateChanged();
}

void ChatNotifier::noteSentAt(const QDateTime& sentAt)
{
    if (!m_latestSentAt || sentAt > *m_latestSentAt)
        m_latestSentAt = sentAt;
}

bool ChatNotifier::replaceWhere(const std::function<bool(const MessageModel&)>& pred,
                                const std::function<MessageModel(const MessageModel&)>& change)
{
    const QList<MessageModel>* current = messages();
    if (!current)
        return false;
    QList<qsizetype> matches;
    for (qsizetype i = 0; i < current->size(); ++i)
        if (pred(current->at(i)))
            matches.append(i);
    if (matches.isEmpty())
        return false;
    QList<MessageModel> next = takeList();
    for (qsizetype i : std::as_const(matches))
        next[i] = change(next.at(i));
    publish(std::move(next));
    return true;
}

MessageModel ChatNotifier::_mergeLocalPaths(const MessageModel& fresh, const MessageModel* cached)
{
    if (!cached)
        return fresh;
    const std::optional<QString> localPath = fresh.localPath ? fresh.localPath : cached->localPath;
    std::optional<QList<MediaItemModel>> items;
    if (fresh.mediaItems && !fresh.mediaItems->isEmpty() && cached->mediaItems && !cached->mediaItems->isEmpty()) {
        QList<MediaItemModel> merged = *fresh.mediaItems;
        bool itemsChanged = false;
        for (qsizetype i = 0; i < merged.size(); ++i) {
            if (!merged[i].localPath && i < cached->mediaItems->size() && cached->mediaItems->at(i).localPath) {
                merged[i] = merged[i].copyWith(cached->mediaItems->at(i).localPath);
                itemsChanged = true;
            }
        }
        if (itemsChanged)
            items = std::move(merged);
    }
    if (localPath == fresh.localPath && !items)
        return fresh;
    MessageChanges changes;
    changes.localPath = localPath;
    changes.mediaItems = items;
    return fresh.copyWith(changes);
}

// ---- cache -----------------------------------------------------------------------------------

void ChatNotifier::_saveToLocal(const QList<MessageModel>& list)
{
    if (!m_cacheRead) {
        // The first history load has not read the cache yet: writing now would replace it (and
        // the local paths and older history it holds) before it is read. The load saves.
        m_saveDeferred = true;
        return;
    }
    // One save at a time: while one is being written, further requests only mark the cache as
    // stale, and the list of that moment is written next, so a burst of events costs a few
    // rewrites of the file, not one per event. (Every caller saves the list it has just
    // published.)
    Q_UNUSED(list);
    m_saveRequested = true;
    if (!m_saving)
        _drainSaves();
}

QList<MessageModel> ChatNotifier::_cacheSnapshot(const QList<MessageModel>& list)
{
    const QSet<QString> deleted = m_deps.archiveDeleted->load();
    if (m_olderCached.isEmpty()) {
        bool anyDeleted = false;
        for (const MessageModel& m : list)
            if (deleted.contains(m.id)) {
                anyDeleted = true;
                break;
            }
        if (!anyDeleted)
            return list;
    }
    QList<MessageModel> kept;
    kept.reserve(m_olderCached.size() + list.size());
    if (!m_olderCached.isEmpty()) {
        QSet<QString> shown;
        shown.reserve(list.size());
        for (const MessageModel& m : list)
            shown.insert(m.id);
        for (const MessageModel& m : std::as_const(m_olderCached))
            if (!shown.contains(m.id) && !deleted.contains(m.id))
                kept.append(m);
    }
    for (const MessageModel& m : list)
        if (!deleted.contains(m.id))
            kept.append(m);
    return kept;
}

QCoro::Task<> ChatNotifier::_drainSaves()
{
    QPointer<ChatNotifier> self(this);
    m_saving = true;
    while (m_saveRequested) {
        m_saveRequested = false;
        const QList<MessageModel>* list = messages();
        if (!list)
            break;
        try {
            co_await ChatStorageService::saveMessages(cacheFolder(), _cacheSnapshot(*list));
        } catch (const std::exception& e) {
            if (self)
                m_log.fine(QStringLiteral("Local save skipped: %1").arg(errorText(e)));
        }
        if (!self)
            co_return;
    }
    m_saving = false;
}

QCoro::Task<QList<MessageModel>> ChatNotifier::_loadFromLocal()
{
    co_return co_await ChatStorageService::loadMessages(cacheFolder());
}

QCoro::Task<QList<MessageModel>> ChatNotifier::_restoreLocalPaths(QList<MessageModel> page)
{
    if (page.isEmpty())
        co_return page;
    try {
        const QList<MessageModel> cached = co_await _loadFromLocal();
        if (cached.isEmpty())
            co_return page;
        QHash<QString, const MessageModel*> byId;
        byId.reserve(cached.size());
        for (const MessageModel& m : cached)
            byId.insert(m.id, &m);
        for (MessageModel& m : page)
            m = _mergeLocalPaths(m, byId.value(m.id, nullptr));
        co_return page;
    } catch (const std::exception& e) {
        m_log.fine(QStringLiteral("Restore local paths skipped: %1").arg(errorText(e)));
        co_return page;
    }
}

void ChatNotifier::_rememberOlderCached(const QList<MessageModel>& cached)
{
    m_olderCached.clear();
    const QList<MessageModel>* list = messages();
    if (!list || list->isEmpty() || !m_hasMore)
        return; // everything the server holds is loaded: older cached records are gone from it
    const MessageModel& oldest = list->first();
    QSet<QString> shown;
    for (const MessageModel& m : *list)
        shown.insert(m.id);
    for (const MessageModel& m : cached)
        if (_compareMessages(m, oldest) && !shown.contains(m.id))
            m_olderCached.append(m);
}

// ---- history ---------------------------------------------------------------------------------

QCoro::Task<> ChatNotifier::_loadHistory()
{
    QPointer<ChatNotifier> self(this);
    m_loadingHistory = true;
    std::optional<QString> failure;
    try {
        MessagesQuery query;
        query.pageSize = kPageSize;
        const QJsonObject response = co_await m_deps.api->getMessages(m_agentId, query);
        if (!self)
            co_return;
        QList<MessageModel> page = parsePage(response);
        // The cache is read once: for the local paths and for the older history it holds.
        QList<MessageModel> cached;
        if (!page.isEmpty()) {
            try {
                cached = co_await _loadFromLocal();
            } catch (const std::exception& e) {
                m_log.fine(QStringLiteral("Restore local paths skipped: %1").arg(errorText(e)));
            }
            if (!self)
                co_return;
            if (!cached.isEmpty()) {
                QHash<QString, const MessageModel*> byId;
                byId.reserve(cached.size());
                for (const MessageModel& m : std::as_const(cached))
                    byId.insert(m.id, &m);
                for (MessageModel& m : page)
                    m = _mergeLocalPaths(m, byId.value(m.id, nullptr));
            }
        }
        for (const MessageModel& m : std::as_const(page))
            console(QStringLiteral("[ChatProvider] Loaded: id=%1, contentType=%2, mediaUrl=%3")
                        .arg(m.id)
                        .arg(m.contentType)
                        .arg(orNull(m.mediaUrl)));
        m_hasMore = pageHasMore(response);

        QList<MessageModel> merged = page;
        QSet<QString> pageIds;
        for (const MessageModel& m : std::as_const(page))
            pageIds.insert(m.id);
        for (const MessageModel& m : currentList())
            if (!pageIds.contains(m.id))
                merged.append(m);
        std::stable_sort(merged.begin(), merged.end(), &ChatNotifier::_compareMessages);
        for (const MessageModel& m : std::as_const(merged))
            noteSentAt(m.sentAt);

        publish(merged);
        _rememberOlderCached(cached);
        m_cacheRead = true;
        m_saveDeferred = false;
        _saveToLocal(merged);
        _scheduleHistoryDownloads(page);
        m_loadingHistory = false;
        co_return;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;

    m_log.warning(QStringLiteral("Server unreachable, loading from local cache: %1").arg(*failure));
    QList<MessageModel> local;
    try {
        local = co_await _loadFromLocal();
    } catch (...) {
        local.clear();
    }
    if (!self)
        co_return;
    m_loadingHistory = false;
    m_cacheRead = true;
    if (!local.isEmpty()) {
        const qsizetype n = local.size();
        // Live messages that arrived while loading stay.
        QSet<QString> ids;
        for (const MessageModel& m : std::as_const(local))
            ids.insert(m.id);
        for (const MessageModel& m : currentList())
            if (!ids.contains(m.id))
                local.append(m);
        std::stable_sort(local.begin(), local.end(), &ChatNotifier::_compareMessages);
        const bool addedLive = local.size() > n;
        publish(std::move(local));
        m_hasMore = false;
        m_log.info(QStringLiteral("Loaded %1 messages from local cache").arg(n));
        if (addedLive && m_saveDeferred)
            _saveToLocal(*messages());
    } else if (!m_state.hasData()) {
        m_state = State::error(*failure);
        emit stateChanged();
    } else if (m_saveDeferred) {
        _saveToLocal(*messages()); // live messages that arrived meanwhile, into an empty cache
    }
    m_saveDeferred = false;
}

void ChatNotifier::_scheduleHistoryDownloads(const QList<MessageModel>& page)
{
    for (const MessageModel& m : page) {
        if (m.isVoice())
            continue;
        if (!m.mediaUrl.value_or(QString()).isEmpty())
            _autoDownloadAttachment(m);
    }
}

QCoro::Task<> ChatNotifier::loadMore()
{
    if (m_loadingMore || !m_hasMore)
        co_return;
    const QList<MessageModel>* list = messages();
    if (!list || list->isEmpty())
        co_return;
    QPointer<ChatNotifier> self(this);
    m_loadingMore = true;
    try {
        MessagesQuery query;
        query.pageSize = kPageSize;
        query.before = list->first().sentAt;
        const QJsonObject response = co_await m_deps.api->getMessages(m_agentId, query);
        if (!self)
            co_return;
        QList<MessageModel> page = parsePage(response);
        page = co_await _restoreLocalPaths(page);
        if (!self)
            co_return;
        m_hasMore = pageHasMore(response);

        QList<MessageModel> joined = currentList();
        QSet<QString> present;
        for (const MessageModel& m : std::as_const(joined))
            present.insert(m.id);
        QList<MessageModel> added;
        for (const MessageModel& m : std::as_const(page))
            if (!present.contains(m.id)) {
                present.insert(m.id);
                added.append(m);
            }
        joined.append(added);
        std::stable_sort(joined.begin(), joined.end(), &ChatNotifier::_compareMessages);
        if (m_hasMore) {
            m_olderCached.erase(std::remove_if(m_olderCached.begin(), m_olderCached.end(),
                                               [&](const MessageModel& m) { return present.contains(m.id); }),
                                m_olderCached.end());
        } else {
            m_olderCached.clear();
        }
        publish(joined);
        _saveToLocal(joined);
        _scheduleHistoryDownloads(added);
    } catch (...) {
        // Paging failures leave the state as it was.
    }
    if (self)
        m_loadingMore = false;
}

QCoro::Task<> ChatNotifier::refreshMessages()
{
    if (m_state.isLoading())
        co_return;
    co_await _refreshMessages();
}

QCoro::Task<> ChatNotifier::_refreshMessages()
{
    QPointer<ChatNotifier> self(this);
    try {
        MessagesQuery query;
        if (m_latestSentAt) {
            query.after = *m_latestSentAt;
            query.pageSize = kCatchUpPageSize;
        } else {
            query.pageSize = kPageSize;
        }
        const QJsonObject response = co_await m_deps.api->getMessages(m_agentId, query);
        if (!self || m_disposed)
            co_return;
        const QList<MessageModel> page = parsePage(response);
        QList<MessageModel> list = currentList();
        QSet<QString> present;
        for (const MessageModel& m : std::as_const(list))
            present.insert(m.id);
        QList<MessageModel> missed;
        for (const MessageModel& m : page)
            if (!present.contains(m.id)) {
                present.insert(m.id);
                missed.append(m);
            }
        if (missed.isEmpty())
            co_return;
        m_log.info(QStringLiteral("Caught up %1 missed message(s)").arg(missed.size()));
        list.append(missed);
        std::stable_sort(list.begin(), list.end(), &ChatNotifier::_compareMessages);
        const QDateTime newest = list.last().sentAt;
        publish(list);
        _saveToLocal(list);
        noteSentAt(newest);
        for (const MessageModel& m : std::as_const(missed)) {
            if (!m.isAgent())
                continue;
            co_await m_deps.hubCalls.markDelivered(m.id);
            if (!self)
                co_return;
        }
    } catch (const std::exception& e) {
        if (self)
            m_log.warning(QStringLiteral("Failed to refresh messages on reconnect: %1").arg(errorText(e)));
    }
}

QCoro::Task<> ChatNotifier::_recoverAgentStatus()
{
    QPointer<ChatNotifier> self(this);
    try {
        const std::optional<AgentStatusUpdate> status = co_await m_deps.hubCalls.getCurrentAgentStatus(m_agentId);
        if (!self || !status)
            co_return;
        if (m_deps.agentStatus)
            m_deps.agentStatus->updateStatus(*status);
        m_log.info(QStringLiteral("Recovered agent status for agent=%1: %2").arg(m_agentId, status->status));
    } catch (const std::exception& e) {
        if (self)
            m_log.warning(QStringLiteral("Failed to recover agent status for agent=%1: %2").arg(m_agentId, errorText(e)));
    }
}

QCoro::Task<> ChatNotifier::markChatAsRead()
{
    if (!m_deps.hubCalls.isConnected())
        co_return;
    try {
        co_await m_deps.hubCalls.markChatAsRead(m_agentId);
    } catch (const std::exception& e) {
        m_log.warning(QStringLiteral("Failed to mark chat as read: %1").arg(errorText(e)));
    }
}

QCoro::Task<> ChatNotifier::clearChat()
{
    QPointer<ChatNotifier> self(this);
    try {
        co_await m_deps.api->clearMessages(m_agentId);
        if (!self)
            co_return;
        m_olderCached.clear();
        m_saveRequested = false; // a save of the old list must not bring the file back
        publish({});
        m_hasMore = false;
        co_await ChatStorageService::deleteMessages(cacheFolder());
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        const QString text = errorText(e);
        m_log.severe(QStringLiteral("Clear chat failed: %1").arg(text));
        m_state = State::error(text);
        emit stateChanged();
    }
}

// ---- live events -----------------------------------------------------------------------------

QCoro::Task<> ChatNotifier::_onMessage(MessageModel message)
{
    if (m_disposed || message.agentId != m_agentId)
        co_return;
    if (const QList<MessageModel>* shown = messages()) {
        for (const MessageModel& m : *shown)
            if (m.id == message.id)
                co_return;
    }
    noteSentAt(message.sentAt);
    if (message.isAgent()) {
        m_currentToolCall.reset();
        if (m_deps.agentStatus)
            m_deps.agentStatus->clearForConversation(m_agentId);
    }

    QList<MessageModel> list = takeList();
    if (message.isAgent()) {
        const QDateTime now = Clock::instance().now();
        for (MessageModel& m : list) {
            if (m.isUser() && !m.isRead) {
                MessageChanges read;
                read.isRead = true;
                read.readAt = now;
                m = m.copyWith(read);
            }
        }
    }

    insertSorted(list, message);
    publish(std::move(list));
    _saveToLocal(*messages());

    QPointer<ChatNotifier> self(this);
    try {
        co_await m_deps.hubCalls.markDelivered(message.id);
    } catch (const std::exception& e) {
        if (self)
            m_log.fine(QStringLiteral("Mark delivered failed for %1: %2").arg(message.id, errorText(e)));
    }
    if (!self)
        co_return;
    if (!message.isVoice() && !message.mediaUrl.value_or(QString()).isEmpty())
        co_await _autoDownloadAttachment(message);
}

void ChatNotifier::onDelivered(const QString& messageId)
{
    replaceWhere([&](const MessageModel& m) { return m.id == messageId; },
                 [](const MessageModel& m) {
                     MessageChanges c;
                     c.isDelivered = true;
                     return m.copyWith(c);
                 });
}

void ChatNotifier::onMessageRead(const QString& messageId)
{
    const QDateTime now = Clock::instance().now();
    replaceWhere([&](const MessageModel& m) { return m.id == messageId; },
                 [&](const MessageModel& m) {
                     MessageChanges c;
                     c.isRead = true;
                     c.readAt = now;
                     return m.copyWith(c);
                 });
}

void ChatNotifier::onChatRead(const QString& agentId)
{
    if (agentId != m_agentId)
        return;
    const QDateTime now = Clock::instance().now();
    replaceWhere([](const MessageModel& m) { return m.isUser() && !m.isRead; },
                 [&](const MessageModel& m) {
                     MessageChanges c;
                     c.isRead = true;
                     c.readAt = now;
                     return m.copyWith(c);
                 });
}

void ChatNotifier::onEdited(const MessageModel& partial)
{
    const bool changed = replaceWhere([&](const MessageModel& m) { return m.id == partial.id; },
                                      [&](const MessageModel& m) {
                                          MessageChanges c;
                                          c.content = partial.content;
                                          c.contentType = partial.contentType;
                                          c.editedAt = partial.editedAt;
                                          return m.copyWith(c);
                                      });
    if (changed)
        _saveToLocal(*messages());
}

void ChatNotifier::onRecalled(const QString& messageId)
{
    const bool changed = replaceWhere([&](const MessageModel& m) { return m.id == messageId; },
                                      [](const MessageModel& m) {
                                          MessageChanges c;
                                          c.isRecalled = true;
                                          return m.copyWith(c);
                                      });
    if (changed)
        _saveToLocal(*messages());
}

void ChatNotifier::onTyping(const QString& agentId, bool isTyping)
{
    if (agentId != m_agentId)
        return;
    m_isTyping = isTyping;
    m_typingTimer->stop();
    if (isTyping)
        m_typingTimer->start(kTypingTimeoutMs);
    republish();
}

void ChatNotifier::onToolCall(const QString& agentId, const QString& toolName)
{
    if (agentId != m_agentId)
        return;
    m_currentToolCall = ToolCallState::fromToolName(toolName);
    console(QStringLiteral("[ChatNotifier] Tool call: %1 → %2").arg(toolName, m_currentToolCall->label()));
    republish();
}

void ChatNotifier::onConnectionState(bool connected)
{
    if (!connected)
        return;
    m_log.info(QStringLiteral("SignalR reconnected, refreshing messages for agent=%1").arg(m_agentId));
    refreshMessages();
    _recoverAgentStatus();
}

void ChatNotifier::onAppResumed()
{
    m_log.info(QStringLiteral("App resumed, refreshing messages for agent=%1").arg(m_agentId));
    refreshMessages();
}

// ---- downloads -------------------------------------------------------------------------------

void ChatNotifier::_updateMessageLocalPath(const QString& messageId, const QString& path)
{
    const bool changed = replaceWhere(
        [&](const MessageModel& m) { return m.id == messageId && m.localPath != std::optional<QString>(path); },
        [&](const MessageModel& m) {
            MessageChanges c;
            c.localPath = path;
            return m.copyWith(c);
        });
    if (changed)
        _saveToLocal(*messages());
}

void ChatNotifier::_updateMediaItemLocalPath(const QString& messageId, int index, const QString& path)
{
    const bool changed = replaceWhere(
        [&](const MessageModel& m) {
            return m.id == messageId && m.mediaItems && index >= 0 && index < m.mediaItems->size()
                && m.mediaItems->at(index).localPath != std::optional<QString>(path);
        },
        [&](const MessageModel& m) {
            QList<MediaItemModel> items = *m.mediaItems;
            items[index] = items[index].copyWith(path);
            MessageChanges c;
            c.mediaItems = items;
            return m.copyWith(c);
        });
    if (changed)
        _saveToLocal(*messages());
}

QCoro::Task<> ChatNotifier::_autoDownloadAttachment(MessageModel message)
{
    QPointer<ChatNotifier> self(this);
    try {
        if (m_deps.archiveDeleted->contains(message.id)) {
            console(QStringLiteral("[AutoDL] Skipped (archive-deleted): %1").arg(message.id));
            co_return;
        }
        const QString name = agentName();
        const QString folder = lv::resolveAgentDownloadDir(m_agentId, name);
        console(QStringLiteral("[AutoDL] agentId=%1, agentName=%2, contentType=%3, mediaUrl=%4")
                    .arg(m_agentId, name)
                    .arg(message.contentType)
                    .arg(orNull(message.mediaUrl)));
        if (!QFileInfo::exists(folder)) {
            if (!QDir().mkpath(folder))
                throw std::runtime_error(QStringLiteral("cannot create %1").arg(folder).toStdString());
            console(QStringLiteral("[AutoDL] Created dir: %1").arg(folder));
        }
        AttachmentDownloadRegistry* registry = m_deps.downloads;
        const QString messageId = message.id;
        if (message.mediaItems && message.mediaItems->size() > 1) {
            const QList<MediaItemModel> items = message.attachmentItems();
            for (int index = 0; index < items.size(); ++index) {
                const MediaItemModel& item = items[index];
                const QString url = item.mediaUrl.value_or(QString());
                if (url.isEmpty())
                    continue;
                auto hook = [self, messageId, index](const QString& path) {
                    if (self)
                        self->_updateMediaItemLocalPath(messageId, index, path);
                };
                const std::optional<QString> path = co_await registry->ensureDownloaded(
                    item.localPath.value_or(QString()), lv::resolveMediaItemFileName(item), index, messageId, folder,
                    resolveMediaUrl(url), hook);
                console(QStringLiteral("[AutoDL] item[%1] ready: %2").arg(index).arg(orNull(path)));
                if (!self)
                    co_return;
            }
        } else if (!message.mediaUrl.value_or(QString()).isEmpty()) {
            auto hook = [self, messageId](const QString& path) {
                if (self)
                    self->_updateMessageLocalPath(messageId, path);
            };
            const std::optional<QString> path = co_await registry->ensureDownloaded(
                message.localPath.value_or(QString()), lv::resolveAttachmentFileName(message), 0, messageId, folder,
                resolveMediaUrl(*message.mediaUrl), hook);
            console(QStringLiteral("[AutoDL] OK: msgId=%1, path=%2").arg(messageId, orNull(path)));
        }
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        if (self)
            m_log.warning(QStringLiteral("Auto-download failed for %1: %2").arg(message.id, text));
        console(QStringLiteral("[AutoDL] FAILED: msgId=%1, error=%2").arg(message.id, text));
    }
}

// ---- sending ---------------------------------------------------------------------------------

QString ChatNotifier::_itemFileName(const MediaItemModel& item)
{
    if (item.mediaFileName && !item.mediaFileName->isEmpty())
        return *item.mediaFileName;
    const QUrl url(item.mediaUrl.value_or(QString()), QUrl::TolerantMode);
    if (url.isValid()) {
        const QString path = url.path(QUrl::FullyEncoded);
        const QString segment = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(u'/') + 1).toUtf8());
        if (!segment.isEmpty())
            return segment;
    }
    return QStringLiteral("attachment");
}

QCoro::Task<QJsonObject> ChatNotifier::_postMessage(QString content, int contentType, std::optional<qint64> mediaBytes,
                                                    std::optional<QString> mediaFileName,
                                                    std::optional<QString> mediaMime, std::optional<QString> mediaUrl,
                                                    QList<MediaItemModel> mediaItems)
{
    SendMessageOptions options;
    options.contentType = contentType;
    options.mediaUrl = std::move(mediaUrl);
    options.mediaBytes = mediaBytes;
    options.mediaMime = std::move(mediaMime);
    options.mediaFileName = std::move(mediaFileName);
    for (const MediaItemModel& item : std::as_const(mediaItems))
        options.mediaItems.append(toMediaItemPayload(item));
    co_return co_await m_deps.api->sendMessage(m_agentId, content, options);
}

void ChatNotifier::_mergeSentMessage(const QJsonObject& response)
{
    MessageModel sent = MessageModel::fromJson(response);
    sent.isDelivered = true;
    QList<MessageModel> list = takeList();
    bool replaced = false;
    for (MessageModel& m : list) {
        if (m.id == sent.id) {
            // The read mark only ever goes forward: a read event may have come in before the
            // response to our own send (a fast agent).
            if (m.isRead && !sent.isRead) {
                sent.isRead = true;
                sent.readAt = m.readAt;
            }
            m = sent;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        list.append(sent);
    // latestSentAt stays: it is the cursor of what arrived from the server side, and a message of
    // ours must not make a catch-up skip agent messages sent before it.
    publish(std::move(list));
    _saveToLocal(*messages());
}

QCoro::Task<> ChatNotifier::_sendLegacyMulti(QString content, int kind, QList<MediaItemModel> items)
{
    QPointer<ChatNotifier> self(this);
    const MediaItemModel first = items.first();
    const QString firstName = _itemFileName(first);
    const QJsonObject response = co_await _postMessage(content.isEmpty() ? firstName : content, kind, first.mediaBytes,
                                                       first.mediaFileName.value_or(firstName), first.mediaMime,
                                                       first.mediaUrl);
    if (!self)
        co_return;
    _mergeSentMessage(response);
    co_await _sendLegacyRemaining(items.mid(1));
}

QCoro::Task<> ChatNotifier::_sendLegacyRemaining(QList<MediaItemModel> items)
{
    QPointer<ChatNotifier> self(this);
    for (const MediaItemModel& item : std::as_const(items)) {
        const QString name = _itemFileName(item);
        const int kind = isImageMime(item.mediaMime) ? int(MessageContentType::Image) : int(MessageContentType::File);
        const QJsonObject response = co_await _postMessage(name, kind, item.mediaBytes, item.mediaFileName.value_or(name),
                                                           item.mediaMime, item.mediaUrl);
        if (!self)
            co_return;
        _mergeSentMessage(response);
    }
}

void ChatNotifier::_showThinkingPlaceholder()
{
    if (m_deps.agents) {
        if (const QList<AgentModel>* agents = m_deps.agents->state().valueOrNull()) {
            for (const AgentModel& agent : *agents)
                if (agent.id == m_agentId && !agent.isOnline)
                    return;
        }
    }
    if (!m_deps.agentStatus)
        return;
    AgentStatusUpdate thinking;
    thinking.agentId = m_agentId;
    thinking.conversationId = m_agentId;
    thinking.status = QStringLiteral("thinking");
    thinking.label = QString::fromUtf8(kThinkingLabel);
    thinking.timestamp = Clock::instance().now().toSecsSinceEpoch();
    m_deps.agentStatus->updateStatus(thinking);
}

QCoro::Task<> ChatNotifier::sendMessage(QString content, ChatSendOptions options)
{
    QPointer<ChatNotifier> self(this);
    try {
        const QList<MediaItemModel> items = options.mediaItems.value_or(QList<MediaItemModel>());
        if (items.size() >= 2) {
            const bool allImages = std::all_of(items.begin(), items.end(),
                                               [](const MediaItemModel& i) { return isImageMime(i.mediaMime); });
            const int kind = allImages ? int(MessageContentType::Image) : int(MessageContentType::File);
            ApiService* api = m_deps.api;
            if (api->mediaItemsSupported == std::optional<bool>(false)) {
                co_await _sendLegacyMulti(content, kind, items);
            } else {
                const MediaItemModel& first = items.first();
                const QString firstName = _itemFileName(first);
                const QJsonObject response = co_await _postMessage(
                    content.isEmpty() ? firstName : content, kind, first.mediaBytes,
                    first.mediaFileName.value_or(firstName), first.mediaMime, first.mediaUrl, items);
                if (!self)
                    co_return;
                _mergeSentMessage(response);
                const QJsonValue echoed = json::field(response, QStringLiteral("mediaItems"));
                const bool supported = echoed.isArray() && !echoed.toArray().isEmpty();
                api->mediaItemsSupported = supported;
                if (!supported) {
                    m_log.info(QStringLiteral("Server ignored mediaItems (legacy); resending %1 extra attachment(s) as "
                                              "separate messages")
                                   .arg(items.size() - 1));
                    co_await _sendLegacyRemaining(items.mid(1));
                }
            }
        } else {
            const QJsonObject response = co_await _postMessage(content, options.contentType, options.mediaBytes,
                                                               options.mediaFileName, options.mediaMime,
                                                               options.mediaUrl);
            if (!self)
                co_return;
            _mergeSentMessage(response);
        }
        if (!self)
            co_return;
        _showThinkingPlaceholder();
    } catch (const ApiException& e) {
        if (e.kind() == ApiException::Kind::Http && e.status())
            m_log.severe(QStringLiteral("Send message failed: %1 - %2").arg(*e.status()).arg(bodyText(e.body())));
        else
            m_log.severe(QStringLiteral("Send message failed: %1").arg(errorText(e)));
        throw;
    } catch (const std::exception& e) {
        m_log.severe(QStringLiteral("Send message failed: %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<> ChatNotifier::sendVoiceMessage(QString path)
{
    QPointer<ChatNotifier> self(this);
    try {
        const qint64 durationMs = readAudioDurationMs(path).value_or(0);

        UploadFile file;
        file.path = path;
        file.fileName = QStringLiteral("voice_%1.m4a").arg(Clock::instance().now().toMSecsSinceEpoch());
        file.contentType = QString::fromLatin1(kVoiceUploadMime);
        const QJsonObject response = co_await m_deps.api->uploadFile(file);
        if (!self)
            co_return;
        m_log.fine(QStringLiteral("Voice upload response: %1")
                       .arg(QString::fromUtf8(QJsonDocument(response).toJson(QJsonDocument::Compact))));
        const std::optional<QString> mediaUrl = json::optString(response, QStringLiteral("mediaUrl"));
        const std::optional<qint64> mediaBytes = json::optInt(response, QStringLiteral("mediaBytes"));
        const std::optional<QString> mediaMime = json::optString(response, QStringLiteral("mediaMime"));
        const std::optional<QString> mediaFileName = json::optString(response, QStringLiteral("mediaFileName"));
        m_log.fine(QStringLiteral("Parsed: mediaUrl=%1, mediaBytes=%2, mediaMime=%3, mediaFileName=%4")
                       .arg(orNull(mediaUrl), numOrNull(mediaBytes), orNull(mediaMime), orNull(mediaFileName)));
        if (!mediaUrl)
            throw std::runtime_error(kVoiceUrlMissing);

        ChatSendOptions options;
        options.contentType = int(MessageContentType::Voice);
        options.mediaUrl = mediaUrl;
        options.mediaBytes = mediaBytes;
        options.mediaMime = mediaMime;
        options.mediaFileName = mediaFileName;
        co_await sendMessage(QStringLiteral("voice:%1").arg(durationMs), options);
    } catch (const std::exception& e) {
        m_log.severe(QStringLiteral("Send voice message failed: %1").arg(errorText(e)));
        throw;
    }
}

} // namespace lv
