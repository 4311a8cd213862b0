#include "features/search/services/search_index.h"

#include "services/chat_storage_service.h"
#include "services/local_storage_status.h"
#include "shared/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSet>
#include <QThread>

namespace lv {

namespace {

const Logger& log()
{
    static const Logger logger(QStringLiteral("SearchIndex"));
    return logger;
}

QString cacheFileOf(const QString& folder)
{
    return QDir::cleanPath(ChatStorageService::getMsgFilePath(folder));
}

SearchSourceStamp stampOf(const QString& file, const QString& agentId)
{
    const QFileInfo info(file);
    if (!info.exists())
        return {-1, -1, agentId};
    return {info.size(), info.lastModified().toMSecsSinceEpoch(), agentId};
}

} // namespace

// Lives on the index's thread; everything it does runs there, one piece at a time.
class SearchIndexWorker : public QObject {
public:
    using Report = std::function<void(SearchIndex::Status, QString)>;

    SearchIndexWorker(QString indexFile, QString cacheRoot, Report report)
        : m_store(std::move(indexFile)), m_root(QDir::cleanPath(std::move(cacheRoot))), m_report(std::move(report))
    {
    }

    void start()
    {
        if (!m_store.open()) {
            m_report(SearchIndex::Status::Unavailable, m_store.error());
            finishBuild();
            return;
        }
        beginBuild();
    }

    void stop()
    {
        m_files.clear();
        m_pending.clear();
        m_store.close();
    }

    void cacheWritten(const QString& agentId, const QString& folder, const QList<MessageModel>& messages)
    {
        if (!m_store.isOpen())
            return;
        const QString file = cacheFileOf(folder);
        // This list is newer than anything a build step read of the same conversation.
        for (qsizetype i = m_pending.size() - 1; i >= 0; --i)
            if (m_pending.at(i).plan.agentId == agentId)
                m_pending.removeAt(i);
        if (!m_store.replaceAgent(agentId, messages)) {
            // Not written (a full disk, no access): the next build reads this cache again.
            m_unwritten.insert(file);
            recoverIfDamaged();
            return;
        }
        m_unwritten.remove(file);
        const SearchSourceStamp stamp = stampOf(file, agentId);
        if (stamp.size < 0)
            m_store.removeSource(file);
        else
            m_store.setSource(file, stamp);
        recoverIfDamaged();
    }

    // Writes that failed for want of space or access are tried again: the store is opened when it
    // could not be, and the caches are compared with the index again (a build reads only what
    // changed, and every cache whose write failed).
    void retry()
    {
        if (m_building)
            return;
        if (!m_store.isOpen()) {
            start();
            return;
        }
        beginBuild();
    }

    SearchIndex::Result search(const QString& query, const QString& agentId, int limit)
    {
        SearchIndex::Result r;
        r.hits = m_store.search(query, agentId, limit);
        recoverIfDamaged();
        return r;
    }

    void whenIdle(std::shared_ptr<QPromise<void>> promise)
    {
        if (m_building) {
            m_idleWaiters.append(std::move(promise));
            return;
        }
        promise->finish();
    }

private:
    struct PendingPlan {
        SearchIndexPlan plan;
        qsizetype done = 0;
        QString file;
        SearchSourceStamp stamp;
    };

    void beginBuild()
    {
        m_building = true;
        m_report(SearchIndex::Status::Building, {});
        m_pending.clear();
        m_known = m_store.sources();
        for (const QString& file : std::as_const(m_unwritten))
            m_known.remove(file); // read again, whatever its stamp says
        m_unwritten.clear();
        m_files.clear();
        const QDir root(m_root);
        if (!m_root.isEmpty() && root.exists())
            for (const QString& dir : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                if (QFileInfo::exists(root.filePath(dir) + QStringLiteral("/messages.msg")))
                    m_files.append(cacheFileOf(root.filePath(dir)));
        // Caches gone since the index last saw them: their conversations go too.
        for (auto it = m_known.constBegin(); it != m_known.constEnd(); ++it)
            if (!m_files.contains(it.key()))
                m_files.append(it.key());
        log().info(QStringLiteral("Search index: checking %1 cache files").arg(m_files.size()));
        scheduleStep();
    }

    void scheduleStep()
    {
        QMetaObject::invokeMethod(this, [this] { step(); }, Qt::QueuedConnection);
    }

    void step()
    {
        if (!m_building || !m_store.isOpen())
            return;
        if (!m_pending.isEmpty()) {
            PendingPlan& p = m_pending.first();
            const bool written = m_store.apply(p.plan, p.done, SearchIndex::kBuildChunk);
            p.done += SearchIndex::kBuildChunk;
            if (recoverIfDamaged())
                return;
            if (!written) {
                // A full disk or no access: this cache is read again when writing works again.
                if (!p.file.isEmpty())
                    m_unwritten.insert(p.file);
                m_pending.removeFirst();
            } else if (p.done >= p.plan.ops.size()) {
                if (!p.file.isEmpty())
                    m_store.setSource(p.file, p.stamp);
                m_pending.removeFirst();
            }
            scheduleStep();
            return;
        }
        // Unchanged files cost a stat each: take them several at a time.
        for (int checked = 0; checked < 64 && m_pending.isEmpty(); ++checked) {
            if (m_files.isEmpty()) {
                finishBuild();
                m_report(SearchIndex::Status::Ready, {});
                log().info(QStringLiteral("Search index ready: %1 messages").arg(m_store.entryCount()));
                return;
            }
            readFile(m_files.takeFirst());
            if (recoverIfDamaged())
                return;
        }
        scheduleStep();
    }

    // Plans the changes one cache file brings (none when it is as last indexed).
    void readFile(const QString& file)
    {
        const SearchSourceStamp known = m_known.value(file);
        SearchSourceStamp stamp = stampOf(file, known.agentId);
        if (stamp.size < 0) {
            if (!known.agentId.isEmpty())
                m_store.removeAgent(known.agentId);
            m_store.removeSource(file);
            return;
        }
        if (m_known.contains(file) && stamp == known)
            return;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            log().warning(QStringLiteral("Search index cannot read %1: %2").arg(file, f.errorString()));
            return;
        }
        const QList<MessageModel> messages = ChatStorageService::parseFileContent(f.readAll()).messages;
        // One conversation per file; a stray record of another agent is left out.
        QString agentId = messages.isEmpty() ? known.agentId : messages.constFirst().agentId;
        stamp.agentId = agentId;
        if (agentId.isEmpty()) {
            m_store.setSource(file, stamp);
            return;
        }
        if (!known.agentId.isEmpty() && known.agentId != agentId)
            m_store.removeAgent(known.agentId);
        PendingPlan p;
        p.plan = m_store.plan(agentId, messages);
        p.file = file;
        p.stamp = stamp;
        m_pending.append(std::move(p));
    }

    // After SQLite reported damage: a new empty index, built from all caches.
    bool recoverIfDamaged()
    {
        if (!m_store.corrupted())
            return false;
        log().warning(QStringLiteral("Search index damaged: rebuilding it from the caches"));
        if (!m_store.reset()) {
            m_building = false;
            m_report(SearchIndex::Status::Unavailable, m_store.error());
            finishBuild();
            return true;
        }
        beginBuild();
        return true;
    }

    void finishBuild()
    {
        m_building = false;
        for (auto& p : std::exchange(m_idleWaiters, {}))
            p->finish();
    }

    SearchIndexStore m_store;
    const QString m_root;
    Report m_report;
    bool m_building = false;
    QStringList m_files;
    QHash<QString, SearchSourceStamp> m_known;
    QSet<QString> m_unwritten; // cache files whose last write into the index failed
    QList<PendingPlan> m_pending;
    QList<std::shared_ptr<QPromise<void>>> m_idleWaiters;
};

SearchIndex::SearchIndex(QString indexFile, QString cacheRoot, QObject* parent) : QObject(parent)
{
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("SearchIndex"));
    // The worker ends (in the destructor) before this object does, so it may post to it; calls
    // still queued when this object goes are dropped with it.
    m_worker = new SearchIndexWorker(std::move(indexFile), std::move(cacheRoot), [this](Status s, QString error) {
        QMetaObject::invokeMethod(this, [this, s, error] { setStatus(s, error); }, Qt::QueuedConnection);
    });
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::LowPriority);
    // Writes that failed for want of space or access are tried again while the failure lasts.
    connect(&LocalStorageStatus::instance(), &LocalStorageStatus::retryDue, this, [this] {
        if (m_started && LocalStorageStatus::instance().isFailing(LocalStorageStatus::Place::SearchIndex))
            retryUnwritten();
    });
}

SearchIndex::~SearchIndex()
{
    SearchIndexWorker* worker = m_worker;
    // Waits for the step under way; the store is closed on its own thread.
    QMetaObject::invokeMethod(worker, [worker] { worker->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

void SearchIndex::retryUnwritten()
{
    SearchIndexWorker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->retry(); }, Qt::QueuedConnection);
}

void SearchIndex::start()
{
    if (m_started)
        return;
    m_started = true;
    SearchIndexWorker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->start(); }, Qt::QueuedConnection);
}

void SearchIndex::setStatus(Status status, const QString& error)
{
    if (status == m_status && error == m_error)
        return;
    m_status = status;
    m_error = error;
    emit statusChanged();
}

void SearchIndex::cacheWritten(const QString& agentId, const QString& folder, const QList<MessageModel>& messages)
{
    SearchIndexWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, agentId, folder, messages] { worker->cacheWritten(agentId, folder, messages); },
        Qt::QueuedConnection);
}

QFuture<SearchIndex::Result> SearchIndex::search(const QString& query, const QString& agentId, int limit)
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    const quint64 ticket = ++*m_searchTicket;
    SearchIndexWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, promise, ticket, latest = m_searchTicket, query, agentId, limit] {
            Result r;
            if (ticket < latest->load())
                r.cancelled = true;
            else
                r = worker->search(query, agentId, limit);
            promise->addResult(std::move(r));
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

QFuture<void> SearchIndex::idle()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    SearchIndexWorker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, promise] { worker->whenIdle(promise); }, Qt::QueuedConnection);
    return future;
}

} // namespace lv
