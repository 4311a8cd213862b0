#include "features/chat/providers/chat_list_provider.h"

#include "platform/app_badge.h"
#include "services/agent_avatar_cache_service.h"
#include "services/api_service.h"
#include "services/notification_service.h"
#include "services/signalr_service.h"
#include "shared/json_util.h"

#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>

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

} // namespace

ChatPreview ChatPreview::copyWith(int count, std::optional<MessageModel> message) const
{
    ChatPreview next = *this;
    next.unreadCount = count;
    if (message)
        next.lastMessage = std::move(message);
    return next;
}

ChatListNotifier::ChatListNotifier(ApiService* api, SignalRService* hub, NotificationService* notifications,
                                   AppBadge* badge, QObject* parent)
    : QObject(parent), m_api(api), m_hub(hub), m_notifications(notifications), m_badge(badge)
{
    load();
    if (hub) {
        m_subscriptions << connect(hub, &SignalRService::messageReceived, this, &ChatListNotifier::_onMessage);
        m_subscriptions << connect(hub, &SignalRService::chatRead, this, &ChatListNotifier::_setUnread);
        m_subscriptions << connect(hub, &SignalRService::connectionStateChanged, this, [this](bool connected) {
            if (connected)
                _refreshUnreadFromServer();
        });
        m_subscriptions << connect(hub, &SignalRService::appResumed, this, [this] { _refreshUnreadFromServer(); });
        m_subscriptions << connect(hub, &SignalRService::unreadCountChanged, this,
                                   [this](const QString&, int) { _refreshUnreadFromServer(); });
    }
    // The conversation the user looks at has nothing unread (its screen tells the server so).
    if (notifications)
        m_subscriptions << connect(notifications, &NotificationService::viewingChanged, this, [this] {
            const std::optional<QString> open = m_notifications->activeChatAgentId();
            if (open && isViewing(*open) && unreadOf(*open) > 0)
                _setUnread(*open);
        });
}

int ChatListNotifier::unreadOf(const QString& agentId) const
{
    if (const QList<ChatPreview>* list = m_state.valueOrNull())
        for (const ChatPreview& p : *list)
            if (p.agent.id == agentId)
                return p.unreadCount;
    return 0;
}

bool ChatListNotifier::isViewing(const QString& agentId) const
{
    return m_notifications && m_notifications->isViewingChat(agentId);
}

ChatListNotifier::~ChatListNotifier()
{
    dispose();
}

void ChatListNotifier::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    for (const auto& c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
}

int ChatListNotifier::totalUnread() const
{
    int total = 0;
    if (const QList<ChatPreview>* list = m_state.valueOrNull())
        for (const ChatPreview& p : *list)
            total += p.unreadCount;
    return total;
}

bool ChatListNotifier::_sortByLatest(const ChatPreview& a, const ChatPreview& b)
{
    if (!a.lastMessage || !b.lastMessage)
        return a.lastMessage.has_value() && !b.lastMessage.has_value();
    return a.lastMessage->sentAt > b.lastMessage->sentAt;
}

QHash<QString, int> ChatListNotifier::parsePerAgent(const QJsonObject& unreadResponse)
{
    QHash<QString, int> counts;
    const QJsonObject perAgent = json::field(unreadResponse, QStringLiteral("perAgent")).toObject();
    for (auto it = perAgent.begin(); it != perAgent.end(); ++it) {
        int count = 0;
        if (it.value().isDouble()) {
            const double v = std::trunc(it.value().toDouble());
            if (std::isfinite(v))
                count = int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
        }
        counts.insert(it.key(), count);
    }
    return counts;
}

void ChatListNotifier::publish(QList<ChatPreview> list)
{
    std::stable_sort(list.begin(), list.end(), &ChatListNotifier::_sortByLatest);
    _refreshAppBadge(list);
    m_state = State::data(std::move(list));
    emit stateChanged();
}

QCoro::Task<> ChatListNotifier::load()
{
    QPointer<ChatListNotifier> self(this);
    const quint64 seq = ++m_loadSeq;
    m_state = State::loading();
    emit stateChanged();

    QList<AgentModel> agents;
    try {
        co_await m_api->loadToken();
        if (!self)
            co_return;
        const QJsonArray array = co_await m_api->getAgents();
        if (!self)
            co_return;
        for (const QJsonValue& v : array)
            agents.append(AgentModel::fromJson(v.toObject()));
    } catch (const std::exception& e) {
        if (!self || seq != m_loadSeq)
            co_return;
        m_log.warning(QStringLiteral("Failed to load conversations: %1").arg(errorText(e)));
        m_state = State::error(errorText(e));
        emit stateChanged();
        co_return;
    }

    for (AgentModel& agent : agents) {
        if (agent.avatarBase64)
            continue;
        if (const std::optional<QString> avatar = AgentAvatarCacheService::getAvatar(agent.id)) {
            AgentChanges changes;
            changes.avatarBase64 = avatar;
            agent = agent.copyWith(changes);
        }
    }

    QHash<QString, int> counts;
    try {
        const QJsonObject unread = co_await m_api->getUnreadCount();
        if (!self)
            co_return;
        counts = parsePerAgent(unread);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_log.warning(QStringLiteral("Failed to load unread counts: %1").arg(errorText(e)));
    }

    QList<ChatPreview> previews;
    for (const AgentModel& agent : std::as_const(agents)) {
        ChatPreview preview;
        preview.agent = agent;
        preview.unreadCount = isViewing(agent.id) ? 0 : counts.value(agent.id, 0);
        try {
            MessagesQuery query;
            query.pageSize = 1;
            const QJsonObject page = co_await m_api->getMessages(agent.id, query);
            if (!self)
                co_return;
            const QJsonArray messages = json::field(page, QStringLiteral("messages")).toArray();
            if (!messages.isEmpty())
                preview.lastMessage = MessageModel::fromJson(messages.first().toObject());
        } catch (const std::exception&) {
            if (!self)
                co_return;
        }
        previews.append(preview);
    }
    if (seq != m_loadSeq)
        co_return; // a newer load replaced this one
    publish(previews);
}

void ChatListNotifier::_onMessage(const MessageModel& message)
{
    const QList<ChatPreview>* list = m_state.valueOrNull();
    if (!list)
        return;
    QList<ChatPreview> next = *list;
    QString name;
    bool known = false;
    for (ChatPreview& p : next) {
        if (p.agent.id != message.agentId)
            continue;
        known = true;
        // A reply arriving in the conversation the user is looking at is read as it arrives.
        const bool unread = message.isAgent() && !message.isRead && !isViewing(message.agentId);
        const int count = p.unreadCount + (unread ? 1 : 0);
        p = p.copyWith(count, message);
        name = p.agent.name;
        break;
    }
    publish(next);
    // A conversation the list does not hold yet (an agent paired since it was read): read the list
    // again, so the new conversation shows with its count and last message.
    if (!known && !m_reloadQueued) {
        m_reloadQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_reloadQueued = false;
            if (!m_disposed)
                load();
        });
    }
    if (!message.isAgent())
        return;
    if (name.isEmpty())
        name = QStringLiteral("Agent_%1").arg(message.agentId);
    if (m_notifications)
        m_notifications->handleIncomingMessage(message, name);
}

void ChatListNotifier::_setUnread(const QString& agentId)
{
    const QList<ChatPreview>* list = m_state.valueOrNull();
    if (!list)
        return;
    QList<ChatPreview> next = *list;
    for (ChatPreview& p : next)
        if (p.agent.id == agentId)
            p = p.copyWith(0);
    publish(next);
}

QCoro::Task<> ChatListNotifier::_refreshUnreadFromServer()
{
    QPointer<ChatListNotifier> self(this);
    try {
        const QJsonObject unread = co_await m_api->getUnreadCount();
        if (!self || m_disposed)
            co_return;
        const QList<ChatPreview>* list = m_state.valueOrNull();
        if (!list)
            co_return;
        const QHash<QString, int> counts = parsePerAgent(unread);
        QList<ChatPreview> next = *list;
        for (ChatPreview& p : next)
            p = p.copyWith(isViewing(p.agent.id) ? 0 : counts.value(p.agent.id, 0));
        publish(next);
    } catch (const std::exception& e) {
        if (self)
            m_log.warning(QStringLiteral("Failed to refresh unread count: %1").arg(errorText(e)));
    }
}

void ChatListNotifier::_refreshAppBadge(const QList<ChatPreview>& list)
{
    if (!m_badge)
        return;
    try {
        if (!m_badge->isSupported())
            return;
        int total = 0;
        for (const ChatPreview& p : list)
            total += p.unreadCount;
        if (total > 0)
            m_badge->setCount(total);
        else
            m_badge->remove();
    } catch (const std::exception& e) {
        m_log.fine(QStringLiteral("App badge update failed (non-critical): %1").arg(errorText(e)));
    }
}

} // namespace lv
