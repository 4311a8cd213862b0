#include "services/chat_storage_service.h"

#include "services/download_layout.h"
#include "services/local_storage_status.h"
#include "services/stale_save_files.h"
#include "shared/json_util.h"
#include "shared/logger.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <coroutine>
#include <deque>
#include <memory>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger l(QStringLiteral("ChatStorageService"));
    return l;
}

const QString kFileNameText = QStringLiteral("messages.msg");

std::function<void(const QString&)>& beforeReplaceHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// ---- one file's queue of operations (UI thread only) ----

struct FileQueue {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiters; // in the order the operations started
    // The "overtaken" flag of the last operation started when that was a save; null when the last
    // operation started was something else (or there was none).
    std::shared_ptr<bool> lastSaveOvertaken;
};

std::shared_ptr<FileQueue> queueFor(const QString& file)
{
    static QHash<QString, std::shared_ptr<FileQueue>> queues;
    const QString key = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    auto& q = queues[key];
    if (!q)
        q = std::make_shared<FileQueue>();
    return q;
}

// Resumes a waiting operation from the event loop rather than from inside the one finishing.
void resumeLater(std::coroutine_handle<> h)
{
    static QObject* context = new QObject; // lives for the whole run
    QMetaObject::invokeMethod(context, [h] { h.resume(); }, Qt::QueuedConnection);
}

// The turn of one operation on a file: granted in start order, held until the Turn goes away.
class Turn {
public:
    explicit Turn(std::shared_ptr<FileQueue> q) : m_q(std::move(q)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn()
    {
        if (!m_held)
            return;
        if (m_q->waiters.empty()) {
            m_q->busy = false;
        } else {
            const auto next = m_q->waiters.front(); // the turn passes on directly
            m_q->waiters.pop_front();
            resumeLater(next);
        }
    }

    struct Awaiter {
        Turn* turn;
        bool await_ready() noexcept
        {
            if (turn->m_q->busy)
                return false;
            turn->m_q->busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { turn->m_q->waiters.push_back(h); }
        void await_resume() noexcept { turn->m_held = true; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::shared_ptr<FileQueue> m_q;
    bool m_held = false;
};

// ---- file work (worker thread; no logging there: results carry the texts) ----

struct Outcome {
    QString warning; // empty when all went well
    // Why a write failed (with a warning from a write).
    std::optional<LocalStorageStatus::Cause> cause;
};

// A failed write of bytes into file: the warning with its cause.
Outcome writeFailure(const QString& file, qint64 bytes, QString warning)
{
    return {std::move(warning), LocalStorageStatus::classifyWriteFailure(file, bytes)};
}

// Tells the storage status how a write went.
void report(const Outcome& r)
{
    if (r.warning.isEmpty())
        LocalStorageStatus::instance().reportSuccess(LocalStorageStatus::Place::Messages);
    else if (r.cause)
        LocalStorageStatus::instance().reportFailure(LocalStorageStatus::Place::Messages, *r.cause);
}

Outcome writeAtomically(const QString& file, const QByteArray& content)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return writeFailure(file, content.size(), out.errorString());
    // The cache is the user's alone, also when an older version left the file readable by others
    // (a save keeps the mode of the file it replaces).
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(content) != content.size()) {
        const QString err = out.errorString();
        out.cancelWriting();
        return writeFailure(file, content.size(), err);
    }
    if (!out.flush()) {
        const QString err = out.errorString();
        out.cancelWriting();
        return writeFailure(file, content.size(), err);
    }
    if (const auto& hook = beforeReplaceHook())
        hook(file);
    if (!out.commit())
        return writeFailure(file, content.size(), out.errorString());
    return {};
}

struct LoadOutcome {
    ChatStorageService::ParseResult parsed;
    QString warning;
};

// Leftovers of a save of this file that a crash interrupted (each operation holds the file's
// turn, so no save of ours into it is under way).
void removeStaleTemporaries(const QString& file)
{
    const QFileInfo info(file);
    removeStaleSaveFiles(info.absolutePath(), {info.fileName()});
}

LoadOutcome loadWork(const QString& file)
{
    LoadOutcome r;
    removeStaleTemporaries(file);
    QFile in(file);
    if (!in.exists())
        return r;
    if (!in.open(QIODevice::ReadOnly)) {
        r.warning = in.errorString();
        return r;
    }
    const QByteArray content = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        r.warning = in.errorString();
        return r;
    }
    r.parsed = ChatStorageService::parseFileContent(content);
    return r;
}

Outcome saveWork(const QString& folder, const QList<MessageModel>& messages)
{
    const QByteArray content = ChatStorageService::encodeFileContent(messages);
    if (!makeDownloadFolder(folder))
        return writeFailure(folder, content.size(), QStringLiteral("cannot create folder %1").arg(folder));
    const QString file = ChatStorageService::getMsgFilePath(folder);
    removeStaleTemporaries(file);
    return writeAtomically(file, content);
}

Outcome removeWork(const QString& file, const QSet<QString>& ids)
{
    removeStaleTemporaries(file);
    QFile in(file);
    if (!in.exists())
        return {};
    if (!in.open(QIODevice::ReadOnly))
        return {in.errorString()};
    const QByteArray content = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return {in.errorString()};
    in.close();

    QByteArray kept;
    kept.reserve(content.size());
    ChatStorageService::forEachLine(content, [&](QByteArrayView line) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()));
        if (!doc.isObject())
            return; // not decodable or not an object: dropped as well
        const QJsonValue id = json::field(doc.object(), QStringLiteral("id"));
        if (id.isString() && ids.contains(id.toString()))
            return;
        kept.append(line.data(), line.size());
        kept.append('\n');
    });
    return writeAtomically(file, kept);
}

Outcome deleteWork(const QString& folder)
{
    removeStaleTemporaries(ChatStorageService::getMsgFilePath(folder));
    QFile f(ChatStorageService::getMsgFilePath(folder));
    if (!f.exists())
        return {};
    if (!f.remove())
        return {f.errorString()};
    return {};
}

} // namespace

void ChatStorageService::_setBeforeReplaceHook(std::function<void(const QString&)> hook)
{
    beforeReplaceHook() = std::move(hook);
}

// ---- operations ----------------------------------------------------------------------------------

QString ChatStorageService::getMsgFilePath(const QString& folder) { return folder + QLatin1Char('/') + kFileNameText; }

QCoro::Task<QList<MessageModel>> ChatStorageService::loadMessages(QString folder)
{
    co_return co_await loadMessagesFromFile(getMsgFilePath(folder));
}

QCoro::Task<QList<MessageModel>> ChatStorageService::loadMessagesFromFile(QString file)
{
    LoadReport r = co_await loadReport(std::move(file));
    co_return std::move(r.messages);
}

QCoro::Task<ChatStorageService::LoadReport> ChatStorageService::loadMessagesReport(QString folder)
{
    co_return co_await loadReport(getMsgFilePath(folder));
}

QCoro::Task<ChatStorageService::LoadReport> ChatStorageService::loadReport(QString file)
{
    auto q = queueFor(file);
    q->lastSaveOvertaken.reset(); // a save queued before this load must happen
    Turn turn(q);
    co_await turn.wait();
    LoadOutcome r;
    try {
        r = co_await QtConcurrent::run(loadWork, file);
    } catch (const std::exception& e) {
        r = LoadOutcome{{}, QString::fromUtf8(e.what())};
    }
    for (const QString& error : r.parsed.corruptLineErrors)
        logger().fine(QStringLiteral("Skipping corrupt line in %1: %2").arg(kFileNameText, error));
    LoadReport report;
    if (!r.warning.isEmpty()) {
        logger().warning(QStringLiteral("Failed to load messages: %1").arg(r.warning));
        report.unreadable = true;
        co_return report;
    }
    report.skippedLines = int(r.parsed.corruptLineErrors.size());
    report.messages = std::move(r.parsed.messages);
    co_return report;
}

QCoro::Task<> ChatStorageService::saveMessages(QString folder, QList<MessageModel> messages)
{
    // messages is this save's own copy (shared with the caller's list until either changes, and
    // a change detaches the caller's side): the worker encodes exactly the list of this moment,
    // and the UI thread pays nothing per message.
    auto q = queueFor(getMsgFilePath(folder));
    if (q->lastSaveOvertaken)
        *q->lastSaveOvertaken = true; // the save started just before this one is replaced unseen
    const auto overtaken = std::make_shared<bool>(false);
    q->lastSaveOvertaken = overtaken;
    Turn turn(q);
    co_await turn.wait();
    if (*overtaken)
        co_return; // a newer snapshot of this file is queued right behind us
    Outcome r;
    try {
        r = co_await QtConcurrent::run(saveWork, folder, messages);
    } catch (const std::exception& e) {
        r.warning = QString::fromUtf8(e.what());
    }
    report(r);
    if (!r.warning.isEmpty())
        logger().warning(QStringLiteral("Failed to save messages: %1").arg(r.warning));
}

QCoro::Task<> ChatStorageService::removeMessagesFromFile(QString file, QSet<QString> ids)
{
    auto q = queueFor(file);
    q->lastSaveOvertaken.reset();
    Turn turn(q);
    co_await turn.wait();
    Outcome r;
    try {
        r = co_await QtConcurrent::run(removeWork, file, ids);
    } catch (const std::exception& e) {
        r.warning = QString::fromUtf8(e.what());
    }
    report(r);
    if (!r.warning.isEmpty())
        logger().warning(QStringLiteral("Failed to remove messages: %1").arg(r.warning));
}

QCoro::Task<> ChatStorageService::deleteMessages(QString folder)
{
    auto q = queueFor(getMsgFilePath(folder));
    q->lastSaveOvertaken.reset();
    Turn turn(q);
    co_await turn.wait();
    Outcome r;
    try {
        r = co_await QtConcurrent::run(deleteWork, folder);
    } catch (const std::exception& e) {
        r.warning = QString::fromUtf8(e.what());
    }
    if (!r.warning.isEmpty())
        logger().warning(QStringLiteral("Failed to delete messages file: %1").arg(r.warning));
}

} // namespace lv

