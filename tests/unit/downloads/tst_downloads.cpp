// The download folder layout, the shared attachment downloader against an in-process HTTP server,
// and the audio duration reader on audio files made here (WAV, and AAC in an M4A container).

#include "models/message.h"
#include "platform/path_provider.h"
#include "services/attachment_download_registry.h"
#include "services/audio_duration.h"
#include "services/download_layout.h"
#include "support/coro_wait.h"
#include "support/test_env.h"
#include "support/test_http_server.h"
#include "audio_fixtures.h"

#include <QDir>
#include <QNetworkReply>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>


using namespace lv;
using lvtest::HttpRequest;
using lvtest::HttpResponder;

namespace {

// Builds a message in which just the id, the content and the two media fields vary. The fixed
// values play no part in the expected names; the id does, as the last resort "attachment_m1"
// shows.
MessageModel message(const QString& id, const QString& content, std::optional<QString> fileName,
                     std::optional<QString> url)
{
    MessageModel m;
    m.id = id;
    m.agentId = QStringLiteral("a1");
    m.senderType = 1;
    m.content = content;
    m.sentAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    m.isDelivered = true;
    m.mediaFileName = std::move(fileName);
    m.mediaUrl = std::move(url);
    return m;
}

// The byte at offset i depends on i % 26 alone, so a slice can be checked without keeping the
// whole body. Offset 27, for example, holds 'b'.
QByteArray payload(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + i % 26);
    return b;
}

// Lists hidden files too, so a leftover whose name starts with a dot would show up. Sorting by
// name lets callers compare the whole list, and a folder that does not exist gives an empty list,
// which suits the failure tests.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Qt Test runs each private slot as a test, once per row if a slot of the same name with "_data"
// fills a table, and calls init() and cleanup() around each run. The layout tests compare pure
// path and name results; the registry tests start a local server, request attachments and then
// check the returned path, the published state, the hooks, the request count and the folder
// contents together. Tests that share m_dir use different folders or file names in it, since it is
// not emptied between runs.
class TstDownloads : public QObject {
    Q_OBJECT

private slots:
    // Sets the paths afresh before each run because rootDir() overwrites m_paths.downloads with
    // its row's value. The folders are named here but not created.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_paths.downloads = m_dir.path() + QStringLiteral("/Downloads");
        m_paths.documents = m_dir.path() + QStringLiteral("/Documents");
        m_paths.temporary = m_dir.path() + QStringLiteral("/tmp");
        PathProvider::setInstance(&m_paths);
    }
    // The provider was registered by address, so the pointer is taken back before the fixture that
    // owns m_paths can go away.
    void cleanup() { PathProvider::setInstance(nullptr); }

    // ---- layout ----

    void rootDir_data()
    {
        // The column is an optional so that a platform without a downloads folder ("none") and one
        // reporting an empty path ("empty") stay separate rows, although both must end in the
        // documents folder. QFETCH has to name this same type.
        QTest::addColumn<std::optional<QString>>("downloads");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("line");
        QTest::newRow("desktop") << std::optional<QString>(QStringLiteral("/home/u/Downloads"))
                                 << QStringLiteral("/home/u/Downloads/lumenvale") << QString();
        // The public folder is derived from what stands before "/Android/": "/storage/emulated/0"
        // plus "/Download". The app's own "files/downloads" part must not survive in the result.
        QTest::newRow("phone private folder")
            << std::optional<QString>(QStringLiteral("/storage/emulated/0/Android/data/app/files/downloads"))
            << QStringLiteral("/storage/emulated/0/Download/lumenvale")
            << QStringLiteral("[DownloadDir] Derived public path: /storage/emulated/0/Download");
        // With "Android" as the very first segment there is no storage prefix to derive from, so
        // the fixed public path is expected, and the log says fallback instead of derived.
        QTest::newRow("Android first") << std::optional<QString>(QStringLiteral("Android/Android/data/x"))
                                       << QStringLiteral("/storage/emulated/0/Download/lumenvale")
                                       << QStringLiteral("[DownloadDir] Fallback to: /storage/emulated/0/Download");
        // A desktop without a Downloads folder: the documents folder, as at start-up.
        QTest::newRow("none") << std::optional<QString>() << QStringLiteral("{documents}/lumenvale")
                              << QStringLiteral("[DownloadDir] Fallback to: {documents}");
        QTest::newRow("empty") << std::optional<QString>(QString()) << QStringLiteral("{documents}/lumenvale")
                               << QStringLiteral("[DownloadDir] Fallback to: {documents}");
    }
    void rootDir()
    {
        QFETCH(std::optional<QString>, downloads);
        QFETCH(QString, root);
        QFETCH(QString, line);
        // The table holds a placeholder because the documents path lies in a temporary folder
        // whose name differs from run to run.
        root.replace(QStringLiteral("{documents}"), m_paths.documents);
        line.replace(QStringLiteral("{documents}"), m_paths.documents);
        m_paths.downloads = downloads;
        lvtest::LogCapture logs;
        QCOMPARE(resolveLumenvaleRootDir(), root);
        QVERIFY(logs.contains(QStringLiteral("[DownloadDir] Root resolved: ") + root));
        // The desktop row leaves this empty: its folder is used directly, so there is no
        // derivation or fallback line to look for. On failure the whole captured log is printed.
        if (!line.isEmpty())
            QVERIFY2(logs.contains(line), qPrintable(logs.lines.join(u'\n')));
        QVERIFY(!QFileInfo::exists(root)); // resolving creates nothing
    }

    // The name is trimmed first, then each forbidden character becomes one underscore, so " a/b:c
    // " gives "a_b_c" and nine forbidden characters give nine underscores. A name with nothing
    // left after trimming falls back to the agent's id. Names made of dots alone have the dots
    // replaced, while "v1.2" keeps its dot.
    void agentDir_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << QStringLiteral("Helper") << QStringLiteral("Helper");
        QTest::newRow("slash and colon") << QStringLiteral(" a/b:c ") << QStringLiteral("a_b_c");
        QTest::newRow("all nine") << QStringLiteral("\\/:*?\"<>|") << QStringLiteral("_________");
        QTest::newRow("empty") << QString() << QStringLiteral("Agent_42");
        QTest::newRow("white space only") << QStringLiteral("   ") << QStringLiteral("Agent_42");
        QTest::newRow("parent") << QStringLiteral("..") << QStringLiteral("__");
        QTest::newRow("self") << QStringLiteral(" . ") << QStringLiteral("_");
        QTest::newRow("dots inside") << QStringLiteral("v1.2") << QStringLiteral("v1.2");
    }
    void agentDir()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        const QString root = m_paths.downloads.value() + QStringLiteral("/lumenvale");
        lvtest::LogCapture logs;
        const QString dir = resolveAgentDownloadDir(QStringLiteral("42"), name);
        QCOMPARE(dir, root + u'/' + folder);
        QVERIFY(logs.contains(QStringLiteral("[DownloadDir] Resolved: ") + dir));
        // Checks that the folder is a direct child of the root after "." and ".." are resolved.
        // Had ".." been kept, cleanPath would turn root/.. into the Downloads folder, whose parent
        // is not the root, and the comparison would fail.
        QCOMPARE(QFileInfo(QDir::cleanPath(dir)).dir().absolutePath(), QDir(root).absolutePath());
    }

    void attachmentFileName_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<std::optional<QString>>("fileName");
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<QString>("expected");
        using O = std::optional<QString>;
        // All three sources are present here, which fixes the order: the stored file name wins
        // over the content and the URL.
        QTest::newRow("file name") << QStringLiteral("caption") << O(QStringLiteral("report.pdf"))
                                   << O(QStringLiteral("/m/x.bin")) << QStringLiteral("report.pdf");
        QTest::newRow("content") << QStringLiteral("notes.txt") << O() << O(QStringLiteral("/m/x.bin"))
                                 << QStringLiteral("notes.txt");
        // Content starting with "voice:" is not a file name, so the last path segment of the URL
        // is used instead. The query "?x=1" must not end up in the name.
        QTest::newRow("voice content takes the URL") << QStringLiteral("voice:2400") << O()
                                                     << O(QStringLiteral("https://h/media/v_1.m4a?x=1"))
                                                     << QStringLiteral("v_1.m4a");
        // With no source left, the message id goes into the name, so nameless attachments of
        // different messages get different names.
        QTest::newRow("nothing at all") << QString() << O() << O() << QStringLiteral("attachment_m1");
        QTest::newRow("URL without path") << QString() << O() << O(QStringLiteral("https://h"))
                                          << QStringLiteral("attachment_m1");
        // The name comes from the content and just the extension from the URL, with its upper case
        // kept: "photo" plus ".JPG".
        QTest::newRow("no extension takes the URL's") << QStringLiteral("photo") << O()
                                                      << O(QStringLiteral("/media/abc.JPG")) << QStringLiteral("photo.JPG");
        // The dot of ".hidden" starts the segment and so does not mark an extension; otherwise the
        // result would be "photo.hidden".
        QTest::newRow("URL segment dot first") << QStringLiteral("photo") << O() << O(QStringLiteral("/media/.hidden"))
                                               << QStringLiteral("photo");
        QTest::newRow("unsafe characters") << QString() << O(QStringLiteral("a/b\\c:d*e?f\"g<h>i|j.txt")) << O()
                                           << QStringLiteral("a_b_c_d_e_f_g_h_i_j.txt");
        // Unlike an agent folder, where ".." becomes "__", a file name made of dots is dropped as
        // a whole and the fallback is used.
        QTest::newRow("parent folder name") << QString() << O(QStringLiteral("..")) << O()
                                            << QStringLiteral("attachment_m1");
        // Replacing the slashes is enough here: without a separator the dots are ordinary
        // characters of one file name, so they may stay.
        QTest::newRow("path climbing") << QString() << O(QStringLiteral("../../.bashrc")) << O()
                                       << QStringLiteral(".._.._.bashrc");
        // The segment is cut off before decoding and cleaned after it. "..%2F..%2Fevil.sh" decodes
        // to "../../evil.sh" and then becomes ".._.._evil.sh"; cleaning before decoding would let
        // the slashes through.
        QTest::newRow("encoded slash in URL") << QString() << O() << O(QStringLiteral("/m/..%2F..%2Fevil.sh"))
                                              << QStringLiteral(".._.._evil.sh");
        // The same order matters for dots: "%2E%2E" turns into ".." by decoding, so the check for
        // dot names has to see the decoded text.
        QTest::newRow("URL segment is dots") << QString() << O() << O(QStringLiteral("/m/%2E%2E"))
                                             << QStringLiteral("attachment_m1");
    }
    void attachmentFileName()
    {
        QFETCH(QString, content);
        QFETCH(std::optional<QString>, fileName);
        QFETCH(std::optional<QString>, url);
        QFETCH(QString, expected);
        QCOMPARE(resolveAttachmentFileName(message(QStringLiteral("m1"), content, fileName, url)), expected);
    }

    // Media items follow the same cleaning, but their last resort is plain "attachment" with no
    // id. A name of blanks counts as missing, so the second row goes on to the URL, where "%20"
    // becomes a space.
    void mediaItemFileName_data()
    {
        QTest::addColumn<std::optional<QString>>("fileName");
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<QString>("expected");
        using O = std::optional<QString>;
        QTest::newRow("name trimmed") << O(QStringLiteral("  a.png ")) << O() << QStringLiteral("a.png");
        QTest::newRow("decoded URL segment") << O(QStringLiteral("  ")) << O(QStringLiteral("/m/my%20file.pdf"))
                                             << QStringLiteral("my file.pdf");
        QTest::newRow("nothing") << O() << O() << QStringLiteral("attachment");
        QTest::newRow("dots") << O(QStringLiteral("..")) << O() << QStringLiteral("attachment");
        QTest::newRow("unsafe") << O(QStringLiteral("x|y")) << O() << QStringLiteral("x_y");
    }
    void mediaItemFileName()
    {
        QFETCH(std::optional<QString>, fileName);
        QFETCH(std::optional<QString>, url);
        QFETCH(QString, expected);
        MediaItemModel item;
        item.mediaFileName = fileName;
        item.mediaUrl = url;
        QCOMPARE(resolveMediaItemFileName(item), expected);
    }

    // Absolute http and https addresses pass through unchanged, whatever the origin is. Relative
    // ones are joined with exactly one slash, whether or not they start with one.
    void mediaUrl()
    {
        const QString origin = QStringLiteral("https://srv.example");
        QCOMPARE(resolveMediaUrl(origin, QStringLiteral("http://x/a")), QStringLiteral("http://x/a"));
        QCOMPARE(resolveMediaUrl(origin, QStringLiteral("https://x/a")), QStringLiteral("https://x/a"));
        QCOMPARE(resolveMediaUrl(origin, QStringLiteral("/media/a")), QStringLiteral("https://srv.example/media/a"));
        QCOMPARE(resolveMediaUrl(origin, QStringLiteral("media/a")), QStringLiteral("https://srv.example/media/a"));
    }

    // ---- registry ----

    void concurrentRequestsShareOneDownload()
    {
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        // The responders are kept unanswered, so the download stays in flight until the test has
        // made both calls and looked at the state in between.
        QList<HttpResponder> waiting;
        server.setHandler([&](const HttpRequest&, HttpResponder r) { waiting.append(r); });
        AttachmentDownloadRegistry registry;
        const QString folder = m_dir.path() + QStringLiteral("/agent");
        const QString url = server.origin() + QStringLiteral("/media/a.png");
        QStringList hookPaths;

        auto first = registry.ensureDownloaded(QString(), QStringLiteral("a.png"), 0, QStringLiteral("m1"), folder, url,
                                               [&](const QString& p) { hookPaths << QStringLiteral("1:") + p; });
        // Same message id and index, therefore the same key "m1#0": this call has to join the
        // running download. It must be made before the first one is awaited, or it would find a
        // finished file and prove nothing about sharing.
        auto second = registry.ensureDownloaded(QString(), QStringLiteral("a.png"), 0, QStringLiteral("m1"), folder, url,
                                                [&](const QString& p) { hookPaths << QStringLiteral("2:") + p; });
        QVERIFY(server.waitForRequests(1));
        QCOMPARE(registry.stateOf(QStringLiteral("m1"), 0).status, AttachmentDownloadStatus::Downloading);
        QCOMPARE(registry.inFlightCount(), 1);
        waiting.first().send(200, payload(1000), "image/png");

        const auto p1 = lvtest::await(std::move(first));
        const auto p2 = lvtest::await(std::move(second));
        const QString expected = folder + QStringLiteral("/a.png");
        QCOMPARE(p1, std::optional<QString>(expected));
        QCOMPARE(p2, std::optional<QString>(expected));
        QCOMPARE(server.requests().size(), 1);
        // The exact list shows that each caller's own hook ran once, with the final path, and in
        // the order of the calls.
        QCOMPARE(hookPaths, (QStringList{QStringLiteral("1:") + expected, QStringLiteral("2:") + expected}));
        // The temporary part file must be gone as well, so the folder holds this one name.
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("a.png")});
        QCOMPARE(QFile(expected).size(), 1000);
        const auto state = registry.stateOf(QStringLiteral("m1"), 0);
        QCOMPARE(state.status, AttachmentDownloadStatus::Completed);
        QCOMPARE(state.localPath, std::optional<QString>(expected));
        QCOMPARE(registry.inFlightCount(), 0);

        // Completed and on disk: no new request, no hook.
        const auto again = lvtest::await(registry.ensureDownloaded(QString(), QStringLiteral("a.png"), 0, QStringLiteral("m1"),
                                                                   folder, url, [&](const QString&) { hookPaths << "x"; }));
        QCOMPARE(again, std::optional<QString>(expected));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(hookPaths.size(), 2);
    }

    // A name is taken if another attachment has claimed it or a file of that name is on disk. The
    // suffix is the first free number, not the attachment's index: m2 has index 0 and still gets
    // "(1)". The steps build on each other, so their order must stay.
    void sameNameIsDeduplicated()
    {
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        // The server answers with the request path, so a saved file tells which attachment it was
        // downloaded for.
        server.setHandler([](const HttpRequest& req, HttpResponder r) { r.send(200, req.path.toUtf8()); });
        AttachmentDownloadRegistry registry;
        const QString folder = m_dir.path() + QStringLiteral("/dedup");
        QDir().mkpath(folder);
        QFile existing(folder + QStringLiteral("/old"));
        QVERIFY(existing.open(QIODevice::WriteOnly)); // a file of another origin, no extension
        existing.close();

        auto get = [&](const QString& id, int index, const QString& name, const QString& path = {}) {
            return lvtest::await(registry.ensureDownloaded(path, name, index, id, folder, server.origin() + "/f/" + id));
        };
        QCOMPARE(get("m1", 0, "doc.pdf"), std::optional<QString>(folder + "/doc.pdf"));
        QCOMPARE(get("m2", 0, "doc.pdf"), std::optional<QString>(folder + "/doc (1).pdf"));
        QCOMPARE(get("m3", 2, "doc.pdf"), std::optional<QString>(folder + "/doc (2).pdf"));
        // No attachment has claimed "old"; it is the file created above that forces the suffix.
        // Without an extension the number goes at the end.
        QCOMPARE(get("m4", 0, "old"), std::optional<QString>(folder + "/old (1)"));
        QCOMPARE(get("m5", 0, ".env"), std::optional<QString>(folder + "/.env"));
        // The leading dot does not start an extension, so the result is ".env (1)" and not "
        // (1).env".
        QCOMPARE(get("m6", 0, ".env"), std::optional<QString>(folder + "/.env (1)"));
        // Template-like text in a name is kept as it is.
        QCOMPARE(get("m7", 0, "a%1b.pdf"), std::optional<QString>(folder + "/a%1b.pdf"));
        // If the name itself were used as a QString::arg template, "%1" would be replaced by the
        // number. The suffixed forms are the ones that would reveal this, hence the second request
        // for each name.
        QCOMPARE(get("m8", 0, "a%1b.pdf"), std::optional<QString>(folder + "/a%1b (1).pdf"));
        QCOMPARE(get("m9", 0, "%2%3"), std::optional<QString>(folder + "/%2%3"));
        QCOMPARE(get("m10", 0, "%2%3"), std::optional<QString>(folder + "/%2%3 (1)"));
        // The same attachment again (its file was removed meanwhile) keeps its name.
        QVERIFY(QFile::remove(folder + "/doc (1).pdf"));
        // m2 must get "(1)" back although m1 still holds the plain name. Its file is missing, so
        // it is also downloaded again, as the content check below confirms.
        QCOMPARE(get("m2", 0, "doc.pdf"), std::optional<QString>(folder + "/doc (1).pdf"));
        QFile f(folder + "/doc (1).pdf");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("/f/m2"));
        // Ten attachments plus the repeated m2. A request count of ten would mean the removed file
        // was reported without being fetched.
        QCOMPARE(server.requests().size(), 11);
    }

    void exhaustedNamesOverwriteThePlainName()
    {
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest&, HttpResponder r) { r.send(200, "fresh"); });
        AttachmentDownloadRegistry registry;
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/agent");
        QVERIFY(QDir().mkpath(folder));
        // Creates "n.txt" and "n (1).txt" to "n (999).txt", a thousand files, so that no numbered
        // candidate is free. Each QFile is flushed and closed when it goes out of scope at the end
        // of its round.
        for (int n = 0; n <= 999; ++n) {
            QFile f(folder + (n == 0 ? QStringLiteral("/n.txt") : QStringLiteral("/n (%1).txt").arg(n)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("older file");
        }
        lvtest::LogCapture logs;
        const auto path = lvtest::await(registry.ensureDownloaded({}, "n.txt", 0, "mx", folder, server.origin() + "/n"));
        QCOMPARE(path, std::optional<QString>(folder + QStringLiteral("/n.txt")));
        QVERIFY(logs.contains(QStringLiteral("[AttachmentDownloadRegistry] WARNING: Dedup exhausted for n.txt in ") + folder));
        // Downloaded over the plain name, not taken from the file that was there.
        QCOMPARE(server.requests().size(), 1);
        QFile saved(*path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("fresh"));
        // The data is written to a ".part" file next to the target first; none may remain once the
        // target has been replaced.
        QVERIFY(!QFileInfo::exists(*path + QStringLiteral(".part")));
    }

    // The registry is given raw names here, without the resolve functions in front of it, so it
    // has to clean them itself. Names that are blank or just dots become "attachment"; in the
    // others each forbidden character turns into an underscore, as in "/etc/passwd" to
    // "_etc_passwd".
    void unsafeNamesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::newRow("parent") << QStringLiteral("..") << QStringLiteral("attachment");
        QTest::newRow("self") << QStringLiteral(" . ") << QStringLiteral("attachment");
        QTest::newRow("climbing") << QStringLiteral("../escape.txt") << QStringLiteral(".._escape.txt");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << QStringLiteral("_etc_passwd");
        QTest::newRow("forbidden only") << QStringLiteral("?*:") << QStringLiteral("___");
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("attachment");
    }
    void unsafeNamesStayInTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest&, HttpResponder r) { r.send(200, "x"); });
        AttachmentDownloadRegistry registry;
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/agent");
        const auto path = lvtest::await(registry.ensureDownloaded({}, name, 0, "m", folder, server.origin() + "/x"));
        QCOMPARE(path, std::optional<QString>(folder + u'/' + saved));
        // The agent folder is one level below this directory and, being a folder, is not listed.
        // An entry here would be a file that climbed out by one "..".
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(filesIn(folder), QStringList{saved});
    }

    // The first argument is a local path known from before. If that file exists it is returned as
    // it is, so the server's different answer "new" must never be asked for.
    void presentFileIsTakenWithoutDownload()
    {
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest&, HttpResponder r) { r.send(200, "new"); });
        AttachmentDownloadRegistry registry;
        const QString folder = m_dir.path() + QStringLiteral("/present");
        QDir().mkpath(folder);
        const QString kept = folder + QStringLiteral("/kept.txt");
        QFile f(kept);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier run");
        f.close();
        bool hookCalled = false;
        QSignalSpy changed(&registry, &AttachmentDownloadRegistry::changed);

        const auto path = lvtest::await(registry.ensureDownloaded(kept, "kept.txt", 0, "m9", folder, server.origin() + "/k",
                                                                  [&](const QString&) { hookCalled = true; }));
        QCOMPARE(path, std::optional<QString>(kept));
        // The hook belongs to a finished download, and a file that was already there is not one.
        // The state still becomes Completed, with a single change signal.
        QVERIFY(!hookCalled);
        QCOMPARE(server.requests().size(), 0);
        QCOMPARE(registry.stateOf("m9", 0).status, AttachmentDownloadStatus::Completed);
        QCOMPARE(changed.size(), 1);
        // The claimed path is not given to another attachment of the same name.
        const auto other = lvtest::await(registry.ensureDownloaded({}, "kept.txt", 0, "m10", folder, server.origin() + "/k"));
        // m10 passes no known path, so it needs a name of its own, and "kept.txt" is both claimed
        // by m9 and on disk.
        QCOMPARE(other, std::optional<QString>(folder + "/kept (1).txt"));
        // Without a URL or name nothing can be had.
        QCOMPARE(lvtest::await(registry.ensureDownloaded({}, "x", 0, "m11", folder, {})), std::optional<QString>());
        // Here the URL is given and the name is missing. Both cases end with no path instead of an
        // error the caller must catch.
        QCOMPARE(lvtest::await(registry.ensureDownloaded({}, {}, 0, "m11", folder, "http://h/x")), std::optional<QString>());
    }

    // Rows without an error part expect some error text but not its wording, which comes from the
    // network layer. The others name the HTTP status or the inactivity limit; "0.5 s" must match
    // the 500 ms the registry is given in the test.
    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("cut half-way") << QStringLiteral("truncated") << QString();
        QTest::newRow("404 page") << QStringLiteral("404") << QStringLiteral("404");
        QTest::newRow("server error") << QStringLiteral("500") << QStringLiteral("500");
        QTest::newRow("refused") << QStringLiteral("refused") << QString();
        QTest::newRow("stalled") << QStringLiteral("stalled") << QStringLiteral("no data received for 0.5 s");
    }
    void failuresLeaveNoFile()
    {
        QFETCH(QString, mode);
        QFETCH(QString, errorPart);
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        // The numeric modes are sent as the status itself: "404" becomes 404. Their HTML body is
        // there to show that an error page is not saved as the attachment.
        server.setHandler([&](const HttpRequest&, HttpResponder r) {
            if (mode == QLatin1String("truncated")) {
                // Fewer bytes than announced, 40000 of 100000. The connection ending must not be
                // taken for the end of the file.
                r.sendTruncated(200, payload(40000), 100000);
            } else if (mode == QLatin1String("stalled")) { // a part, then silence on an open connection
                r.sendHead(200, 100000, "application/octet-stream");
                r.write(payload(1000));
            } else
                r.send(mode.toInt(), "<html><body>Not here</body></html>", "text/html");
        });
        QString url = server.origin() + QStringLiteral("/media/big.bin");
        if (mode == QLatin1String("refused")) {
            // Lets the system pick a free port, then closes the listener, so the address is valid
            // but nothing answers there.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1/x").arg(probe.serverPort());
            probe.close();
        }
        // A short inactivity limit keeps the stalled row quick. It has to stay well below the
        // 15000 ms the test waits for the result.
        AttachmentDownloadRegistry registry({}, DownloadLimits{.inactivityMs = 500});
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/agent");
        QStringList hookPaths;
        lvtest::LogCapture logs;

        const auto path = lvtest::await(registry.ensureDownloaded({}, "big.bin", 1, "m7", folder, url,
                                                                  [&](const QString& p) { hookPaths << p; }),
                                        15000);
        QCOMPARE(path, std::optional<QString>());
        QVERIFY(hookPaths.isEmpty());
        // Covers the part file too, since 1000 or 40000 bytes had already arrived in the stalled
        // and truncated rows.
        QCOMPARE(filesIn(folder), QStringList());
        const auto state = registry.stateOf("m7", 1);
        QCOMPARE(state.status, AttachmentDownloadStatus::Failed);
        QVERIFY(state.error && !state.error->isEmpty());
        QVERIFY2(state.error->contains(errorPart), qPrintable(*state.error));
        // The key in the log is the message id, "#" and the index, so index 1 of m7 reads "m7#1".
        QVERIFY(logs.contains(QStringLiteral("[AttachmentDownloadRegistry] WARNING: Download failed for m7#1: ")));
        QVERIFY(logs.contains(QStringLiteral("[AttachmentDL] FAILED: key=m7#1, error=")));

        // The next request tries again, under the same name, and its hook runs.
        if (mode == QLatin1String("refused"))
            return;
        // The refused row has returned by now, as its URL still points to the closed port. The
        // other rows keep their URL and get a new answer.
        server.setHandler([](const HttpRequest&, HttpResponder r) { r.send(200, "ok"); });
        const auto retry = lvtest::await(registry.ensureDownloaded({}, "big.bin", 1, "m7", folder, url,
                                                                   [&](const QString& p) { hookPaths << p; }));
        // A failed attempt must not leave its claim on the name behind as if it were another
        // attachment's, or the retry would be saved as "big (1).bin".
        QCOMPARE(retry, std::optional<QString>(folder + QStringLiteral("/big.bin")));
        // The single entry comes from the retry; the hook of the failed attempt is not run later.
        QCOMPARE(hookPaths, QStringList{*retry});
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("big.bin")});
    }

    void progressIsPublishedPerWholePercent()
    {
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        const QByteArray body = payload(3'000'000);
        server.setHandler([&](const HttpRequest&, HttpResponder r) { r.send(200, body, "application/octet-stream"); });
        AttachmentDownloadRegistry registry;
        QList<int> published;
        // The signal carries the key, such as "mp#0". The part before "#" is the message id, and
        // the index is known to be 0 here. An unknown progress is recorded as -1, which no real
        // percentage can equal.
        connect(&registry, &AttachmentDownloadRegistry::changed, this, [&](const QString& key) {
            const auto s = registry.stateOf(key.section(u'#', 0, 0), 0);
            if (s.status == AttachmentDownloadStatus::Downloading)
                published << (s.progress ? int(std::lround(*s.progress * 100)) : -1);
        });
        QTemporaryDir dir;
        const auto path = lvtest::await(registry.ensureDownloaded({}, "big.bin", 0, "mp", dir.path(), server.origin() + "/b"));
        QVERIFY(path);
        QCOMPARE(QFile(*path).size(), qint64(body.size()));
        QVERIFY(published.size() >= 2);
        // The upper bound is one -1 for the start plus the 101 whole percents from 0 to 100.
        // Without the limit, a body of three million bytes could signal for each chunk received.
        QVERIFY(published.size() <= 102);
        for (int i = 1; i < published.size(); ++i)
            QVERIFY2(published[i] != published[i - 1], "the same whole percent was published twice");
        QCOMPARE(published.first(), -1); // started without a known size
    }

    // Both callers wait for the same download, and the first one's hook throws. The exception must
    // be caught per hook: the second hook still runs, both calls still return a path, and the log
    // names the key and the message.
    void throwingHookDoesNotStopOthers()
    {
        lvtest::TestHttpServer server;
        QVERIFY(server.listen());
        // Holding the answer back makes sure both hooks are registered before the download can
        // finish.
        QList<HttpResponder> waiting;
        server.setHandler([&](const HttpRequest&, HttpResponder r) { waiting.append(r); });
        AttachmentDownloadRegistry registry;
        QTemporaryDir dir;
        bool secondRan = false;
        lvtest::LogCapture logs;
        auto a = registry.ensureDownloaded({}, "h.txt", 0, "mh", dir.path(), server.origin() + "/h",
                                           [](const QString&) { throw std::runtime_error("boom"); });
        auto b = registry.ensureDownloaded({}, "h.txt", 0, "mh", dir.path(), server.origin() + "/h",
                                           [&](const QString&) { secondRan = true; });
        QVERIFY(server.waitForRequests(1));
        waiting.first().send(200, "h");
        QVERIFY(lvtest::await(std::move(a)));
        QVERIFY(lvtest::await(std::move(b)));
        QVERIFY(secondRan);
        QVERIFY(logs.contains(QStringLiteral("WARNING: completion hook failed for mh#0: boom")));
    }

    // A large download goes to the file as it arrives: whenever progress is published, the part
    // file holds all that was received except at most the network client's read buffer, and that
    // buffer is bounded. The server is the in-process HTTPS one, streaming as the socket drains.
    void largeDownloadIsStreamedToDisk()
    {
        QTemporaryDir certDir;
        const lvtest::TestCert cert = lvtest::loopbackCert(certDir.path());
        QVERIFY(!cert.isNull());
        lvtest::TestHttpServer server;
        QVERIFY(server.listen(&cert));
        constexpr qint64 total = 64ll * 1024 * 1024;
        // The 26 extra bytes leave room for the start position: at offset % 26 == 25 there are
        // still 262145 bytes, so a slice of up to 256 KiB is complete. One small block can thus
        // stand for all 64 MiB.
        const QByteArray pattern = payload(256 * 1024 + 26);
        const auto bytesAt = [&pattern](qint64 offset, qint64 size) { return pattern.mid(offset % 26, size); };
        server.setHandler([&](const HttpRequest&, HttpResponder r) { r.sendStreamed(200, total, bytesAt); });

        // The default limits, kept in a variable because the checks at the end compare against the
        // same readBufferBytes the registry was given.
        const DownloadLimits limits;
        // The test server's self-signed loopback certificate needs the development option.
        AttachmentDownloadRegistry registry(_DevHttpOverrides(true), limits);
        QTemporaryDir dir;
        const QString part = dir.path() + QStringLiteral("/large.bin.part");
        qint64 mostUnwritten = 0;
        qint64 onDiskBeforeTheEnd = 0;
        QSet<qint64> readBuffers;
        // The slot runs directly within the signal, in the same thread, so the file size is read
        // at the very moment the progress is published.
        connect(&registry, &AttachmentDownloadRegistry::changed, this, [&](const QString& key) {
            const auto s = registry.stateOf(key.section(u'#', 0, 0), 0);
            if (s.status != AttachmentDownloadStatus::Downloading || !s.progress)
                return;
            // The state gives a fraction, not bytes, so the count is worked back from the total:
            // 0.25 of 67108864 is 16777216.
            const qint64 received = qint64(*s.progress * double(total));
            const qint64 onDisk = QFileInfo(part).size();
            mostUnwritten = std::max(mostUnwritten, received - onDisk);
            // Sizes near the end are left out, so that a file written in one go when the transfer
            // finishes would not pass as streaming.
            if (*s.progress < 0.9)
                onDiskBeforeTheEnd = std::max(onDiskBeforeTheEnd, onDisk);
            // The replies are found as children of the registry. Collecting their buffer sizes in
            // a set leaves one element if all of them use the same limit.
            for (const QNetworkReply* reply : registry.findChildren<QNetworkReply*>())
                readBuffers << reply->readBufferSize();
        });

        const auto path = lvtest::await(
            registry.ensureDownloaded({}, "large.bin", 0, "ml", dir.path(), server.origin() + "/large"), 120000);
        QCOMPARE(path, std::optional<QString>(dir.path() + QStringLiteral("/large.bin")));
        QCOMPARE(QFileInfo(*path).size(), total);
        // How far the transfer has got at the last published progress depends on the machine's
        // load; that the file already held data then does not.
        QVERIFY2(onDiskBeforeTheEnd > 0, "the file grows while the transfer runs");
        QVERIFY2(mostUnwritten <= limits.readBufferBytes, qPrintable(QString::number(mostUnwritten)));
        // This also fails on an empty set, that is, if no reply was seen at all. A size of 0 would
        // mean an unlimited buffer in Qt.
        QCOMPARE(readBuffers, QSet<qint64>{limits.readBufferBytes});
        QFile saved(*path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // An offset deep in the file that is not a multiple of 26: 40000003 % 26 is 17, so the
        // first byte read must be 'r'. Lost or repeated data before this point would shift the
        // pattern, unless by a multiple of 26.
        QVERIFY(saved.seek(40'000'003));
        QCOMPARE(saved.read(1000), bytesAt(40'000'003, 1000));
    }

    // ---- audio duration ----

    void durationOfWav()
    {
        const QString path = m_dir.path() + QStringLiteral("/clip.wav");
        // Evaluated from left to right this is 38400 samples, 2.4 seconds at 16000 per second.
        // Writing 24 / 10 first would give 2 in integer arithmetic. PCM has no padding, so exactly
        // 2400 ms is expected.
        QVERIFY(lvtest::writeWav(path, 16000, 16000 * 24 / 10));
        QCOMPARE(readAudioDurationMs(path), std::optional<qint64>(2400));
    }

    void durationOfM4a()
    {
        const QString path = m_dir.path() + QStringLiteral("/voice.m4a");
        QVERIFY(lvtest::writeM4a(path, 44100, 44100 * 24 / 10));
        const auto ms = readAudioDurationMs(path);
        QVERIFY(ms);
        // AAC stores whole frames of 1024 samples, about 23 ms at 44100 Hz, so the stored length
        // can differ from the 105840 samples written. The tolerance is a little more than one
        // frame.
        QVERIFY2(std::abs(*ms - 2400) <= 30, qPrintable(QString::number(*ms)));
    }

    void durationOfNonAudio()
    {
        const QString text = m_dir.path() + QStringLiteral("/note.txt");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not audio at all");
        f.close();
        // A readable file that is not audio and a missing file both give no value. A 0 would look
        // like a real, empty recording.
        QCOMPARE(readAudioDurationMs(text), std::optional<qint64>());
        QCOMPARE(readAudioDurationMs(m_dir.path() + QStringLiteral("/missing.m4a")), std::optional<qint64>());
    }

private:
    // Lives as long as the test object and is removed with it. Tests that count or list files in a
    // fresh folder for each row make a QTemporaryDir of their own.
    QTemporaryDir m_dir;
    FixedPathProvider m_paths;
};

// Supplies a QCoreApplication, whose event loop the network code needs, without requiring a
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TstDownloads)
#include "tst_downloads.moc"
