/*
 * Loads one agent's archived attachments, shows them filtered and sorted, and deletes them from
 * the device. runLoad() pages through the server's messages, merges in local paths from the
 * conversation cache and fills m_all, the unfiltered list. applyFilters() derives the rows of
 * m_store from m_all, so changing a filter needs no new request. Work continues across co_await
 * points, where the object may be destroyed or a newer load may start; a guarded pointer and the
 * generation number detect these cases. deleteItems() updates the disk, the stores and both lists.
 */
#include "features/archive/providers/agent_archive_provider.h"

#include "features/agents/providers/agent_folder.h"
#include "features/agents/providers/agents_provider.h"
#include "features/archive/services/archive_rules.h"
#include "services/api_service.h"
#include "services/archive_deleted_store.h"
#include "services/chat_storage_service.h"
#include "services/download_layout.h"
#include "shared/json_util.h"
#include "shared/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger l(QStringLiteral("AgentArchiveNotifier"));
    return l;
}

QString whatOf(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

AgentArchiveNotifier::AgentArchiveNotifier(QString agentId, AgentArchiveDependencies deps, QObject* parent)
    : QObject(parent), m_agentId(std::move(agentId)), m_deps(std::move(deps))
{
}

AgentArchiveNotifier::~AgentArchiveNotifier() = default;

QList<ArchiveItem> AgentArchiveNotifier::items() const
{
    // Copies the rows in store order, which is the order on show.
    QList<ArchiveItem> out;
    out.reserve(m_store.size());
    for (const ArchiveRow& row : m_store.items())
        out.append(row.item);
    return out;
}

QString AgentArchiveNotifier::agentName() const
{
    if (m_deps.agents) {
        const QString name = m_deps.agents->knownName(m_agentId);
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Agent_%1").arg(m_agentId);
}

QCoro::Task<> AgentArchiveNotifier::load()
{
    // Each call takes a new number, so a load still under way finds itself outdated and leaves the
    // list and state to this one.
    co_await runLoad(++m_generation);
}

QCoro::Task<> AgentArchiveNotifier::runLoad(quint64 generation)
{
    QPointer<AgentArchiveNotifier> self(this);
    // The folder exactly as the conversation uses it: the agent's folder for this run, settled once
    // the agent's name is known (waiting for the agents list when it has not arrived).
    const std::optional<QString> settled = co_await agentFolder(m_deps.agents, m_agentId);
    if (!self || generation != m_generation)
        co_return;
    const QString name = agentName();
    const QString folder = settled.value_or(QString());
    // A missing folder does not stop the load. The items then carry an empty downloadDirPath, and
    // localFileOf() can find their files only through localPath.
    if (folder.isEmpty()) {
        console(QStringLiteral("[AgentArchive] resolveAgentDownloadDir failed: no folder"));
        m_folder.reset();
    } else {
        m_folder = folder;
    }
    try {
        // Thrown inside the try block so that a missing client ends in the same Error state as a
        // failed request.
        if (!m_deps.api)
            throw std::runtime_error("no REST client");
        QList<MessageModel> fetched;
        std::optional<QDateTime> cursor;
        int pages = 0;
        bool more = false;
        // At most 10 pages of 200 are requested, which caps a load at 2,000 messages however long
        // the conversation is. The first request has no cursor and so starts at the newest
        // messages.
        for (int page = 0; page < kMaxPages; ++page) {
            MessagesQuery query;
            query.pageSize = kPageSize;
            query.before = cursor;
            const QJsonObject response = co_await m_deps.api->getMessages(m_agentId, query);
            if (!self)
                co_return;
            // A response without the flag counts as the last page.
            more = json::field(response, QStringLiteral("hasMore")).toBool(false);
            QList<MessageModel> kept;
            for (const QJsonValue& v : json::field(response, QStringLiteral("messages")).toArray()) {
                MessageModel m = MessageModel::fromJson(v.toObject());
                if (m.contentType != 5)
                    kept.append(std::move(m));
            }
            // An empty page has no first message to take the next cursor from, so paging ends
            // here.
            if (kept.isEmpty())
                break;
            ++pages;
            // The page is oldest first; the next page ends before its oldest message.
            cursor = kept.constFirst().sentAt;
            // Pages arrive newest first but each runs oldest first, so the joined list is not in
            // time order; sorting is left to applyFilters().
            fetched.append(kept);
            if (!more)
                break;
        }
        console(QStringLiteral("[AgentArchive] agent=%1, fetched=%2 messages (pages=%3, hasMore=%4)")
                    .arg(name, QString::number(fetched.size()), QString::number(pages),
                         more ? QStringLiteral("true") : QStringLiteral("false")));

        // Local paths the conversation cache knows.
        QHash<QString, QString> localPaths;
        m_msgFile.reset();
        // The cache only adds local paths, so a failure to read it is logged and the load goes on
        // without them rather than ending in the Error state.
        try {
            const auto local = co_await loadAgentMessages(m_agentId, name);
            if (!self)
                co_return;
            if (local) {
                m_msgFile = local->path;
                for (const MessageModel& m : local->messages)
                    if (m.localPath && !m.localPath->isEmpty())
                        localPaths.insert(m.id, *m.localPath);
            }
        } catch (const std::exception& e) {
            console(QStringLiteral("[AgentArchive] local path map failed: ") + whatOf(e));
            localPaths.clear();
        }
        const QSet<QString> deleted = m_deps.deleted ? m_deps.deleted->load() : QSet<QString>();
        QList<ArchiveItem> items;
        QSet<QString> seen;
        for (MessageModel& m : fetched) {
            // The seen set keeps the first copy of an id, should pages overlap. The rows are
            // identified by message id, so an id must appear once.
            if (!isArchiveCandidate(m) || deleted.contains(m.id) || seen.contains(m.id))
                continue;
            seen.insert(m.id);
            if (const auto it = localPaths.constFind(m.id); it != localPaths.cend())
                m.localPath = *it;
            items.append(ArchiveItem{std::move(m), m_folder.value_or(QString())});
        }
        if (generation != m_generation)
            co_return; // a later load sets the state
        // Stored unfiltered, before applyFilters() reads it. That call also emits stateChanged,
        // which announces the new kind and the cleared error.
        m_all = std::move(items);
        m_kind = Kind::Data;
        m_error.clear();
        applyFilters();
    } catch (const std::exception& e) {
        // self must come first: the exception may arrive after the notifier is gone, and
        // m_generation is a member.
        if (!self || generation != m_generation)
            co_return;
        logger().severe(QStringLiteral("Failed to load agent archives: ") + whatOf(e));
        m_kind = Kind::Error;
        m_error = whatOf(e);
        // Both lists are emptied, so a failed reload does not leave the earlier items beside the
        // error.
        m_all.clear();
        m_store.clear();
        emit stateChanged();
    }
}

// Rebuilds the shown rows from m_all. The store compares rows by rank alone, so each row's rank is
// its index in the sorted result: the third item gets rank 2.
void AgentArchiveNotifier::applyFilters()
{
    const QList<ArchiveItem> shown = applyArchiveFilters(m_all, m_direction, m_nameFilter, m_sort);
    QList<ArchiveRow> rows;
    rows.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        rows.append(ArchiveRow{shown.at(i), i});
    m_store.reset(std::move(rows));
    emit stateChanged();
}

void AgentArchiveNotifier::setDirection(ArchiveDirectionFilter filter)
{
    m_direction = filter;
    emit filtersChanged();
    // While the first load is running the choice is just remembered; runLoad() applies it when it
    // finishes.
    if (m_kind == Kind::Data)
        applyFilters();
}

void AgentArchiveNotifier::setSortMode(ArchiveSortMode mode)
{
    m_sort = mode;
    emit filtersChanged();
    if (m_kind == Kind::Data)
        applyFilters();
}

void AgentArchiveNotifier::setNameFilter(const QString& text)
{
    // Kept trimmed and in lower case, so " Report " is stored, and returned by nameFilter(), as
    // "report".
    m_nameFilter = text.trimmed().toLower();
    emit filtersChanged();
    if (m_kind == Kind::Data)
        applyFilters();
}

bool AgentArchiveNotifier::isInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo file(path);
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalFile = file.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a missing file or folder
    // counts as not inside. It also resolves links, so a link within the folder is judged by its
    // target.
    if (canonicalFolder.isEmpty() || canonicalFile.isEmpty())
        return false;
    // The added slash stops a sibling with the same beginning from matching: "/d/agent10/a.png" is
    // not inside "/d/agent1". The folder itself does not count as inside either.
    return canonicalFile.startsWith(canonicalFolder + u'/');
}

std::optional<QString> AgentArchiveNotifier::localFileOf(const ArchiveItem& item)
{
    const QString local = item.message.localPath.value_or(QString());
    // The recorded path wins if it still names a regular file; otherwise the download name is
    // tried in the item's folder. Checking isFile() rules out directories.
    if (!local.isEmpty() && QFileInfo(local).isFile())
        return local;
    if (!item.downloadDirPath.isEmpty()) {
        const QString candidate = item.downloadDirPath + u'/' + item.fileName();
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

// Removes files first, then cache lines, then records the ids as deleted and updates the lists.
// The items are taken by value so that they stay valid in the coroutine across its suspensions.
// The result is the number of items passed in, not the number of files removed.
QCoro::Task<int> AgentArchiveNotifier::deleteItems(QList<ArchiveItem> items)
{
    if (items.isEmpty())
        co_return 0;
    QPointer<AgentArchiveNotifier> self(this);
    const int given = int(items.size());
    QSet<QString> ids;
    for (const ArchiveItem& item : items) {
        // Collected before the file checks, so an item leaves the archive even if it has no local
        // file or the file could not be removed.
        ids.insert(item.message.id);
        const auto file = localFileOf(item);
        if (!file)
            continue;
        // Only files inside the agent's own download folder are ever removed: a recorded path
        // elsewhere (an edited cache, a folder that moved) is left alone.
        const QString folder = !item.downloadDirPath.isEmpty() ? item.downloadDirPath : m_folder.value_or(QString());
        if (!isInside(*file, folder)) {
            logger().warning(QStringLiteral("Failed to delete archive file %1: outside the agent folder").arg(*file));
            continue;
        }
        QFile f(*file);
        if (f.exists() && !f.remove())
            logger().warning(QStringLiteral("Failed to delete archive file %1: %2").arg(*file, f.errorString()));
    }
    // Set only when the last load found a conversation cache; otherwise there are no lines to
    // remove.
    if (m_msgFile) {
        co_await ChatStorageService::removeMessagesFromFile(*m_msgFile, ids);
        if (!self)
            co_return given;
    }
    // runLoad() skips the ids in this store, which keeps deleted items out when the server returns
    // the same messages again.
    if (m_deps.deleted)
        m_deps.deleted->addAll(ids);
    // m_all has to lose the items too, or the next applyFilters() would bring their rows back.
    m_all.erase(std::remove_if(m_all.begin(), m_all.end(),
                               [&ids](const ArchiveItem& i) { return ids.contains(i.message.id); }),
                m_all.end());
    // Rows are removed one at a time rather than by a reset. The remaining ranks may have gaps,
    // such as 0 and 2 after removing 1, but their order still holds.
    for (const QString& id : ids)
        m_store.remove(id);
    emit stateChanged();
    // Called after this object's own state is up to date. The callback is optional, and the
    // notifier may be destroyed while it is awaited.
    if (m_deps.reloadOverview) {
        co_await m_deps.reloadOverview();
        if (!self)
            co_return given;
    }
    co_return given;
}

} // namespace lv
