// The application container's message search: the one index and the search screens.

#include "app/app_container.h"

#include "features/agents/providers/agents_provider.h"
#include "features/search/providers/search_screen_state.h"
#include "features/search/services/search_index.h"
#include "platform/path_provider.h"
#include "providers/theme_provider.h"
#include "services/download_layout.h"

namespace lv {

SearchIndex* AppContainer::searchIndex()
{
    if (!m_searchIndex) {
        // The index in the application's own data folder; the caches under the download root.
        const QString file = PathProvider::instance().documentsDir() + QStringLiteral("/search/messages_index.sqlite");
        m_searchIndex = new SearchIndex(file, resolveLumenvaleRootDir());
        m_searchIndex->start();
    }
    return m_searchIndex;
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
