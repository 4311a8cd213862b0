/*
 * Fills gaps in a fresh record's local paths from the cached one, so that a reload does not lose
 * track of files already on disk.
 */
#include "features/chat/providers/chat_local_paths.h"

namespace lv {

MessageModel mergeLocalPaths(const MessageModel& fresh, const MessageModel* cached)
{
    if (!cached)
        return fresh;
    const std::optional<QString> localPath = fresh.localPath ? fresh.localPath : cached->localPath;
    std::optional<QList<MediaItemModel>> items;
    if (fresh.mediaItems && !fresh.mediaItems->isEmpty() && cached->mediaItems && !cached->mediaItems->isEmpty()) {
        QList<MediaItemModel> merged = *fresh.mediaItems;
        bool itemsChanged = false;
        for (qsizetype i = 0; i < merged.size(); ++i) {
            // A path of the fresh item wins. Fresh paths [none, B] against cached [A, C, D] give
            // [A, B]; the surplus cached item is ignored.
            if (!merged[i].localPath && i < cached->mediaItems->size() && cached->mediaItems->at(i).localPath) {
                merged[i] = merged[i].copyWith(cached->mediaItems->at(i).localPath);
                itemsChanged = true;
            }
        }
        if (itemsChanged)
            items = std::move(merged);
    }
    if (localPath == fresh.localPath && !items)
        return fresh;
    MessageChanges changes;
    changes.localPath = localPath;
    changes.mediaItems = items;
    return fresh.copyWith(changes);
}

} // namespace lv
