// Benchmark of one conversation's state: opening a conversation whose cache holds N messages
// (default 10,000) -- once with the server answering the newest page (history merged with the
// cache, local paths restored, the older cached history kept) and once offline (the whole cache
// shown) -- and then applying M live hub events (default 1,000): new agent messages, delivered,
// read, edited, recalled and typing events in turn. Prints time per operation and memory.

#include "features/chat/providers/chat_provider.h"
#include "models/message.h"
#include "platform/path_provider.h"
#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/archive_deleted_store.h"
#include "services/attachment_download_registry.h"
#include "services/chat_storage_service.h"
#include "services/signalr_service.h"
#include "shared/constants.h"
#include "shared/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace lv;

namespace {

const QString kAgent = QStringLiteral("a7c3e2d1-5b6f-4c8e-9a0b-1d2e3f4a5b6c");

MessageModel makeMessage(int i, const QString& attachmentFile)
{
    MessageModel m;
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

class BenchApi : public ApiService {
public:
    BenchApi() : ApiService(&m_store) {}
    QJsonObject newestPage;
    bool offline = false;
    QCoro::Task<QJsonObject> getMessages(QString, MessagesQuery) override
    {
        if (offline)
            throw ApiException(ApiException::Kind::Connection, std::nullopt, QJsonValue(), QStringLiteral("offline"));
        QJsonObject answer = newestPage;
        co_return answer;
    }

private:
    MemorySecureStore m_store;
};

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
    auto running = t();
    spinUntil([&] { return done; });
}

struct Run {
    double openMs = 0;
    double eventsMs = 0;
    double flushMs = 0;
    qsizetype shown = 0;
    qsizetype cached = 0;
};

Run runOnce(bool offline, int events, const QString& folder, const QList<MessageModel>& cache, BenchApi& api,
            SignalRService& hub, AttachmentDownloadRegistry& downloads, ArchiveDeletedStore& deleted)
{
    bool saved = false;
    auto write = [&]() -> QCoro::Task<> {
        co_await ChatStorageService::saveMessages(folder, cache);
        saved = true;
    };
    auto w = write();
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
    deps.hubCalls.isConnected = [] { return true; };
    deps.hubCalls.markDelivered = [](QString) -> QCoro::Task<> { co_return; };
    auto chat = std::make_unique<ChatNotifier>(kAgent, deps);
    spinUntil([&] { return !chat->isLoadingHistory() && chat->state().hasData(); });
    run.openMs = double(timer.nsecsElapsed()) / 1e6;
    flushCache(folder);

    const QList<MessageModel> shown = *chat->messages();
    timer.restart();
    int next = cache.size();
    for (int e = 0; e < events; ++e) {
        switch (e % 6) {
        case 0:
        case 1: {
            MessageModel m = makeMessage(next++, QString());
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
            if (e % 12 == 5)
                emit hub.messageRecalled(shown.at((e * 17) % shown.size()).id);
            else
                emit hub.typingChanged(kAgent, true);
        }
        QCoreApplication::processEvents();
    }
    run.eventsMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    flushCache(folder);
    run.flushMs = double(timer.nsecsElapsed()) / 1e6;
    run.shown = chat->messages()->size();
    bool loaded = false;
    QList<MessageModel> onDisk;
    auto read = [&]() -> QCoro::Task<> {
        onDisk = co_await ChatStorageService::loadMessages(folder);
        loaded = true;
    };
    auto r = read();
    spinUntil([&] { return loaded; });
    run.cached = onDisk.size();
    return run;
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
    AppConstants::_baseUrl = QStringLiteral("http://127.0.0.1:1");
    const QString folder = paths.downloads.value() + QStringLiteral("/lumenvale/Agent_") + kAgent;
    QDir().mkpath(folder);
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
    for (int i = std::max(0, count - 50); i < count; ++i) {
        MessageModel m = cache[i];
        QJsonObject o = m.toJson();
        o.insert(QStringLiteral("localPath"), QJsonValue());
        newest.append(o);
    }
    BenchApi api;
    api.newestPage = QJsonObject{{QStringLiteral("messages"), newest}, {QStringLiteral("hasMore"), true}};
    SignalRService hub;
    AttachmentDownloadRegistry downloads;
    ArchiveDeletedStore deleted(ArchiveDeletedStore::Backend{[] { return QStringList(); }, [](const QStringList&) {}});

    const long rssStart = rssKb("VmRSS:");
    std::printf("cache: %d messages, %d live events\n", count, events);
    for (bool offline : {false, true}) {
        const Run run = runOnce(offline, events, folder, cache, api, hub, downloads, deleted);
        std::printf("%-34s open %8.1f ms | %d events %8.1f ms (%.3f ms/event) | cache flush %7.1f ms | shown %lld, cached %lld\n",
                    offline ? "offline (whole cache shown):" : "online (newest page + cache):", run.openMs, events,
                    run.eventsMs, run.eventsMs / std::max(1, events), run.flushMs, qlonglong(run.shown),
                    qlonglong(run.cached));
    }
    std::printf("memory: RSS %ld kB at start of runs, %ld kB now, peak %ld kB\n", rssStart, rssKb("VmRSS:"),
                rssKb("VmHWM:"));
    PathProvider::setInstance(nullptr);
    return 0;
}
