// Opening, saving and copying attachments: the decisions of the shared actions with a fake file
// opener and clipboard, on real files in a temporary Downloads folder.

#include "services/attachment_actions.h"
#include "services/attachment_download_registry.h"
#include "support/coro_wait.h"
#include "support/fake_clipboard.h"
#include "support/fake_file_opener.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::await;

namespace {

// Does not create folders, so a test must make the parent folder first.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file and an empty one both read as empty, so compare with content that is not empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An opener whose answer waits until the test releases it.
class GatedOpener final : public QObject, public FileOpener {
    Q_OBJECT
public:
    // Counts the calls that came in, not those that finished, so a test can see that an open is
    // waiting.
    int calls = 0;
    OpenFileResult result;
    QCoro::Task<OpenFileResult> openFile(QString) override
    {
        ++calls;
        // Suspends until the signal comes. A release sent before this point would be lost, so wait
        // for calls to rise before emitting it.
        co_await qCoro(this, &GatedOpener::released);
        co_return result;
    }
    bool openUrl(const QUrl&) override { return true; }
signals:
    void released();
};

// The order of the members matters. root comes first because the two paths are built from it;
// actions comes last so that it is destroyed before the registry, opener and clipboard it points
// to. The callbacks hold this, so the fixture must stay where it is.
struct Fixture {
    QTemporaryDir root;
    QString downloads = root.path() + QStringLiteral("/Downloads");
    QString agentDir = root.path() + QStringLiteral("/agent");
    AttachmentDownloadRegistry registry;
    lvtest::FakeFileOpener opener;
    lvtest::FakeClipboard clipboard;
    // Stands for the answer of the save dialog; no value means that the user cancelled.
    std::optional<QString> savePath;
    std::unique_ptr<AttachmentActions> actions;

    explicit Fixture(FileOpener* customOpener = nullptr)
    {
        // Only the agent folder is made. Downloads is left out on purpose for the tests: one
        // checks that it does not appear, others create it or block it.
        QDir().mkpath(agentDir);
        AttachmentActionsDependencies deps;
        deps.registry = &registry;
        // A custom opener is borrowed, not owned, and must be declared before the fixture.
        deps.opener = customOpener ? customOpener : &opener;
        deps.clipboard = &clipboard;
        // A local address where no server is expected to answer, so each download attempt fails
        // without the network.
        deps.origin = [] { return QStringLiteral("http://127.0.0.1:1"); };
        deps.platformDownloadsDir = [this] { return std::optional<QString>(downloads); };
        deps.pickSavePath = [this](QString) -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> chosen = savePath; // a copy: the test reads savePath afterwards
            co_return chosen;
        };
        // A fixed clock makes names built from the time predictable.
        deps.nowMillis = [] { return qint64(1700000000000); };
        actions = std::make_unique<AttachmentActions>(std::move(deps));
    }
    // A local attachment file in the agent folder.
    AttachmentRef local(const QString& name, const QByteArray& bytes, const QString& url = QStringLiteral("/media/x"))
    {
        // Writes a real file, so the reference starts out with a valid local copy. The address is
        // there for the case that a test removes that copy.
        writeFile(agentDir + u'/' + name, bytes);
        AttachmentRef ref;
        ref.messageId = QStringLiteral("m1");
        ref.localPath = agentDir + u'/' + name;
        ref.fileName = name;
        ref.url = url;
        ref.folder = agentDir;
        return ref;
    }
};

} // namespace

class TstAttachmentActions : public QObject {
    Q_OBJECT
private slots:
    void previewKinds_data();
    void previewKinds();
    void freeNames();
    void saveNames_data();
    void saveNames();
    void mediaUrlJoin_data();
    void mediaUrlJoin();
    void downloadsFolder();
    void textPreviewThenSecondIgnored();
    void markdownAndFallbacks();
    void systemFailsCopiesWithSuffix();
    void doubleOpenIsIgnored();
    void missingUrlAndVanishedFile();
    void saveAndSaveAs();
    void copyToClipboard();
};

// The extension alone decides, in any case of letters. None means that the file is left to the
// system. The enum is stored as int to keep the column a plain type.
void TstAttachmentActions::previewKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("preview");
    using P = AttachmentActions::Preview;
    QTest::newRow("md capitals") << "NOTES.MD" << int(P::Markdown);
    QTest::newRow("markdown") << "guide.markdown" << int(P::Markdown);
    QTest::newRow("yaml") << "config.yaml" << int(P::Plain);
    // The name starts with its only point, and what follows counts as the extension.
    QTest::newRow("gitignore") << ".gitignore" << int(P::Plain);
    QTest::newRow("pdf") << "report.pdf" << int(P::None);
    QTest::newRow("no dot") << "README" << int(P::None);
    QTest::newRow("trailing dot") << "notes." << int(P::None);
}

void TstAttachmentActions::previewKinds()
{
    QFETCH(QString, name);
    QFETCH(int, preview);
    QCOMPARE(int(AttachmentActions::previewOf(name)), preview);
}

// A taken name gets the first free number, so existing files are not overwritten. The checks build
// on each other, as the files written stay in the folder.
void TstAttachmentActions::freeNames()
{
    QTemporaryDir dir;
    const QString d = dir.path();
    QCOMPARE(AttachmentActions::freeTargetPath(d, QStringLiteral("a.pdf")), d + QStringLiteral("/a.pdf"));
    writeFile(d + QStringLiteral("/a.pdf"), "1");
    writeFile(d + QStringLiteral("/a_1.pdf"), "1");
    // a.pdf and a_1.pdf both exist, so the count goes on to 2.
    QCOMPARE(AttachmentActions::freeTargetPath(d, QStringLiteral("a.pdf")), d + QStringLiteral("/a_2.pdf"));
    writeFile(d + QStringLiteral("/README"), "1");
    // Without an extension the number goes at the very end.
    QCOMPARE(AttachmentActions::freeTargetPath(d, QStringLiteral("README")), d + QStringLiteral("/README_1"));
    writeFile(d + QStringLiteral("/x.tar.gz"), "1");
    // Only the part after the last point is the extension, so the number lands between "x.tar" and
    // ".gz".
    QCOMPARE(AttachmentActions::freeTargetPath(d, QStringLiteral("x.tar.gz")), d + QStringLiteral("/x.tar_1.gz"));
    // A name that is a path or only dots never leaves the folder.
    QCOMPARE(AttachmentActions::freeTargetPath(d, QStringLiteral("../../etc/passwd")), d + QStringLiteral("/.._.._etc_passwd"));
    // Two points alone would mean the parent folder, so a fixed name takes their place.
    QCOMPARE(AttachmentActions::freeTargetPath(d, QStringLiteral("..")), d + QStringLiteral("/attachment"));
}

void TstAttachmentActions::saveNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("content") << "报告.pdf" << "/media/abc.pdf" << "报告.pdf";
    // The content of a voice message is not a file name, so the last part of the address is used.
    QTest::newRow("voice") << "voice:3000" << "/media/v/rec_1.m4a" << "rec_1.m4a";
    // With neither a name nor an address, the name is built from the time passed in.
    QTest::newRow("empty, no url") << "" << "" << "file_1700000000000";
    // Each forbidden character becomes one underscore, without merging neighbours: ">:" turns into
    // two.
    QTest::newRow("unsafe") << "a<b>:c\"d|e?f*g\\h/i.txt" << "" << "a_b__c_d_e_f_g_h_i.txt";
    QTest::newRow("dots") << ".." << "" << "file_1700000000000";
}

void TstAttachmentActions::saveNames()
{
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(AttachmentActions::saveNameFor(name, url, 1700000000000), expected);
}

// Whatever slashes the two parts bring, exactly one ends up between them. A full address ignores
// the origin, and an empty one stays empty instead of becoming the bare origin.
void TstAttachmentActions::mediaUrlJoin_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "https://h" << "media/a" << "https://h/media/a";
    QTest::newRow("rooted") << "https://h" << "/media/a" << "https://h/media/a";
    QTest::newRow("origin slash, relative") << "https://h/" << "media/a" << "https://h/media/a";
    QTest::newRow("origin slash, rooted") << "https://h/" << "/media/a" << "https://h/media/a";
    QTest::newRow("absolute") << "https://h" << "http://cdn/x.png" << "http://cdn/x.png";
    QTest::newRow("empty") << "https://h" << "" << "";
}

void TstAttachmentActions::mediaUrlJoin()
{
    QFETCH(QString, origin);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(AttachmentActions::joinMediaUrl(origin, url), expected);
}

// An ordinary folder passes through unchanged. An app's private Android folder, or no folder at
// all, is replaced with the shared Download folder. Only strings are compared, so the paths need
// not exist.
void TstAttachmentActions::downloadsFolder()
{
    QCOMPARE(AttachmentActions::resolveDownloadsPath(QStringLiteral("/home/u/Downloads")), QStringLiteral("/home/u/Downloads"));
    QCOMPARE(AttachmentActions::resolveDownloadsPath(QStringLiteral("/storage/emulated/0/Android/data/app/files/downloads")),
             QStringLiteral("/storage/emulated/0/Download"));
    QCOMPARE(AttachmentActions::resolveDownloadsPath(std::nullopt), QStringLiteral("/storage/emulated/0/Download"));
}

void TstAttachmentActions::textPreviewThenSecondIgnored()
{
    Fixture f;
    // The signal carries the title, the text and whether it is Markdown, in that order.
    QSignalSpy previews(f.actions.get(), &AttachmentActions::textPreviewRequested);
    const AttachmentRef ref = f.local(QStringLiteral("run.log"), "第一行\nline 2\n");
    await(f.actions->openFile(ref, QStringLiteral("run.log")));
    QCOMPARE(previews.size(), 1);
    QCOMPARE(previews.at(0).at(0).toString(), QStringLiteral("run.log"));
    QCOMPARE(previews.at(0).at(1).toString(), QStringLiteral("第一行\nline 2\n"));
    QCOMPARE(previews.at(0).at(2).toBool(), false);
    // A second preview while the first is open is ignored; after closing it opens again.
    await(f.actions->openFile(ref, QStringLiteral("run.log")));
    // The preview counts as open until previewClosed is called; the actions cannot tell by
    // themselves that it was closed.
    QCOMPARE(previews.size(), 1);
    f.actions->previewClosed();
    await(f.actions->openFile(ref, QStringLiteral("run.log")));
    QCOMPARE(previews.size(), 2);
    // A text shown in the preview does not also go to the system.
    QVERIFY(f.opener.openedFiles.isEmpty());
    QVERIFY(!f.actions->isOpeningFile());
}

void TstAttachmentActions::markdownAndFallbacks()
{
    Fixture f;
    QSignalSpy previews(f.actions.get(), &AttachmentActions::textPreviewRequested);
    await(f.actions->openLocalFile(f.local(QStringLiteral("Notes.MD"), "# 标题").localPath, QStringLiteral("Notes.MD")));
    QCOMPARE(previews.size(), 1);
    QCOMPARE(previews.at(0).at(2).toBool(), true);
    // Without this the next preview would be ignored for the wrong reason, and the check of the
    // unreadable text would prove nothing.
    f.actions->previewClosed();
    // Not UTF-8 text: the system opens it instead.
    const QString bad = f.local(QStringLiteral("data.txt"), QByteArray("\xff\xfe\x00\x41", 4)).localPath;
    // The byte 0xff cannot occur in UTF-8. The length is given because the data contains a zero
    // byte, which would otherwise end it early.
    await(f.actions->openLocalFile(bad, QStringLiteral("data.txt")));
    QCOMPARE(previews.size(), 1);
    QCOMPARE(f.opener.openedFiles, QStringList{bad});
    // Other kinds go to the system; success copies nothing.
    const QString pdf = f.local(QStringLiteral("report.pdf"), "%PDF").localPath;
    await(f.actions->openLocalFile(pdf, QStringLiteral("report.pdf")));
    QCOMPARE(f.opener.openedFiles.last(), pdf);
    // Downloads is not even created when the system opens the file.
    QVERIFY(!QFileInfo::exists(f.downloads));
}

// When no app can open the file, it is copied to Downloads so that the user still gets it. The
// copy takes a free name and leaves older files alone.
void TstAttachmentActions::systemFailsCopiesWithSuffix()
{
    Fixture f;
    f.opener.result = OpenFileResult{OpenFileResult::Type::NoAppToOpen, QStringLiteral("no app")};
    QDir().mkpath(f.downloads);
    writeFile(f.downloads + QStringLiteral("/report.pdf"), "old");
    writeFile(f.downloads + QStringLiteral("/report_1.pdf"), "old");
    QSignalSpy messages(f.actions.get(), &AttachmentActions::message);
    const QString pdf = f.local(QStringLiteral("report.pdf"), "%PDF-new").localPath;
    await(f.actions->openLocalFile(pdf, QStringLiteral("report.pdf")));
    // report.pdf and report_1.pdf are taken, so the copy becomes report_2.pdf. The message still
    // gives the original name.
    QCOMPARE(readFile(f.downloads + QStringLiteral("/report_2.pdf")), QByteArray("%PDF-new"));
    QCOMPARE(readFile(f.downloads + QStringLiteral("/report.pdf")), QByteArray("old"));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("文件已保存到下载目录：report.pdf"));

    // Downloads cannot be created (a file stands in its place): the combined failure text.
    Fixture g;
    g.opener.result = f.opener.result;
    // A file in the folder's place makes creating Downloads fail, so both opening and copying go
    // wrong and one message covers both.
    writeFile(g.downloads, "not a folder");
    QSignalSpy failed(g.actions.get(), &AttachmentActions::message);
    await(g.actions->openLocalFile(g.local(QStringLiteral("a.bin"), "x").localPath, QStringLiteral("a.bin")));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("无法打开文件，且保存到下载目录失败。请安装对应的应用后重试。"));
}

void TstAttachmentActions::doubleOpenIsIgnored()
{
    // Declared before the fixture, which keeps a pointer to it.
    GatedOpener gated;
    Fixture f(&gated);
    const AttachmentRef ref = f.local(QStringLiteral("a.pdf"), "%PDF");
    QSignalSpy opening(f.actions.get(), &AttachmentActions::openingChanged);
    // Kept without awaiting it: the task runs up to the gate and stays there, so a second open can
    // come in between.
    auto first = f.actions->openFile(ref, QStringLiteral("a.pdf"));
    // Lets the event loop run until the first open has reached the opener.
    QTRY_COMPARE(gated.calls, 1);
    QVERIFY(f.actions->isOpeningFile());
    await(f.actions->openFile(ref, QStringLiteral("a.pdf"))); // returns at once
    QCOMPARE(gated.calls, 1);
    emit gated.released();
    // Finishing the first task before the checks ensures that the opening flag has been reset.
    await(std::move(first));
    QVERIFY(!f.actions->isOpeningFile());
    // One change when opening starts and one when it ends; the ignored call adds none.
    QCOMPARE(opening.size(), 2);
}

void TstAttachmentActions::missingUrlAndVanishedFile()
{
    Fixture f;
    QSignalSpy dialogs(f.actions.get(), &AttachmentActions::dialogRequested);
    QSignalSpy messages(f.actions.get(), &AttachmentActions::message);
    // Has neither a local path nor an address, so there is nothing to open or to download.
    AttachmentRef none;
    none.messageId = QStringLiteral("m0");
    await(f.actions->openFile(none, QStringLiteral("合同.docx")));
    // A failed open shows a dialog with the file name, while saving and copying report the same
    // cause as short messages.
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("无法打开文件"));
    QCOMPARE(dialogs.at(0).at(1).toString(), QStringLiteral("文件地址为空，无法打开。\n\n文件名: 合同.docx"));
    await(f.actions->saveToDownloads(none, QStringLiteral("x")));
    await(f.actions->saveAs(none, QStringLiteral("x")));
    await(f.actions->copyToClipboard(none, false));
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("文件地址为空，无法保存"));
    QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("文件地址为空，无法保存"));
    QCOMPARE(messages.at(2).at(0).toString(), QStringLiteral("文件地址为空，无法复制"));
    QVERIFY(!f.actions->isOpeningFile());

    // The recorded copy was deleted outside the app: it is downloaded again (here the server is
    // unreachable), the progress dialog comes and goes, and the user is told.
    AttachmentRef gone = f.local(QStringLiteral("gone.pdf"), "x");
    // Removed after the reference was made, so the path is still set but leads nowhere.
    QFile::remove(gone.localPath);
    QSignalSpy progress(f.actions.get(), &AttachmentActions::progressChanged);
    await(f.actions->openFile(gone, QStringLiteral("gone.pdf")));
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.at(3).at(0).toString(), QStringLiteral("下载失败，请重试"));
    // At least one change to show the progress and one to hide it; steps in between may add more.
    QVERIFY(progress.size() >= 2);
    QVERIFY(!f.actions->progressVisible());
    QVERIFY(f.opener.openedFiles.isEmpty());
    QVERIFY(!f.actions->isOpeningFile());
}

void TstAttachmentActions::saveAndSaveAs()
{
    Fixture f;
    QSignalSpy messages(f.actions.get(), &AttachmentActions::message);
    AttachmentRef ref = f.local(QStringLiteral("photo.png"), "PNGDATA");
    QDir().mkpath(f.downloads);
    writeFile(f.downloads + QStringLiteral("/photo.png"), "old");
    // An explicit save replaces a file of the same name, unlike the copy made after a failed open,
    // which takes a new name.
    await(f.actions->saveToDownloads(ref, QStringLiteral("photo.png")));
    QCOMPARE(readFile(f.downloads + QStringLiteral("/photo.png")), QByteArray("PNGDATA")); // replaced
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("已保存到: Download/photo.png"));
    QCOMPARE(messages.last().at(1).toInt(), 3000);

    // Save as: cancelled does nothing; a chosen path gets the copy.
    f.savePath.reset();
    // Kept so that the cancelled dialog can be shown to add no message.
    const qsizetype before = messages.size();
    await(f.actions->saveAs(ref, QStringLiteral("photo.png")));
    QCOMPARE(messages.size(), before);
    // The name differs from the attachment's, which shows that the message names the file the user
    // chose.
    f.savePath = f.root.path() + QStringLiteral("/elsewhere/我的图.png");
    QDir().mkpath(f.root.path() + QStringLiteral("/elsewhere"));
    await(f.actions->saveAs(ref, QStringLiteral("photo.png")));
    QCOMPARE(readFile(*f.savePath), QByteArray("PNGDATA"));
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("已保存到: 我的图.png"));
    // A target that cannot be written: "保存失败: ..." and no partial file left.
    f.savePath = f.root.path() + QStringLiteral("/missing-folder/x.png");
    await(f.actions->saveAs(ref, QStringLiteral("photo.png")));
    // The rest of the text is the cause of the error, which differs between systems.
    QVERIFY(messages.last().at(0).toString().startsWith(QStringLiteral("保存失败: ")));
    // The missing folder is not created for the user either, so nothing is left behind.
    QVERIFY(!QFileInfo::exists(f.root.path() + QStringLiteral("/missing-folder")));
}

void TstAttachmentActions::copyToClipboard()
{
    Fixture f;
    QSignalSpy messages(f.actions.get(), &AttachmentActions::message);
    // Only starts like a PNG and cannot be decoded, so finding the same 12 bytes on the clipboard
    // shows that they were passed on unchanged.
    const QByteArray png("\x89PNG\r\n\x1a\nfake", 12);
    await(f.actions->copyToClipboard(f.local(QStringLiteral("shot.png"), png), true));
    // One copy puts the file, its name as text and the image data on the clipboard together, so
    // different targets can paste what they support.
    QCOMPARE(f.clipboard.filePath, f.agentDir + QStringLiteral("/shot.png"));
    QCOMPARE(f.clipboard.text, QStringLiteral("shot.png"));
    QCOMPARE(f.clipboard.imagePng, png);
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("已复制到剪贴板"));
    QCOMPARE(messages.last().at(1).toInt(), 2000);
    await(f.actions->copyToClipboard(f.local(QStringLiteral("a.pdf"), "%PDF"), false));
    QCOMPARE(f.clipboard.filePath, f.agentDir + QStringLiteral("/a.pdf"));
    // The image from the copy before must be gone, or a paste would still insert the old picture.
    QVERIFY(f.clipboard.imagePng.isEmpty());
    // The clipboard's own error text must appear in the message to the user.
    f.clipboard.failWith = QStringLiteral("no clipboard");
    await(f.actions->copyToClipboard(f.local(QStringLiteral("b.pdf"), "%PDF"), false));
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("复制失败: no clipboard"));
}

// The moc file is included below because GatedOpener and the test class both use Q_OBJECT in this
// source file.
QTEST_GUILESS_MAIN(TstAttachmentActions)
#include "tst_attachment_actions.moc"
