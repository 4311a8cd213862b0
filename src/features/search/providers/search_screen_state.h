#pragma once
// SearchScreenState: the search screen ("/search", or "/search?agent={id}" for one conversation).
// The typed text is searched a short moment after the last keystroke, on the index's thread; only
// the answer to the newest query is shown. Results leave out messages deleted from the archive
// and, once the agents list is known, conversations of agents the account no longer has.
//
// Choosing a result gives the chat location that opens the conversation at that message.

#include "features/search/providers/search_results_model.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QAbstractItemModel;

namespace lv {

class AgentsNotifier;
class ArchiveDeletedStore;
class SearchIndex;
class SearchHistoryFetcher;
struct SearchHit;

// Nothing is owned; index is required.
struct SearchScreenDependencies {
    SearchIndex* index = nullptr;
    // The background fetch of the history of conversations not held here (may be null).
    SearchHistoryFetcher* history = nullptr;
    AgentsNotifier* agents = nullptr;
    ArchiveDeletedStore* archiveDeleted = nullptr;
    // The colour of the matched words.
    std::function<QColor()> highlightColor;
};

class SearchScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The conversation searched ("" for all).
    Q_PROPERTY(QString agentId READ agentId NOTIFY attached)
    Q_PROPERTY(QString title READ title NOTIFY attached)
    Q_PROPERTY(QAbstractItemModel* results READ resultsModel CONSTANT)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY resultsChanged)
    // A search is under way for the text in the field.
    Q_PROPERTY(bool searching READ searching NOTIFY stateChanged)
    // The text of the empty view ("" while there are results or a search runs).
    Q_PROPERTY(QString hint READ hint NOTIFY stateChanged)
    // A line above the results while the index is still being built or the conversations'
    // history is being fetched for it ("" otherwise).
    Q_PROPERTY(QString notice READ notice NOTIFY stateChanged)
public:
    static constexpr int kDebounceMs = 150;
    static constexpr int kLimit = 200;

    explicit SearchScreenState(QObject* parent = nullptr);
    ~SearchScreenState() override;
    // Attaches what the screen uses; agentId scopes the search to one conversation. Once.
    void attach(const QString& agentId, SearchScreenDependencies deps);

    QString query() const { return m_typed; }
    void setQuery(const QString& text);
    QString agentId() const { return m_agentId; }
    QString title() const;
    QAbstractItemModel* resultsModel() const;
    SearchResultsModel* results() const { return m_results; }
    int resultCount() const { return m_results->count(); }
    bool searching() const { return m_inFlight || m_debounce.isActive(); }
    QString hint() const;
    QString notice() const;

    // The chat location of a result (opens the conversation at that message); "" for no row.
    Q_INVOKABLE QString locationOf(int row) const;
    // "/chat/{agentId}?name={agentName}&message={messageId}", each part a percent-encoded URI
    // component.
    static QString chatMessageLocation(const QString& agentId, const QString& agentName, const QString& messageId);

signals:
    void attached();
    void queryChanged();
    void resultsChanged();
    void stateChanged();

private:
    void run();
    void show(quint64 generation, const QList<SearchHit>& hits);
    QString agentName(const QString& agentId, QString* avatar = nullptr) const;

    QString m_agentId;
    SearchScreenDependencies m_deps;
    QPointer<SearchIndex> m_index;
    QPointer<SearchHistoryFetcher> m_history;
    SearchResultsModel* m_results;
    QTimer m_debounce;
    QString m_typed;
    QString m_query; // normalized
    QString m_shownQuery;
    quint64 m_generation = 0;
    bool m_inFlight = false;
};

} // namespace lv
