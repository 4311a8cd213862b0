#pragma once
// Alt+Up / Alt+Down: the conversation with unread messages before or after the one in view, in the
// order of the conversation list (latest first). The search wraps around the list; the conversation
// in view is never the answer. With no conversation in view, Down starts from the top of the list
// and Up from the bottom.

#include "features/chat/providers/chat_list_provider.h"

#include <optional>

namespace lv {

// step > 0: the next one; step < 0: the previous one. currentAgentId empty: none in view.
std::optional<ChatPreview> unreadNeighbour(const QList<ChatPreview>& conversations, const QString& currentAgentId,
                                           int step);

} // namespace lv
