#pragma once
// ChatListNotifier: one preview per agent of the user (the agent, its newest message, its number
// of unread messages), latest first. Keeps the application badge equal to the total of the unread
// counts and hands every incoming agent message to the notification service.
//
// One shared instance, created when the shell is first shown and kept for the rest of the run.

#include "models/agent.h"
#include "models/message.h"
#include "shared/loadable.h"
#include "shared/logger.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <optional>

namespace lv {

class ApiService;
class AppBadge;
class NotificationService;
class SignalRService;

struct ChatPreview {
    AgentModel agent;
    std::optional<MessageModel> lastMessage;
    int unreadCount = 0;

    // Replaces the count and, when given, the last message.
    ChatPreview copyWith(int unreadCount, std::optional<MessageModel> lastMessage = std::nullopt) const;

    bool operator==(const ChatPreview&) const = default;
};

class ChatListNotifier : public QObject {
    Q_OBJECT
public:
    using State = Loadable<QList<ChatPreview>>;

    // Nothing is owned. notifications null: no notifications; badge null: no badge.
    ChatListNotifier(ApiService* api, SignalRService* hub, NotificationService* notifications, AppBadge* badge,
                     QObject* parent = nullptr);
    ~ChatListNotifier() override;

    const State& state() const { return m_state; }
    // The sum of all unread counts of the loaded list (0 when none is loaded).
    int totalUnread() const;

    // (Re)builds the whole list; also started by the constructor.
    QCoro::Task<> load();

    // Cancels the five hub subscriptions.
    void dispose();

    // Latest first: previews with a last message by newest sentAt, then those without.
    static bool _sortByLatest(const ChatPreview& a, const ChatPreview& b);
    // The perAgent object of an unread-count answer as counts: numbers truncated, others 0.
    static QHash<QString, int> parsePerAgent(const QJsonObject& unreadResponse);

signals:
    void stateChanged();

private:
    bool isViewing(const QString& agentId) const;
    int unreadOf(const QString& agentId) const;
    void publish(QList<ChatPreview> list);
    void _onMessage(const MessageModel& message);
    void _setUnread(const QString& agentId);
    QCoro::Task<> _refreshUnreadFromServer();
    void _refreshAppBadge(const QList<ChatPreview>& list);

    ApiService* m_api;
    SignalRService* m_hub;
    NotificationService* m_notifications;
    AppBadge* m_badge;
    Logger m_log{QStringLiteral("ChatListNotifier")};
    bool m_reloadQueued = false;
    State m_state = State::loading();
    quint64 m_loadSeq = 0;
    bool m_disposed = false;
    QList<QMetaObject::Connection> m_subscriptions;
};

} // namespace lv
