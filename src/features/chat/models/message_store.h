#pragma once
// The ordered store of one conversation's messages: display order is sentAt ascending (to the
// microsecond), equal instants by id.

#include "models/message.h"
#include "shared/ordered_store.h"

namespace lv {

struct MessageOrder {
    static QString idOf(const MessageModel& m) { return m.id; }
    static bool less(const MessageModel& a, const MessageModel& b)
    {
        const qint64 ta = a.sentAtMicros();
        const qint64 tb = b.sentAtMicros();
        if (ta != tb)
            return ta < tb;
        return a.id < b.id;
    }
};

using MessageStore = OrderedStore<MessageModel, MessageOrder>;

} // namespace lv
