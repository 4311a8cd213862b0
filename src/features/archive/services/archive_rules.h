#pragma once
// The archive's list rules: where an agent's conversation cache may be, reading it, filtering and
// sorting the items, and the texts the screens show.

#include "features/archive/models/archive_item.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <optional>

namespace lv {

// The candidate paths of the agent's messages.msg, in order, without repeats: the agent download
// folder, the platform's Downloads folder, the external storage folders (none on the desktop) and
// the application documents folder, each + "/lumenvale/{folder name}/messages.msg".
QStringList locateAgentMsgFiles(const QString& agentId, const QString& agentName);

struct AgentMessagesFile {
    QList<MessageModel> messages;
    QString path;
};
// The messages of the first candidate file that exists; none when no file exists.
QCoro::Task<std::optional<AgentMessagesFile>> loadAgentMessages(QString agentId, QString agentName);

// The items that pass the direction and the name filter (lower case; empty: every name), sorted.
QList<ArchiveItem> applyArchiveFilters(const QList<ArchiveItem>& items, ArchiveDirectionFilter direction,
                                       const QString& nameFilter, ArchiveSortMode sort);

// The overview's second line: "暂无档案", or "{count} 个档案" / "{count}+ 个档案" and " · 最近 {time}".
QString archiveSummaryLine(const ArchiveAgentSummary& summary);
// The agent archive's empty text for its filters.
QString archiveEmptyText(const QString& nameFilter, ArchiveDirectionFilter direction, const QString& agentName);

} // namespace lv
