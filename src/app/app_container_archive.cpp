// The container's attachment actions and archive holders.

#include "app/app_container.h"

#include "app/short_messages.h"
#include "features/agents/providers/agents_provider.h"
#include "features/archive/providers/agent_archive_provider.h"
#include "features/archive/providers/archive_overview_provider.h"
#include "features/archive/providers/archive_screen_state.h"
#include "platform/file_opener.h"
#include "platform/file_picker.h"
#include "platform/path_provider.h"
#include "services/api_service.h"
#include "services/attachment_actions.h"

namespace lv {

// An opener given in the overrides wins and is not owned here. Otherwise the default one is made
// on the first call, and the container keeps ownership, so callers must not delete the result.
FileOpener* AppContainer::fileOpener()
{
    if (m_overrides.fileOpener)
        return m_overrides.fileOpener;
    if (!m_fileOpener)
        m_fileOpener = FileOpener::createDefault();
    return m_fileOpener.get();
}

AttachmentActions* AppContainer::attachmentActions()
{
    if (m_attachmentActions)
        return m_attachmentActions;
    AttachmentActionsDependencies deps;
    deps.registry = downloads();
    deps.opener = fileOpener();
    deps.clipboard = clipboard();
    ApiService* rest = api();
    // Asks the client at each call instead of copying the origin now, so a later change of server
    // reaches actions that already exist.
    deps.origin = [rest] { return rest->origin(); };
    deps.platformDownloadsDir = [] { return PathProvider::instance().downloadsDir(); };
    QPointer<AppContainer> self(this);
    // The name is taken by value because the coroutine may stay suspended while the dialog is
    // open, when a reference to the caller's string could dangle. With the container gone the
    // result is empty, as no picker can be reached.
    deps.pickSavePath = [self](QString name) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->filePicker()->pickSavePath(name);
    };
    m_attachmentActions = new AttachmentActions(std::move(deps), this);
    // Connected only where the object is created, so each message is shown once however many
    // screens share the actions.
    connect(m_attachmentActions, &AttachmentActions::message, messages(), &ShortMessages::show);
    return m_attachmentActions;
}

ArchiveOverviewNotifier* AppContainer::archiveOverview()
{
    // Gets the same archive-deleted store as the per-agent holders, so both work from one set of
    // ids.
    if (!m_archiveOverview)
        m_archiveOverview = new ArchiveOverviewNotifier(api(), agents(), archiveDeleted(), this);
    return m_archiveOverview;
}

AgentArchiveNotifier* AppContainer::agentArchive(const QString& agentId)
{
    // An unknown id yields null from the hash and falls through to creation.
    if (AgentArchiveNotifier* existing = m_agentArchives.value(agentId))
        return existing;
    AgentArchiveDependencies deps;
    deps.api = api();
    deps.agents = agents();
    // Without this check, each further agent id would request the list again.
    if (!deps.agents->loadStarted())
        deps.agents->load(); // the agent's folder waits for the list (see chat())
    deps.deleted = archiveDeleted();
    QPointer<AppContainer> self(this);
    // The overview is looked up when the reload runs, and created then if no screen has asked for
    // it yet.
    deps.reloadOverview = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->archiveOverview()->load();
    };
    auto* holder = new AgentArchiveNotifier(agentId, std::move(deps), this);
    m_agentArchives.insert(agentId, holder);
    return holder;
}

void AppContainer::attachArchiveScreen(ArchiveScreenState* screen)
{
    screen->attach(archiveOverview(), agents());
}

// The archive holder belongs to the container and outlasts the screen, so reopening the same agent
// finds it again. Call this once per screen: a second call would connect the message signal twice
// and show each message twice.
void AppContainer::attachAgentArchiveScreen(AgentArchiveScreenState* screen, const QString& agentId)
{
    AgentArchiveScreenDependencies deps;
    deps.archive = agentArchive(agentId);
    deps.actions = attachmentActions();
    deps.registry = downloads();
    ApiService* rest = api();
    deps.origin = [rest] { return rest->origin(); };
    deps.temporaryDir = [] { return PathProvider::instance().temporaryDir(); };
    screen->attach(agentId, std::move(deps));
    connect(screen, &AgentArchiveScreenState::message, messages(), &ShortMessages::show);
}

} // namespace lv
