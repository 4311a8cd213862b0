/*
 * Registers holder classes with the QML type system through small structs that carry no data. In
 * each struct QML_FOREIGN names the class that is registered in the struct's place, so the
 * registration macros stay here and not in the class itself. Views can then use these names as
 * property types and reach the enums, properties and invokable methods of the objects behind them.
 * Trying to create one in QML fails with the text given to QML_UNCREATABLE.
 */
#pragma once
// The core's holders as QML types: the views read them through `App` and never create them.

#include "app/main_shell.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "features/agents/providers/agents_provider.h"
#include "features/chat/providers/chat_list_provider.h"
#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/todo/providers/todo_list_provider.h"
#include "features/todo/providers/todo_settings_provider.h"
#include "providers/agent_status_provider.h"
#include "features/auth/providers/auth_provider.h"
#include "providers/theme_provider.h"
#include "features/profile/providers/update_provider.h"

#include <QtQml/qqml.h>

namespace lv::qml {

struct ThemeNotifierType {
    // The registration macros below leave their settings as class information in the static
    // meta-object that Q_GADGET provides, so neither a QObject base nor an instance of the struct
    // is needed.
    Q_GADGET
    QML_FOREIGN(lv::ThemeNotifier)
    QML_NAMED_ELEMENT(ThemeNotifier)
    QML_UNCREATABLE("The theme belongs to the application.")
};

struct RouterType {
    Q_GADGET
    QML_FOREIGN(lv::Router)
    QML_NAMED_ELEMENT(Router)
    QML_UNCREATABLE("The router belongs to the application.")
};

struct AuthNotifierType {
    Q_GADGET
    QML_FOREIGN(lv::AuthNotifier)
    QML_NAMED_ELEMENT(AuthNotifier)
    QML_UNCREATABLE("The authentication state belongs to the application.")
};

struct ShortMessagesType {
    Q_GADGET
    QML_FOREIGN(lv::ShortMessages)
    QML_NAMED_ELEMENT(ShortMessages)
    QML_UNCREATABLE("The short messages belong to the application.")
};

struct AgentsNotifierType {
    Q_GADGET
    QML_FOREIGN(lv::AgentsNotifier)
    QML_NAMED_ELEMENT(AgentsNotifier)
    QML_UNCREATABLE("The agents list belongs to the application.")
};

struct AgentStatusNotifierType {
    Q_GADGET
    QML_FOREIGN(lv::AgentStatusNotifier)
    QML_NAMED_ELEMENT(AgentStatusNotifier)
    QML_UNCREATABLE("The agents' running status belongs to the application.")
};

// App.chatList has this type and is null while no shell is shown, so a view that holds it must
// allow for null and follow chatListChanged.
struct ChatListNotifierType {
    Q_GADGET
    QML_FOREIGN(lv::ChatListNotifier)
    QML_NAMED_ELEMENT(ChatListNotifier)
    QML_UNCREATABLE("The conversation list belongs to the shell.")
};

struct UpdateNotifierType {
    Q_GADGET
    QML_FOREIGN(lv::UpdateNotifier)
    QML_NAMED_ELEMENT(UpdateNotifier)
    QML_UNCREATABLE("The update state belongs to the application.")
};

struct TodoListNotifierType {
    Q_GADGET
    QML_FOREIGN(lv::TodoListNotifier)
    QML_NAMED_ELEMENT(TodoListNotifier)
    QML_UNCREATABLE("The todo list belongs to the application.")
};

struct TodoSettingsNotifierType {
    Q_GADGET
    QML_FOREIGN(lv::TodoSettingsNotifier)
    QML_NAMED_ELEMENT(TodoSettingsNotifier)
    QML_UNCREATABLE("The todo settings belong to the application.")
};

struct MeetingRecorderType {
    Q_GADGET
    QML_FOREIGN(lv::MeetingRecorder)
    QML_NAMED_ELEMENT(MeetingRecorder)
    QML_UNCREATABLE("The meeting recorder belongs to the application.")
};

} // namespace lv::qml
