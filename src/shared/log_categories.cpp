/*
 * Defines the logging categories and maps a logger name or line tag to one of them by its prefix.
 * Names that match no prefix, the empty one included, fall to lcApp.
 */
#include "shared/log_categories.h"

namespace lv {

Q_LOGGING_CATEGORY(lcApp, "lumenvale.app")
Q_LOGGING_CATEGORY(lcAuth, "lumenvale.auth")
Q_LOGGING_CATEGORY(lcHub, "lumenvale.hub")
Q_LOGGING_CATEGORY(lcApi, "lumenvale.api")
Q_LOGGING_CATEGORY(lcAgents, "lumenvale.agents")
Q_LOGGING_CATEGORY(lcChat, "lumenvale.chat")
Q_LOGGING_CATEGORY(lcStorage, "lumenvale.storage")
Q_LOGGING_CATEGORY(lcDownloads, "lumenvale.downloads")
Q_LOGGING_CATEGORY(lcNotifications, "lumenvale.notifications")
Q_LOGGING_CATEGORY(lcMeetings, "lumenvale.meetings")
Q_LOGGING_CATEGORY(lcTodos, "lumenvale.todos")

const QLoggingCategory& logCategoryFor(QStringView name)
{
    // Ordered: the first prefix that matches decides.
    struct Area {
        QStringView prefix;
        // Q_LOGGING_CATEGORY defines a function, so the table holds function pointers and calls
        // just the one that matched.
        const QLoggingCategory& (*category)();
    };
    // A longer prefix must stand before a shorter one it begins with: "ChatStorage" precedes
    // "Chat", so "ChatStorageX" goes to lcStorage and "ChatNotifier" to lcChat. The match is
    // case-sensitive.
    static const Area areas[] = {
        {u"SignalR", lcHub},        {u"HubConnection", lcHub},     {u"Hub", lcHub},
        {u"Api", lcApi},            {u"Rest", lcApi},              {u"Auth", lcAuth},
        {u"SecureStore", lcAuth},   {u"Login", lcAuth},            {u"Register", lcAuth},
        {u"AgentAvatar", lcAgents}, {u"Agent", lcAgents},          {u"ChatStorage", lcStorage},
        {u"ArchiveDeleted", lcStorage}, {u"Chat", lcChat},         {u"Message", lcChat},
        {u"AutoDL", lcDownloads},   {u"AttachmentD", lcDownloads}, {u"Download", lcDownloads},
        {u"Notification", lcNotifications}, {u"Badge", lcNotifications},
        {u"Meeting", lcMeetings},   {u"Recording", lcMeetings},    {u"Todo", lcTodos},
    };
    for (const Area& a : areas)
        if (name.startsWith(a.prefix))
            return a.category();
    return lcApp();
}

} // namespace lv
