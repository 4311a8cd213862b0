#pragma once
// ChatMessagesModel: one conversation's messages as a list model for the chat screen. It follows
// the conversation's store row by row: a new message is one inserted row, a read mark or an edit
// one changed row. One role per field a bubble needs, plus the derived ones.

#include "shared/store_list_model.h"

#include <QPointer>

namespace lv {

class ChatNotifier;

class ChatMessagesModel : public StoreListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        AgentIdRole,
        SenderTypeRole,
        ContentRole,
        SentAtRole,
        IsDeliveredRole,
        IsReadRole,
        ReadAtRole,
        ContentTypeRole,
        IsRecalledRole,
        EditedAtRole,
        MediaUrlRole,
        MediaBytesRole,
        MediaMimeRole,
        MediaFileNameRole,
        MediaItemsRole, // a list of maps with the five item keys
        LocalPathRole,
        IsUserRole,
        IsVoiceRole,
        IsFileRole,
        VoiceDurationMsRole,
        MessageRole, // the whole record (lv::MessageModel)
    };
    Q_ENUM(Role)

    explicit ChatMessagesModel(QObject* parent = nullptr);
    ChatMessagesModel(ChatNotifier* chat, QObject* parent = nullptr);
    ~ChatMessagesModel() override;

    // The conversation shown (none: no rows).
    void setChat(ChatNotifier* chat);
    ChatNotifier* chat() const { return m_chat; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void storeDestroyed() override;

private:
    QPointer<ChatNotifier> m_chat;
    bool m_observing = false;
};

} // namespace lv
