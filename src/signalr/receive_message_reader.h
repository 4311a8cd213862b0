#pragma once
// A direct reader of the hub's most frequent record: a ReceiveMessage invocation,
// {"type":1,"target":"ReceiveMessage","arguments":[...]}, read straight into a message record
// without a JSON document (the document was a third of the cost of each event).
//
// It takes only what it can take as certain: the three keys once each in any order, no
// invocation id or other key, arguments that are null, booleans, plain integers or strings of
// the types their positions expect, at least five of them, a readable sent time, a content type
// other than 5 (a tool call). Anything else gives none and the record goes the general way
// (parseRecord and the ReceiveMessage handler), which also names any error. When it gives a
// record, it is the one the general way builds from the same text.

#include "models/message.h"

#include <QByteArrayView>
#include <optional>

namespace lv::signalr {

std::optional<MessageModel> readReceiveMessageRecord(QByteArrayView record);

} // namespace lv::signalr
