/*
 * Copies the server's message history into each conversation's cache file, working through the
 * account's agents one after another in a single chain of coroutines. run() gets the agent list
 * and awaits fetchConversation() per agent, which first catches up with newer messages and then
 * pages back; both wait in pauseAfterFailure() when a request throws. Each run carries a
 * generation number, and the coroutines compare it with the object's own after their awaits, so a
 * stopped run ends at its next check. Conversations fetched to their start are kept in a small
 * JSON record, read at construction and rewritten as each one completes.
 */
#include "features/search/services/search_history_fetcher.h"

#include "models/agent.h"
#include "services/api_service.h"
#include "services/chat_storage_service.h"
#include "shared/clock.h"
#include "shared/json_util.h"
#include "shared/logger.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <algorithm>

namespace lv {

namespace {

const Logger& log()
{
    static const Logger logger(QStringLiteral("SearchHistory"));
    return logger;
}

struct Page {
    QList<MessageModel> messages;        // without tool calls
    qsizetype received = 0;              // records the server sent
    std::optional<QDateTime> oldest;     // of every record, tool calls included
    std::optional<QDateTime> newest;
    bool hasMore = false;
};

Page parsePage(const QJsonObject& response)
{
    Page page;
    const QJsonArray array = json::field(response, QStringLiteral("messages")).toArray();
    // Counts raw records, including unreadable ones and tool calls, so the short-page test in
    // fetchConversation() measures what the server sent and not what was kept.
    page.received = array.size();
    page.hasMore = json::field(response, QStringLiteral("hasMore")).toBool(false);
    for (const QJsonValue& element : array) {
        MessageModel m;
        try {
            m = MessageModel::fromJson(element.toObject());
        } catch (const std::exception& e) {
            // One unreadable record does not hold up the index; the conversation shows it once opened.
            log().fine(QStringLiteral("Skipped a message record: %1").arg(QString::fromUtf8(e.what())));
            continue;
        }
        // Taken before the tool-call filter, so a page made up only of tool calls still moves the
        // paging position back.
        if (!page.oldest || m.sentAt < *page.oldest)
            page.oldest = m.sentAt;
        if (!page.newest || m.sentAt > *page.newest)
            page.newest = m.sentAt;
        if (m.contentType != int(MessageContentType::ToolCall))
            page.messages.append(std::move(m));
    }
    return page;
}

bool earlier(const MessageModel& a, const MessageModel& b)
{
    if (a.sentAt != b.sentAt)
        return a.sentAt < b.sentAt;
    // The id breaks ties between equal times; std::sort is not stable, so without it such messages
    // could change places between writes.
    return a.id < b.id;
}

// The cache with the page's messages it does not hold yet (the cached ones keep their local paths).
QList<MessageModel> mergedWith(QList<MessageModel> cached, const QList<MessageModel>& page, int* added)
{
    QSet<QString> ids;
    ids.reserve(cached.size());
    for (const MessageModel& m : std::as_const(cached))
        ids.insert(m.id);
    *added = 0;
    for (const MessageModel& m : page)
        if (!ids.contains(m.id)) {
            // Also catches an id that occurs twice within the page.
            ids.insert(m.id);
            cached.append(m);
            ++*added;
        }
    std::sort(cached.begin(), cached.end(), earlier);
    return cached;
}

} // namespace

SearchHistoryFetcher::SearchHistoryFetcher(SearchHistoryDependencies deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps))
{
    m_pause = Clock::instance().createTimer(this);
    m_pause->setSingleShot(true);
    loadRecord();
}

SearchHistoryFetcher::~SearchHistoryFetcher()
{
    ++m_generation;
    m_running = false;
}

void SearchHistoryFetcher::start()
{
    if (m_running)
        return;
    m_running = true;
    m_paused = false;
    m_pauseMs = kFirstPauseMs;
    setProgress(0, 0);
    run(++m_generation); // runs on by itself
}

void SearchHistoryFetcher::stop()
{
    if (!m_running)
        return;
    // The generation moves on before the timer signal below, so the woken coroutine finds itself
    // stale and returns false instead of retrying. For example, a run with generation 1 is stopped
    // (2) and another started (3): a late answer to the first compares 1 with 3 and is dropped,
    // although m_running is true again.
    ++m_generation;
    m_running = false;
    m_paused = false;
    if (m_pause->isActive()) {
        m_pause->stop();
        emit m_pause->timeout(); // the waiting run wakes up and ends
    }
    emit progressChanged();
}

void SearchHistoryFetcher::resume()
{
    // m_paused stays true until the coroutine continues, so the timer check is what makes a second
    // call before then do nothing.
    if (!m_running || !m_paused || !m_pause->isActive())
        return;
    m_pause->stop();
    // A stopped timer no longer fires, so the signal is emitted by hand to wake the coroutine
    // waiting on it.
    emit m_pause->timeout();
}

void SearchHistoryFetcher::setProgress(int done, int total)
{
    m_done = done;
    m_total = total;
    emit progressChanged();
}

QCoro::Task<> SearchHistoryFetcher::run(quint64 generation)
{
    QPointer<SearchHistoryFetcher> self(this);
    QList<AgentModel> agents;
    while (true) {
        // co_await is not allowed inside a catch handler, so the error text is carried out and the
        // pause taken after the try block.
        std::optional<QString> failure;
        try {
            const QJsonArray list = co_await m_deps.api->getAgents();
            if (!self || !current(generation))
                co_return;
            agents.clear();
            for (const QJsonValue& v : list) {
                try {
                    agents.append(AgentModel::fromJson(v.toObject()));
                } catch (const std::exception&) {
                    // An agent the list cannot describe has no conversation to fetch.
                }
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // Needed for the path where getAgents() threw and the check inside the try block was
        // skipped.
        if (!self || !current(generation))
            co_return;
        if (!failure)
            break;
        if (!co_await pauseAfterFailure(generation, *failure))
            co_return;
    }
    setProgress(0, int(agents.size()));
    log().info(QStringLiteral("Fetching the history of %1 conversations for search").arg(agents.size()));
    for (const AgentModel& agent : std::as_const(agents)) {
        if (!co_await fetchConversation(generation, agent.id, agent.name))
            co_return;
        // A slot on conversationFetched may have called stop() although the fetch itself returned
        // true.
        if (!self || !current(generation))
            co_return;
        setProgress(m_done + 1, m_total);
    }
    log().info(QStringLiteral("Search history complete: %1 conversations").arg(agents.size()));
    m_running = false;
    emit progressChanged();
}

// The strings are taken by value because the coroutine outlives the call expression and reads them
// after suspending.
QCoro::Task<bool> SearchHistoryFetcher::fetchConversation(quint64 generation, QString agentId, QString name)
{
    QPointer<SearchHistoryFetcher> self(this);
    if (m_deps.isOpen && m_deps.isOpen(agentId))
        co_return true; // its holder keeps the cache
    const QString folder = m_deps.folderOf(agentId, name);
    QList<MessageModel> cached = co_await ChatStorageService::loadMessages(folder);
    if (!self || !current(generation))
        co_return false;

    // Newer than the cache first, then older than it until the server has no more (once: a
    // conversation fetched to its start is recorded).
    const bool complete = m_complete.contains(agentId) && !cached.isEmpty();
    // With no cache there is nothing to catch up from: the loop goes straight to backward paging,
    // and its first query has no "before" limit.
    bool newerDone = cached.isEmpty();
    std::optional<QDateTime> before;
    if (!cached.isEmpty())
        before = cached.constFirst().sentAt;
    while (!(newerDone && complete)) {
        if (m_deps.isOpen && m_deps.isOpen(agentId))
            co_return true; // opened meanwhile: the conversation takes over its cache
        MessagesQuery query;
        if (!newerDone) {
            query.pageSize = kCatchUpPageSize;
            // Relies on the list running from oldest to newest, as mergedWith() leaves it; each
            // merged page moves this point forward.
            query.after = cached.constLast().sentAt;
        } else {
            query.pageSize = kPageSize;
            query.before = before;
        }
        std::optional<QString> failure;
        Page page;
        try {
            page = parsePage(co_await m_deps.api->getMessages(agentId, query));
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!self || !current(generation))
            co_return false;
        if (failure) {
            if (!co_await pauseAfterFailure(generation, *failure))
                co_return false;
            continue; // the same page again
        }
        // An answered page ends the series of failures, so the next one waits 5 s again.
        m_pauseMs = kFirstPauseMs;
        // Asked again because the chat may have been opened during the request, and saving now
        // would write over its holder's cache.
        if (m_deps.isOpen && m_deps.isOpen(agentId))
            co_return true;
        int added = 0;
        QList<MessageModel> merged = mergedWith(cached, page.messages, &added);
        if (added > 0) {
            co_await ChatStorageService::saveMessages(folder, merged);
            if (!self || !current(generation))
                co_return false;
            cached = std::move(merged);
            if (m_deps.cacheWritten)
                m_deps.cacheWritten(agentId, folder, cached);
        }
        // Pages of 200, 200 and 50 records, each with something new, take three requests, since 50
        // is below 200. When nothing was added, the last cached time has not moved and the same
        // query would repeat endlessly.
        if (!newerDone) {
            // Forward until a short page (or one that brings nothing new).
            newerDone = page.received < kCatchUpPageSize || added == 0;
            if (newerDone && !before && !cached.isEmpty())
                before = cached.constFirst().sentAt;
            continue;
        }
        // Backward until the server has no more (or a page does not reach further back).
        const bool movedBack = page.oldest && (!before || *page.oldest < *before);
        // An empty conversation ends here too, but having no cache it is asked for again on the
        // next run.
        if (!page.hasMore || !movedBack) {
            m_complete.insert(agentId);
            saveRecord();
            break;
        }
        // Uses the page's oldest record, not the cache's, because tool calls are not cached.
        before = page.oldest;
    }
    if (!cached.isEmpty())
        emit conversationFetched(agentId);
    co_return true;
}

QCoro::Task<bool> SearchHistoryFetcher::pauseAfterFailure(quint64 generation, QString what)
{
    QPointer<SearchHistoryFetcher> self(this);
    log().warning(QStringLiteral("Search history paused for %1 s: %2").arg(m_pauseMs / 1000).arg(what));
    m_paused = true;
    emit progressChanged();
    m_pause->start(m_pauseMs);
    co_await qCoro(m_pause, &Timer::timeout);
    if (!self || !current(generation))
        co_return false;
    m_paused = false;
    // Successive failures wait 5, 10, 20, 40, 80, 160 and then 300 s. A wait cut short by resume()
    // doubles the next one as well.
    m_pauseMs = std::min<qint64>(m_pauseMs * 2, kMaxPauseMs);
    emit progressChanged();
    co_return true;
}

void SearchHistoryFetcher::loadRecord()
{
    QFile file(m_deps.recordFile);
    if (m_deps.recordFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    // Unreadable JSON yields an empty array, so no conversation counts as complete and each is
    // paged back again from its oldest cached message.
    const QJsonArray ids = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("complete")).toArray();
    for (const QJsonValue& v : ids)
        if (v.isString())
            m_complete.insert(v.toString());
}

void SearchHistoryFetcher::saveRecord() const
{
    if (m_deps.recordFile.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_deps.recordFile).absolutePath());
    QStringList ids(m_complete.cbegin(), m_complete.cend());
    // QSet has no fixed order; sorting gives the same file for the same set.
    ids.sort();
    // QSaveFile replaces the target only on commit(), so a failed write leaves the previous record
    // in place.
    QSaveFile file(m_deps.recordFile);
    if (!file.open(QIODevice::WriteOnly)) {
        log().warning(QStringLiteral("Cannot write %1: %2").arg(m_deps.recordFile, file.errorString()));
        return;
    }
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("complete"), QJsonArray::fromStringList(ids)}}).toJson());
    if (!file.commit())
        log().warning(QStringLiteral("Cannot write %1: %2").arg(m_deps.recordFile, file.errorString()));
}

} // namespace lv
