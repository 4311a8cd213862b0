#pragma once
// The logging categories of the program, one per area. Every named logger and every diagnostic
// line belongs to one of them, so Qt's logging rules (QT_LOGGING_RULES) switch areas on and off.

#include <QLoggingCategory>
#include <QStringView>

namespace lv {

Q_DECLARE_LOGGING_CATEGORY(lcApp)           // start-up, shell, routes, themes, updates
Q_DECLARE_LOGGING_CATEGORY(lcAuth)          // accounts, tokens, the secure store
Q_DECLARE_LOGGING_CATEGORY(lcHub)           // the realtime link
Q_DECLARE_LOGGING_CATEGORY(lcApi)           // the REST client
Q_DECLARE_LOGGING_CATEGORY(lcAgents)        // agents, statuses, avatars
Q_DECLARE_LOGGING_CATEGORY(lcChat)          // conversations and the conversation list
Q_DECLARE_LOGGING_CATEGORY(lcStorage)       // files the program keeps: caches, the archive set
Q_DECLARE_LOGGING_CATEGORY(lcDownloads)     // attachment downloads and the download folders
Q_DECLARE_LOGGING_CATEGORY(lcNotifications) // desktop notifications and the badge
Q_DECLARE_LOGGING_CATEGORY(lcMeetings)      // meeting rooms and recordings
Q_DECLARE_LOGGING_CATEGORY(lcTodos)         // the todo list

// The area of a logger ("ChatNotifier") or of a diagnostic line's tag ("AutoDL").
const QLoggingCategory& logCategoryFor(QStringView loggerOrTag);

} // namespace lv
