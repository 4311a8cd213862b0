// The REST routes and hub methods the service serves.

#include "service.h"

#include "hub/chat_hub.h"

namespace lvs {

void Service::buildRoutes()
{
    using namespace std::placeholders;
    // Turns a member function pointer into a handler that the router can store and call later.
    // Both this and fn are captured by value, so a registered handler calls the same Service
    // object for as long as the router keeps it, and the Service has to outlive that use.
    const auto bind = [this](HttpResponse (Service::*fn)(HttpRequest&)) {
        return [this, fn](HttpRequest& r) { return (this->*fn)(r); };
    };
    // A short alias for the member router, so every add below registers into m_router and not into
    // a copy.
    Router& R = m_router;
    // accounts (the first six are public)
    R.add("POST", QStringLiteral("/api/auth/register"), Access::Public, bind(&Service::onRegister));
    R.add("POST", QStringLiteral("/api/auth/login"), Access::Public, bind(&Service::onLogin));
    R.add("GET", QStringLiteral("/api/auth/quota"), Access::Public, bind(&Service::onQuota));
    R.add("POST", QStringLiteral("/api/auth/forgot-password"), Access::Public, bind(&Service::onForgotPassword));
    R.add("POST", QStringLiteral("/api/activation/resend"), Access::Public, bind(&Service::onResendActivation));
    R.add("GET", QStringLiteral("/api/activation/activate"), Access::Public, bind(&Service::onActivate));
    // The reset-password path is registered twice and the HTTP method picks the handler: GET goes
    // to onResetPasswordPage, POST to onResetPassword.
    R.add("GET", QStringLiteral("/api/auth/reset-password"), Access::Public, bind(&Service::onResetPasswordPage));
    R.add("POST", QStringLiteral("/api/auth/reset-password"), Access::Public, bind(&Service::onResetPassword));
    R.add("GET", QStringLiteral("/api/auth/me"), Access::User, bind(&Service::onMe));
    R.add("POST", QStringLiteral("/api/auth/logout"), Access::User, bind(&Service::onLogout));
    // agents and pairing ("unread-count" before "{id}")
    R.add("GET", QStringLiteral("/api/agents/unread-count"), Access::User, bind(&Service::onUnreadCounts));
    R.add("GET", QStringLiteral("/api/agents"), Access::User, bind(&Service::onListAgents));
    // Placeholders are captured by position, not by name. A handler reads the first one as
    // r.params.value(0), so adding a placeholder further left in a pattern shifts the index its
    // handler has to use.
    R.add("GET", QStringLiteral("/api/agents/{}"), Access::User, bind(&Service::onGetAgent));
    R.add("PUT", QStringLiteral("/api/agents/{}"), Access::User, bind(&Service::onUpdateAgent));
    R.add("DELETE", QStringLiteral("/api/agents/{}"), Access::User, bind(&Service::onDeleteAgent));
    R.add("POST", QStringLiteral("/api/agents/{}/regenerate-key"), Access::User, bind(&Service::onRegenerateKey));
    R.add("POST", QStringLiteral("/api/pairing/bind"), Access::User, bind(&Service::onBindPairing));
    // messages
    R.add("DELETE", QStringLiteral("/api/agents/{}/messages/clear"), Access::User, bind(&Service::onClearMessages));
    R.add("GET", QStringLiteral("/api/agents/{}/messages"), Access::User, bind(&Service::onGetMessages));
    R.add("POST", QStringLiteral("/api/agents/{}/messages"), Access::User, bind(&Service::onSendMessage));
    // media
    R.add("POST", QStringLiteral("/api/media/upload"), Access::User, bind(&Service::onUpload));
    // Two patterns share onMedia, so that handler has to cope with one captured value as well as
    // two.
    R.add("GET", QStringLiteral("/media/{}/{}"), Access::Public, bind(&Service::onMedia));
    R.add("GET", QStringLiteral("/media/{}"), Access::Public, bind(&Service::onMedia));
    // meetings
    R.add("GET", QStringLiteral("/api/meetings"), Access::User, bind(&Service::onListMeetings));
    R.add("POST", QStringLiteral("/api/meetings"), Access::User, bind(&Service::onCreateMeeting));
    R.add("GET", QStringLiteral("/api/meetings/{}"), Access::User, bind(&Service::onGetMeeting));
    R.add("DELETE", QStringLiteral("/api/meetings/{}"), Access::User, bind(&Service::onDeleteMeeting));
    R.add("GET", QStringLiteral("/api/meetings/{}/messages"), Access::User, bind(&Service::onMeetingMessages));
    // Two placeholders: the meeting comes first and the message second, in path order.
    R.add("DELETE", QStringLiteral("/api/meetings/{}/messages/{}"), Access::User, bind(&Service::onDeleteMeetingMessage));
    // todos ("settings" before "{id}")
    R.add("GET", QStringLiteral("/api/todos/settings"), Access::User, bind(&Service::onGetTodoSettings));
    // If the pattern with the placeholder took this request, onUpdateTodo would look for a task
    // whose id is "settings" and answer 404, and the mode could not be changed.
    R.add("PUT", QStringLiteral("/api/todos/settings"), Access::User, bind(&Service::onPutTodoSettings));
    R.add("GET", QStringLiteral("/api/todos"), Access::User, bind(&Service::onListTodos));
    R.add("POST", QStringLiteral("/api/todos"), Access::User, bind(&Service::onCreateTodo));
    R.add("PUT", QStringLiteral("/api/todos/{}"), Access::User, bind(&Service::onUpdateTodo));
    R.add("DELETE", QStringLiteral("/api/todos/{}"), Access::User, bind(&Service::onDeleteTodo));
    // Status has its own route because the PUT handler's field check does not read a status. A PUT
    // can change title, notes, due date and priority, but it never completes, reopens or cancels a
    // task.
    R.add("PATCH", QStringLiteral("/api/todos/{}/status"), Access::User, bind(&Service::onTodoStatus));
    // update manifest and package
    R.add("GET", QStringLiteral("/api/downloads/windows/app-version.json"), Access::Public, bind(&Service::onManifest));
    // The manifest's path also fits this pattern, with "app-version.json" as the captured value,
    // so the literal route belongs ahead of it, as with the other fixed names.
    R.add("GET", QStringLiteral("/api/downloads/windows/{}"), Access::Public, bind(&Service::onPackage));
}

// Uses m_hub directly, so the hub has to exist before this runs. The strings are the names by
// which connected clients call the methods; changing one here without the clients breaks their
// calls, while the C++ handler names are free to change.
void Service::registerHubMethods()
{
    // The hub counterpart of the binder in buildRoutes. Arguments arrive as a JSON array, so each
    // handler takes them by position and gets the calling connection's details separately. The
    // same lifetime rule applies, because this is captured as a plain pointer.
    const auto bind = [this](HubResult (Service::*fn)(const HubCaller&, const QJsonArray&)) {
        return [this, fn](const HubCaller& c, const QJsonArray& a) { return (this->*fn)(c, a); };
    };
    m_hub->registerMethod(QStringLiteral("MarkDelivered"), bind(&Service::hubMarkDelivered));
    m_hub->registerMethod(QStringLiteral("MarkChatAsRead"), bind(&Service::hubMarkChatAsRead));
    m_hub->registerMethod(QStringLiteral("GetCurrentAgentStatus"), bind(&Service::hubGetCurrentAgentStatus));
    m_hub->registerMethod(QStringLiteral("RecallMessage"), bind(&Service::hubRecallMessage));
    m_hub->registerMethod(QStringLiteral("EditMessage"), bind(&Service::hubEditMessage));
    m_hub->registerMethod(QStringLiteral("JoinMeetingGroup"), bind(&Service::hubJoinMeetingGroup));
    m_hub->registerMethod(QStringLiteral("LeaveMeetingGroup"), bind(&Service::hubLeaveMeetingGroup));
    m_hub->registerMethod(QStringLiteral("NominateAgent"), bind(&Service::hubNominateAgent));
    m_hub->registerMethod(QStringLiteral("SendMeetingMessage"), bind(&Service::hubSendMeetingMessage));
    m_hub->registerMethod(QStringLiteral("SendMeetingCommand"), bind(&Service::hubSendMeetingCommand));
    m_hub->registerMethod(QStringLiteral("EndMeeting"), bind(&Service::hubEndMeeting));
}

} // namespace lvs
