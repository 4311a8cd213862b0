#pragma once
// The download folder of an agent (attachments and messages.msg) for this run, settled once the
// agent's name is known: from the agents list, or from the chat route's name while the list has
// not arrived. Until then nothing is read from or written to a folder of the agent, so a
// conversation opened before the list arrives never uses "Agent_{id}" beside the named folder.

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace lv {

class AgentsNotifier;

// The settled folder, settling it now when the name is known (with no agents list at all, the
// name is empty: "Agent_{agentId}"); none while the name is not known.
std::optional<QString> agentFolderNow(AgentsNotifier* agents, const QString& agentId);

// agentFolderNow(), waiting for the agents list while it loads. None when the list failed to load
// and no name is known. With no load of the list ever started, no name is coming: the folder of
// an empty name (the application starts the list before it opens a conversation or an archive).
// maxWait bounds the wait (none when negative); when it runs out, none.
QCoro::Task<std::optional<QString>> agentFolder(AgentsNotifier* agents, QString agentId,
                                                std::chrono::milliseconds maxWait = std::chrono::milliseconds(-1));

// A name the chat route gave for the agent: settles the folder with it when the list has not
// told the name yet (an empty name tells nothing).
void noteRouteAgentName(AgentsNotifier* agents, const QString& agentId, const QString& name);

} // namespace lv
