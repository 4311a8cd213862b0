#pragma once
// Carrying the local paths of downloaded attachments from a cached record onto a fresh server
// record (server records never carry them).

#include "models/message.h"

namespace lv {

// With no cached record, fresh itself. Otherwise fresh's localPath, else the cached one; item
// paths are matched by position. fresh itself when nothing changes.
MessageModel mergeLocalPaths(const MessageModel& fresh, const MessageModel* cached);

} // namespace lv
