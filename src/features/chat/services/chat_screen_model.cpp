/*
 * Presents the source list in reverse by translating each of its change signals into the mirrored
 * change here, while the messages themselves stay in the conversation's store. data() passes the
 * source's own roles through with the row mirrored, and computes the roles from KindRole up from
 * the stored record. The costly ones go through derived(), which caches per message id. Begin and
 * end calls are split over the source's paired signals, so the source has to emit both of a pair.
 */
#include "features/chat/services/chat_screen_model.h"

#include "shared/markdown_html.h"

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

QString localFileUrl(const std::optional<QString>& path)
{
    // A path whose file is missing on disk gives an empty string as well, so the view gets no
    // source it cannot load.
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

ChatScreenModel::ChatScreenModel(QObject* parent) : QAbstractListModel(parent)
{
    // A reset may bring a different set of messages, so the cached results are dropped with it.
    // Row inserts and removals leave the cache alone.
    connect(this, &QAbstractItemModel::modelReset, this, [this] { m_cache.clear(); });
}

void ChatScreenModel::setSourceModel(ChatMessagesModel* source)
{
    // The switch is one reset around everything, so views never see the old rows with the new
    // source. The old connections are cut first, or changes of the former source would still move
    // rows here. The source is not owned.
    beginResetModel();
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        // Rows [first, last] of the source, inserted into a list of m_countBefore rows, are rows
        // [m_countBefore - first, m_countBefore - first + (last - first)] here.
        m_connections << connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                 [this](const QModelIndex&, int first, int last) {
                                     // Taken before the source changes, because the mirrored
                                     // position depends on the old size. With 10 rows, one message
                                     // appended at 10 becomes row 0 here, and five older ones put
                                     // at 0 to 4 become rows 10 to 14.
                                     m_countBefore = sourceCount();
                                     beginInsertRows({}, m_countBefore - first, m_countBefore - first + (last - first));
                                 });
        m_connections << connect(source, &QAbstractItemModel::rowsInserted, this,
                                 [this](const QModelIndex&, int, int last) {
                                     endInsertRows();
                                     // The message after the inserted block has a new predecessor.
                                     // When older messages of the same day are loaded in front of
                                     // it, it stops being the first of its day and its separator
                                     // has to go.
                                     refreshSeparatorOf(last + 1);
                                 });
        m_connections << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                 [this](const QModelIndex&, int first, int last) {
                                     // With 10 rows, removing source rows 0 and 1 removes rows 8
                                     // and 9 here. The bounds swap places, since the last source
                                     // row is the lowest one in this order.
                                     m_countBefore = sourceCount();
                                     beginRemoveRows({}, m_countBefore - 1 - last, m_countBefore - 1 - first);
                                 });
        m_connections << connect(source, &QAbstractItemModel::rowsRemoved, this,
                                 [this](const QModelIndex&, int first, int) {
                                     endRemoveRows();
                                     // After the removal, the message that followed the removed
                                     // block sits at first, and it may now be the first of its
                                     // day. If the block was at the end, first is out of range and
                                     // the call does nothing.
                                     refreshSeparatorOf(first);
                                 });
        m_connections << connect(source, &QAbstractItemModel::dataChanged, this,
                                 [this](const QModelIndex& from, const QModelIndex& to, const QList<int>&) {
                                     if (!from.isValid() || !to.isValid())
                                         return;
                                     // The ends are swapped because mirroring turns the source's
                                     // highest row into the lowest here, and dataChanged needs its
                                     // top index first. The roles are left out, which means any
                                     // role may have changed, as the derived ones depend on
                                     // several source fields.
                                     emit dataChanged(index(rowFromSource(to.row())), index(rowFromSource(from.row())));
                                     // A changed time may move the day of the message after it.
                                     refreshSeparatorOf(to.row() + 1);
                                 });
        m_connections << connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                                 [this] { beginResetModel(); });
        m_connections << connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
        // A layout change does not say which rows moved where, so it is passed on as a full reset.
        m_connections << connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this,
                                 [this] { beginResetModel(); });
        m_connections << connect(source, &QAbstractItemModel::layoutChanged, this, [this] { endResetModel(); });
        // Handles a source deleted while still set. The reset ends without a source, so rowCount()
        // is 0 and views let go of their rows.
        m_connections << connect(source, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_source = nullptr;
            m_connections.clear();
            endResetModel();
        });
    }
    endResetModel();
}

int ChatScreenModel::sourceCount() const
{
    return m_source ? m_source->rowCount() : 0;
}

int ChatScreenModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : sourceCount();
}

// Returns a pointer into the store without copying, or null for a row out of range or a source
// without a chat. Use it at once: a change to the store may invalidate it. messageAt() copies the
// record for callers that keep it.
const MessageModel* ChatScreenModel::recordAt(int row) const
{
    if (!m_source || !m_source->chat() || row < 0 || row >= sourceCount())
        return nullptr;
    return &m_source->chat()->store().at(sourceCount() - 1 - row);
}

bool ChatScreenModel::firstOfDay(int sourceRow) const
{
    if (!m_source || !m_source->chat() || sourceRow < 0 || sourceRow >= sourceCount())
        return false;
    // The oldest loaded message has nothing before it to compare with, so it opens its day.
    if (sourceRow == 0)
        return true;
    const auto& store = m_source->chat()->store();
    return chatscreen::localDayOf(store.at(sourceRow).sentAt) != chatscreen::localDayOf(store.at(sourceRow - 1).sentAt);
}

void ChatScreenModel::refreshSeparatorOf(int sourceRow)
{
    if (sourceRow < 0 || sourceRow >= sourceCount())
        return;
    const QModelIndex i = index(rowFromSource(sourceRow));
    // Names only the separator role, so a view need not read the rest of the bubble again. Callers
    // may pass a row one past the end, which the range check above drops.
    emit dataChanged(i, i, {FirstOfDayRole});
}

// Returns the cached results for a message, computing them when the id is new or its key differs.
// The reference points into the hash, so it holds only until the next insert; data() reads one
// field from it and lets go.
const ChatScreenModel::Derived& ChatScreenModel::derived(const MessageModel& m) const
{
    auto it = m_cache.find(m.id);
    // The key joins the text, the content type and the recall flag: "hi" of type 1 gives "hi1-",
    // and "hi1r" once recalled. An edit or a recall therefore misses the cache and replaces the
    // entry under the same id.
    const QString key = m.content + QString::number(m.contentType) + (m.isRecalled ? u'r' : u'-');
    if (it != m_cache.end() && it->content == key)
        return *it;
    Derived d;
    d.content = key;
    // The cheap check comes first, so the parser does not run on messages that cannot be a choice,
    // such as the user's own.
    const bool choice = chatscreen::mayBeChoice(m) && parseChoiceQuestion(m.content).has_value();
    d.kind = chatscreen::bubbleKindOf(m, choice);
    if (d.kind == chatscreen::BubbleKind::Text || d.kind == chatscreen::BubbleKind::Markdown
        || d.kind == chatscreen::BubbleKind::Grid || d.kind == chatscreen::BubbleKind::Image) {
        d.display = chatscreen::displayText(m);
        // Markdown is shortened after sanitizing, so the limits apply to the text that is shown,
        // not to markup that was taken out.
        if (d.kind == chatscreen::BubbleKind::Markdown) {
            chatscreen::BubbleMarkdown shown = chatscreen::bubbleMarkdown(d.display);
            d.display = std::move(shown.text);
            d.truncated = shown.truncated;
        }
        if (d.kind == chatscreen::BubbleKind::Text) {
            // The links' colour of the bubble in each theme (the ones of its Markdown replies,
            // which reach the readable contrast on the bubble).
            const MarkdownSurface surface = m.isUser() ? MarkdownSurface::UserBubble : MarkdownSurface::AgentBubble;
            d.linkHtml = chatscreen::linkifiedHtml(d.display, markdownStyle(surface, false).link);
            // An empty result means the text has no links. That holds for either theme, so the
            // second search is skipped.
            if (!d.linkHtml.isEmpty())
                d.linkHtmlDark = chatscreen::linkifiedHtml(d.display, markdownStyle(surface, true).link);
        }
    } else {
        // The remaining kinds (recalled, choice, file, voice) keep the message text as it was
        // received.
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
    // Gives -1 for an unknown id as well as for a missing source or chat; messageById() turns that
    // into no message.
    if (!m_source || !m_source->chat())
        return -1;
    const qsizetype at = m_source->chat()->store().indexOf(id);
    return at < 0 ? -1 : rowFromSource(int(at));
}

std::optional<MessageModel> ChatScreenModel::messageById(const QString& id) const
{
    const int row = rowOf(id);
    return row < 0 ? std::nullopt : messageAt(row);
}

QVariant ChatScreenModel::data(const QModelIndex& index, int role) const
{
    // This check also guards the source pointer used below: without a source the count is 0 and
    // every row is refused.
    if (!index.isValid() || index.row() >= sourceCount())
        return QVariant();
    if (role < KindRole)
        return m_source->data(m_source->index(sourceCount() - 1 - index.row()), role);
    const MessageModel* record = recordAt(index.row());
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
    case LinkHtmlDarkRole:
        return derived(m).linkHtmlDark;
    case TimeTextRole:
        return m.sentAt.toLocalTime().toString(QStringLiteral("HH:mm"));
    case EditedRole:
        return m.editedAt.has_value();
    case DeliverySignRole:
        // Every list the screen shows passes its reaction first, so an undelivered user message
        // on screen has always been seen undelivered: it is pending until it is delivered.
        return signName(chatscreen::deliverySign(m.isUser(), m.isUser() && !m.isDelivered, m.isRead, m.isDelivered));
    case FileSizeTextRole:
        // A size that is not known gives an empty text, while a known size of 0 gives "0 B".
        return m.mediaBytes ? chatscreen::formatFileSize(*m.mediaBytes) : QString();
    case ImageSourceRole:
        return localFileUrl(m.localPath);
    case GridItemsRole: {
        QVariantList items;
        const QList<MediaItemModel> all = m.attachmentItems();
        for (int i = 0; i < all.size(); ++i) {
            const MediaItemModel& item = all.at(i);
            const QString source = localFileUrl(item.localPath);
            // The index is the item's position in attachmentItems(), counted from 0, and stays
            // right even if a view filters or reorders the maps.
            items.append(QVariantMap{{QStringLiteral("name"), chatscreen::mediaItemDisplayName(item)},
                                     {QStringLiteral("isImage"), chatscreen::isImageItem(item, m.contentType)},
                                     {QStringLiteral("source"), source},
                                     {QStringLiteral("localPath"), item.localPath.value_or(QString())},
                                     {QStringLiteral("index"), i}});
        }
        return items;
    }
    case CaptionRole:
        // Blankness is judged on the raw text, but the caption shown is the sanitized one.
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
    case FirstOfDayRole:
        return firstOfDay(sourceCount() - 1 - index.row());
    case VoiceTextRole:
        // Adds half a second before the whole division to round to the nearest second: 1499 ms
        // shows 1, 1500 ms shows 2.
        return QStringLiteral("%1″").arg((m.voiceDurationMs() + 500) / 1000);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ChatScreenModel::roleNames() const
{
    // Starts from the source's names, as data() forwards those roles. Without a source, only the
    // names added here are known.
    QHash<int, QByteArray> names = m_source ? m_source->roleNames() : QHash<int, QByteArray>();
    names.insert({
        {KindRole, "kind"},
        {DayKeyRole, "dayKey"},
        {DisplayTextRole, "displayText"},
        {LinkHtmlRole, "linkHtml"},
        {LinkHtmlDarkRole, "linkHtmlDark"},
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
        {FirstOfDayRole, "firstOfDay"},
    });
    return names;
}

} // namespace lv
