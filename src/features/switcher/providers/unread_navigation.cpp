#include "features/switcher/providers/unread_navigation.h"

namespace lv {

std::optional<ChatPreview> unreadNeighbour(const QList<ChatPreview>& conversations, const QString& currentAgentId,
                                           int step)
{
    const int n = int(conversations.size());
    if (n == 0 || step == 0)
        return std::nullopt;
    int current = -1;
    if (!currentAgentId.isEmpty())
        for (int i = 0; i < n && current < 0; ++i)
            if (conversations[i].agent.id == currentAgentId)
                current = i;
    const bool forward = step > 0;
    for (int k = 0; k < n; ++k) {
        int i;
        if (current < 0)
            i = forward ? k : n - 1 - k;
        else
            i = forward ? (current + 1 + k) % n : (current - 1 - k + 2 * n) % n;
        if (i == current)
            continue;
        if (conversations[i].unreadCount > 0)
            return conversations[i];
    }
    return std::nullopt;
}

} // namespace lv
