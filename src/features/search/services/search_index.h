#pragma once
// SearchIndex: message search over the conversation caches (messages.msg) of this device. The
// index (SearchIndexStore) lives on a worker thread of its own: opening it, building it from the
// caches, following cache writes and answering queries all run there, never on the UI thread.
//
// Building compares every cache file under the cache root with what the index last took from it
// (size and modification time) and re-reads only the changed ones, a few thousand rows at a time,
// so searches asked for meanwhile are answered between the steps (from what is indexed so far).
// A lost index file starts empty and is built from the caches; a damaged one is deleted and built
// again, whether the damage shows on opening or later.
//
// The conversations report every cache write (the list written) and every cleared cache (an empty
// list): the index of that agent is made equal to it. Such a report wins over a build step that
// read the same cache earlier.
//
// One instance, owned by the application container.

#include "features/search/services/search_index_store.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <atomic>

class QThread;

namespace lv {

class SearchIndexWorker;

class SearchIndex : public QObject {
    Q_OBJECT
public:
    enum class Status { Starting, Building, Ready, Unavailable };
    Q_ENUM(Status)

    // Rows written per build step.
    static constexpr int kBuildChunk = 4000;

    // indexFile: the SQLite file; cacheRoot: the folder whose sub-folders hold messages.msg.
    SearchIndex(QString indexFile, QString cacheRoot, QObject* parent = nullptr);
    ~SearchIndex() override;

    // Opens the index and builds it from the caches, in the background. Once.
    void start();
    Status status() const { return m_status; }
    // Why the index is unavailable.
    QString error() const { return m_error; }

    // The conversation of agentId wrote messages to folder/messages.msg (an empty list: cleared).
    void cacheWritten(const QString& agentId, const QString& folder, const QList<MessageModel>& messages);

    // The newest matches of query (already normalized) in agentId's conversation, or in all when
    // agentId is empty; at most limit. A search asked for before a newer one that has not started
    // yet gives an empty, cancelled result.
    struct Result {
        QList<SearchHit> hits;
        bool cancelled = false;
    };
    QFuture<Result> search(const QString& query, const QString& agentId, int limit);

    // Tries again the writes that failed for want of space or access (also done on the storage
    // status's retry while such a failure lasts).
    void retryUnwritten();

    // For tests: resolves once every piece of work asked for so far (the build included) is done.
    QFuture<void> idle();

signals:
    void statusChanged();

private:
    void setStatus(Status status, const QString& error);

    QThread* m_thread = nullptr;
    SearchIndexWorker* m_worker = nullptr;
    Status m_status = Status::Starting;
    QString m_error;
    bool m_started = false;
    std::shared_ptr<std::atomic<quint64>> m_searchTicket = std::make_shared<std::atomic<quint64>>(0);
};

} // namespace lv
