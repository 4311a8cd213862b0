#pragma once
// ChatSender: sends a conversation's text, attachment and voice messages, and merges each send
// response into the list (the message's row is added, or replaced when a live event brought it
// first).

#include "models/message.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <optional>

namespace lv {

class ChatCacheWriter;
class ChatConversation;

// What sendMessage() sends besides the text: the first attachment's fields and, for several
// attachments, all of them.
struct ChatSendOptions {
    int contentType = 0;
    std::optional<QString> mediaUrl;
    std::optional<qint64> mediaBytes;
    std::optional<QString> mediaMime;
    std::optional<QString> mediaFileName;
    std::optional<QList<MediaItemModel>> mediaItems;
};

class ChatSender {
public:
    static constexpr const char* kThinkingLabel = "正在思考…";
    static constexpr const char* kVoiceUploadMime = "audio/x-m4a";
    static constexpr const char* kVoiceUrlMissing = "上传语音失败：服务端未返回语音地址";

    ChatSender(ChatConversation& chat, ChatCacheWriter& cache) : m_chat(chat), m_cache(cache) {}

    QCoro::Task<> sendMessage(QString content, ChatSendOptions options);
    QCoro::Task<> sendVoiceMessage(QString path);

    // The file name of an attachment to send: its name, else its URL's last segment, else "attachment".
    static QString itemFileName(const MediaItemModel& item);

private:
    QCoro::Task<QJsonObject> post(QString content, int contentType, std::optional<qint64> mediaBytes,
                                  std::optional<QString> mediaFileName, std::optional<QString> mediaMime,
                                  std::optional<QString> mediaUrl, QList<MediaItemModel> mediaItems = {});
    void mergeSent(const QJsonObject& response);
    QCoro::Task<> sendLegacyMulti(QString content, int kind, QList<MediaItemModel> items);
    QCoro::Task<> sendLegacyRemaining(QList<MediaItemModel> items);
    void showThinkingPlaceholder();

    ChatConversation& m_chat;
    ChatCacheWriter& m_cache;
};

} // namespace lv
