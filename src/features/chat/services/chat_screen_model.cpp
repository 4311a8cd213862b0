#include "features/chat/services/chat_screen_model.h"

#include "features/chat/models/choice_question.h"
#include "features/chat/providers/chat_messages_model.h"
#include "features/chat/providers/chat_provider.h"
#include "shared/white_space.h"

#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace lv {

namespace {

// Link colours: green on the user's bubble, blue on the agent's.
const QColor kUserLink(0xB9, 0xF6, 0xCA);
const QColor kAgentLink(0x25, 0x63, 0xEB);

QString localFileUrl(const std::optional<QString>& path)
{
    if (!path || path->isEmpty() || !QFileInfo::exists(*path))
        return QString();
    return QUrl::fromLocalFile(*path).toString();
}

QString signName(chatscreen::DeliverySign sign)
{
    switch (sign) {
    case chatscreen::DeliverySign::Pending:
        return QStringLiteral("pending");
    case chatscreen::DeliverySign::Read:
        return QStringLiteral("read");
    case chatscreen::DeliverySign::Delivered:
        return QStringLiteral("delivered");
    case chatscreen::DeliverySign::Clock:
        return QStringLiteral("clock");
    case chatscreen::DeliverySign::None:
        break;
    }
    return QString();
}

} // namespace

ChatScreenModel::ChatScreenModel(QObject* parent) : QIdentityProxyModel(parent)
{
    connect(this, &QAbstractItemModel::modelReset, this, [this] { m_cache.clear(); });
}

const MessageModel* ChatScreenModel::recordAt(int row) const
{
    auto* source = qobject_cast<ChatMessagesModel*>(sourceModel());
    if (!source || !source->chat() || row < 0 || row >= source->rowCount())
        return nullptr;
    return &source->chat()->store().at(row);
}

const ChatScreenModel::Derived& ChatScreenModel::derived(const MessageModel& m) const
{
    auto it = m_cache.find(m.id);
    const QString key = m.content + QString::number(m.contentType) + (m.isRecalled ? u'r' : u'-');
    if (it != m_cache.end() && it->content == key)
        return *it;
    Derived d;
    d.content = key;
    const bool choice = chatscreen::mayBeChoice(m) && parseChoiceQuestion(m.content).has_value();
    d.kind = chatscreen::bubbleKindOf(m, choice);
    if (d.kind == chatscreen::BubbleKind::Text || d.kind == chatscreen::BubbleKind::Markdown
        || d.kind == chatscreen::BubbleKind::Grid || d.kind == chatscreen::BubbleKind::Image) {
        d.display = chatscreen::displayText(m);
        if (d.kind == chatscreen::BubbleKind::Markdown) {
            chatscreen::BubbleMarkdown shown = chatscreen::bubbleMarkdown(d.display);
            d.display = std::move(shown.text);
            d.truncated = shown.truncated;
        }
        if (d.kind == chatscreen::BubbleKind::Text)
            d.linkHtml = chatscreen::linkifiedHtml(d.display, m.isUser() ? kUserLink : kAgentLink);
    } else {
        d.display = m.content;
    }
    return *m_cache.insert(m.id, std::move(d));
}

std::optional<MessageModel> ChatScreenModel::messageAt(int row) const
{
    const MessageModel* m = recordAt(row);
    return m ? std::optional<MessageModel>(*m) : std::nullopt;
}

int ChatScreenModel::rowOf(const QString& id) const
{
    auto* source = qobject_cast<ChatMessagesModel*>(sourceModel());
    if (!source || !source->chat())
        return -1;
    return int(source->chat()->store().indexOf(id));
}

std::optional<MessageModel> ChatScreenModel::messageById(const QString& id) const
{
    const int row = rowOf(id);
    return row < 0 ? std::nullopt : messageAt(row);
}

QVariant ChatScreenModel::data(const QModelIndex& index, int role) const
{
    if (role < KindRole)
        return QIdentityProxyModel::data(index, role);
    const MessageModel* record = index.isValid() ? recordAt(index.row()) : nullptr;
    if (!record)
        return QVariant();
    const MessageModel& m = *record;
    switch (role) {
    case KindRole:
        return chatscreen::bubbleKindName(derived(m).kind);
    case DayKeyRole:
        return chatscreen::localDayOf(m.sentAt).toString(Qt::ISODate);
    case DisplayTextRole:
        return derived(m).display;
    case LinkHtmlRole:
        return derived(m).linkHtml;
    case TimeTextRole:
        return m.sentAt.toLocalTime().toString(QStringLiteral("HH:mm"));
    case EditedRole:
        return m.editedAt.has_value();
    case DeliverySignRole:
        // Every list the screen shows passes its reaction first, so an undelivered user message
        // on screen has always been seen undelivered: it is pending until it is delivered.
        return signName(chatscreen::deliverySign(m.isUser(), m.isUser() && !m.isDelivered, m.isRead, m.isDelivered));
    case FileSizeTextRole:
        return m.mediaBytes ? chatscreen::formatFileSize(*m.mediaBytes) : QString();
    case ImageSourceRole:
        return localFileUrl(m.localPath);
    case GridItemsRole: {
        QVariantList items;
        const QList<MediaItemModel> all = m.attachmentItems();
        for (int i = 0; i < all.size(); ++i) {
            const MediaItemModel& item = all.at(i);
            const QString source = localFileUrl(item.localPath);
            items.append(QVariantMap{{QStringLiteral("name"), chatscreen::mediaItemDisplayName(item)},
                                     {QStringLiteral("isImage"), chatscreen::isImageItem(item, m.contentType)},
                                     {QStringLiteral("source"), source},
                                     {QStringLiteral("localPath"), item.localPath.value_or(QString())},
                                     {QStringLiteral("index"), i}});
        }
        return items;
    }
    case CaptionRole:
        return textws::trimmed(m.content).isEmpty() ? QString() : derived(m).display;
    case FileNameRole: {
        const QString name = m.mediaFileName.value_or(QString());
        return name.isEmpty() ? QStringLiteral("附件") : name;
    }
    case AttachmentIsImageRole:
        return m.mediaMime.value_or(QString()).toLower().startsWith(QLatin1String("image/"));
    case RecalledTextRole:
        return m.isUser() ? QStringLiteral("你撤回了一条消息") : QStringLiteral("对方撤回了一条消息");
    case MessageIdRole:
        return m.id;
    case TruncatedRole:
        return derived(m).truncated;
    case VoiceTextRole:
        return QStringLiteral("%1″").arg((m.voiceDurationMs() + 500) / 1000);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ChatScreenModel::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert({
        {KindRole, "kind"},
        {DayKeyRole, "dayKey"},
        {DisplayTextRole, "displayText"},
        {LinkHtmlRole, "linkHtml"},
        {TimeTextRole, "timeText"},
        {EditedRole, "edited"},
        {DeliverySignRole, "deliverySign"},
        {FileSizeTextRole, "fileSizeText"},
        {ImageSourceRole, "imageSource"},
        {GridItemsRole, "gridItems"},
        {CaptionRole, "caption"},
        {FileNameRole, "fileName"},
        {AttachmentIsImageRole, "attachmentIsImage"},
        {RecalledTextRole, "recalledText"},
        {MessageIdRole, "messageId"},
        {VoiceTextRole, "voiceText"},
        {TruncatedRole, "truncated"},
    });
    return names;
}

} // namespace lv
