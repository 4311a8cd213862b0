#pragma once
// The composer's chosen attachments: one record per chip, kept in the order chosen, and the list
// model the chip strip draws.

#include "models/message.h"
#include "shared/ordered_store.h"
#include "shared/store_list_model.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace lv {

struct PendingAttachment {
    enum class Type { Image, File };
    enum class Status { Waiting, Uploading, Uploaded, Failed };

    QString id;      // "att-{seq}", unique for the run
    qint64 seq = 0;  // order chosen
    QString name;    // shown on the chip and used as the upload's file name
    Type type = Type::File;
    QString localPath; // the source on disk (a pasted image is written to the temporary folder)
    QByteArray bytes;  // the content when it is held in memory
    std::optional<QString> mediaUrl;
    std::optional<qint64> mediaBytes;
    std::optional<QString> mediaMime;
    std::optional<QString> mediaFileName;
    Status status = Status::Waiting;
    double progress = 0;
    QString error;

    bool isBusy() const { return status == Status::Waiting || status == Status::Uploading; }
    // The attachment as sent; the file name falls back to name.
    MediaItemModel toMediaItem() const;
    static QString statusName(Status s);
};

struct PendingAttachmentOrder {
    static QString idOf(const PendingAttachment& a) { return a.id; }
    static bool less(const PendingAttachment& a, const PendingAttachment& b) { return a.seq < b.seq; }
};

using PendingAttachmentStore = OrderedStore<PendingAttachment, PendingAttachmentOrder>;

class ComposerAttachmentsModel : public StoreListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        ShortNameRole,
        IsImageRole,
        // "waiting", "uploading", "uploaded" or "failed".
        StatusRole,
        ProgressRole,
        PercentRole,
        ErrorRole,
        // The thumbnail's source: the image's file URL ("" for files and unreadable sources).
        ThumbnailRole,
    };

    explicit ComposerAttachmentsModel(PendingAttachmentStore* store, QObject* parent = nullptr);
    ~ComposerAttachmentsModel() override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void storeDestroyed() override { m_store = nullptr; }

private:
    PendingAttachmentStore* m_store;
};

} // namespace lv
