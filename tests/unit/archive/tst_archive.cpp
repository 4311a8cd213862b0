// The archive's data: kinds, candidates, filters and sorting as tables; the overview with an agent
// whose server fails; an agent's archive paging up to 2,000 messages; deletion end to end on a
// temporary Downloads folder, including a cache that cannot be written and paths outside the
// agent's folder.

#include "features/agents/providers/agents_provider.h"
#include "features/archive/models/archive_item.h"
#include "features/archive/providers/agent_archive_provider.h"
#include "features/archive/providers/archive_overview_provider.h"
#include "features/archive/providers/archive_screen_state.h"
#include "features/archive/services/archive_rules.h"
#include "platform/path_provider.h"
#include "services/archive_deleted_store.h"
#include "services/chat_storage_service.h"
#include "services/download_layout.h"
#include "services/signalr_service.h"
#include "support/coro_wait.h"
#include "support/fake_api.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::await;

namespace {

// Message number n is sent n minutes after this fixed UTC instant, so a higher minute is a newer
// message and a test can turn a sentAt back into its index.
const QDateTime kBase = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

// Builds one message as the server's JSON. Optional fields are left out rather than sent empty, so
// a test can tell a missing size from a size of 0. The agentId is a1 even when a test puts the
// message in another agent's cache.
QJsonObject msg(const QString& id, int contentType, const QString& content, qint64 minute, int sender = 1,
                const QString& mime = {}, std::optional<qint64> bytes = std::nullopt, const QString& url = QStringLiteral("/media/f"))
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("agentId"), QStringLiteral("a1")},
                  {QStringLiteral("senderType"), sender},
                  {QStringLiteral("content"), content},
                  {QStringLiteral("contentType"), contentType},
                  {QStringLiteral("isDelivered"), true},
                  {QStringLiteral("sentAt"), kBase.addSecs(minute * 60).toString(Qt::ISODateWithMs)}};
    // Types 0 and 4 get neither an address nor a file name from here. The id is appended to the
    // address to keep it distinct: id "a" gives "/media/f/a".
    if (contentType == 2 || contentType == 3) {
        o.insert(QStringLiteral("mediaUrl"), url + u'/' + id);
        o.insert(QStringLiteral("mediaFileName"), content);
    }
    if (!mime.isEmpty())
        o.insert(QStringLiteral("mediaMime"), mime);
    // JSON numbers are doubles, hence the cast; whole sizes stay exact up to 2^53.
    if (bytes)
        o.insert(QStringLiteral("mediaBytes"), double(*bytes));
    return o;
}

MessageModel model(const QJsonObject& o) { return MessageModel::fromJson(o); }

QJsonObject page(const QJsonArray& messages, bool more)
{
    return {{QStringLiteral("messages"), messages}, {QStringLiteral("hasMore"), more}};
}

// The store reads and replaces the caller's list through these two callbacks, so a test can seed
// the deleted ids and check them directly. The list must outlive the store, which keeps a bare
// pointer to it.
ArchiveDeletedStore memoryStore(QStringList* backing)
{
    return ArchiveDeletedStore({[backing] { return *backing; }, [backing](const QStringList& l) { *backing = l; }});
}

// Creates the parent folders first, since opening a file for writing does not. A failing QVERIFY
// normally returns from this helper only: the test is marked failed, but its body goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Points the process-wide path provider at a temporary folder for as long as the object lives.
// Declare it first in a test, before any agent folder is resolved, so that it is also destroyed
// last. The destructor body unhooks the provider before the members, and with them the folder on
// disk, go away.
struct Downloads {
    QTemporaryDir dir;
    FixedPathProvider paths;
    Downloads()
    {
        // The three folders are only named here, not created; writeFile makes those a test needs.
        paths.downloads = dir.path() + QStringLiteral("/Downloads");
        paths.documents = dir.path() + QStringLiteral("/Documents");
        paths.temporary = dir.path() + QStringLiteral("/tmp");
        PathProvider::setInstance(&paths);
    }
    ~Downloads() { PathProvider::setInstance(nullptr); }
};

} // namespace

// QtTest runs the private slots as tests and pairs each name with its _data slot, so a new test
// must be declared among them. All the network answers come from FakeApi, and files live below a
// temporary folder.
class TstArchive : public QObject {
    Q_OBJECT
private slots:
    void init() { AgentFolders::_clear(); } // each test is a run of its own: no folder settled yet

    void kinds_data();
    void kinds();
    void candidates_data();
    void candidates();
    void filtersAndSorting_data();
    void filtersAndSorting();
    void texts();
    void overviewWithOneAgentFailing();
    void pagesUpToTheCap();
    void loadFailureIsTheErrorState();
    void deletionEndToEnd();
    void deletionWithCacheFailingHalfWay();
    void selectionRules();
};

// Rows where the MIME type and the file name disagree, or one is missing, fix which of them wins.
// The specific extension .md beats the general text/plain, while text/csv must be caught before
// the general text rule.
void TstArchive::kinds_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::newRow("pdf by name") << "" << "report.PDF" << "pdf";
    QTest::newRow("pdf by mime") << "application/pdf" << "x" << "pdf";
    QTest::newRow("csv before text") << "text/csv" << "data.csv" << "excel";
    QTest::newRow("md over text/plain") << "text/plain" << "notes.md" << "markdown";
    QTest::newRow("markdown ext") << "" << "guide.markdown" << "markdown";
    QTest::newRow("tar.gz") << "" << "archive.tar.gz" << "zip";
    QTest::newRow("no mime no ext") << "" << "README" << "unknown";
    // A name ending in a point has no extension to go by, so the MIME type decides; without one
    // the kind is unknown.
    QTest::newRow("trailing point, mime") << "video/mp4" << "clip." << "video";
    QTest::newRow("trailing point, none") << "" << "clip." << "unknown";
    QTest::newRow("docx mime") << "application/vnd.openxmlformats-officedocument.wordprocessingml.document" << "x" << "word";
    QTest::newRow("pptx mime") << "application/vnd.openxmlformats-officedocument.presentationml.presentation" << "x" << "ppt";
    QTest::newRow("xlsx mime") << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" << "x" << "excel";
    QTest::newRow("audio") << "" << "song.FLAC" << "audio";
    QTest::newRow("text mime") << "text/html" << "page" << "text";
    QTest::newRow("apk") << "application/vnd.android.package-archive" << "app" << "apk";
}

void TstArchive::kinds()
{
    QFETCH(QString, mime);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    // Compared by name rather than by enum value, so a failing row prints readable kinds.
    QCOMPARE(archiveFileKindName(resolveArchiveFileKind(mime, name)), kind);
}

// An image or file counts as archived when it has an address and is not audio. The types are the
// raw numbers from the JSON: 0 text, 2 image, 3 file, 4 voice.
void TstArchive::candidates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<bool>("withUrl");
    QTest::addColumn<bool>("archived");
    QTest::newRow("image") << 2 << "" << true << true;
    QTest::newRow("pdf file") << 3 << "application/pdf" << true << true;
    QTest::newRow("audio file is voice") << 3 << "audio/mpeg" << true << false;
    QTest::newRow("voice") << 4 << "" << true << false;
    QTest::newRow("text") << 0 << "" << false << false;
    QTest::newRow("image without url") << 2 << "" << false << false;
}

void TstArchive::candidates()
{
    QFETCH(int, type);
    QFETCH(QString, mime);
    QFETCH(bool, withUrl);
    QFETCH(bool, archived);
    QJsonObject o = msg(QStringLiteral("m"), type, QStringLiteral("f.bin"), 0, 1, mime);
    // msg gives types 2 and 3 an address, so the missing one is made by taking the key out again.
    if (!withUrl)
        o.remove(QStringLiteral("mediaUrl"));
    QCOMPARE(isArchiveCandidate(model(o)), archived);
}

// The numbers are cast to the enums in the test: direction 0 is all, 1 sent, 2 received; sort 0 is
// newest, 1 oldest, 2 largest, 3 name. Reordering either enum breaks these rows.
void TstArchive::filtersAndSorting_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("sort");
    QTest::addColumn<QString>("ids");
    QTest::newRow("all newest") << 0 << "" << 0 << "d,c,b,a";
    QTest::newRow("all oldest") << 0 << "" << 1 << "a,b,c,d";
    // The sizes are c 9000, a 500, d 10 and b none. Counting b as 0 puts it last.
    QTest::newRow("largest, missing size as 0") << 0 << "" << 2 << "c,a,d,b";
    // Plain character order, with capitals before small letters: Alpha, Q3_report, photo, zeta.
    // Ignoring case would put photo before Q3_report.
    QTest::newRow("name, upper before lower") << 0 << "" << 3 << "d,c,b,a";
    QTest::newRow("sent") << 1 << "" << 0 << "c,a";
    QTest::newRow("received") << 2 << "" << 0 << "d,b";
    QTest::newRow("name filter") << 0 << "report" << 0 << "c";
}

void TstArchive::filtersAndSorting()
{
    QFETCH(int, direction);
    QFETCH(QString, filter);
    QFETCH(int, sort);
    QFETCH(QString, ids);
    // Minutes 1 to 4 make a the oldest and d the newest. Senders alternate between 0, which is
    // sent, and 1, which is received.
    const QList<ArchiveItem> items = {
        {model(msg(QStringLiteral("a"), 3, QStringLiteral("zeta.pdf"), 1, 0, {}, 500)), {}},
        {model(msg(QStringLiteral("b"), 2, QStringLiteral("photo.png"), 2, 1)), {}},
        {model(msg(QStringLiteral("c"), 3, QStringLiteral("Q3_report.xlsx"), 3, 0, {}, 9000)), {}},
        {model(msg(QStringLiteral("d"), 3, QStringLiteral("Alpha.doc"), 4, 1, {}, 10)), {}},
    };
    // The holder has no dependencies because it is never loaded here; it only takes in the name
    // filter and hands it back.
    AgentArchiveNotifier holder(QStringLiteral("a1"), {});
    // A non-empty filter column merely switches this text on. The blanks and the capital R must
    // not matter: "  Report " still has to find Q3_report.xlsx.
    holder.setNameFilter(filter.isEmpty() ? QString() : QStringLiteral("  Report "));
    QStringList got;
    for (const ArchiveItem& i : applyArchiveFilters(items, ArchiveDirectionFilter(direction), holder.nameFilter(),
                                                    ArchiveSortMode(sort)))
        got.append(i.message.id);
    // One joined string checks which items are left and their order at the same time.
    QCOMPARE(got.join(u','), ids);
}

void TstArchive::texts()
{
    // An unknown size and a size of 0 both give no text. The other values sit on the unit borders:
    // 1023 is the last plain byte count, 1024 the first KB, and 1024 * 1024 the first MB.
    QCOMPARE(archiveSizeText(std::nullopt), QString());
    QCOMPARE(archiveSizeText(0), QString());
    QCOMPARE(archiveSizeText(1023), QStringLiteral("1023 B"));
    QCOMPARE(archiveSizeText(1024), QStringLiteral("1.0 KB"));
    QCOMPARE(archiveSizeText(1048576), QStringLiteral("1.0 MB"));
    // The last field says that the server has more, which turns the count 3 into "3+". Only the
    // start is compared, as the rest depends on how the date is written.
    ArchiveAgentSummary s{QStringLiteral("a"), QStringLiteral("A"), 3, kBase, true};
    QVERIFY(archiveSummaryLine(s).startsWith(QStringLiteral("3+ 个档案 · 最近 ")));
    // Without a newest date the line says that there is nothing, even though the count is still 3.
    s.newestAt.reset();
    QCOMPARE(archiveSummaryLine(s), QStringLiteral("暂无档案"));
    // The name filter's text goes before the direction's: received is set here too, but the text
    // speaks of the search. The agent is named only when nothing is filtered.
    QCOMPARE(archiveEmptyText(QStringLiteral("x"), ArchiveDirectionFilter::received, QStringLiteral("A")),
             QStringLiteral("未找到与「x」\n匹配的档案"));
    QCOMPARE(archiveEmptyText({}, ArchiveDirectionFilter::sent, QStringLiteral("A")), QStringLiteral("当前筛选条件下暂无档案"));
    QCOMPARE(archiveEmptyText({}, ArchiveDirectionFilter::all, QStringLiteral("小助手")),
             QStringLiteral("暂无档案\n与「小助手」对话中的\n图片和文件会出现在这里"));
}

// One agent's failed request must not cost the others their rows: Alpha is counted from the
// server, Beta from its local cache.
void TstArchive::overviewWithOneAgentFailing()
{
    Downloads dl;
    lvtest::FakeApi api;
    SignalRService hub(nullptr);
    api.storedToken = QStringLiteral("t");
    api.answer(QStringLiteral("getAgents"),
               QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("a1")}, {QStringLiteral("name"), QStringLiteral("Alpha")}},
                          QJsonObject{{QStringLiteral("id"), QStringLiteral("b2")}, {QStringLiteral("name"), QStringLiteral("Beta")}}});
    // Alpha: 200 messages, 3 images, one of them deleted; more on the server.
    QJsonArray alpha;
    // The remainder is 5 for i = 5, 75 and 145, which makes the three images; the next would be
    // 215, past the end.
    for (int i = 0; i < 200; ++i)
        alpha.append(i % 70 == 5 ? msg(QStringLiteral("img%1").arg(i), 2, QStringLiteral("p%1.png").arg(i), i)
                                 : msg(QStringLiteral("t%1").arg(i), 0, QStringLiteral("hi"), i));
    // Only b2's request throws. Alpha's page claims that more is on the server, which must reach
    // its row as hasMore.
    api.handle(QStringLiteral("getMessages"), [alpha](const lvtest::ApiCall& call) -> QJsonValue {
        if (call.arg<QString>(0) == QLatin1String("b2"))
            throw lvtest::FakeApi::unreachable();
        return page(alpha, true);
    });
    // Beta's local cache: one file and one voice message.
    QList<MessageModel> beta = {model(msg(QStringLiteral("bf"), 3, QStringLiteral("plan.pdf"), 7, 0, QStringLiteral("application/pdf"))),
                                model(msg(QStringLiteral("bv"), 4, QStringLiteral("voice:2000"), 8))};
    // The folder follows from the id and the name together, so both must match what getAgents
    // answers or the fallback would look elsewhere. The save is awaited so that the cache exists
    // before the overview loads.
    await(ChatStorageService::saveMessages(resolveAgentDownloadDir(QStringLiteral("b2"), QStringLiteral("Beta")), beta));

    AgentsNotifier agents(&api, &hub);
    QStringList deletedIds{QStringLiteral("img75")};
    ArchiveDeletedStore deleted = memoryStore(&deletedIds);
    ArchiveOverviewNotifier overview(&api, &agents, &deleted);
    // The overview counts as loading from the start, before load is called.
    QVERIFY(overview.isLoading());
    await(overview.load());
    QVERIFY(overview.hasData());
    const QList<ArchiveAgentSummary> rows = overview.summaries();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).agentName, QStringLiteral("Alpha"));
    // Three images less the deleted img75.
    QCOMPARE(rows.at(0).count, 2);
    QVERIFY(rows.at(0).hasMore);
    // The newest archived message is img145. The later texts, up to minute 199, do not move the
    // date.
    QCOMPARE(rows.at(0).newestAt, kBase.addSecs(145 * 60));
    QCOMPARE(rows.at(1).agentName, QStringLiteral("Beta"));
    QCOMPARE(rows.at(1).count, 1); // from the cache, the voice message not counted
    // A row taken from the cache makes no claim of more on the server.
    QVERIFY(!rows.at(1).hasMore);
    // Both agents were asked at once (one request each, newest 200).
    QCOMPARE(api.count(QStringLiteral("getMessages")), 2);
    QCOMPARE(api.callsOf(QStringLiteral("getMessages")).at(0).arg<MessagesQuery>(1).pageSize, 200);
}

// The holder walks backwards through the history until it has 2,000 messages. Ten pages of 200
// cover m4999 down to m3000, and one in ten is an image, which leaves 200 items.
void TstArchive::pagesUpToTheCap()
{
    Downloads dl;
    lvtest::FakeApi api;
    // 5,000 messages on the server, every tenth an image; pages are oldest first.
    constexpr int total = 5000;
    api.handle(QStringLiteral("getMessages"), [](const lvtest::ApiCall& call) -> QJsonValue {
        const auto query = call.arg<MessagesQuery>(1);
        int end = total; // exclusive index of the newest message on the page
        // The minutes since kBase are the index of the message sent at that time, and that message
        // is left out. With before at m4800 and a page size of 200, the page holds m4600 to m4799.
        if (query.before)
            end = int(kBase.secsTo(*query.before) / 60);
        // Kept from going below 0, so the page at the very beginning may be shorter.
        const int start = std::max(0, end - query.pageSize);
        QJsonArray messages;
        for (int i = start; i < end; ++i)
            messages.append(i % 10 == 0 ? msg(QStringLiteral("m%1").arg(i), 2, QStringLiteral("p%1.png").arg(i), i)
                                        : msg(QStringLiteral("m%1").arg(i), 0, QStringLiteral("t"), i));
        return page(messages, start > 0);
    });
    QStringList ids;
    ArchiveDeletedStore deleted = memoryStore(&ids);
    AgentArchiveNotifier holder(QStringLiteral("a1"), {&api, nullptr, &deleted, {}});
    // Must exist before load so that it catches the summary line checked at the end.
    lvtest::LogCapture log;
    await(holder.load());
    QCOMPARE(api.count(QStringLiteral("getMessages")), 10);
    QCOMPARE(holder.allItems().size(), 200);
    // Only the newest 2,000 messages count: the oldest archived one is m3000.
    QCOMPARE(holder.items().constLast().message.id, QStringLiteral("m3000"));
    // m4991 to m4999 are texts, so m4990 is the newest image. The list is newest first unless told
    // otherwise.
    QCOMPARE(holder.items().constFirst().message.id, QStringLiteral("m4990"));
    QVERIFY(log.contains(QStringLiteral("[AgentArchive] agent=Agent_a1, fetched=2000 messages (pages=10, hasMore=true)")));
}

void TstArchive::loadFailureIsTheErrorState()
{
    Downloads dl;
    lvtest::FakeApi api;
    // The scripted answers are used up in order: the first load gets this page, the second gets
    // the error 500.
    api.queue(QStringLiteral("getMessages"), page({msg(QStringLiteral("i1"), 2, QStringLiteral("a.png"), 1)}, false));
    api.fail(QStringLiteral("getMessages"), lvtest::FakeApi::http(500));
    QStringList ids;
    ArchiveDeletedStore deleted = memoryStore(&ids);
    AgentArchiveNotifier holder(QStringLiteral("a1"), {&api, nullptr, &deleted, {}});
    await(holder.load());
    QCOMPARE(holder.count(), 1);
    lvtest::LogCapture log;
    await(holder.load());
    QVERIFY(!holder.errorText().isEmpty());
    // The item from the first load is dropped, so an old list is not shown beside the error.
    QCOMPARE(holder.count(), 0);
}

void TstArchive::deletionEndToEnd()
{
    Downloads dl;
    lvtest::FakeApi api;
    // The holder below gets no source of agents and so uses the name Agent_a1; the folder prepared
    // here has to be resolved with that same name.
    const QString folder = resolveAgentDownloadDir(QStringLiteral("a1"), QStringLiteral("Agent_a1"));
    const QString other = resolveAgentDownloadDir(QStringLiteral("b2"), QStringLiteral("Agent_b2"));
    // On the server: an image with a local copy, a file whose copy was deleted outside the app, a
    // file whose name is a path, and one whose cached localPath points outside the agent folder.
    const QJsonArray server = {msg(QStringLiteral("img"), 2, QStringLiteral("photo.png"), 1),
                               msg(QStringLiteral("gone"), 3, QStringLiteral("gone.pdf"), 2, 0),
                               msg(QStringLiteral("path"), 3, QStringLiteral("../../Documents/secret.txt"), 3),
                               msg(QStringLiteral("out"), 3, QStringLiteral("out.pdf"), 4),
                               msg(QStringLiteral("keep"), 3, QStringLiteral("keep.pdf"), 5)};
    api.answer(QStringLiteral("getMessages"), page(server, false));
    writeFile(folder + QStringLiteral("/photo.png"), "png");
    writeFile(folder + QStringLiteral("/keep.pdf"), "keep");
    // The name on disk for "../../Documents/secret.txt": each slash becomes an underscore, which
    // keeps the file in the agent's folder. This copy must go, and the real secret.txt in
    // Documents must stay.
    writeFile(folder + QStringLiteral("/.._.._Documents_secret.txt"), "in folder");
    writeFile(dl.paths.documents + QStringLiteral("/secret.txt"), "outside");
    writeFile(dl.dir.path() + QStringLiteral("/elsewhere/out.pdf"), "outside");
    // The same file name in another agent's folder shows that deletion does not reach across
    // agents.
    writeFile(other + QStringLiteral("/photo.png"), "other agent");
    QList<MessageModel> cache;
    // The cache repeats the server's list and adds local paths. "path" gets none, so its file has
    // to be found through its name. "gone" points to a file that was never written, "out" to one
    // outside the folder.
    for (const QJsonValue& v : server) {
        MessageModel m = model(v.toObject());
        if (m.id == QLatin1String("img"))
            m.localPath = folder + QStringLiteral("/photo.png");
        if (m.id == QLatin1String("gone"))
            m.localPath = folder + QStringLiteral("/gone.pdf");
        if (m.id == QLatin1String("out"))
            m.localPath = dl.dir.path() + QStringLiteral("/elsewhere/out.pdf");
        cache.append(m);
    }
    await(ChatStorageService::saveMessages(folder, cache));
    // The other agent's cache holds the same message id, which must still be there after the
    // deletion.
    await(ChatStorageService::saveMessages(other, {cache.first()}));

    QStringList ids;
    ArchiveDeletedStore deleted = memoryStore(&ids);
    int overviewReloads = 0;
    // The last dependency is called to refresh the overview; here it only counts. The counter is
    // captured by reference and so must outlive the holder.
    AgentArchiveNotifier holder(QStringLiteral("a1"),
                                {&api, nullptr, &deleted, [&overviewReloads]() -> QCoro::Task<> { ++overviewReloads; co_return; }});
    await(holder.load());
    QCOMPARE(holder.count(), 5);
    QCOMPARE(holder.messageFilePath(), ChatStorageService::getMsgFilePath(folder));
    // Copied out before the deletion, because deleting changes the holder's own list.
    QList<ArchiveItem> doomed;
    for (const ArchiveItem& i : holder.items())
        if (i.message.id != QLatin1String("keep"))
            doomed.append(i);
    lvtest::LogCapture log;
    // The count is of archive entries, not of files: "gone" had no file and the file of "out"
    // stays, yet both are among the 4.
    QCOMPARE(await(holder.deleteItems(doomed)), 4);

    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/photo.png")));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/.._.._Documents_secret.txt")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/keep.pdf")));
    QVERIFY(QFileInfo::exists(dl.paths.documents + QStringLiteral("/secret.txt")));
    QVERIFY(QFileInfo::exists(dl.dir.path() + QStringLiteral("/elsewhere/out.pdf")));
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/photo.png")));
    // Read back from disk, so this checks the rewritten cache and not just the holder's memory.
    const QList<MessageModel> left = await(ChatStorageService::loadMessages(folder));
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().id, QStringLiteral("keep"));
    QCOMPARE(await(ChatStorageService::loadMessages(other)).size(), 1);
    // Compared as sets, since the order in which ids are recorded does not matter.
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()),
             (QSet<QString>{QStringLiteral("img"), QStringLiteral("gone"), QStringLiteral("path"), QStringLiteral("out")}));
    QCOMPARE(holder.count(), 1);
    QCOMPARE(holder.allItems().size(), 1);
    // One refresh for the whole batch, not one for each item.
    QCOMPARE(overviewReloads, 1);
    // A reload never lists them again.
    await(holder.load());
    // The server still sends all five messages; the recorded ids are what keeps the four out.
    QCOMPARE(holder.count(), 1);
}

// The file and the recorded id decide whether an item is deleted. Failing to rewrite the cache
// afterwards must not bring it back or make the deletion count as failed.
void TstArchive::deletionWithCacheFailingHalfWay()
{
    Downloads dl;
    lvtest::FakeApi api;
    const QString folder = resolveAgentDownloadDir(QStringLiteral("a1"), QStringLiteral("Agent_a1"));
    api.answer(QStringLiteral("getMessages"), page({msg(QStringLiteral("f1"), 3, QStringLiteral("a.pdf"), 1),
                                                    msg(QStringLiteral("f2"), 3, QStringLiteral("b.pdf"), 2)}, false));
    writeFile(folder + QStringLiteral("/a.pdf"), "a");
    await(ChatStorageService::saveMessages(folder, {model(msg(QStringLiteral("f1"), 3, QStringLiteral("a.pdf"), 1))}));
    QStringList ids;
    ArchiveDeletedStore deleted = memoryStore(&ids);
    AgentArchiveNotifier holder(QStringLiteral("a1"), {&api, nullptr, &deleted, {}});
    await(holder.load());
    QCOMPARE(holder.count(), 2);
    // The cache can no longer be written: a folder now stands where messages.msg was.
    const QString cacheFile = ChatStorageService::getMsgFilePath(folder);
    // The file has to go first, as a folder cannot be made where a file stands. The folder inside
    // keeps it from being empty, so a simple remove or rename cannot clear it away.
    QVERIFY(QFile::remove(cacheFile));
    QVERIFY(QDir().mkpath(cacheFile + QStringLiteral("/blocked")));
    lvtest::LogCapture log;
    // Newest first puts f1, sent at minute 1, last. It still counts as deleted.
    QCOMPARE(await(holder.deleteItems({holder.items().constLast()})), 1);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/a.pdf")));
    QCOMPARE(ids, QStringList{QStringLiteral("f1")});
    QCOMPARE(holder.count(), 1);
    QCOMPARE(holder.items().constFirst().message.id, QStringLiteral("f2"));
}

// Follows one selection through long press, select all, a filter and deletion. The screen works on
// the holder's list, so the holder is declared first and outlives it.
void TstArchive::selectionRules()
{
    Downloads dl;
    lvtest::FakeApi api;
    api.answer(QStringLiteral("getMessages"), page({msg(QStringLiteral("x1"), 3, QStringLiteral("a.pdf"), 1, 0),
                                                    msg(QStringLiteral("x2"), 3, QStringLiteral("b.pdf"), 2, 1)}, false));
    QStringList ids;
    ArchiveDeletedStore deleted = memoryStore(&ids);
    AgentArchiveNotifier holder(QStringLiteral("a1"), {&api, nullptr, &deleted, {}});
    AgentArchiveScreenState screen;
    screen.attach(QStringLiteral("a1"), {&holder, nullptr, nullptr, {}, {}});
    screen.setName(QStringLiteral("Alpha"));
    await(holder.load());
    QCOMPARE(screen.body(), QStringLiteral("list"));
    screen.longPress(QStringLiteral("x1"));
    QVERIFY(screen.selectionMode());
    QCOMPARE(screen.selectionTitle(), QStringLiteral("已选 1 项"));
    QCOMPARE(screen.selectAllText(), QStringLiteral("全选"));
    // One of two is selected, so this selects the rest. The next call finds everything selected
    // and clears it.
    screen.toggleSelectAll();
    QCOMPARE(screen.selectAllText(), QStringLiteral("取消全选"));
    screen.toggleSelectAll();
    QVERIFY(screen.selectionMode()); // an empty selection keeps the mode
    QCOMPARE(screen.selectedShown(), 0);
    // In selection mode a tap adds an item to the selection. Both go in, as the selection was just
    // emptied.
    screen.tap(QStringLiteral("x1"));
    screen.tap(QStringLiteral("x2"));
    // A filter that hides x2: still selected, neither counted nor deleted.
    screen.setDirection(1);
    // x1 has sender 0 and stays visible under sent; x2 has sender 1 and is hidden. The bar counts
    // what is shown and would be deleted, the title everything selected.
    QCOMPARE(screen.selectedShown(), 1);
    QCOMPARE(screen.selectionBarText(), QStringLiteral("已选 1 个档案"));
    QCOMPARE(screen.selectionTitle(), QStringLiteral("已选 2 项"));
    QSignalSpy messages(&screen, &AgentArchiveScreenState::message);
    await(screen._deleteSelected());
    // Only the visible x1 is recorded as deleted, and the mode ends even though x2 had been
    // selected as well.
    QCOMPARE(ids, QStringList{QStringLiteral("x1")});
    QVERIFY(!screen.selectionMode());
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("已删除 1 个档案"));
    // x2 still exists but the sent filter hides it, so the empty text speaks of the filter and not
    // of an empty archive.
    QCOMPARE(screen.body(), QStringLiteral("empty"));
    QCOMPARE(screen.emptyText(), QStringLiteral("当前筛选条件下暂无档案"));

    // The context menu's "删除" of one item, with another selected before: exactly that one goes.
    screen.setDirection(0);
    QCOMPARE(screen.body(), QStringLiteral("list"));
    screen.longPress(QStringLiteral("x2"));
    screen.selectOnly(QStringLiteral("x2"));
    QVERIFY(screen.selectionMode());
    QCOMPARE(screen.selectedShown(), 1);
    // The first nine characters reach just as far as the count.
    QCOMPARE(screen.confirmText().left(9), QStringLiteral("确定删除选中的 1"));
}

// Runs on a core application without a GUI. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TstArchive)
#include "tst_archive.moc"
