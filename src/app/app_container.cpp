#include "app/app_container.h"

#include "app/main_shell.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "features/agents/providers/agents_provider.h"
#include "features/auth/providers/auth_provider.h"
#include "features/chat/providers/chat_list_provider.h"
#include "features/chat/providers/chat_provider.h"
#include "features/auth/services/forgot_password_form.h"
#include "features/auth/services/login_form.h"
#include "features/auth/services/register_form.h"
#include "platform/app_badge.h"
#include "platform/keychain_secure_store.h"
#include "providers/agent_status_provider.h"
#include "providers/theme_provider.h"
#include "services/api_service.h"
#include "services/hub_session.h"
#include "services/notification_service.h"
#include "services/signalr_service.h"

#include <QCoreApplication>
#include <QPointer>

namespace lv {

namespace {

QPointer<AppContainer>& current()
{
    static QPointer<AppContainer> c;
    return c;
}

} // namespace

AppContainer::AppContainer(Overrides overrides, QObject* parent) : QObject(parent), m_overrides(overrides)
{
    if (!current())
        current() = this;
}

AppContainer::~AppContainer()
{
    // Holders go before what they use: the router and the authentication holder before the
    // REST client and the hub, and those before the secure store.
    qDeleteAll(m_chats);
    m_chats.clear();
    delete m_chatList;
    delete m_agents;
    delete m_agentStatus;
    m_badge.reset();
    delete m_messages;
    delete m_router;
    delete m_auth;
    delete m_theme;
    if (m_signalR)
        m_signalR->dispose();
    delete m_signalR;
    delete m_api;
    m_secureStore.reset();
}

AppContainer& AppContainer::instance()
{
    if (!current())
        new AppContainer(AppContainerOverrides{}, QCoreApplication::instance());
    return *current();
}

SecureStore* AppContainer::secureStore()
{
    if (m_overrides.secureStore)
        return m_overrides.secureStore;
    if (!m_secureStore)
        m_secureStore = std::make_unique<KeychainSecureStore>();
    return m_secureStore.get();
}

ApiService* AppContainer::api()
{
    if (m_overrides.api)
        return m_overrides.api;
    if (!m_api)
        m_api = new ApiService(secureStore());
    return m_api;
}

SignalRService* AppContainer::signalR()
{
    if (!m_signalR)
        m_signalR = new SignalRService();
    return m_signalR;
}

HubSession* AppContainer::hub()
{
    if (m_overrides.hub)
        return m_overrides.hub;
    return signalR();
}

AuthNotifier* AppContainer::auth()
{
    if (!m_auth)
        m_auth = new AuthNotifier(api(), hub());
    return m_auth;
}

ThemeNotifier* AppContainer::theme()
{
    if (!m_theme)
        m_theme = new ThemeNotifier();
    return m_theme;
}

Router* AppContainer::router()
{
    if (m_router)
        return m_router;
    m_router = new Router();
    AuthNotifier* a = auth();
    Router* r = m_router;
    r->setAuthStatus(a->state().status);
    // Queued, so that screens watching the same change (the registration success dialog, the
    // activation hint) see it before the redirect closes them.
    connect(a, &AuthNotifier::stateChanged, r, [a, r] { r->setAuthStatus(a->state().status); }, Qt::QueuedConnection);
    return m_router;
}

ShortMessages* AppContainer::messages()
{
    if (!m_messages)
        m_messages = new ShortMessages();
    return m_messages;
}

AgentStatusNotifier* AppContainer::agentStatus()
{
    if (!m_agentStatus)
        m_agentStatus = new AgentStatusNotifier(signalR());
    return m_agentStatus;
}

AgentsNotifier* AppContainer::agents()
{
    if (!m_agents)
        m_agents = new AgentsNotifier(api(), signalR());
    return m_agents;
}

ChatListNotifier* AppContainer::chatList()
{
    if (!m_chatList) {
        if (!m_badge)
            m_badge = AppBadge::createDefault();
        m_chatList = new ChatListNotifier(api(), signalR(), &NotificationService::instance(), m_badge.get());
    }
    return m_chatList;
}

ChatNotifier* AppContainer::chat(const QString& agentId)
{
    if (ChatNotifier* existing = m_chats.value(agentId))
        return existing;
    auto* c = new ChatNotifier(agentId, api(), signalR(), agentStatus(), agents());
    m_chats.insert(agentId, c);
    return c;
}

LoginForm* AppContainer::createLoginForm(QObject* owner)
{
    auto* f = new LoginForm(api(), auth(), owner);
    connect(f, &LoginForm::message, messages(), &ShortMessages::show);
    return f;
}

RegisterForm* AppContainer::createRegisterForm(QObject* owner)
{
    auto* f = new RegisterForm(api(), auth(), owner);
    ThemeNotifier* t = theme();
    auto colors = [f, t] { f->setColors(t->error(), t->primary()); };
    colors();
    connect(t, &ThemeNotifier::changed, f, colors);
    connect(f, &RegisterForm::message, messages(), &ShortMessages::show);
    connect(f, &RegisterForm::successDialogRequested, this, &AppContainer::registrationSucceeded);
    return f;
}

ForgotPasswordForm* AppContainer::createForgotPasswordForm(QObject* owner)
{
    auto* f = new ForgotPasswordForm(api(), owner);
    connect(f, &ForgotPasswordForm::message, messages(), &ShortMessages::show);
    return f;
}

MainShellState* AppContainer::createShellState(QObject* owner)
{
    // The conversation list lives from the first showing of the shell to the end of the run.
    chatList();
    // The todo and archive holders that tabs 2 and 3 reload are not part of the program yet.
    return new MainShellState(owner);
}

} // namespace lv
