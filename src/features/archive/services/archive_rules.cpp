/*
 * Finds an agent's conversation cache on disk, loads it, and turns archive items into the
 * filtered, sorted list and the texts for the screens. locateAgentMsgFiles ranks the possible
 * paths and loadAgentMessages takes the first that exists, so the order of that list decides which
 * cache wins. The filter and text functions share no state with the lookup and work only on their
 * arguments.
 */
#include "features/archive/services/archive_rules.h"

#include "platform/path_provider.h"
#include "services/chat_storage_service.h"
#include "services/download_layout.h"
#include "shared/logger.h"

#include <QFileInfo>
#include <algorithm>

namespace lv {

QStringList locateAgentMsgFiles(const QString& agentId, const QString& agentName)
{
    const QString file = QString::fromLatin1(ChatStorageService::kFileName);
    // The folder name exactly as the conversation names its download folder.
    const QString agentDir = AgentFolders::settled(agentId).value_or(resolveAgentDownloadDir(agentId, agentName));
    // Keeps what follows the last slash, so "/data/Ada" gives "Ada". Without a slash lastIndexOf
    // returns -1 and mid(0) keeps the whole string.
    const QString folderName = agentDir.mid(agentDir.lastIndexOf(u'/') + 1);
    QStringList out;
    auto add = [&out](const QString& path) {
        // Two roots can lead to the same path, for example when the agent folder already lies in
        // Downloads/lumenvale. The earlier entry stays, so its rank does not change.
        if (!out.contains(path))
            out.append(path);
    };
    if (!agentDir.isEmpty())
        add(agentDir + u'/' + file);
    else
        console(QStringLiteral("[ArchiveLocate] resolveAgentDownloadDir failed: no folder"));
    const PathProvider& paths = PathProvider::instance();
    // A missing Downloads folder and an empty path count alike: the root is logged and left out,
    // and the remaining ones are still tried.
    if (const auto downloads = paths.downloadsDir(); downloads && !downloads->isEmpty())
        add(*downloads + QStringLiteral("/lumenvale/") + folderName + u'/' + file);
    else
        console(QStringLiteral("[ArchiveLocate] getDownloadsDirectory failed: no Downloads folder"));
    // No external storage on the desktop.
    const QString documents = paths.documentsDir();
    if (!documents.isEmpty())
        add(documents + QStringLiteral("/lumenvale/") + folderName + u'/' + file);
    else
        console(QStringLiteral("[ArchiveLocate] getApplicationDocumentsDirectory failed: no documents folder"));
    return out;
}

QCoro::Task<std::optional<AgentMessagesFile>> loadAgentMessages(QString agentId, QString agentName)
{
    const QStringList candidates = locateAgentMsgFiles(agentId, agentName);
    for (const QString& path : candidates) {
        // isFile() also turns down a directory of that name. The first real file ends the search
        // even if it yields no messages; later candidates are not merged in.
        if (!QFileInfo(path).isFile())
            continue;
        console(QStringLiteral("[ArchiveLocate] Found messages.msg: ") + path);
        AgentMessagesFile found;
        found.path = path;
        found.messages = co_await ChatStorageService::loadMessagesFromFile(path);
        co_return found;
    }
    console(QStringLiteral("[ArchiveLocate] No messages.msg found for agent=%1, candidates=[%2]")
                  .arg(agentId, candidates.join(QStringLiteral(", "))));
    co_return std::nullopt;
}

QList<ArchiveItem> applyArchiveFilters(const QList<ArchiveItem>& items, ArchiveDirectionFilter direction,
                                       const QString& nameFilter, ArchiveSortMode sort)
{
    // Carries the file name with its item, so that it is worked out once per item and not again in
    // each comparison of the sort.
    struct Keyed {
        ArchiveItem item;
        QString name;
    };
    QList<Keyed> kept;
    kept.reserve(items.size());
    for (const ArchiveItem& item : items) {
        // The value "all" matches neither this test nor the next one, so it lets both directions
        // through.
        if (direction == ArchiveDirectionFilter::sent && item.message.senderType != 0)
            continue;
        if (direction == ArchiveDirectionFilter::received && item.isFromUser())
            continue;
        QString name = item.fileName();
        // Only the name is lowered here, so the caller must pass the filter in lower case: "png"
        // finds "Photo.PNG", while "PNG" would find nothing.
        if (!nameFilter.isEmpty() && !name.toLower().contains(nameFilter))
            continue;
        kept.append({item, std::move(name)});
    }
    // The sort is stable: items with equal keys, such as two files of the same size, keep the
    // order they had in the input.
    auto by = [&](auto less) { std::stable_sort(kept.begin(), kept.end(), less); };
    switch (sort) {
    case ArchiveSortMode::newest:
        by([](const Keyed& a, const Keyed& b) { return a.item.message.sentAtMicros() > b.item.message.sentAtMicros(); });
        break;
    case ArchiveSortMode::oldest:
        by([](const Keyed& a, const Keyed& b) { return a.item.message.sentAtMicros() < b.item.message.sentAtMicros(); });
        break;
    case ArchiveSortMode::largest:
        by([](const Keyed& a, const Keyed& b) {
            // An item without a known size counts as 0 bytes and so comes after those with a
            // positive size.
            return a.item.message.mediaBytes.value_or(0) > b.item.message.mediaBytes.value_or(0);
        });
        break;
    case ArchiveSortMode::name:
        // Plain character-code order (upper case before lower case).
        by([](const Keyed& a, const Keyed& b) { return a.name.compare(b.name, Qt::CaseSensitive) < 0; });
        break;
    }
    QList<ArchiveItem> out;
    out.reserve(kept.size());
    for (Keyed& k : kept)
        out.append(std::move(k.item));
    return out;
}

QString archiveSummaryLine(const ArchiveAgentSummary& summary)
{
    // The date decides, not the count: without a newest item the count is ignored.
    if (!summary.newestAt)
        return QStringLiteral("暂无档案");
    // hasMore means the count is a lower bound: 20 items with more to come read "20+".
    const QString count = QString::number(summary.count) + (summary.hasMore ? QStringLiteral("+") : QString());
    return QStringLiteral("%1 个档案 · 最近 %2")
        .arg(count, summary.newestAt->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QString archiveEmptyText(const QString& nameFilter, ArchiveDirectionFilter direction, const QString& agentName)
{
    // The name filter takes precedence over the direction: with both set, the text quotes the
    // name. The agent is mentioned only when neither narrows the list.
    if (!nameFilter.isEmpty())
        return QStringLiteral("未找到与「") + nameFilter + QStringLiteral("」\n匹配的档案");
    if (direction != ArchiveDirectionFilter::all)
        return QStringLiteral("当前筛选条件下暂无档案");
    return QStringLiteral("暂无档案\n与「") + agentName + QStringLiteral("」对话中的\n图片和文件会出现在这里");
}

} // namespace lv
