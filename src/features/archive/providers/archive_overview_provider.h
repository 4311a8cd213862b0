#pragma once
// ArchiveOverviewNotifier: one row per agent with the number of its archived images and files
// among the newest 200 messages and the time of the newest. Every agent is summarised at once (one
// request each); an agent whose server history cannot be read is counted from its conversation
// cache instead. It does not load by itself: the shell loads it when the archive tab is selected.

#include "features/archive/models/archive_item.h"
#include "shared/ordered_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

namespace lv {

class AgentsNotifier;
class ApiService;
class ArchiveDeletedStore;

struct ArchiveSummaryRow {
    ArchiveAgentSummary summary;
    qsizetype rank = 0;
};
struct ArchiveSummaryRowOrder {
    static QString idOf(const ArchiveSummaryRow& r) { return r.summary.agentId; }
    static bool less(const ArchiveSummaryRow& a, const ArchiveSummaryRow& b) { return a.rank < b.rank; }
};

class ArchiveOverviewNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
public:
    using Store = OrderedStore<ArchiveSummaryRow, ArchiveSummaryRowOrder>;
    static constexpr int kPageSize = 200;

    ArchiveOverviewNotifier(ApiService* api, AgentsNotifier* agents, ArchiveDeletedStore* deleted,
                            QObject* parent = nullptr);
    ~ArchiveOverviewNotifier() override;

    bool isLoading() const { return m_kind == Kind::Loading; }
    bool hasData() const { return m_kind == Kind::Data; }
    QString errorText() const { return m_kind == Kind::Error ? m_error : QString(); }
    int count() const { return int(m_store.size()); }
    Store& store() { return m_store; }
    QList<ArchiveAgentSummary> summaries() const;

    // Rebuilds the overview; never throws. A reload keeps the previous list until the new one.
    QCoro::Task<> load();

    // Counts the archive candidates of messages not in deleted; newest: the greatest sentAt.
    static ArchiveAgentSummary summarize(const QString& agentId, const QString& agentName,
                                         const QList<MessageModel>& messages, const QSet<QString>& deleted,
                                         bool hasMore);

signals:
    void stateChanged();

private:
    enum class Kind { Loading, Data, Error };
    QCoro::Task<ArchiveAgentSummary> _summarizeAgent(QString agentId, QString agentName, QSet<QString> deleted);

    ApiService* m_api;
    AgentsNotifier* m_agents;
    ArchiveDeletedStore* m_deleted;
    Kind m_kind = Kind::Loading;
    QString m_error;
    Store m_store;
    quint64 m_generation = 0;
};

} // namespace lv
