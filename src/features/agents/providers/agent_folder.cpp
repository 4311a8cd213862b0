/*
 * Settles an agent's download folder from whichever source names the agent first. A folder already
 * settled in AgentFolders wins over every later name, so all three functions look there before
 * they settle anything. The waiting version repeats the immediate one after each state change or
 * timeout.
 */
#include "features/agents/providers/agent_folder.h"

#include "features/agents/providers/agents_provider.h"
#include "services/download_layout.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>

namespace lv {

std::optional<QString> agentFolderNow(AgentsNotifier* agents, const QString& agentId)
{
    if (const auto folder = AgentFolders::settled(agentId))
        return folder;
    if (!agents)
        return AgentFolders::settle(agentId, QString());
    if (const auto name = agents->folderName(agentId))
        return AgentFolders::settle(agentId, *name);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> agentFolder(AgentsNotifier* agents, QString agentId,
                                                std::chrono::milliseconds maxWait)
{
    QElapsedTimer waited;
    waited.start();
    if (const auto folder = agentFolderNow(agents, agentId))
        co_return folder;
    // The list can be destroyed during an await, so the loop tests this pointer again each time it
    // resumes.
    QPointer<AgentsNotifier> list(agents);
    if (!list->loadStarted()) // no list is coming: the agent has no name here
        co_return AgentFolders::settle(agentId, QString());
    // Every state change may tell the name; a route may settle the folder meanwhile (looked for
    // every kPollMs). A failed load ends the wait.
    constexpr std::chrono::milliseconds kPollMs(100);
    while (list && list->state().isLoading()) {
        std::chrono::milliseconds step = kPollMs;
        if (maxWait.count() >= 0) {
            const std::chrono::milliseconds left = maxWait - std::chrono::milliseconds(waited.elapsed());
            if (left.count() <= 0)
                co_return AgentFolders::settled(agentId);
            // With maxWait at 250 ms and no signal, the waits are about 100, 100 and 50 ms, after
            // which nothing is left and the loop returns.
            step = std::min(step, left);
        }
        co_await qCoro(list.data(), &AgentsNotifier::stateChanged, step);
        if (!list)
            break;
        if (const auto folder = agentFolderNow(list, agentId))
            co_return folder;
    }
    // A list that is gone must not reach agentFolderNow(), which would take null for "no list at
    // all" and settle the folder under an empty name.
    co_return list ? agentFolderNow(list, agentId) : AgentFolders::settled(agentId);
}

void noteRouteAgentName(AgentsNotifier* agents, const QString& agentId, const QString& name)
{
    if (name.isEmpty() || AgentFolders::settled(agentId))
        return;
    if (agents && agents->folderName(agentId))
        return; // the list knows better
    AgentFolders::settle(agentId, name);
}

} // namespace lv
