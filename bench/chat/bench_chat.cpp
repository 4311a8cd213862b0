// Benchmark of one conversation's state: opening a conversation whose cache holds N messages
// (default 10,000) -- once with the server answering the newest page (history merged with the
// cache, local paths restored, the older cached history kept) and once offline (the whole cache
// shown) -- and then applying M live hub events (default 1,000): new agent messages, delivered,
// read, edited, recalled and typing events in turn. Prints time per operation and memory.
//
// Then the scaling run: the cost of one live message, one edit and one older page at 100 and at
// 10,000 loaded messages, and their ratio. A conversation's per-event cost must not grow with its
// length (the cache writes of the whole list happen off the UI thread and are not counted here).

#include "features/chat/providers/chat_provider.h"
#include "models/message.h"
#include "platform/path_provider.h"
#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/archive_deleted_store.h"
#include "services/attachment_download_registry.h"
#include "services/chat_storage_service.h"
#include "services/signalr_service.h"
#include "shared/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace lv;

namespace {

// Ties the pieces of runOnce() together: makeMessage() stamps it on the records, the notifier is
// opened for it, and main() names the cache folder after it.
const QString kAgent = QStringLiteral("a7c3e2d1-5b6f-4c8e-9a0b-1d2e3f4a5b6c");

// Derives a whole message from its index, so the cache, the server's page and the live events
// agree on what message i is. Message 20 is an image (contentType 2) with the shared attachment as
// its local path, 21 has contentType 1 because it divides by 3, and 22 has contentType 0.
MessageModel makeMessage(int i, const QString& attachmentFile)
{
    MessageModel m;
    // The index goes into the id as eight hex digits, so different indexes never share an id:
    // 10,000 becomes 00002710.
    m.id = QStringLiteral("3f2a9c1e-%1-4b7d-9e21-000000000000").arg(i, 8, 16, QLatin1Char('0'));
    m.agentId = kAgent;
    m.senderType = i % 2;
    m.sentAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64(i) * 1375, Qt::UTC);
    m.isDelivered = true;
    m.isRead = true;
    m.readAt = m.sentAt.addSecs(5);
    if (i % 10 == 0) {
        m.contentType = 2;
        m.content = QStringLiteral("截图 %1").arg(i);
        m.mediaUrl = QStringLiteral("/uploads/img_%1.png").arg(i);
        m.mediaBytes = 1234;
        m.mediaMime = QStringLiteral("image/png");
        m.mediaFileName = QStringLiteral("img_%1.png").arg(i);
        m.localPath = attachmentFile;
    } else {
        m.contentType = i % 3 == 0 ? 1 : 0;
        m.content = QStringLiteral("## 总结 %1\n\n- 第一点：已经完成了数据迁移\n- 第二点：请检查 `config.json`").arg(i);
    }
    return m;
}

// Answers the messages requests from a generated history: message i was sent at
// base + i * 1375 ms. The newest page is [first, first + newestCount); an older page is the 50
// messages before its cursor. Every other operation fails the benchmark.
class BenchApi : public ApiService {
public:
    // Returned for every request while generatedAgent is empty, whatever the cursor or page size.
    QJsonObject newestPage;
    // Checked before anything else in getMessages(), so it also overrides a generated history.
    bool offline = false;
    // When set, the history is generated instead of newestPage being answered.
    QString generatedAgent;
    // Index of the oldest message in the generated newest page, which ends before generatedFirst +
    // generatedCount. Requests with a cursor ignore both values.
    int generatedFirst = 0;
    int generatedCount = 0;

    // Stops the process at the first operation the benchmark does not expect, so that a changed
    // call pattern cannot quietly distort the figures. The co_return is never reached, but it is
    // what makes this function a coroutine.
    static QCoro::Task<QJsonObject> unexpected()
    {
        std::fprintf(stderr, "unexpected REST call\n");
        std::abort();
        co_return QJsonObject();
    }

    // Without a cursor the generated history comes back as one page of generatedCount messages,
    // regardless of pageSize; this is how 10,000 messages get loaded in a single answer. With a
    // cursor it returns the pageSize messages before it.
    QCoro::Task<QJsonObject> getMessages(QString, MessagesQuery query) override
    {
        if (offline)
            throw ApiException(ApiException::Kind::Connection, std::nullopt, QJsonValue(), QStringLiteral("offline"));
        if (generatedAgent.isEmpty()) {
            QJsonObject answer = newestPage;
            co_return answer;
        }
        int from = generatedFirst;
        int to = generatedFirst + generatedCount;
        if (query.before) {
            // Inverts the time formula of makeHistoryMessage(). A cursor at message 100,000 lies
            // 137,500,000 ms after the base, which divided by 1375 gives 100,000; with a page size
            // of 50 the answer is 99,950 to 99,999.
            to = int((query.before->toMSecsSinceEpoch() - kBaseMs) / kStepMs);
            from = std::max(0, to - query.pageSize);
        }
        QJsonArray messages;
        for (int i = from; i < to; ++i)
            messages.append(makeHistoryMessage(generatedAgent, i).toJson());
        co_return QJsonObject{{QStringLiteral("messages"), messages}, {QStringLiteral("hasMore"), from > 0}};
    }

    // Base and step are used both to stamp messages and to decode cursors; a different value in
    // either place would make the pages overlap or leave gaps.
    static constexpr qint64 kBaseMs = 1'700'000'000'000;
    static constexpr qint64 kStepMs = 1375;
    // Follows the id and time scheme of makeMessage() but takes the agent as a parameter and makes
    // no attachments, so the scaling run compares plain text at both lengths.
    static MessageModel makeHistoryMessage(const QString& agent, int i)
    {
        MessageModel m;
        m.id = QStringLiteral("3f2a9c1e-%1-4b7d-9e21-000000000000").arg(i, 8, 16, QLatin1Char('0'));
        m.agentId = agent;
        m.senderType = i % 2;
        m.sentAt = QDateTime::fromMSecsSinceEpoch(kBaseMs + qint64(i) * kStepMs, Qt::UTC);
        m.isDelivered = true;
        m.isRead = true;
        m.readAt = m.sentAt.addSecs(5);
        m.contentType = i % 3 == 0 ? 1 : 0;
        m.content = QStringLiteral("## 总结 %1\n\n- 第一点：已经完成了数据迁移\n- 第二点：请检查 `config.json`").arg(i);
        return m;
    }

    QCoro::Task<std::optional<QString>> loadToken() override { co_return QStringLiteral("bench"); }
    QCoro::Task<> saveToken(QString) override { co_return; }
    QCoro::Task<> deleteToken() override { co_return; }
    std::optional<QString> cachedToken() const override { return QStringLiteral("bench"); }
    QString origin() const override { return QStringLiteral("http://127.0.0.1:1"); }
    QCoro::Task<QJsonObject> login(QString, QString) override { return unexpected(); }
    QCoro::Task<QJsonObject> registerUser(QString, QString, QString, QString) override { return unexpected(); }
    QCoro::Task<> resendActivation(QString) override { co_await unexpected(); }
    QCoro::Task<> forgotPassword(QString) override { co_await unexpected(); }
    QCoro::Task<QJsonObject> getQuota() override { return unexpected(); }
    QCoro::Task<QJsonObject> getProfile() override { return unexpected(); }
    QCoro::Task<QJsonArray> getAgents() override { co_return QJsonArray(); }
    QCoro::Task<QJsonObject> getAgent(QString) override { return unexpected(); }
    QCoro::Task<QJsonObject> updateAgent(QString, QString, std::optional<QString>) override { return unexpected(); }
    QCoro::Task<> deleteAgent(QString) override { co_await unexpected(); }
    QCoro::Task<QJsonObject> regenerateKey(QString) override { return unexpected(); }
    QCoro::Task<QJsonObject> bindPairingCode(std::optional<QString>, QString) override { return unexpected(); }
    QCoro::Task<QJsonObject> sendMessage(QString, QString, SendMessageOptions) override { return unexpected(); }
    QCoro::Task<QJsonObject> clearMessages(QString) override { return unexpected(); }
    QCoro::Task<QJsonObject> getUnreadCount() override { return unexpected(); }
    QCoro::Task<QJsonObject> uploadFile(UploadFile) override { return unexpected(); }
    QCoro::Task<QJsonObject> uploadFileWithProgress(UploadFile, std::function<void(double)>) override
    {
        return unexpected();
    }
    // Waits on unexpected() and then returns a value of its own, because the result type differs
    // from that of the shared helper.
    QCoro::Task<QJsonValue> request(QByteArray, QString, QUrlQuery, std::optional<QJsonValue>) override
    {
        co_await unexpected();
        co_return QJsonValue();
    }
};

// The field name must include its colon: for "VmRSS: 5120 kB" the rest after the name is trimmed
// and split, giving 5120. An unreadable file or an unknown field gives -1.
long rssKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Polls without sleeping, so a finished operation is noticed quickly and the timings gain little
// from the waiting. There is no time limit: the condition has to be one that event processing will
// make true.
void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits until every cache save started so far has reached the file (the storage runs one file's
// operations in order, so a load queued now completes after them).
void flushCache(const QString& folder)
{
    bool done = false;
    auto t = [&]() -> QCoro::Task<> {
        co_await ChatStorageService::loadMessagesFromFile(folder + QStringLiteral("/__flush__"));
        co_await ChatStorageService::loadMessages(folder);
        done = true;
    };
    // The coroutine reaches its captures through the closure object, so the lambda is kept in a
    // named local until done is set. The other local coroutines here follow the same pattern.
    auto running = t();
    spinUntil([&] { return done; });
}

// Waits until the conversation's cache writes (coalesced and started a moment after a change)
// are done.
void settle(const ChatNotifier& chat, const QString& folder)
{
    // This has to come first: a coalesced save that has not started yet is not in the storage's
    // queue, and flushCache() alone would finish ahead of it.
    spinUntil([&] { return !chat.isSavingCache(); });
    flushCache(folder);
}

// Figures of one runOnce() call. shown counts the messages in the notifier at the end and cached
// those read back from the file, so the two can be compared.
struct Run {
    double openMs = 0;
    double eventsMs = 0;
    double flushMs = 0;
    qsizetype shown = 0;
    qsizetype cached = 0;
};

// Rewrites the cache, opens the conversation on it, plays the events and waits for the file.
// Writing the cache anew each time keeps the edits and new messages of the online run out of the
// offline one.
Run runOnce(bool offline, int events, const QString& folder, const QList<MessageModel>& cache, BenchApi& api,
            SignalRService& hub, AttachmentDownloadRegistry& downloads, ArchiveDeletedStore& deleted)
{
    bool saved = false;
    auto write = [&]() -> QCoro::Task<> {
        co_await ChatStorageService::saveMessages(folder, cache);
        saved = true;
    };
    auto w = write();
    // The file must be complete before the notifier is created, as it would otherwise open on a
    // partial or older cache.
    spinUntil([&] { return saved; });
    api.offline = offline;

    Run run;
    QElapsedTimer timer;
    timer.start();
    ChatNotifier::Dependencies deps;
    deps.api = &api;
    deps.hub = &hub;
    deps.downloads = &downloads;
    deps.archiveDeleted = &deleted;
    // The hub object never connects, so the notifier is told it is connected and its delivery
    // receipts finish at once.
    deps.hubCalls.isConnected = [] { return true; };
    deps.hubCalls.markDelivered = [](QString) -> QCoro::Task<> { co_return; };
    auto chat = std::make_unique<ChatNotifier>(kAgent, deps);
    spinUntil([&] { return !chat->isLoadingHistory() && chat->state().hasData(); });
    run.openMs = double(timer.nsecsElapsed()) / 1e6;
    // Opening can itself cause a cache write; waiting for it here keeps it out of the event
    // timing.
    settle(*chat, folder);

    // A copy of the list as opened. The events below choose their targets from it, so new arrivals
    // do not shift the choice.
    const QList<MessageModel> shown = *chat->messages();
    timer.restart();
    // Continues the numbering after the cached messages, so each live message has an id not seen
    // before.
    int next = cache.size();
    for (int e = 0; e < events; ++e) {
        // Of 1,000 events 334 are new messages, 167 delivered, 167 read, 166 edits, 83 recalls and
        // 83 typing.
        switch (e % 6) {
        case 0:
        case 1: {
            MessageModel m = makeMessage(next++, QString());
            // makeMessage() produces read messages from both sides; these three changes turn it
            // into an unread one from the agent.
            m.senderType = 1;
            m.isRead = false;
            m.readAt.reset();
            emit hub.messageReceived(m);
            break;
        }
        case 2:
            emit hub.messageDelivered(shown.at(e % shown.size()).id);
            break;
        case 3:
            // The factors 7, 13 and 17 spread the targets over the list, so that the events do not
            // walk it from the start: event 3 reads message 21, event 4 edits message 52 and event
            // 5 recalls message 85.
            emit hub.messageRead(shown.at((e * 7) % shown.size()).id);
            break;
        case 4: {
            MessageModel partial = shown.at((e * 13) % shown.size());
            partial.content = QStringLiteral("edited %1").arg(e);
            partial.editedAt = partial.sentAt.addSecs(60);
            emit hub.messageEdited(partial);
            break;
        }
        default:
            // Every sixth event lands here, alternating: 5, 17 and 29 recall a message, 11, 23 and
            // 35 report typing.
            if (e % 12 == 5)
                emit hub.messageRecalled(shown.at((e * 17) % shown.size()).id);
            else
                emit hub.typingChanged(kAgent, true);
        }
        // Runs what the event queued before the next one is sent, so that deferred work counts
        // towards the event time.
        QCoreApplication::processEvents();
    }
    run.eventsMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    // The same two steps as settle(), but timed, since the remaining write is a figure of its own.
    spinUntil([&] { return !chat->isSavingCache(); });
    flushCache(folder);
    run.flushMs = double(timer.nsecsElapsed()) / 1e6;
    run.shown = chat->messages()->size();
    bool loaded = false;
    QList<MessageModel> onDisk;
    // Reads the file back instead of trusting the notifier, so the cached count shows what was
    // really stored.
    auto read = [&]() -> QCoro::Task<> {
        onDisk = co_await ChatStorageService::loadMessages(folder);
        loaded = true;
    };
    auto r = read();
    spinUntil([&] { return loaded; });
    run.cached = onDisk.size();
    return run;
}


// ---- scaling: one live message, one edit, one older page at two conversation lengths ----

// A cost per operation, measured in batches: the median batch and the best one (the machine is
// shared, so single batches are slowed down now and then; a cost that grows with the conversation
// shows in every batch).
struct Cost {
    double medianUs = 0;
    double bestUs = 0;
};

// Sorts its own copy and takes the middle entry, which needs at least one batch. The callers pass
// 7 or 21, both odd, so the entry at index 3 or 10 is the true median.
Cost costOf(QList<double> batchUs)
{
    std::sort(batchUs.begin(), batchUs.end());
    return Cost{batchUs.at(batchUs.size() / 2), batchUs.first()};
}

struct Scaling {
    Cost live;
    Cost edit;
    Cost page;
    // A plausibility check on the run: 100 loaded, 350 live and 21 pages of 50 make 1,500.
    qsizetype shownAfter = 0;
};

// Opens a generated conversation of the given length and measures three operations on the same
// notifier, one after the other. Each cache write is waited for outside the timed part, so a write
// from one batch does not slow the next.
Scaling runScaling(int loaded, BenchApi& api, SignalRService& hub, AttachmentDownloadRegistry& downloads,
                   ArchiveDeletedStore& deleted, const QString& downloadsRoot)
{
    constexpr int kBatches = 7;
    constexpr int kPerBatch = 50;
    constexpr int kPages = 21;
    // The length is part of the id, so each length has its own conversation and folder and starts
    // without the other's cache.
    const QString agent = QStringLiteral("b0000000-0000-4000-8000-%1").arg(loaded, 12, 10, QLatin1Char('0'));
    const QString folder = downloadsRoot + QStringLiteral("/lumenvale/Agent_") + agent;
    api.offline = false;
    api.generatedAgent = agent;
    // Starting this high leaves enough older history below the loaded part: the 21 pages need far
    // fewer than 100,000 messages.
    api.generatedFirst = 100'000;
    api.generatedCount = loaded;

    ChatNotifier::Dependencies deps;
    deps.api = &api;
    deps.hub = &hub;
    deps.downloads = &downloads;
    deps.archiveDeleted = &deleted;
    deps.hubCalls.isConnected = [] { return true; };
    deps.hubCalls.markDelivered = [](QString) -> QCoro::Task<> { co_return; };
    auto chat = std::make_unique<ChatNotifier>(agent, deps);
    spinUntil([&] { return !chat->isLoadingHistory() && chat->state().hasData(); });
    settle(*chat, folder);

    Scaling s;
    QElapsedTimer timer;
    // First index after the loaded part, 100,100 for a length of 100, so live messages are newer
    // than everything loaded.
    int next = api.generatedFirst + loaded;
    QList<double> batches;
    for (int b = 0; b < kBatches; ++b) {
        timer.restart();
        for (int k = 0; k < kPerBatch; ++k) {
            MessageModel m = BenchApi::makeHistoryMessage(agent, next++);
            m.senderType = 1;
            m.isRead = false;
            m.readAt.reset();
            emit hub.messageReceived(m);
            QCoreApplication::processEvents();
        }
        // Nanoseconds to microseconds, divided by the 50 messages of the batch.
        batches << double(timer.nsecsElapsed()) / 1e3 / kPerBatch;
        settle(*chat, folder);
    }
    s.live = costOf(batches);

    batches.clear();
    for (int b = 0; b < kBatches; ++b) {
        timer.restart();
        for (int k = 0; k < kPerBatch; ++k) {
            const int n = b * kPerBatch + k;
            // Scatters the edits over the loaded messages. As 7919 shares no factor with 100 or
            // 10,000, no message repeats until all have had a turn: at 100 each is edited three or
            // four times, at 10,000 the 350 targets all differ.
            MessageModel partial = BenchApi::makeHistoryMessage(agent, api.generatedFirst + (n * 7919) % loaded);
            partial.content = QStringLiteral("edited %1").arg(n);
            partial.editedAt = partial.sentAt.addSecs(60);
            emit hub.messageEdited(partial);
            QCoreApplication::processEvents();
        }
        batches << double(timer.nsecsElapsed()) / 1e3 / kPerBatch;
        settle(*chat, folder);
    }
    s.edit = costOf(batches);

    batches.clear();
    for (int k = 0; k < kPages; ++k) {
        timer.restart();
        auto task = chat->loadMore();
        spinUntil([&] { return !chat->isLoadingMore(); });
        // Here a batch is a single page, so the figure is the cost of a whole page and not of one
        // message.
        batches << double(timer.nsecsElapsed()) / 1e3;
        settle(*chat, folder);
    }
    s.page = costOf(batches);
    s.shownAfter = chat->messages()->size();
    // The notifier goes before generatedAgent is cleared, so it cannot ask for messages once the
    // API has gone back to answering newestPage.
    chat.reset();
    flushCache(folder);
    api.generatedAgent.clear();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setLogOutputEnabled(false);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10'000;
    const int events = argc > 2 ? QByteArray(argv[2]).toInt() : 1'000;

    QTemporaryDir dir;
    FixedPathProvider paths;
    paths.downloads = dir.path() + QStringLiteral("/Downloads");
    paths.documents = dir.path();
    paths.temporary = dir.path();
    PathProvider::setInstance(&paths);
    const QString folder = paths.downloads.value() + QStringLiteral("/lumenvale/Agent_") + kAgent;
    QDir().mkpath(folder);
    // All image messages share this one small file, so their local paths point to something that
    // exists.
    const QString attachment = folder + QStringLiteral("/img.png");
    QFile f(attachment);
    f.open(QIODevice::WriteOnly);
    f.write("png");
    f.close();

    QList<MessageModel> cache;
    cache.reserve(count);
    for (int i = 0; i < count; ++i)
        cache << makeMessage(i, attachment);
    // The server's newest page: the last 50 cached records, without local paths.
    QJsonArray newest;
    // With 10,000 cached messages these are 9,950 to 9,999; the lower bound of 0 covers a cache of
    // fewer than 50.
    for (int i = std::max(0, count - 50); i < count; ++i) {
        MessageModel m = cache[i];
        QJsonObject o = m.toJson();
        // A server does not know local paths. Blanking them means the online run has to get them
        // back from the cache.
        o.insert(QStringLiteral("localPath"), QJsonValue());
        newest.append(o);
    }
    BenchApi api;
    api.newestPage = QJsonObject{{QStringLiteral("messages"), newest}, {QStringLiteral("hasMore"), true}};
    SignalRService hub(nullptr); // never connected: the benchmark emits its signals
    AttachmentDownloadRegistry downloads;
    // Starts with no deleted entries and drops whatever is saved, so the runs leave nothing behind
    // for each other.
    ArchiveDeletedStore deleted(ArchiveDeletedStore::Backend{[] { return QStringList(); }, [](const QStringList&) {}});

    // Read after the cache list and the page were built, so the starting figure already contains
    // them.
    const long rssStart = rssKb("VmRSS:");
    std::printf("cache: %d messages, %d live events\n", count, events);
    for (bool offline : {false, true}) {
        const Run run = runOnce(offline, events, folder, cache, api, hub, downloads, deleted);
        std::printf("%-34s open %8.1f ms | %d events %8.1f ms (%.3f ms/event) | cache flush %7.1f ms | shown %lld, cached %lld\n",
                    offline ? "offline (whole cache shown):" : "online (newest page + cache):", run.openMs, events,
                    run.eventsMs, run.eventsMs / std::max(1, events), run.flushMs, qlonglong(run.shown),
                    qlonglong(run.cached));
    }
    // Both lengths run in the same process with the same services, so their ratio reflects the
    // length of the conversation.
    const Scaling small = runScaling(100, api, hub, downloads, deleted, paths.downloads.value());
    const Scaling large = runScaling(10'000, api, hub, downloads, deleted, paths.downloads.value());
    std::printf("per event at 100 / 10,000 loaded messages, median batch (ratio) | best batch (ratio):\n");
    // The ratio divides the long conversation's cost by the short one's: near 1 means the cost
    // does not depend on the length, while a cost proportional to it would approach 100.
    const auto line = [](const char* what, const Cost& a, const Cost& b) {
        std::printf("  %-12s %8.1f us / %8.1f us (%.2f) | %8.1f us / %8.1f us (%.2f)\n", what, a.medianUs, b.medianUs,
                    b.medianUs / a.medianUs, a.bestUs, b.bestUs, b.bestUs / a.bestUs);
    };
    line("live message", small.live, large.live);
    line("edit", small.edit, large.edit);
    line("older page", small.page, large.page);
    std::printf("  [%lld / %lld shown after paging]\n", qlonglong(small.shownAfter), qlonglong(large.shownAfter));
    std::printf("memory: RSS %ld kB at start of runs, %ld kB now, peak %ld kB\n", rssStart, rssKb("VmRSS:"),
                rssKb("VmHWM:"));
    // The path provider is a local of main(), so the global pointer to it is cleared before it
    // goes out of scope.
    PathProvider::setInstance(nullptr);
    return 0;
}
