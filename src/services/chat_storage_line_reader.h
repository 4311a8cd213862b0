#pragma once
// A direct reader of messages.msg lines in the form the cache writes them: one compact JSON
// object with the camel-case keys of MessageModel::toJson(). It fills the record field by field
// without a JSON document (the document and the key lookups cost five times the rest of a
// load). Anything it does not take as certain (a Pascal-case or unknown key, a duplicate key, a
// number with a fraction, a value of an unexpected type, invalid UTF-8, a missing required key)
// gives none, and the caller parses the line the general way, which also names the error. The
// result is always the record that MessageModel::fromJson gives for the same line; dates go
// through the same reader (parseIsoDateTime).

#include "models/message.h"

#include <QByteArrayView>
#include <optional>

namespace lv {

std::optional<MessageModel> readCanonicalMessageLine(QByteArrayView line);

} // namespace lv
