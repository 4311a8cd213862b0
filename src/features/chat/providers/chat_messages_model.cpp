/*
 * Presents a conversation's message store to Qt views without keeping a copy: rowCount() and
 * data() read the store at the moment of the call. The model registers itself as an observer of
 * the store, and setChat() moves that registration from one conversation to the next inside a
 * model reset. m_observing records whether the registration stands. Once the store reports its
 * end, the model turns empty and no longer touches it.
 */
#include "features/chat/providers/chat_messages_model.h"

#include "features/chat/providers/chat_provider.h"

#include <QVariantMap>

namespace lv {

namespace {

// An empty optional becomes an invalid QVariant, which QML sees as undefined, so a missing value
// stays distinct from 0 or an empty string.
template <typename T>
QVariant orNull(const std::optional<T>& v)
{
    return v ? QVariant::fromValue(*v) : QVariant();
}

// A missing list gives an invalid QVariant, an empty one an empty list. Items become plain maps so
// that QML can read their keys directly.
QVariant itemsOf(const std::optional<QList<MediaItemModel>>& items)
{
    if (!items)
        return QVariant();
    QVariantList list;
    list.reserve(items->size());
    for (const MediaItemModel& item : *items)
        list.append(item.toJson().toVariantMap());
    return list;
}

} // namespace

ChatMessagesModel::ChatMessagesModel(QObject* parent) : StoreListModel(parent) {}

ChatMessagesModel::ChatMessagesModel(ChatNotifier* chat, QObject* parent) : StoreListModel(parent)
{
    setChat(chat);
}

ChatMessagesModel::~ChatMessagesModel()
{
    // The QPointer alone is not enough here: it turns null in the QObject destructor, after the
    // notifier's own members, the store included, are gone. m_observing covers that gap.
    if (m_chat && m_observing)
        m_chat->store().removeObserver(this);
}

void ChatMessagesModel::setChat(ChatNotifier* chat)
{
    // Setting the same conversation again must not reset the model, since a reset costs the views
    // their selection and scroll position.
    if (chat == m_chat)
        return;
    beginResetModel();
    if (m_chat && m_observing)
        m_chat->store().removeObserver(this);
    m_chat = chat;
    m_observing = chat != nullptr;
    if (chat)
        chat->store().addObserver(this);
    endResetModel();
}

// There is no removeObserver() call, as the store is already going away. The flag and the pointer
// are cleared within the reset, so views that ask again find zero rows.
void ChatMessagesModel::storeDestroyed()
{
    beginResetModel();
    m_observing = false;
    m_chat = nullptr;
    endResetModel();
}

int ChatMessagesModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    if (parent.isValid() || !m_chat || !m_observing)
        return 0;
    return int(m_chat->store().size());
}

QVariant ChatMessagesModel::data(const QModelIndex& index, int role) const
{
    if (!m_chat || !m_observing || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const MessageModel& m = m_chat->store().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case ContentRole:
        return m.content;
    case IdRole:
        return m.id;
    case AgentIdRole:
        return m.agentId;
    case SenderTypeRole:
        return m.senderType;
    case SentAtRole:
        return m.sentAt;
    case IsDeliveredRole:
        return m.isDelivered;
    case IsReadRole:
        return m.isRead;
    case ReadAtRole:
        return orNull(m.readAt);
    case ContentTypeRole:
        return m.contentType;
    case IsRecalledRole:
        return m.isRecalled;
    case EditedAtRole:
        return orNull(m.editedAt);
    case MediaUrlRole:
        return orNull(m.mediaUrl);
    case MediaBytesRole:
        return orNull(m.mediaBytes);
    case MediaMimeRole:
        return orNull(m.mediaMime);
    case MediaFileNameRole:
        return orNull(m.mediaFileName);
    case MediaItemsRole:
        return itemsOf(m.mediaItems);
    case LocalPathRole:
        return orNull(m.localPath);
    case IsUserRole:
        return m.isUser();
    case IsVoiceRole:
        return m.isVoice();
    case IsFileRole:
        return m.isFile();
    case VoiceDurationMsRole:
        return m.voiceDurationMs();
    case MessageRole:
        return QVariant::fromValue(m);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ChatMessagesModel::roleNames() const
{
    // Display role is left unnamed; QML reads the same text as "content".
    return {
        {IdRole, "id"},
        {AgentIdRole, "agentId"},
        {SenderTypeRole, "senderType"},
        {ContentRole, "content"},
        {SentAtRole, "sentAt"},
        {IsDeliveredRole, "isDelivered"},
        {IsReadRole, "isRead"},
        {ReadAtRole, "readAt"},
        {ContentTypeRole, "contentType"},
        {IsRecalledRole, "isRecalled"},
        {EditedAtRole, "editedAt"},
        {MediaUrlRole, "mediaUrl"},
        {MediaBytesRole, "mediaBytes"},
        {MediaMimeRole, "mediaMime"},
        {MediaFileNameRole, "mediaFileName"},
        {MediaItemsRole, "mediaItems"},
        {LocalPathRole, "localPath"},
        {IsUserRole, "isUser"},
        {IsVoiceRole, "isVoice"},
        {IsFileRole, "isFile"},
        {VoiceDurationMsRole, "voiceDurationMs"},
        {MessageRole, "message"},
    };
}

} // namespace lv
