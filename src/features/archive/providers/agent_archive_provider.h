#pragma once
// AgentArchiveNotifier: one agent's archived images and files. load() reads the newest 2,000
// messages of the conversation from the server in pages of 200, keeps the archive candidates that
// were not deleted, fills in the local paths the conversation cache (messages.msg) knows, and
// shows them through the direction and name filters in one of four orders. deleteItems() removes
// the local files (only inside the agent download folder), their cache lines and the entries.
//
// The shown list is an ordered store (rows ranked by the current filter and order) so the views get
// row signals; a change of filter or order is one reset, a deletion removes rows.

#include "features/archive/models/archive_item.h"
#include "shared/ordered_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace lv {

class AgentsNotifier;
class ApiService;
class ArchiveDeletedStore;

struct ArchiveRow {
    ArchiveItem item;
    qsizetype rank = 0;
};
struct ArchiveRowOrder {
    static QString idOf(const ArchiveRow& r) { return r.item.message.id; }
    static bool less(const ArchiveRow& a, const ArchiveRow& b) { return a.rank < b.rank; }
};

struct AgentArchiveDependencies {
    ApiService* api = nullptr;
    AgentsNotifier* agents = nullptr;          // for the agent's name; may be null
    ArchiveDeletedStore* deleted = nullptr;
    // Reloads the overview after a deletion (may be empty).
    std::function<QCoro::Task<>()> reloadOverview;
};

class AgentArchiveNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
public:
    using Store = OrderedStore<ArchiveRow, ArchiveRowOrder>;
    static constexpr int kPageSize = 200;
    static constexpr int kMaxPages = 10;

    AgentArchiveNotifier(QString agentId, AgentArchiveDependencies deps, QObject* parent = nullptr);
    ~AgentArchiveNotifier() override;

    QString agentId() const { return m_agentId; }
    // Loading until the first load ends; a reload keeps the list on show until the new one is set.
    bool isLoading() const { return m_kind == Kind::Loading; }
    bool hasData() const { return m_kind == Kind::Data; }
    QString errorText() const { return m_kind == Kind::Error ? m_error : QString(); }
    int count() const { return int(m_store.size()); }

    Store& store() { return m_store; }
    // The filtered, sorted items shown.
    QList<ArchiveItem> items() const;
    const QList<ArchiveItem>& allItems() const { return m_all; }
    ArchiveDirectionFilter direction() const { return m_direction; }
    ArchiveSortMode sortMode() const { return m_sort; }
    QString nameFilter() const { return m_nameFilter; }
    std::optional<QString> messageFilePath() const { return m_msgFile; }
    std::optional<QString> downloadFolderPath() const { return m_folder; }
    // The agent's name as used for its folder: the list's name, else "Agent_{id}".
    QString agentName() const;

    QCoro::Task<> load();
    void setDirection(ArchiveDirectionFilter filter);
    void setSortMode(ArchiveSortMode mode);
    void setNameFilter(const QString& text);
    // Deletes the items from this device and the archive; the number given.
    QCoro::Task<int> deleteItems(QList<ArchiveItem> items);

    // The local file of an item, when one exists: its localPath, else "{folder}/{file name}".
    static std::optional<QString> localFileOf(const ArchiveItem& item);
    // Whether path lies inside folder (after resolving "." and ".." and links).
    static bool isInside(const QString& path, const QString& folder);

signals:
    void stateChanged();
    void filtersChanged();

private:
    enum class Kind { Loading, Data, Error };
    QCoro::Task<> runLoad(quint64 generation);
    void applyFilters();

    QString m_agentId;
    AgentArchiveDependencies m_deps;
    Kind m_kind = Kind::Loading;
    QString m_error;
    QList<ArchiveItem> m_all;
    Store m_store;
    ArchiveDirectionFilter m_direction = ArchiveDirectionFilter::all;
    ArchiveSortMode m_sort = ArchiveSortMode::newest;
    QString m_nameFilter;
    std::optional<QString> m_msgFile;
    std::optional<QString> m_folder;
    quint64 m_generation = 0;
};

} // namespace lv
