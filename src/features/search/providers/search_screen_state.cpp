/*
 * Takes typed text through normalising, a debounce timer and an asynchronous index search, then
 * turns the hits into rows of the results model. Each new query and each run raises m_generation,
 * and an answer is shown only if its number is still the current one. The same search is repeated
 * when the index becomes ready, a conversation's history arrives or the agents change. attach()
 * supplies the index, without which run() does nothing.
 */
#include "features/search/providers/search_screen_state.h"

#include "features/agents/providers/agents_provider.h"
#include "features/search/services/search_history_fetcher.h"
#include "features/search/services/search_index.h"
#include "features/search/services/search_text.h"
#include "services/archive_deleted_store.h"
#include "shared/clock.h"

#include <QFutureWatcher>
#include <QUrl>

namespace lv {

namespace {

// "HH:mm" today, "MM/dd HH:mm" this year, "yyyy-MM-dd HH:mm" before.
QString timeText(qint64 sentAtMs)
{
    // Both times are made local so that the calendar day is the user's: at 00:10 on 2 March, a
    // message from 23:50 the evening before reads "03/01 23:50".
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(sentAtMs).toLocalTime();
    const QDateTime now = Clock::instance().now().toLocalTime();
    if (at.date() == now.date())
        return at.toString(QStringLiteral("HH:mm"));
    if (at.date().year() == now.date().year())
        return at.toString(QStringLiteral("MM/dd HH:mm"));
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A URI component as the router reads it: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) escaped.
QString encodeComponent(const QString& s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s, QByteArrayLiteral("!~*'()")));
}

} // namespace

QString SearchScreenState::chatMessageLocation(const QString& agentId, const QString& agentName, const QString& messageId)
{
    // The three values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, the "%20" of an encoded "A B" could be taken for a marker.
    return QStringLiteral("/chat/%1?name=%2&message=%3")
        .arg(encodeComponent(agentId), encodeComponent(agentName), encodeComponent(messageId));
}

SearchScreenState::SearchScreenState(QObject* parent) : QObject(parent), m_results(new SearchResultsModel(this))
{
    // Every start() restarts the countdown, so the search waits for a pause in typing of
    // kDebounceMs.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &SearchScreenState::run);
}

SearchScreenState::~SearchScreenState() = default;

void SearchScreenState::attach(const QString& agentId, SearchScreenDependencies deps)
{
    // An index is required, and attach() may be called only once.
    Q_ASSERT(deps.index && !m_index);
    m_agentId = agentId;
    m_deps = std::move(deps);
    // Taken from m_deps, because deps has just been moved from.
    m_index = m_deps.index;
    m_index->start();
    connect(m_index, &SearchIndex::statusChanged, this, [this] {
        // The finished index may know more than the one that answered.
        if (m_index && m_index->status() == SearchIndex::Status::Ready && !m_query.isEmpty())
            run();
        emit stateChanged();
    });
    m_history = m_deps.history;
    if (m_history) {
        connect(m_history, &SearchHistoryFetcher::progressChanged, this, &SearchScreenState::stateChanged);
        // A conversation's history reached the index: the results may grow.
        connect(m_history, &SearchHistoryFetcher::conversationFetched, this, [this] {
            if (!m_query.isEmpty())
                run();
        });
    }
    if (m_deps.agents)
        connect(m_deps.agents, &AgentsNotifier::stateChanged, this, [this] {
            emit attached();
            // Names, avatars and which conversations still belong to the account.
            if (!m_query.isEmpty() && m_deps.agents->state().hasData())
                run();
        });
    emit attached();
    emit stateChanged();
    // A query entered before attach() could not run for want of an index, so it is caught up here.
    if (!m_query.isEmpty())
        run();
}

QString SearchScreenState::title() const
{
    if (m_agentId.isEmpty())
        return QStringLiteral("搜索聊天记录");
    return QStringLiteral("搜索与 %1 的聊天").arg(agentName(m_agentId));
}

QAbstractItemModel* SearchScreenState::resultsModel() const
{
    return m_results;
}

void SearchScreenState::setQuery(const QString& text)
{
    if (text == m_typed)
        return;
    m_typed = text;
    emit queryChanged();
    const QString q = search::normalizeQuery(text);
    // An edit that normalising removes changes the typed text but does not search again.
    if (q == m_query)
        return;
    m_query = q;
    ++m_generation; // whatever is under way answers an older query
    if (m_query.isEmpty()) {
        m_debounce.stop();
        // The answer under way will be discarded by its generation and so cannot clear this flag
        // itself.
        m_inFlight = false;
        m_shownQuery.clear();
        m_results->setRows({});
        emit resultsChanged();
    } else {
        // The old rows stay visible until the new answer arrives; m_shownQuery tells which query
        // they belong to.
        m_debounce.start();
    }
    emit stateChanged();
}

void SearchScreenState::run()
{
    // Signals also call run() directly; stopping the timer avoids a second search for the same
    // query.
    m_debounce.stop();
    if (!m_index || m_query.isEmpty())
        return;
    // If this run takes number 5 and further typing raises the counter to 6, the answer to 5 is
    // dropped on arrival.
    const quint64 generation = ++m_generation;
    m_inFlight = true;
    auto* watcher = new QFutureWatcher<SearchIndex::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // Deleted later because the watcher is still emitting its own signal here.
        watcher->deleteLater();
        const QFuture<SearchIndex::Result> f = watcher->future();
        // result() needs a result to exist, so cancelled and empty futures are sorted out first.
        if (generation != m_generation || f.isCanceled() || f.resultCount() == 0)
            return;
        const SearchIndex::Result r = f.result();
        if (r.cancelled)
            return;
        show(generation, r.hits);
    });
    // Set after connecting, so that a search that finishes quickly is not missed.
    watcher->setFuture(m_index->search(m_query, m_agentId, kLimit));
    emit stateChanged();
}

void SearchScreenState::show(quint64, const QList<SearchHit>& hits)
{
    // Null while no agent list is available; hits are then not filtered by agent, and names fall
    // back to the "Agent_" form.
    const QList<AgentModel>* agents = m_deps.agents ? m_deps.agents->state().valueOrNull() : nullptr;
    const QString color = m_deps.highlightColor ? m_deps.highlightColor().name() : QStringLiteral("#5E6FFF");
    QList<SearchResultRow> rows;
    rows.reserve(hits.size());
    for (const SearchHit& h : hits) {
        // This filter and the next act on hits already returned, so fewer rows than hits may be
        // shown.
        if (m_deps.archiveDeleted && m_deps.archiveDeleted->contains(h.messageId))
            continue;
        // With a list present, a hit is kept only if its agent is in it.
        bool known = !agents;
        if (agents)
            for (const AgentModel& a : *agents)
                known = known || a.id == h.agentId;
        if (!known)
            continue;
        SearchResultRow row;
        row.agentId = h.agentId;
        row.agentName = agentName(h.agentId, &row.avatarBase64);
        row.messageId = h.messageId;
        row.timeText = timeText(h.sentAtMs);
        row.fromUser = h.senderType == 0;
        // The user's own words are marked as such.
        row.excerpt = (row.fromUser ? QStringLiteral("我：") : QString()) + search::highlightedExcerpt(h.text, m_query, color);
        rows.append(std::move(row));
    }
    m_inFlight = false;
    // The generation test in run() guarantees that m_query is still the query these hits answer.
    // Both fields are set before the signals, so hint() sees a consistent state.
    m_shownQuery = m_query;
    m_results->setRows(std::move(rows));
    emit resultsChanged();
    emit stateChanged();
}

QString SearchScreenState::agentName(const QString& agentId, QString* avatar) const
{
    // The avatar output is written only when the agent is found; otherwise it keeps the caller's
    // value.
    if (const QList<AgentModel>* agents = m_deps.agents ? m_deps.agents->state().valueOrNull() : nullptr)
        for (const AgentModel& a : *agents)
            if (a.id == agentId) {
                if (avatar)
                    *avatar = a.avatarBase64.value_or(QString());
                return a.name;
            }
    return QStringLiteral("Agent_") + agentId;
}

QString SearchScreenState::hint() const
{
    if (m_index && m_index->status() == SearchIndex::Status::Unavailable)
        return QStringLiteral("搜索不可用: ") + m_index->error();
    if (m_query.isEmpty())
        return m_agentId.isEmpty() ? QStringLiteral("输入关键词，搜索所有聊天记录")
                                   : QStringLiteral("输入关键词，搜索这段聊天记录");
    // "Nothing found" must wait for an answer to the current query. During the debounce pause the
    // shown query still differs, so the hint stays empty.
    if (searching() || m_results->count() > 0 || m_shownQuery != m_query)
        return QString();
    return QStringLiteral("没有找到相关消息");
}

QString SearchScreenState::notice() const
{
    // Progress of the history fetch comes first, as it has numbers to show, and it appears even
    // without a query.
    if (m_history && m_history->running() && m_history->total() > 0)
        return QStringLiteral("正在建立搜索索引 %1/%2").arg(m_history->done()).arg(m_history->total());
    if (m_index && (m_index->status() == SearchIndex::Status::Building || m_index->status() == SearchIndex::Status::Starting)
        && !m_query.isEmpty())
        return QStringLiteral("正在建立搜索索引，结果可能不完整");
    return QString();
}

QString SearchScreenState::locationOf(int row) const
{
    const SearchResultRow* r = m_results->rowAt(row);
    // A row outside the model gives an empty location.
    if (!r)
        return QString();
    return chatMessageLocation(r->agentId, r->agentName, r->messageId);
}

} // namespace lv
