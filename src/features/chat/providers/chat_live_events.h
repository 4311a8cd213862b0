#pragma once
// ChatLiveEvents: applies the hub's live events to one conversation. Each event changes the rows
// it concerns (a new message is one inserted row, a read mark one changed row per message) and
// asks the cache writer for a save where the cache must follow.

#include "models/message.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>

namespace lv {

class ChatAttachmentDownloads;
class ChatCacheWriter;
class ChatConversation;
class ChatHistory;
class Timer;

class ChatLiveEvents {
public:
    static constexpr qint64 kTypingTimeoutMs = 10'000;

    ChatLiveEvents(ChatConversation& chat, ChatCacheWriter& cache, ChatAttachmentDownloads& downloads,
                   ChatHistory& history);

    // Subscribes to the hub's streams (with the holder as context).
    void subscribe();
    // Cancels the subscriptions and the typing timer.
    void dispose();

    QCoro::Task<> onMessage(MessageModel message);
    void onMessageRead(const QString& messageId);
    void onChatRead(const QString& agentId);
    void onDelivered(const QString& messageId);
    void onTyping(const QString& agentId, bool isTyping);
    void onToolCall(const QString& agentId, const QString& toolName);
    void onEdited(const MessageModel& partial);
    void onRecalled(const QString& messageId);
    void onConnectionState(bool connected);
    void onAppResumed();

private:
    ChatConversation& m_chat;
    ChatCacheWriter& m_cache;
    ChatAttachmentDownloads& m_downloads;
    ChatHistory& m_history;
    Timer* m_typingTimer = nullptr;
    QList<QMetaObject::Connection> m_subscriptions;
};

} // namespace lv
