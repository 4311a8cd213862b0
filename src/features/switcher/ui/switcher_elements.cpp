#include "features/switcher/ui/switcher_elements.h"

#include "app/app_container.h"
#include "app/router.h"
#include "app/ui/container_access.h"
#include "features/auth/providers/auth_provider.h"
#include "features/agents/providers/agents_provider.h"
#include "features/meeting/providers/meeting_list_notifier.h"
#include "features/meeting_recording/providers/meeting_recorder.h"

namespace lv {

namespace {

AppContainer& containerFor(const QObject* element)
{
    AppContainer* c = containerOf(element);
    Q_ASSERT_X(c, "switcher element", "created outside an engine prepared by installViews()");
    return *c;
}

// Pushes location; a conversation takes the place of the one in view (so that Back still leads
// to where the user came from).
void openLocation(Router* router, const QString& location)
{
    if (location.startsWith(QLatin1String("/chat/")) && router->screen() == QLatin1String("chat") && router->canPop())
        router->pop();
    router->push(location);
}

} // namespace

void SwitcherElement::classBegin()
{
    AppContainer* c = &containerFor(this);
    Router* router = c->router();
    SwitcherSources sources;
    sources.agents = [c]() -> std::optional<QList<AgentModel>> {
        const auto& state = c->agents()->state();
        return state.hasData() ? std::optional(state.value()) : std::nullopt;
    };
    sources.meetings = [c]() -> std::optional<QList<MeetingRoom>> {
        const auto& state = c->meetingList()->state();
        return state.hasData() ? std::optional(state.value()) : std::nullopt;
    };
    sources.chatLocation = [](const QString& id, const QString& name) { return Router::chatLocation(id, name); };
    sources.showTab = [c](int index) { c->showShellTab(index); };
    sources.open = [router](const QString& location) { openLocation(router, location); };
    setSources(std::move(sources));
}

void AppKeysElement::classBegin()
{
    AppContainer* c = &containerFor(this);
    Router* router = c->router();
    AppKeysHooks hooks;
    AuthNotifier* auth = c->auth();
    hooks.signedIn = [auth] { return auth->state().status == AuthStatus::authenticated; };
    hooks.showTab = [c](int index) { c->showShellTab(index); };
    hooks.open = [router](const QString& location) { router->push(location); };
    hooks.openChat = [router](const QString& id, const QString& name) {
        openLocation(router, Router::chatLocation(id, name));
    };
    hooks.conversations = [c]() -> const QList<ChatPreview>* {
        ChatListNotifier* list = c->chatList();
        return list ? list->state().valueOrNull() : nullptr;
    };
    hooks.currentChatAgentId = [router]() {
        if (router->screen() != QLatin1String("chat") || router->stack().isEmpty())
            return QString();
        return router->stack().last().params.value(QStringLiteral("id")).toString();
    };
    hooks.recording = [c] { return c->meetingRecorder()->isActive(); };
    hooks.recordingSeconds = [c] { return c->meetingRecorder()->totalElapsedSeconds(); };
    hooks.quit = [c] { c->quitApplication(); };
    setHooks(std::move(hooks));
    // The tray's "退出" asks the same way the key does.
    connect(c, &AppContainer::quitRequested, this, [this] { activate(QStringLiteral("quit")); });
}

} // namespace lv
