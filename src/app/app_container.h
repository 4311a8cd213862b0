#pragma once
// The application-wide container: owns the shared state holders, each created on first use and
// kept until the container goes away, and makes the per-screen holders the views ask for.
// Short messages and the registration success dialog are window-wide, so the screens' requests are
// forwarded through the container's signals.

#include <QHash>
#include <QObject>
#include <memory>

namespace lv {

class ApiService;
class AgentStatusNotifier;
class AgentsNotifier;
class AppBadge;
class AuthNotifier;
class ChatListNotifier;
class ChatNotifier;
class ForgotPasswordForm;
class HubSession;
class LoginForm;
class MainShellState;
class RegisterForm;
class Router;
class SecureStore;
class ShortMessages;
class SignalRService;
class ThemeNotifier;

// Replacements for tests; anything left empty is the real component. Not owned.
struct AppContainerOverrides {
    SecureStore* secureStore = nullptr;
    ApiService* api = nullptr;
    HubSession* hub = nullptr;
};

class AppContainer : public QObject {
    Q_OBJECT
public:
    using Overrides = AppContainerOverrides;

    explicit AppContainer(Overrides overrides = {}, QObject* parent = nullptr);
    ~AppContainer() override;

    // The application's container: the first one alive, or a new one made on first use.
    static AppContainer& instance();

    SecureStore* secureStore();
    ApiService* api();
    // The hub connection the authentication holder opens and closes: the override when given,
    // else the one SignalRService.
    HubSession* hub();
    SignalRService* signalR();
    AuthNotifier* auth();
    ThemeNotifier* theme();
    // Created together with the authentication holder, which it follows from then on.
    Router* router();
    // The short message at the bottom of the window; every screen's messages go here.
    ShortMessages* messages();
    AgentStatusNotifier* agentStatus();
    AgentsNotifier* agents();
    // Created when the shell is first shown, then kept.
    ChatListNotifier* chatList();
    // One conversation holder per agent id, created on first use and kept for the rest of the run.
    ChatNotifier* chat(const QString& agentId);

    // Per-screen holders, owned by owner (the screen) and forwarding their messages here.
    LoginForm* createLoginForm(QObject* owner);
    RegisterForm* createRegisterForm(QObject* owner);
    ForgotPasswordForm* createForgotPasswordForm(QObject* owner);
    MainShellState* createShellState(QObject* owner);

signals:
    // The registration success dialog (it outlives the registration screen).
    void registrationSucceeded();

private:
    Overrides m_overrides;
    std::unique_ptr<SecureStore> m_secureStore;
    SignalRService* m_signalR = nullptr;
    ApiService* m_api = nullptr;
    AuthNotifier* m_auth = nullptr;
    ThemeNotifier* m_theme = nullptr;
    Router* m_router = nullptr;
    ShortMessages* m_messages = nullptr;
    AgentStatusNotifier* m_agentStatus = nullptr;
    AgentsNotifier* m_agents = nullptr;
    std::unique_ptr<AppBadge> m_badge;
    ChatListNotifier* m_chatList = nullptr;
    QHash<QString, ChatNotifier*> m_chats;
};

} // namespace lv
