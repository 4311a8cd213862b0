/*
 * Turns pending attachment records into what is sent and into the rows the chip strip draws. The
 * model holds no copy of the records: it registers as an observer of a store it doesn't own and
 * reads each value from there on demand. storeDestroyed() nulls the pointer, after which the model
 * reports no rows and its destructor has nothing to unregister from.
 */
#include "features/chat/services/composer_attachments.h"

#include "features/chat/services/composer_rules.h"

#include <QUrl>

namespace lv {

MediaItemModel PendingAttachment::toMediaItem() const
{
    MediaItemModel item;
    item.mediaUrl = mediaUrl;
    item.mediaBytes = mediaBytes;
    item.mediaMime = mediaMime;
    // An absent and an empty media file name are treated alike, so either one falls back to the
    // chip's name.
    item.mediaFileName = mediaFileName && !mediaFileName->isEmpty() ? mediaFileName : std::optional<QString>(name);
    return item;
}

QString PendingAttachment::statusName(Status s)
{
    switch (s) {
    case Status::Waiting:
        return QStringLiteral("waiting");
    case Status::Uploading:
        return QStringLiteral("uploading");
    case Status::Uploaded:
        return QStringLiteral("uploaded");
    case Status::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

ComposerAttachmentsModel::ComposerAttachmentsModel(PendingAttachmentStore* store, QObject* parent)
    : StoreListModel(parent), m_store(store)
{
    m_store->addObserver(this);
}

ComposerAttachmentsModel::~ComposerAttachmentsModel()
{
    if (m_store)
        m_store->removeObserver(this);
}

int ComposerAttachmentsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, meaning a row of this model, has no children.
    return parent.isValid() || !m_store ? 0 : int(m_store->size());
}

QVariant ComposerAttachmentsModel::data(const QModelIndex& index, int role) const
{
    if (!m_store || !index.isValid() || index.row() >= m_store->size())
        return {};
    const PendingAttachment& a = m_store->at(index.row());
    switch (role) {
    case IdRole:
        return a.id;
    case NameRole:
    case Qt::DisplayRole:
        return a.name;
    case ShortNameRole:
        return composer::shortFileName(a.name);
    case IsImageRole:
        return a.type == PendingAttachment::Type::Image;
    case StatusRole:
        return PendingAttachment::statusName(a.status);
    case ProgressRole:
        // A waiting attachment reports zero whatever its progress field holds, and PercentRole
        // applies the same rule so that bar and text agree.
        return a.status == PendingAttachment::Status::Waiting ? 0.0 : a.progress;
    case PercentRole:
        return composer::percentText(a.status == PendingAttachment::Status::Waiting ? 0.0 : a.progress);
    case ErrorRole:
        return a.error;
    // The thumbnail is loaded from disk, so an image held only in bytes, with no local path, gives
    // an empty source.
    case ThumbnailRole:
        return a.type == PendingAttachment::Type::Image && !a.localPath.isEmpty()
                   ? QUrl::fromLocalFile(a.localPath).toString()
                   : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> ComposerAttachmentsModel::roleNames() const
{
    return {{IdRole, "attachmentId"}, {NameRole, "name"},         {ShortNameRole, "shortName"},
            {IsImageRole, "isImage"}, {StatusRole, "status"},     {ProgressRole, "progress"},
            {PercentRole, "percentText"}, {ErrorRole, "error"},   {ThumbnailRole, "thumbnail"}};
}

} // namespace lv
