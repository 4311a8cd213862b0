#pragma once
// ChatAttachmentDownloads: downloads a conversation's attachments into the agent's folder (not
// archive-deleted ones, not voice clips from history) and records their local paths on the
// messages, which the cache writer then saves.

#include "models/message.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace lv {

class ChatCacheWriter;
class ChatConversation;

class ChatAttachmentDownloads {
public:
    ChatAttachmentDownloads(ChatConversation& chat, ChatCacheWriter& cache) : m_chat(chat), m_cache(cache) {}

    // Downloads a message's attachments (skipping archive-deleted messages). Never fails.
    QCoro::Task<> download(MessageModel message);
    // Starts download() for each message of a history page that has an attachment and is no
    // voice message.
    void scheduleHistory(const QList<MessageModel>& page);

    void updateMessageLocalPath(const QString& messageId, const QString& path);
    void updateMediaItemLocalPath(const QString& messageId, int index, const QString& path);

private:
    ChatConversation& m_chat;
    ChatCacheWriter& m_cache;
};

} // namespace lv
