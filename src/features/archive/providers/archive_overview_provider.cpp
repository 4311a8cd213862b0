/*
 * Builds one summary per agent by requesting a page of messages for each of them concurrently and
 * counting the archive candidates in it. When a request fails, that agent alone is counted from
 * locally loaded messages. load() gathers the results in the agents' order and publishes them in
 * one step, replacing the store and then emitting stateChanged. A generation number lets only the
 * latest load() publish, and a QPointer stops the coroutine from touching members after the
 * notifier is gone.
 */
#include "features/archive/providers/archive_overview_provider.h"

#include "features/agents/providers/agents_provider.h"
#include "features/archive/services/archive_rules.h"
#include "services/api_service.h"
#include "services/archive_deleted_store.h"
#include "shared/json_util.h"
#include "shared/logger.h"

#include <QJsonArray>
#include <QPointer>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger l(QStringLiteral("ArchiveOverviewNotifier"));
    return l;
}

QString agentNameOf(const AgentModel& agent)
{
    // An agent with id "7" and no name is shown as "Agent_7".
    return agent.name.isEmpty() ? QStringLiteral("Agent_%1").arg(agent.id) : agent.name;
}

} // namespace

ArchiveOverviewNotifier::ArchiveOverviewNotifier(ApiService* api, AgentsNotifier* agents, ArchiveDeletedStore* deleted,
                                                 QObject* parent)
    : QObject(parent), m_api(api), m_agents(agents), m_deleted(deleted)
{
}

ArchiveOverviewNotifier::~ArchiveOverviewNotifier() = default;

QList<ArchiveAgentSummary> ArchiveOverviewNotifier::summaries() const
{
    QList<ArchiveAgentSummary> out;
    for (const ArchiveSummaryRow& r : m_store.items())
        out.append(r.summary);
    return out;
}

ArchiveAgentSummary ArchiveOverviewNotifier::summarize(const QString& agentId, const QString& agentName,
                                                       const QList<MessageModel>& messages,
                                                       const QSet<QString>& deleted, bool hasMore)
{
    ArchiveAgentSummary s{agentId, agentName, 0, std::nullopt, hasMore};
    for (const MessageModel& m : messages) {
        // Skipped messages affect neither the count nor the newest time.
        if (m.contentType == 5 || !isArchiveCandidate(m) || deleted.contains(m.id))
            continue;
        ++s.count;
        // The order of the messages does not matter: times 10:00, 12:00 and 11:00 give a count of
        // 3 and 12:00 as the newest. With nothing counted, newestAt stays empty.
        if (!s.newestAt || m.sentAt > *s.newestAt)
            s.newestAt = m.sentAt;
    }
    return s;
}

// The parameters are taken by value because the coroutine outlives the call expression, and
// references to temporaries such as the agent's name would dangle after the first suspension.
QCoro::Task<ArchiveAgentSummary> ArchiveOverviewNotifier::_summarizeAgent(QString agentId, QString agentName,
                                                                          QSet<QString> deleted)
{
    // co_await is not allowed inside a catch handler, so the error text is carried out and the
    // fallback runs after the block.
    QString failure;
    try {
        // Thrown inside the try so that a missing client takes the same fallback path as a failed
        // request.
        if (!m_api)
            throw std::runtime_error("no REST client");
        MessagesQuery query;
        query.pageSize = kPageSize;
        const QJsonObject response = co_await m_api->getMessages(agentId, query);
        QList<MessageModel> messages;
        for (const QJsonValue& v : json::field(response, QStringLiteral("messages")).toArray())
            messages.append(MessageModel::fromJson(v.toObject()));
        const bool more = json::field(response, QStringLiteral("hasMore")).toBool(false);
        const ArchiveAgentSummary s = summarize(agentId, agentName, messages, deleted, more);
        console(QStringLiteral("[ArchiveOverview] agent=%1, serverArchives=%2, hasMore=%3")
                    .arg(agentName, QString::number(s.count), more ? QStringLiteral("true") : QStringLiteral("false")));
        co_return s;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    console(QStringLiteral("[ArchiveOverview] Server stat failed for %1, fallback to local: %2").arg(agentName, failure));
    // An exception from here is not caught in this coroutine; it reaches the handler in load() and
    // fails the whole overview.
    const auto local = co_await loadAgentMessages(agentId, agentName);
    // The agent keeps its row, with a count of 0.
    if (!local)
        co_return ArchiveAgentSummary{agentId, agentName, 0, std::nullopt, false};
    co_return summarize(agentId, agentName, local->messages, deleted, false);
}

QCoro::Task<> ArchiveOverviewNotifier::load()
{
    QPointer<ArchiveOverviewNotifier> self(this);
    // Two overlapping calls get, say, 1 and 2. If the first finishes last, it finds m_generation
    // at 2 and drops its result.
    const quint64 generation = ++m_generation;
    try {
        QList<AgentModel> agents;
        if (m_agents) {
            if (!m_agents->state().hasData()) {
                co_await m_agents->load();
                // The notifier may have been destroyed during the wait; this has to be checked
                // before any member is read.
                if (!self)
                    co_return;
            }
            // A copy, so the list stays unchanged while the requests below are awaited.
            if (const QList<AgentModel>* list = m_agents->state().valueOrNull())
                agents = *list;
        }
        console(QStringLiteral("[ArchiveOverview] Scanning %1 agent(s)").arg(agents.size()));
        const QSet<QString> deleted = m_deleted ? m_deleted->load() : QSet<QString>();
        // Every agent at once; then wait for all, in the agents' order.
        std::vector<QCoro::Task<ArchiveAgentSummary>> tasks;
        tasks.reserve(agents.size());
        // A QCoro task starts running when it is called, so this loop sends the requests and the
        // next one only collects their results.
        for (const AgentModel& agent : agents)
            tasks.push_back(_summarizeAgent(agent.id, agentNameOf(agent), deleted));
        QList<ArchiveSummaryRow> rows;
        for (qsizetype i = 0; i < qsizetype(tasks.size()); ++i) {
            ArchiveAgentSummary s = co_await std::move(tasks[size_t(i)]);
            if (!self)
                co_return;
            // The index becomes the rank the store sorts by, which keeps the agents' order.
            rows.append(ArchiveSummaryRow{std::move(s), i});
        }
        if (generation != m_generation)
            co_return;
        m_kind = Kind::Data;
        m_error.clear();
        m_store.reset(std::move(rows));
        emit stateChanged();
    } catch (const std::exception& e) {
        // self is tested first because m_generation is itself a member. The error of an outdated
        // load is dropped like its result would be.
        if (!self || generation != m_generation)
            co_return;
        logger().severe(QStringLiteral("Failed to load archive overview: ") + QString::fromUtf8(e.what()));
        // The store is not cleared, so count() still reports the previous rows while the kind is
        // Error.
        m_kind = Kind::Error;
        m_error = QString::fromUtf8(e.what());
        emit stateChanged();
    }
}

} // namespace lv
