/*
 * Moves the list between loading, data and error. put() and resetList() lead to data, setError()
 * empties the store and leads to error, and change() works only in data. Messages added or edited
 * here also pass through track(), which lets markUserMessagesRead() visit just the unread ones
 * instead of the whole list. The callbacks run synchronously, after the fields are set, and may be
 * left empty.
 */
#include "features/chat/providers/chat_conversation.h"

#include "features/agents/providers/agent_folder.h"
#include "features/agents/providers/agents_provider.h"
#include "models/model_parse_error.h"
#include "services/api_error.h"
#include "services/download_layout.h"

namespace lv {

QString chatErrorText(const std::exception& e)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&e))
        return api->toString();
    if (const auto* parse = dynamic_cast<const ModelParseError*>(&e))
        return parse->message();
    return QString::fromUtf8(e.what());
}

ChatConversation::ChatConversation(QString id, ChatDependencies d, QObject* o)
    : agentId(std::move(id)), deps(std::move(d)), owner(o)
{
}

void ChatConversation::track(const MessageModel& m)
{
    // Judged afresh on each call, so an id leaves the index as soon as its message is marked read.
    if (m.isUser() && !m.isRead)
        m_unreadUser.insert(m.id);
    else
        m_unreadUser.remove(m.id);
}

void ChatConversation::enterData()
{
    // Further changes within the data state are not announced through onStateChanged.
    if (state.m_kind == ChatListState::Kind::Data)
        return;
    state.m_kind = ChatListState::Kind::Data;
    state.m_error.clear();
    if (onStateChanged)
        onStateChanged();
}

void ChatConversation::put(MessageModel message)
{
    if (!state.hasData() && !store.isEmpty()) {
        // An error state shows no list: what the store held before is gone.
        store.clear();
        m_unreadUser.clear();
    }
    track(message);
    store.put(std::move(message));
    // Comes last so that a listener already finds the message in the store.
    enterData();
}

bool ChatConversation::change(const QString& id, const std::function<void(MessageModel&)>& fn)
{
    if (!state.hasData())
        return false;
    // track() must see the message after fn has changed it, or the index would reflect the old
    // read state.
    return store.update(id, [&](MessageModel& m) {
        fn(m);
        track(m);
    });
}

QStringList ChatConversation::markUserMessagesRead(const QDateTime& at)
{
    // A copy, because change() removes ids from m_unreadUser through track() while the loop runs.
    const QStringList ids(m_unreadUser.cbegin(), m_unreadUser.cend());
    QStringList changed;
    for (const QString& id : ids) {
        const bool found = change(id, [&](MessageModel& m) {
            MessageChanges read;
            read.isRead = true;
            read.readAt = at;
            m = m.copyWith(read);
        });
        if (found)
            changed << id;
    }
    return changed;
}

void ChatConversation::resetList(QList<MessageModel> list)
{
    m_unreadUser.clear();
    // Must run before the list is moved into the store.
    for (const MessageModel& m : std::as_const(list))
        track(m);
    store.reset(std::move(list));
    enterData();
}

void ChatConversation::setError(QString text)
{
    store.clear();
    m_unreadUser.clear();
    state.m_kind = ChatListState::Kind::Error;
    state.m_error = std::move(text);
    if (onStateChanged)
        onStateChanged();
}

void ChatConversation::setLoadingFlags(bool history, bool more)
{
    if (loadingHistory == history && loadingMore == more)
        return;
    loadingHistory = history;
    loadingMore = more;
    statusChanged();
}

void ChatConversation::noteSentAt(const QDateTime& sentAt)
{
    // Only moves forward: after 10:00, a message sent at 09:59 leaves it at 10:00.
    if (!latestSentAt || sentAt > *latestSentAt)
        latestSentAt = sentAt;
}

void ChatConversation::statusChanged() const
{
    if (onStatusChanged)
        onStatusChanged();
}

QString ChatConversation::agentName() const
{
    // A missing agents list and an unknown name end alike: id 7 gives "Agent_7".
    if (deps.agents) {
        const QString name = deps.agents->knownName(agentId);
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Agent_%1").arg(agentId);
}

// The fallback path is worked out on each call, even when the settled folder is returned.
QString ChatConversation::cacheFolder() const
{
    // The folder settled for this run once the agent's name is known (agent_folder.h); before
    // that, the folder of the name shown, which the cache writer never writes to.
    return agentFolderNow(deps.agents, agentId).value_or(resolveAgentDownloadDir(agentId, agentName()));
}

} // namespace lv
