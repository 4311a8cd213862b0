// The program's local files: a write that fails for want of space or access is told to the user
// once per cause, what is in memory stays and is written when the failure ends; a conversation's
// folder is settled once per run, never "Agent_{id}" beside the named one; the program's own data
// is private while the downloads keep the user's mode; one instance per profile.
//
// The full disk is a real one: a small tmpfs mounted for the test (root only; skipped otherwise).
// No access is a folder standing where the file should be, and an immutable folder (chattr +i,
// root only).

#include "chat_fixture.h"

#include "app/single_instance.h"
#include "app/startup.h"
#include "features/agents/providers/agent_folder.h"
#include "features/meeting_recording/models/recording_session.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "features/search/services/search_index_store.h"
#include "platform/file_modes.h"
#include "services/local_storage_status.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lv;
using namespace lvtest;
using Cause = LocalStorageStatus::Cause;
using Place = LocalStorageStatus::Place;

namespace {

// Gives the permission bits without the file type, so a private regular file reads as 0600 and not
// 0100600. A path that cannot be examined gives 0.
unsigned modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return unsigned(st.st_mode) & 07777;
}

// True only when the program started, ended by itself within ten seconds and returned 0. A missing
// tool therefore counts as a plain failure, which lets callers skip their test.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A small file system of its own (a tmpfs), mounted for the test: a real full disk.
class TinyDisk {
public:
    // Without root or a temporary folder nothing is mounted and ok() stays false, so a test has to
    // ask ok() before it relies on the size limit.
    explicit TinyDisk(int kilobytes)
    {
        if (::geteuid() != 0 || !m_dir.isValid())
            return;
        m_mounted = run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                  QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("tmpfs"),
                                                  m_dir.path()});
    }
    // The lazy unmount (-l) detaches the disk even if a file on it is still open. It runs in the
    // destructor's body, before m_dir is destroyed, so the temporary folder is a plain one again
    // when it is removed.
    ~TinyDisk()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    }
    bool ok() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    // Fills the disk up to the last `leave` bytes with one file, which freeSpace() removes.
    void fill(qint64 leave = 0)
    {
        QFile f(filler());
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'x');
        const QStorageInfo info(m_dir.path());
        // The free space is read once, before the first write, and then counted down here. With
        // 5,000 bytes left the loop writes 4,096 and then 904, which takes the count below zero
        // and ends it. A refused write ends it as well.
        qint64 left = info.bytesAvailable() - leave;
        while (left > 0 && f.write(block.constData(), std::min<qint64>(left, block.size())) > 0)
            left -= block.size();
        f.close();
    }
    void freeSpace() { QFile::remove(filler()); }

private:
    QString filler() const { return m_dir.filePath(QStringLiteral("filler.bin")); }
    QTemporaryDir m_dir;
    // Set only after a successful mount, so the destructor never unmounts something this object
    // did not mount.
    bool m_mounted = false;
};

// chattr +i / -i on a path (root on a file system that has it).
bool setImmutable(const QString& path, bool on)
{
    // For other users the check stops before chattr is started, and the result is false as if the
    // file system lacked the flag.
    return ::geteuid() == 0 && run(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path});
}

// Builds messages m0 to m(n-1) of agent a1. The text is plain ASCII, so contentBytes is also its
// size in UTF-8: messages(100, 2000) carries 200,000 bytes of text, which the disk tests count on.
QList<MessageModel> messages(int n, int contentBytes = 20)
{
    QList<MessageModel> list;
    for (int i = 0; i < n; ++i)
        list << liveMessage(QStringLiteral("m%1").arg(i), QStringLiteral("a1"), 1, i, QString(contentBytes, u'x'));
    return list;
}

// The id is always a1, so a second list with another name stands for the same agent renamed.
QJsonArray agentList(const QString& name)
{
    return QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("a1")}, {QStringLiteral("name"), name}}};
}

} // namespace

// The tests watch one LocalStorageStatus shared by the whole process: the storage code reports
// failures and successes to it, and it sends told() for the user and retryDue() for the writers.
// Tests make a write fail, check the notice and what stayed in memory or on disk, then lift the
// obstacle and check that the failure is over. Because reports may arrive through the event loop,
// most checks on the status poll with QTRY instead of comparing at once.
class TestLocalStorage : public QObject {
    Q_OBJECT
    LocalStorageStatus& status = LocalStorageStatus::instance();

private slots:
    // Runs once, before the other tests. The umask belongs to the whole process, so each file made
    // later starts out private, and the mode tests have to ask FileModes::userUmask() for the
    // user's own mask.
    void initTestCase()
    {
        // As the program does first thing: private by default, the user's mode where asked for.
        FileModes::adoptPrivateUmask();
    }
    // The status outlives each test. Without the reset, a cause still open from one test would
    // keep the next one from being told about it.
    void init() { status._reset(); }

    // ---- storage failures ------------------------------------------------------------------

    void aCacheThatCannotBeWrittenIsToldOnceUntilWritingWorks()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Alice"));
        const QString file = ChatStorageService::getMsgFilePath(folder);
        // A folder at the file's path blocks the write for root too, which taking away permissions
        // would not do.
        QVERIFY(QDir().mkpath(file)); // a folder where the file should be
        QSignalSpy told(&status, &LocalStorageStatus::told);

        // Two saves fail for the same cause, but only one notice may follow.
        await(ChatStorageService::saveMessages(folder, messages(1)));
        await(ChatStorageService::saveMessages(folder, messages(2)));
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("无法写入本地文件夹，消息暂未保存到本地"));
        QCOMPARE(status.message(), told.at(0).at(0).toString());
        QVERIFY(status.isFailing(Place::Messages, Cause::NoAccess));

        // Access returns: the next save writes everything, and the cause is over.
        QVERIFY(QDir(file).removeRecursively());
        // A save carries the whole list, so a single success makes up for both failed ones: the
        // file then holds three messages.
        await(ChatStorageService::saveMessages(folder, messages(3)));
        // lasts() asks about the cause wherever it occurred, while isFailing() above asks about
        // one place.
        QTRY_VERIFY(!status.lasts(Cause::NoAccess));
        QVERIFY(status.message().isEmpty());
        QCOMPARE(await(ChatStorageService::loadMessages(folder)).size(), 3);

        // A new failure is a new cause to tell.
        QVERIFY(QFile::remove(file));
        // The success above left a real file at this path, which had to go before a folder could
        // stand there again.
        QVERIFY(QDir().mkpath(file));
        await(ChatStorageService::saveMessages(folder, messages(4)));
        // The cause had ended in between, so the same failure counts as new and brings the second
        // notice.
        QTRY_COMPARE(told.count(), 2);
    }

    void anImmutableFolderIsNoAccess()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Alice"));
        // The first save happens while the folder is still open to changes, so there is an old
        // cache that the failed save could harm.
        await(ChatStorageService::saveMessages(folder, messages(1)));
        if (!setImmutable(folder, true))
            QSKIP("chattr +i needs root on a file system that has it");
        // A failed check leaves the test early. This object is declared after dir and so destroyed
        // before it, which clears the flag in time for the temporary folder to be deleted.
        struct Undo {
            QString f;
            ~Undo() { setImmutable(f, false); }
        } undo{folder};
        // An immutable folder refuses new, renamed and removed entries but still allows writing
        // into a file that exists. The save fails here because it needs a new entry in the folder
        // and does not overwrite the cache in place.
        await(ChatStorageService::saveMessages(folder, messages(2)));
        QTRY_VERIFY(status.isFailing(Place::Messages, Cause::NoAccess));
        QCOMPARE(await(ChatStorageService::loadMessages(folder)).size(), 1); // the old cache stays
        setImmutable(folder, false);
        await(ChatStorageService::saveMessages(folder, messages(2)));
        QTRY_VERIFY(!status.isFailing(Place::Messages));
    }

    void aFullDiskIsToldAndTheCacheIsWrittenWhenSpaceReturns()
    {
        TinyDisk disk(512);
        if (!disk.ok())
            QSKIP("mounting a tmpfs needs root");
        // Declared after the disk, so the fixture, whose downloads lie on it, is gone before the
        // unmount.
        ChatFixture fx;
        fx.paths.downloads = disk.path() + QStringLiteral("/Downloads");
        fx.api.onGetMessages = [](const FakeChatApi::Query&) {
            return page({msgJson("m0", "a1", 1, 1), msgJson("m1", "a1", 1, 2)}, false);
        };
        QSignalSpy told(&status, &LocalStorageStatus::told);
        auto chat = fx.open();
        fx.settle(chat.get());
        // Both messages must be on disk before it is filled, or there would be no old cache to
        // compare with later.
        QTRY_COMPARE(idsOf(fx.cached()), (QStringList{"m0", "m1"}));
        // Nothing is left free, so the 50,000 characters of L1 below cannot be stored.
        disk.fill();
        // A live message with a long text: the cache no longer fits.
        emit fx.hub->messageReceived(liveMessage(QStringLiteral("L1"), QStringLiteral("a1"), 1, 100, QString(50000, u'y')));
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("磁盘空间不足，消息暂未保存到本地"));
        fx.settle(chat.get());
        QVERIFY(chat->state().value().size() >= 1); // kept in memory
        // The failed write must not cut the earlier file short: it still reads back as m0 and m1.
        QCOMPARE(idsOf(fx.cached()), (QStringList{"m0", "m1"})); // the old cache is whole

        // A second message while the disk is full: nothing more to tell.
        emit fx.hub->messageReceived(liveMessage(QStringLiteral("L2"), QStringLiteral("a1"), 1, 101));
        fx.settle(chat.get());
        // L2 fails for the cause already told, so the count stays at 1.
        QCOMPARE(told.count(), 1);

        // Space returns: the retry writes what the conversation holds, without a new message.
        disk.freeSpace();
        // The signal is sent by hand, so the test does not have to wait until a retry falls due.
        emit status.retryDue();
        // L2 arrived after the failure began. Finding it beside L1 shows that the retry writes the
        // present state of the conversation, not just the write that failed first.
        QTRY_VERIFY(idsOf(fx.cached()).contains(QStringLiteral("L2")));
        QVERIFY(idsOf(fx.cached()).contains(QStringLiteral("L1")));
        QTRY_VERIFY(!status.lasts(Cause::DiskFull));
        chat.reset();
    }

    void theWriterRetriesWhenAccessReturns()
    {
        ChatFixture fx;
        const QString file = ChatStorageService::getMsgFilePath(fx.folder());
        // The obstacle stands before the conversation is opened, so its very first write already
        // fails.
        QVERIFY(QDir().mkpath(file));
        auto chat = fx.open();
        emit fx.hub->messageReceived(liveMessage(QStringLiteral("L1"), QStringLiteral("a1"), 1, 10));
        fx.settle(chat.get());
        QTRY_VERIFY(status.isFailing(Place::Messages, Cause::NoAccess));
        // The message is shown although it could not be stored.
        QCOMPARE(idsOf(chat->state().value()), (QStringList{"L1"}));

        QVERIFY(QDir(file).removeRecursively());
        // No message arrives after the obstacle is gone, so only this signal can cause the write
        // checked below.
        emit status.retryDue();
        QTRY_COMPARE(idsOf(fx.cached()), (QStringList{"L1"}));
        QTRY_VERIFY(!status.isFailing(Place::Messages));
        chat.reset();
    }

    void aDamagedCacheShownWhileTheServiceIsDownIsTold_data()
    {
        // The damaged file is the same in both rows. What differs is whether the user has to rely
        // on it.
        QTest::addColumn<bool>("serviceDown");
        QTest::newRow("service down: the cache is what is shown") << true;
        QTest::newRow("service up: the server's list is shown") << false;
    }
    void aDamagedCacheShownWhileTheServiceIsDownIsTold()
    {
        QFETCH(bool, serviceDown);
        ChatFixture fx;
        const QString file = ChatStorageService::getMsgFilePath(fx.folder());
        QVERIFY(QDir().mkpath(fx.folder()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The cache holds one JSON object per line. The first line is a whole message, m0, and the
        // second breaks off inside its object, so reading has to keep the one and drop the other.
        f.write(messages(1).first().toJsonLine() + "\n{\"id\":\"broken\",\"sentAt\":\n");
        f.close();
        if (serviceDown)
            fx.failGetMessagesAlways();
        else
            fx.api.onGetMessages = [](const FakeChatApi::Query&) { return page({msgJson("s1", "a1", 1, 5)}, false); };
        QSignalSpy told(&status, &LocalStorageStatus::told);
        auto chat = fx.open();
        // A fixed wait, because the second row expects that no notice comes, and polling cannot
        // show that.
        QTest::qWait(50);
        if (serviceDown) {
            // The readable line is still shown, and the notice speaks of the part that is missing.
            QCOMPARE(idsOf(chat->state().value()), (QStringList{"m0"}));
            QCOMPARE(told.count(), 1);
            QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("本地消息缓存已损坏，部分消息无法显示"));
        } else {
            QCOMPARE(told.count(), 0);
        }
        fx.settle(chat.get());
    }

    void aFullDiskStopsTheSearchIndexUntilSpaceReturns()
    {
        TinyDisk disk(8192);
        if (!disk.ok())
            QSKIP("mounting a tmpfs needs root");
        SearchIndexStore store(disk.path() + QStringLiteral("/search/index.sqlite"));
        // The index is opened while there is room, so the failure below belongs to replaceAgent()
        // alone.
        QVERIFY(store.open());
        // Leaves 16,384 bytes free, far less than the 200,000 bytes of text in the next call.
        disk.fill(16 * 1024);
        QVERIFY(!store.replaceAgent(QStringLiteral("a1"), messages(100, 2000)));
        QTRY_VERIFY(status.isFailing(Place::SearchIndex, Cause::DiskFull));
        disk.freeSpace();
        // The same store object is used again without reopening it: a full disk must not leave it
        // unusable.
        QVERIFY(store.replaceAgent(QStringLiteral("a1"), messages(100, 2000)));
        QTRY_VERIFY(!status.isFailing(Place::SearchIndex));
        // Exactly 100 entries, so the failed attempt left none of its own behind.
        QCOMPARE(store.entryCount(), 100);
    }

    void aRecordingDescriptionThatCannotBeSavedIsTold()
    {
        QTemporaryDir dir;
        FixedPathProvider paths;
        paths.documents = dir.path();
        paths.temporary = dir.path();
        // From here on the storage code takes its folders from this local provider, so it has to
        // be set before sessionDir() is asked for a path.
        PathProvider::setInstance(&paths);
        RecordingSession session;
        session.id = QStringLiteral("mrec_1");
        session.title = QStringLiteral("会议录音");
        session.createdAt = QDateTime::currentDateTime();
        const QString meta = RecordingStorage::sessionDir(session.id) + QStringLiteral("/meta.json");
        // Creates the session's folder as well, with a folder named meta.json where the file
        // should go.
        QVERIFY(QDir().mkpath(meta));
        QSignalSpy told(&status, &LocalStorageStatus::told);
        // The caller gets an exception, and the user is told separately through the status.
        QVERIFY_THROWS_EXCEPTION(std::exception, RecordingStorage::saveMeta(session));
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("无法写入录音文件夹，录音信息暂未保存"));
        QVERIFY(QDir(meta).removeRecursively());
        RecordingStorage::saveMeta(session);
        QTRY_VERIFY(!status.isFailing(Place::Recordings));
        QCOMPARE(modeOf(meta), 0600u);
        // The provider is a local of this test, so the shared pointer is cleared before the object
        // goes.
        PathProvider::setInstance(nullptr);
    }

    // ---- the conversation folder -----------------------------------------------------------

    void aConversationOpenedBeforeTheAgentListWritesToTheNamedFolder()
    {
        ChatFixture fx;
        const QString root = fx.paths.downloads.value() + QStringLiteral("/lumenvale");
        Gate listGate;
        fx.api.answer(QStringLiteral("getAgents"), agentList(QStringLiteral("Alice")));
        // The answer is held back until the gate opens, which keeps the agent's name unknown for
        // the first half of the test.
        fx.api.hold(QStringLiteral("getAgents"), &listGate);
        fx.api.onGetMessages = [](const FakeChatApi::Query&) { return page({msgJson("s1", "a1", 1, 5)}, false); };
        fx.agents->load(); // under way, as when the agents tab asked for it
        auto chat = std::make_unique<ChatNotifier>(QStringLiteral("a1"), fx.deps());
        // The server's messages are shown without waiting for the name. Only the writing waits.
        QTRY_COMPARE(idsOf(chat->state().value()), (QStringList{"s1"}));
        emit fx.hub->messageReceived(liveMessage(QStringLiteral("L1"), QStringLiteral("a1"), 1, 10));
        // Gives a too early write time to happen. That no folder appears can only be checked after
        // a fixed wait.
        QTest::qWait(400);
        QVERIFY2(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(),
                 qPrintable(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(u',')));

        listGate.open();
        const QString alice = root + QStringLiteral("/Alice/messages.msg");
        // s1 and L1 both came before the name was known. They were kept in memory and are written
        // together once the folder is settled.
        QTRY_COMPARE(idsOf(await(ChatStorageService::loadMessagesFromFile(alice))), (QStringList{"s1", "L1"}));
        QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Alice"}));

        // Renamed during the run: the folder stays (the new name is for the next start).
        fx.api.forget(QStringLiteral("getAgents"));
        fx.api.answer(QStringLiteral("getAgents"), agentList(QStringLiteral("Bob")));
        // This load is awaited, so the new name has arrived before L2 does.
        await(fx.agents->load());
        emit fx.hub->messageReceived(liveMessage(QStringLiteral("L2"), QStringLiteral("a1"), 1, 11));
        fx.settle(chat.get());
        // L2 joins the file under Alice, though the list now says Bob. Switching folders in
        // mid-run would split one conversation over two caches.
        QTRY_COMPARE(idsOf(await(ChatStorageService::loadMessagesFromFile(alice))), (QStringList{"s1", "L1", "L2"}));
        QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Alice"}));
        QCOMPARE(chat->cacheFolder(), root + QStringLiteral("/Alice"));
        chat.reset();
    }

    void theRouteNameSettlesTheFolderBeforeTheList()
    {
        ChatFixture fx;
        const QString root = fx.paths.downloads.value() + QStringLiteral("/lumenvale");
        Gate listGate;
        fx.api.answer(QStringLiteral("getAgents"), agentList(QStringLiteral("Alice")));
        fx.api.hold(QStringLiteral("getAgents"), &listGate);
        fx.agents->load();
        // The name comes from the route while the list is still held at the gate, and that alone
        // is enough to settle the folder.
        noteRouteAgentName(fx.agents.get(), QStringLiteral("a1"), QStringLiteral("Alice"));
        auto chat = fx.open();
        emit fx.hub->messageReceived(liveMessage(QStringLiteral("L1"), QStringLiteral("a1"), 1, 10));
        fx.settle(chat.get());
        QTRY_COMPARE(idsOf(await(ChatStorageService::loadMessagesFromFile(root + QStringLiteral("/Alice/messages.msg")))),
                     (QStringList{"L1"}));
        // Opened only after the check, so the list cannot have supplied the name. The load still
        // under way can now finish.
        listGate.open();
        chat.reset();
    }

    void withoutTheAgentsNameNothingIsWritten()
    {
        ChatFixture fx;
        const QString root = fx.paths.downloads.value() + QStringLiteral("/lumenvale");
        // The list fails and no route name is given, so no source for the folder's name remains.
        fx.api.fail(QStringLiteral("getAgents"), FakeApi::unreachable());
        fx.agents->load();
        auto chat = fx.open();
        emit fx.hub->messageReceived(liveMessage(QStringLiteral("L1"), QStringLiteral("a1"), 1, 10));
        fx.settle(chat.get());
        QTest::qWait(200);
        // The conversation works from memory; just its cache is missing.
        QCOMPARE(idsOf(chat->state().value()), (QStringList{"L1"}));
        QVERIFY(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        chat.reset();
    }

    // ---- modes -------------------------------------------------------------------------------

    void ownDataIsPrivateAndDownloadsKeepTheUsersMode()
    {
        QTemporaryDir dir;
        FixedPathProvider paths;
        paths.downloads = dir.filePath(QStringLiteral("Downloads"));
        paths.documents = dir.filePath(QStringLiteral("Documents"));
        paths.temporary = dir.filePath(QStringLiteral("tmp"));
        PathProvider::setInstance(&paths);
        QVERIFY(QDir().mkpath(*paths.downloads));
        // The expected modes follow the mask of whoever runs the test: with 022, folders are 0755
        // and files 0644.
        const unsigned userFolder = 0777 & ~FileModes::userUmask();
        const unsigned userFile = 0666 & ~FileModes::userUmask();

        // The conversation cache: its folder beside the downloads keeps the user's mode, the file
        // is private, also when an older version left it readable.
        const QString agent = *paths.downloads + QStringLiteral("/lumenvale/Alice");
        await(ChatStorageService::saveMessages(agent, messages(1)));
        // Both folder levels are made by the save itself, under the private umask, so the user's
        // mode has to be given to them explicitly.
        QCOMPARE(modeOf(*paths.downloads + QStringLiteral("/lumenvale")), userFolder);
        QCOMPARE(modeOf(agent), userFolder);
        QCOMPARE(modeOf(agent + QStringLiteral("/messages.msg")), 0600u);
        ::chmod(QFile::encodeName(agent + QStringLiteral("/messages.msg")).constData(), 0644);
        // The file was just opened up to 0644. Saving over it must make it private again and not
        // carry the old mode along.
        await(ChatStorageService::saveMessages(agent, messages(2)));
        QCOMPARE(modeOf(agent + QStringLiteral("/messages.msg")), 0600u);

        // A downloaded attachment: the user's mode in Downloads; private in the temporary folder.
        QVERIFY(makeDownloadFolder(agent + QStringLiteral("/sub")));
        QCOMPARE(modeOf(agent + QStringLiteral("/sub")), userFolder);
        // Both files go through the same two calls, so their different modes can only come from
        // where they lie.
        for (const QString& f : {agent + QStringLiteral("/a.png"), paths.temporary + QStringLiteral("/b.png")}) {
            QVERIFY(makeDownloadFolder(QFileInfo(f).path()));
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            settleDownloadedFileMode(f);
        }
        QCOMPARE(modeOf(agent + QStringLiteral("/a.png")), userFile);
        QCOMPARE(modeOf(paths.temporary), 0700u);
        QCOMPARE(modeOf(paths.temporary + QStringLiteral("/b.png")), 0600u);

        // The search index and a recording are private from the start.
        {
            // The store lives in a block of its own, so it is closed before the modes of its files
            // are read.
            SearchIndexStore store(paths.documents + QStringLiteral("/search/messages_index.sqlite"));
            QVERIFY(store.open());
            QVERIFY(store.replaceAgent(QStringLiteral("a1"), messages(3)));
        }
        QCOMPARE(modeOf(paths.documents + QStringLiteral("/search")), 0700u);
        QCOMPARE(modeOf(paths.documents + QStringLiteral("/search/messages_index.sqlite")), 0600u);
        // createSession() already writes meta.json, so both modes can be checked without a further
        // save.
        const RecordingSession rec = RecordingStorage::createSession();
        QCOMPARE(modeOf(RecordingStorage::sessionDir(rec.id)), 0700u);
        QCOMPARE(modeOf(RecordingStorage::sessionDir(rec.id) + QStringLiteral("/meta.json")), 0600u);

        // What an older version left readable is made private at start-up.
        const QString avatars = paths.documents + QStringLiteral("/lumenvale/avatars");
        QVERIFY(QDir().mkpath(avatars));
        QFile avatar(avatars + QStringLiteral("/a1.b64"));
        QVERIFY(avatar.open(QIODevice::WriteOnly));
        avatar.close();
        const QString settings = dir.filePath(QStringLiteral("config/LumenVale/LumenVale.conf"));
        QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
        QFile conf(settings);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.close();
        // Under the private umask these paths are private from the moment they are made. They are
        // opened up here on purpose, or the checks below would pass even if _makeOwnDataPrivate()
        // did nothing.
        for (const QString& p : {paths.documents, avatars, avatars + QStringLiteral("/a1.b64"), QFileInfo(settings).path(), settings})
            ::chmod(QFile::encodeName(p).constData(), QFileInfo(p).isDir() ? 0755 : 0644);
        // Covers the documents folder with the avatars inside it, and the settings file together
        // with its folder.
        _makeOwnDataPrivate(paths, settings);
        QCOMPARE(modeOf(paths.documents), 0700u);
        QCOMPARE(modeOf(avatars), 0700u);
        QCOMPARE(modeOf(avatars + QStringLiteral("/a1.b64")), 0600u);
        QCOMPARE(modeOf(QFileInfo(settings).path()), 0700u);
        QCOMPARE(modeOf(settings), 0600u);
        // The downloads are left as they are.
        QCOMPARE(modeOf(agent + QStringLiteral("/a.png")), userFile);
        PathProvider::setInstance(nullptr);
    }

    // ---- one instance ------------------------------------------------------------------------

    void aSecondStartHandsItsArgumentsToTheFirst()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("lv.sock"));
        SingleInstance first(name);
        QCOMPARE(first.claim({QStringLiteral("lumenvale")}), SingleInstance::Role::Primary);
        // Set up before the second start, since the arguments are handed over while that start is
        // still in its claim().
        QSignalSpy activated(&first, &SingleInstance::activated);
        // No bit for group or others may be set; the owner's bits are left open.
        QCOMPARE(modeOf(name) & 077, 0u); // the socket is the user's alone

        // The second start runs where a second process would: it blocks until the first answers.
        const QStringList args{QStringLiteral("lumenvale"), QStringLiteral("--route"), QStringLiteral("/chat/a1?name=爱丽丝")};
        // claim() waits for an answer that the first instance gives from this thread's event loop.
        // Called directly here it would block that loop, so it runs on a worker thread while
        // QTRY_VERIFY keeps events moving.
        QFuture<SingleInstance::Role> second = QtConcurrent::run([name, args] {
            SingleInstance other(name);
            return other.claim(args);
        });
        QTRY_VERIFY(second.isFinished());
        QCOMPARE(second.result(), SingleInstance::Role::Secondary);
        QCOMPARE(activated.count(), 1);
        // The list arrives complete, with the program name in front and the non-ASCII name in the
        // route unharmed.
        QCOMPARE(activated.at(0).at(0).toStringList(), args);
        QCOMPARE(first.role(), SingleInstance::Role::Primary);
    }

    void aSocketLeftByACrashedRunIsTakenOver()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("lv.sock"));
        // What a killed instance leaves: a bound socket file that nobody listens on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        // bind() creates the socket file, and closing the descriptor does not remove it. Without
        // listen() any attempt to connect is refused, just as after a crash.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(name));

        SingleInstance next(name);
        // The file alone must not make this start a secondary one. With nobody answering behind
        // it, the name is taken over.
        QCOMPARE(next.claim({QStringLiteral("lumenvale")}, 500), SingleInstance::Role::Primary);
        // And it is a working one: a later start reaches it.
        QFuture<SingleInstance::Role> later = QtConcurrent::run([name] { return SingleInstance(name).claim({QStringLiteral("x")}); });
        QTRY_VERIFY(later.isFinished());
        QCOMPARE(later.result(), SingleInstance::Role::Secondary);
    }

    void theSocketNameIsPerUserAndProfile()
    {
        const QString a = SingleInstance::serverNameFor(QStringLiteral("/home/u/.local/share/LumenVale/LumenVale"));
        const QString b = SingleInstance::serverNameFor(QStringLiteral("/tmp/other-profile"));
        QVERIFY(a != b);
        // A slash at the end of the path makes no difference. Otherwise the same profile could be
        // opened by two instances at once.
        QCOMPARE(a, SingleInstance::serverNameFor(QStringLiteral("/home/u/.local/share/LumenVale/LumenVale/")));
        // The user's number is part of the name, so two users with the same profile path do not
        // meet on one socket.
        QVERIFY(a.contains(QString::number(::getuid())));
    }
};

// Runs the tests with a QCoreApplication, which supplies the event loop that the polling checks
// and the local sockets need, without a display.
QTEST_GUILESS_MAIN(TestLocalStorage)
#include "tst_local_storage.moc"
