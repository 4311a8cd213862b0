// The application container's message search: the one index, the background fetch of the
// conversations' history into it, and the search screens.

#include "app/app_container.h"

#include "features/agents/providers/agents_provider.h"
#include "features/auth/providers/auth_provider.h"
#include "features/search/providers/search_screen_state.h"
#include "features/search/services/search_history_fetcher.h"
#include "features/search/services/search_index.h"
#include "platform/path_provider.h"
#include "providers/theme_provider.h"
#include "services/download_layout.h"
#include "services/signalr_service.h"

namespace lv {

SearchIndex* AppContainer::searchIndex()
{
    if (!m_searchIndex) {
        // The index in the application's own data folder; the caches under the download root.
        const QString folder = PathProvider::instance().documentsDir() + QStringLiteral("/search");
        m_searchIndex = new SearchIndex(folder + QStringLiteral("/messages_index.sqlite"), resolveLumenvaleRootDir());
        m_searchIndex->start();

        // The conversations never opened here reach the index through their caches, fetched
        // page by page in the background while signed in.
        SearchHistoryDependencies deps;
        deps.api = api();
        deps.isOpen = [this](const QString& agentId) { return m_chats.contains(agentId); };
        deps.folderOf = [](const QString& agentId, const QString& name) { return AgentFolders::settle(agentId, name); };
        deps.cacheWritten = [this](const QString& agentId, const QString& folder, const QList<MessageModel>& cached) {
            noteCacheWritten(agentId, folder, cached);
        };
        deps.recordFile = folder + QStringLiteral("/history_fetched.json");
        m_searchHistory = new SearchHistoryFetcher(std::move(deps), m_searchIndex);
        SearchHistoryFetcher* history = m_searchHistory;
        AuthNotifier* a = auth();
        const auto follow = [a, history] {
            if (a->state().status == AuthStatus::authenticated)
                history->start();
            else
                history->stop();
        };
        connect(a, &AuthNotifier::stateChanged, history, follow);
        connect(signalR(), &SignalRService::connectionStateChanged, history, [history](bool connected) {
            if (connected)
                history->resume();
        });
        follow();
    }
    return m_searchIndex;
}

SearchHistoryFetcher* AppContainer::searchHistory()
{
    searchIndex();
    return m_searchHistory;
}

void AppContainer::noteCacheWritten(const QString& agentId, const QString& folder, const QList<MessageModel>& cached)
{
    // Before the index exists its first build reads the caches themselves.
    if (m_searchIndex)
        m_searchIndex->cacheWritten(agentId, folder, cached);
}

void AppContainer::attachSearchScreen(SearchScreenState* screen, const QString& agentId)
{
    SearchScreenDependencies deps;
    deps.index = searchIndex();
    deps.history = searchHistory();
    deps.agents = agents();
    deps.archiveDeleted = archiveDeleted();
    ThemeNotifier* t = theme();
    deps.highlightColor = [t] { return t->primary(); };
    screen->attach(agentId, std::move(deps));
    // Names and avatars of the results come from the agents list.
    if (agents()->state().isLoading())
        agents()->load();
}

} // namespace lv
