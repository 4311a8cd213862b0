#pragma once
// ChatHistory: a conversation's history: at opening the local cache at once, then the server's
// newest page merged into it (the cache alone when the server cannot be reached), older pages on demand, the catch-up after reconnects and resumes (page
// after page until a short page comes back), the running status after a reconnect, and clearing.

#include "models/message.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>

namespace lv {

class ChatAttachmentDownloads;
class ChatCacheWriter;
class ChatConversation;

class ChatHistory {
public:
    static constexpr int kPageSize = 50;
    static constexpr int kCatchUpPageSize = 200;

    ChatHistory(ChatConversation& chat, ChatCacheWriter& cache, ChatAttachmentDownloads& downloads)
        : m_chat(chat), m_cache(cache), m_downloads(downloads)
    {
    }

    QCoro::Task<> loadHistory();
    QCoro::Task<> loadMore();
    QCoro::Task<> refresh();
    QCoro::Task<> recoverAgentStatus();
    QCoro::Task<> markChatAsRead();
    QCoro::Task<> clearChat();

private:
    // Shows the cached history before the server answers; true when live messages arrived while
    // the cache was read (the cache then needs writing).
    bool showCached(const QList<MessageModel>& cached);
    // Merges the server's newest page into the cached history shown, row by row.
    void mergePage(const QList<MessageModel>& page, const QList<MessageModel>& cached);

    ChatConversation& m_chat;
    ChatCacheWriter& m_cache;
    ChatAttachmentDownloads& m_downloads;
};

} // namespace lv
