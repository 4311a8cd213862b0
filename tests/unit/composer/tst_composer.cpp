// The composer's draft: chip names, the limit of 9 and the queue of at most three uploads (with a
// scripted upload service: each upload ends when the test says), what a send with attachments
// posts and that it never goes while an upload is unfinished or failed, the failures of an upload
// (a file gone before its turn, 413 and 500, an answer without an address), and paste.

#include "../chat/chat_fixture.h"
#include "features/chat/services/composer_drafts.h"
#include "features/chat/services/composer_rules.h"
#include "features/chat/services/composer_state.h"
#include "platform/file_picker.h"
#include "services/api_error.h"
#include "services/user_error_text.h"
#include "support/fake_clipboard.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace lv;
using namespace lvtest;

namespace {

// One upload in flight; it ends when the test finishes or fails it.
class PendingUpload : public QObject {
    Q_OBJECT
public:
    // The file as the composer handed it over, its name and content type included; tests compare
    // these to see what would have gone up.
    UploadFile file;
    // Kept so a test can report progress by hand: progressAndPill calls it with 0.426 while the
    // upload is still open.
    std::function<void(double)> progress;
    QJsonObject answer;
    // Decides how the upload ends: with a value here the waiting coroutine throws it, without one
    // it returns answer.
    std::optional<ApiException> failure;
    bool ended = false;
    // The result and the ended flag are set before done() is emitted, because the coroutine
    // waiting on that signal reads them when it wakes, and running() must already leave this
    // upload out. The caller then runs processEvents() so that the composer can take the result
    // in.
    void finish(QJsonObject a)
    {
        answer = std::move(a);
        ended = true;
        emit done();
    }
    // Same order as finish(): the exception is stored before the signal wakes the coroutine, which
    // would otherwise find no failure and return an empty answer.
    void fail(ApiException e)
    {
        failure = std::move(e);
        ended = true;
        emit done();
    }
signals:
    void done();
};

// A scripted upload service. It owns each PendingUpload it creates and keeps them until its own
// destruction, so a pointer taken by a test stays valid after the upload has ended or its chip has
// been removed.
struct FakeUploads {
    QList<PendingUpload*> calls; // every upload started, in order
    ~FakeUploads() { qDeleteAll(calls); }

    std::function<QCoro::Task<QJsonObject>(UploadFile, std::function<void(double)>)> service()
    {
        // A coroutine that records the call and then sleeps until the test ends it. QCoro tasks
        // start at once, so the call is in the list as soon as the composer has invoked the
        // service, without a turn of the event loop. After the wait it uses just its local
        // pointer, not the captured this.
        return [this](UploadFile file, std::function<void(double)> progress) -> QCoro::Task<QJsonObject> {
            auto* call = new PendingUpload;
            call->file = file;
            call->progress = std::move(progress);
            calls << call;
            co_await qCoro(call, &PendingUpload::done);
            if (call->failure)
                throw *call->failure;
            co_return call->answer;
        };
    }
    // Builds a new list on each call, in starting order, so first() is the oldest unfinished
    // upload. A loop over uploads must ask again each round, since an ending upload can let a
    // waiting one start.
    QList<PendingUpload*> running() const
    {
        QList<PendingUpload*> out;
        for (PendingUpload* c : calls)
            if (!c->ended)
                out << c;
        return out;
    }
    // Names of ended uploads stay in, so the result is the whole starting order and can be
    // compared with the order of the chips.
    QStringList startedNames() const
    {
        QStringList out;
        for (PendingUpload* c : calls)
            out << c->file.fileName;
        return out;
    }
    // The answer of a successful upload. The address is built from the name, img1.png giving
    // /api/media/img1.png, which lets sendRules tell whose address was posted. The size is a fixed
    // 10 and does not follow the file, which holds four bytes.
    static QJsonObject stored(const QString& name, const QString& mime)
    {
        return {{"mediaUrl", "/api/media/" + name}, {"mediaBytes", 10}, {"mediaMime", mime}, {"mediaFileName", name}};
    }
};

// A failure answered by the server: a status together with a JSON body whose message field holds
// the server's own words. The texts expected by the tests join the two, as in boom（HTTP 500）.
ApiException http(int status, const QString& message)
{
    return ApiException(ApiException::Kind::Http, status, QJsonObject{{"message", message}}, QString());
}

// A composer with its surroundings. The order of the members matters: composer is initialised
// through deps(), which uses notifier, uploads and clipboard, so these have to be declared above
// it. Members are destroyed in reverse, so the composer also goes before the things it points to.
struct Fixture {
    ChatFixture chat;
    std::unique_ptr<ChatNotifier> notifier = chat.open();
    FakeUploads uploads;
    FakeClipboard clipboard;
    QTemporaryDir files;
    ComposerState composer{QStringLiteral("a1"), deps()};
    // Declared after composer, so it does not exist yet while the composer is being built; the
    // connection that fills it is therefore made in the constructor's body.
    QList<std::tuple<QString, bool>> messages; // text, isError

    Fixture()
    {
        // The middle argument of the signal is dropped; the tests look at the text and at whether
        // it was an error.
        QObject::connect(&composer, &ComposerState::message, &composer,
                         [this](const QString& text, int, bool error) { messages << std::make_tuple(text, error); });
        // Uploads start only while the draft has a viewer, so without this line each added file
        // would stay waiting. uploadsWaitForAViewer takes this viewer away again.
        composer.addViewer();
    }
    // Also used by draftsPerAgent to build further composers, which then share this fixture's
    // notifier, upload service and clipboard. The pointers stay owned by the fixture.
    ComposerDependencies deps()
    {
        ComposerDependencies d;
        d.chat = notifier.get();
        d.upload = uploads.service();
        d.clipboard = &clipboard;
        d.tempDir = [this] { return chat.paths.temporary; };
        return d;
    }
    // Real files to attach.
    QStringList make(int count, const QString& prefix = QStringLiteral("img"), const QString& ext = QStringLiteral("png"))
    {
        // Numbers start at 1, so make(3).last() is img3.png, and make(0) gives an empty list. A
        // second call with the same prefix and extension writes the same paths again;
        // uploadFailures uses this to bring a deleted file back.
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = files.filePath(QStringLiteral("%1%2.%3").arg(prefix).arg(i + 1).arg(ext));
            // The QFile is local to the loop's body, so its destructor closes and flushes each
            // file before the path is handed to the composer.
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("data");
            paths << path;
        }
        return paths;
    }
    QStringList statuses() const
    {
        QStringList out;
        for (const PendingAttachment& a : composer.store().items())
            out << PendingAttachment::statusName(a.status);
        return out;
    }
    // Ends uploads with success until none runs, those that leave the queue on the way included.
    // Uploads that had already failed are not touched, so their chips stay failed.
    void finishAll()
    {
        // running() is read afresh each round, and processEvents() gives the composer its turn to
        // store the result and start the next file. Without that turn the loop could stop while
        // files are still waiting.
        while (!uploads.running().isEmpty()) {
            PendingUpload* c = uploads.running().first();
            c->finish(FakeUploads::stored(c->file.fileName, c->file.contentType));
            QCoreApplication::processEvents();
        }
    }
    // Searches all messages since the last clear, and matches the limit text only as a notice, not
    // as an error.
    bool limitShown() const { return messages.contains(std::make_tuple(composer::kLimitText, false)); }
};

} // namespace

class TstComposer : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the shape of a shortened name. With an extension that is kept: six characters,
    // an ellipsis and the extension, so quarterly-report1.pdf becomes quarte….pdf. Without a
    // usable extension: twelve characters and an ellipsis. A leading dot does not begin an
    // extension, and neither does a dot followed by a long tail such as backup-2026.
    void shortFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("14 characters, whole") << "abcdefghij.pdf" << "abcdefghij.pdf";
        QTest::newRow("20 without a dot") << "abcdefghijklmnopqrst" << "abcdefghijkl…";
        QTest::newRow("27 with .docx") << "abcdefghijklmnopqrstuv.docx" << "abcdef….docx";
        QTest::newRow("21, base 17, .pdf") << "quarterly-report1.pdf" << "quarte….pdf";
        QTest::newRow("dot first") << ".hidden_settings_file" << ".hidden_sett…";
        QTest::newRow("extension over 6") << "archive.backup-2026" << "archive.back…";
        // Quotes and line breaks count as ordinary characters: the six kept ones are a, the double
        // quote, b, the single quote, c and the newline. The 290 letters after them disappear into
        // the ellipsis.
        QTest::newRow("quotes and line breaks") << QString("a\"b'c\nd\re" + QString(290, 'x') + ".txt")
                                                << QString("a\"b'c\n….txt");
    }
    void shortFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(composer::shortFileName(name), shown);
    }

    // Choosing files: how many fit, the limit message, and at most three uploads at a time.
    void limitAndQueue_data()
    {
        // In each row added is the smaller of chosen and 9 - pending, and uploading is the smaller
        // of 3 and the total. With 2 pending and 12 chosen, 7 fit, 9 chips exist and 3 run. The
        // limit message comes when something was left out, so exactly nine files give none.
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("limit");
        QTest::addColumn<int>("uploading");
        QTest::newRow("one") << 0 << 1 << 1 << false << 1;
        QTest::newRow("three") << 0 << 3 << 3 << false << 3;
        QTest::newRow("twelve onto two") << 2 << 12 << 7 << true << 3;
        QTest::newRow("nine exactly") << 0 << 9 << 9 << false << 3;
        QTest::newRow("full") << 9 << 1 << 0 << true << 3;
    }
    void limitAndQueue()
    {
        QFETCH(int, pending);
        QFETCH(int, chosen);
        QFETCH(int, added);
        QFETCH(bool, limit);
        QFETCH(int, uploading);
        Fixture f;
        // The earlier files get another prefix, so the names differ from the chosen ones and the
        // order check at the end cannot confuse them.
        f.composer.addFilePaths(f.make(pending, QStringLiteral("old"), QStringLiteral("pdf")));
        // Drops whatever the setup reported, so that limitShown() speaks for the second add alone.
        f.messages.clear();
        QCOMPARE(f.composer.addImagePaths(f.make(chosen)), added);
        QCOMPARE(f.composer.attachmentCount(), pending + added);
        QCOMPARE(f.limitShown(), limit);
        // Checked on both sides: what the service was really asked to do, and what the composer
        // believes is running.
        QCOMPARE(f.uploads.running().size(), uploading);
        QCOMPARE(f.composer.uploadingCount(), uploading);
        // The queue moves on in the order chosen as uploads end, never above three.
        int ended = 0;
        while (!f.uploads.running().isEmpty()) {
            PendingUpload* first = f.uploads.running().first();
            first->finish(FakeUploads::stored(first->file.fileName, first->file.contentType));
            QCoreApplication::processEvents();
            ++ended;
            QVERIFY(f.uploads.running().size() <= composer::kMaxConcurrentUploads);
        }
        // Each accepted file was uploaded once. A lost file would make this count too small, one
        // started twice too large.
        QCOMPARE(ended, pending + added);
        QStringList expected;
        for (const PendingAttachment& a : f.composer.store().items())
            expected << a.name;
        QCOMPARE(f.uploads.startedNames(), expected);
        QCOMPARE(f.statuses(), QStringList(pending + added, QStringLiteral("uploaded")));
        // No text was set, so finished attachments alone are enough to bring up the send button.
        QCOMPARE(f.composer.trailing(), QStringLiteral("send"));
    }

    // The pill, the send button and what the chip reads while uploads run.
    void progressAndPill()
    {
        Fixture f;
        // Four files are one more than may run at once, so the fourth stays waiting and its row
        // can be checked beside an uploading one.
        f.composer.addImagePaths(f.make(4));
        QCOMPARE(f.composer.trailing(), QStringLiteral("uploading"));
        QCOMPARE(f.composer.uploadPillText(), QStringLiteral("上传中 0/4"));
        PendingUpload* first = f.uploads.running().first();
        // 0.426 is 42.6 percent, and the chip reads 43%: the share is rounded, not cut off.
        first->progress(0.426);
        auto* model = f.composer.attachmentsModel();
        QCOMPARE(model->data(model->index(0, 0), ComposerAttachmentsModel::PercentRole).toString(), QStringLiteral("43%"));
        QCOMPARE(model->data(model->index(3, 0), ComposerAttachmentsModel::StatusRole).toString(), QStringLiteral("waiting"));
        QCOMPARE(model->data(model->index(3, 0), ComposerAttachmentsModel::PercentRole).toString(), QStringLiteral("0%"));
        first->fail(http(500, QStringLiteral("文件保存失败")));
        QCoreApplication::processEvents();
        // A failed one counts as done in the pill, and keeps the send button away.
        QCOMPARE(f.composer.uploadPillText(), QStringLiteral("上传中 1/4"));
        // Ends the other three with success. The single failed chip is now all that holds back the
        // send, and the button state is empty rather than uploading.
        f.finishAll();
        QCOMPARE(f.composer.trailing(), QString());
        QVERIFY(!f.composer.canSend());
        QVERIFY(!f.composer.send());
        QCOMPARE(f.chat.api.sent.size(), 0);
    }

    // What a send with attachments posts.
    void sendRules_data()
    {
        // The expected contentType is 2 when all attachments are images, 3 as soon as a file is
        // among them and 0 for text alone. The content is the trimmed text, or the first
        // attachment's name when there is no text.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("kinds"); // "image" or "file" per attachment
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("contentType");
        QTest::newRow("two images, no text") << "" << QStringList{"image", "image"} << "img1.png" << 2;
        QTest::newRow("image and pdf") << "" << QStringList{"image", "file"} << "img1.png" << 3;
        QTest::newRow("text and one file") << "  see this " << QStringList{"file"} << "see this" << 3;
        QTest::newRow("text only") << "hello" << QStringList{} << "hello" << 0;
    }
    void sendRules()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, kinds);
        QFETCH(QString, content);
        QFETCH(int, contentType);
        Fixture f;
        int n = 0;
        for (const QString& kind : kinds) {
            // n is the attachment's place in the row, and the last of n files is taken, so two
            // images become img1.png and img2.png rather than the same file twice.
            ++n;
            if (kind == QLatin1String("image"))
                f.composer.addImagePaths({f.make(n).last()});
            else
                f.composer.addFilePaths({f.make(n, QStringLiteral("doc"), QStringLiteral("pdf")).last()});
        }
        f.composer.setText(text);
        // The uploads have to end first, since send() refuses while one is unfinished.
        f.finishAll();
        QSignalSpy sent(&f.composer, &ComposerState::sent);
        QVERIFY(f.composer.send());
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(f.chat.api.sent.size(), 1);
        const SentMessage& m = f.chat.api.sent.first();
        QCOMPARE(m.content, content);
        QCOMPARE(m.options.contentType, contentType);
        if (kinds.isEmpty()) {
            // Text alone must leave the address unset, which is different from posting an empty
            // one.
            QVERIFY(!m.options.mediaUrl);
        } else {
            const QString first = kinds.first() == QLatin1String("image") ? QStringLiteral("img1.png") : QStringLiteral("doc1.pdf");
            // The single-media fields carry the first attachment even when there are several. The
            // item list is filled from two attachments on, so one file gives 0 items and two give
            // 2.
            QCOMPARE(m.options.mediaUrl.value_or(QString()), QStringLiteral("/api/media/") + first);
            QCOMPARE(m.options.mediaFileName.value_or(QString()), first);
            QCOMPARE(m.options.mediaItems.size(), kinds.size() > 1 ? kinds.size() : 0);
        }
        // The draft is empty after a send.
        QCOMPARE(f.composer.text(), QString());
        QCOMPARE(f.composer.attachmentCount(), 0);
    }

    // A failed send keeps the text and the chips for another try.
    void failedSendKeepsDraft()
    {
        Fixture f;
        f.composer.addImagePaths(f.make(2));
        f.composer.setText(QStringLiteral("look"));
        f.finishAll();
        f.chat.api.failSendAt = http(500, QStringLiteral("boom"));
        f.chat.api.failSendIndex = 1;
        // Holds the request open, so the sending state and the refusal of a second send can be
        // checked before the failure arrives.
        Gate gate;
        f.chat.api.hold(QStringLiteral("sendMessage"), &gate);
        QVERIFY(f.composer.send());
        QVERIFY(f.composer.isSending());
        QCOMPARE(f.composer.trailing(), QStringLiteral("sending"));
        QVERIFY(!f.composer.send()); // one at a time
        gate.open();
        QTRY_VERIFY(!f.composer.isSending());
        // The lead-in, then the server's message with its status; true marks it as an error,
        // unlike the limit notice.
        QCOMPARE(f.messages.last(), std::make_tuple(QStringLiteral("发送失败: boom（HTTP 500）"), true));
        QCOMPARE(f.composer.text(), QStringLiteral("look"));
        QCOMPARE(f.composer.attachmentCount(), 2);
        // The uploaded results are kept with the chips, so another try can go out without
        // uploading again.
        QVERIFY(f.composer.canSend());
    }

    // A bad upload: the chip fails with its reason, nothing is sent, and a retry starts it again.
    void uploadFailures_data()
    {
        // how picks the way img4.png ends, while the other three always succeed. error is the
        // reason its chip must then show.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        QTest::newRow("file gone before its turn") << "gone" << composer::kSourceMissing;
        QTest::newRow("413") << "413" << QStringLiteral("文件过大，单个文件不能超过 50 MB（HTTP 413）");
        QTest::newRow("500") << "500" << QStringLiteral("文件保存失败（HTTP 500）");
        QTest::newRow("no address") << "nourl" << composer::kUrlMissing;
    }
    void uploadFailures()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        Fixture f;
        // Three ahead of it keep it waiting.
        QStringList paths = f.make(4);
        f.composer.addImagePaths(paths);
        f.composer.setText(QStringLiteral("text too"));
        // Deleted while img4.png is still waiting. It must fail without reaching the service: if
        // it were started, the last branch below would answer it, and the reason would concern the
        // address rather than the source.
        if (how == QLatin1String("gone"))
            QVERIFY(QFile::remove(paths.last()));
        while (f.uploads.running().size() > 0) {
            PendingUpload* c = f.uploads.running().first();
            if (c->file.fileName != QLatin1String("img4.png"))
                c->finish(FakeUploads::stored(c->file.fileName, c->file.contentType));
            else if (how == QLatin1String("413"))
                c->fail(http(413, QStringLiteral("文件过大，单个文件不能超过 50 MB")));
            else if (how == QLatin1String("500"))
                c->fail(http(500, QStringLiteral("文件保存失败")));
            else
                c->finish(QJsonObject{{"MediaFileName", "img4.png"}});
            QCoreApplication::processEvents();
        }
        QCOMPARE(f.statuses(), (QStringList{"uploaded", "uploaded", "uploaded", "failed"}));
        // Taken by value, because the same id is needed for the failure text before the retry, for
        // the retry itself and for the text after it.
        const QString id = f.composer.store().at(3).id;
        QCOMPARE(f.composer.failureText(id), error);
        // Refused although there is text and three attachments are ready: a failed one is not
        // silently left out of the message.
        QVERIFY(!f.composer.send());
        QCOMPARE(f.chat.api.sent.size(), 0);
        // Retry: waiting again, then uploading.
        if (how == QLatin1String("gone"))
            f.make(4);
        // All three slots are free by now, so the chip already reads uploading when the call
        // returns, without a turn of the event loop.
        f.composer.retryAttachment(id);
        QCOMPARE(f.statuses().last(), QStringLiteral("uploading"));
        // The old reason is cleared by the retry, and failureText() falls back to its default.
        QCOMPARE(f.composer.failureText(id), composer::kFailedDefault);
        f.finishAll();
        QVERIFY(f.composer.send());
        QTRY_COMPARE(f.chat.api.sent.size(), 1);
        QCOMPARE(f.chat.api.sent.first().options.mediaItems.size(), 4);
    }

    // Removing a chip while it uploads: its result is dropped and the next waiting one starts.
    void removeWhileUploading()
    {
        Fixture f;
        f.composer.addImagePaths(f.make(4));
        // Fetched before the removal: afterwards the chip is gone from the store, but the test
        // still has to end this upload.
        PendingUpload* first = f.uploads.running().first();
        f.composer.removeAttachment(f.composer.store().at(0).id);
        QCOMPARE(f.uploads.running().size(), 4); // the removed one still runs; the fourth started
        // The composer frees the slot on removal instead of waiting for the abandoned request, so
        // it counts 3 while the service still has 4 open.
        QCOMPARE(f.composer.uploadingCount(), 3);
        first->finish(FakeUploads::stored(QStringLiteral("img1.png"), QStringLiteral("image/png")));
        QCoreApplication::processEvents();
        // The late answer must neither bring img1.png back nor land on the chip that moved into
        // its place.
        QCOMPARE(f.composer.attachmentCount(), 3);
        QCOMPARE(f.composer.store().at(0).name, QStringLiteral("img2.png"));
    }

    // No upload starts while no screen shows the draft; it starts when one does.
    void uploadsWaitForAViewer()
    {
        Fixture f;
        f.composer.removeViewer();
        f.composer.addFilePaths(f.make(2, QStringLiteral("doc"), QStringLiteral("pdf")));
        QCOMPARE(f.uploads.calls.size(), 0);
        f.composer.addViewer();
        QCOMPARE(f.uploads.calls.size(), 2);
        // The files hold just the word data, so the content type follows from the name and not
        // from the content.
        QCOMPARE(f.uploads.calls.first()->file.contentType, QStringLiteral("application/pdf"));
    }

    void paste_data()
    {
        // inserted is what paste() returns for the text field. The first row has both an image and
        // text, and the image wins: one attachment and nothing to insert. At the limit the image
        // is refused with the limit message.
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<int>("attachments");
        QTest::addColumn<QString>("message");
        QTest::newRow("image") << QByteArray("\x89PNG....") << "also text" << 0 << "" << 1 << "";
        QTest::newRow("text") << QByteArray() << "hello\nworld" << 0 << "hello\nworld" << 0 << "";
        QTest::newRow("image at the limit") << QByteArray("\x89PNG....") << "" << 9 << "" << 9
                                            << composer::kLimitText;
        QTest::newRow("nothing usable") << QByteArray() << "" << 0 << "" << 0
                                        << QStringLiteral("剪贴板中没有可粘贴的图片或文字");
    }
    void paste()
    {
        QFETCH(QByteArray, png);
        QFETCH(QString, text);
        QFETCH(int, pending);
        QFETCH(QString, inserted);
        QFETCH(int, attachments);
        QFETCH(QString, message);
        Fixture f;
        f.composer.addFilePaths(f.make(pending, QStringLiteral("doc"), QStringLiteral("pdf")));
        // The nine files of the limit row are set up first; any message from that must not count
        // as one from paste().
        f.messages.clear();
        f.clipboard.imagePng = png;
        f.clipboard.text = text;
        QCOMPARE(f.composer.paste(), inserted);
        QCOMPARE(f.composer.attachmentCount(), attachments);
        if (message.isEmpty())
            QVERIFY(f.messages.isEmpty());
        else
            QCOMPARE(std::get<0>(f.messages.last()), message);
        // Just the row where an image was really attached: at the limit the first chip is a PDF
        // from the setup.
        if (pending == 0 && !png.isEmpty()) {
            // "clipboard_{millis}.png", written to the temporary folder, uploaded as a PNG.
            const PendingAttachment& a = f.composer.store().at(0);
            // The expected name uses the fixture's clock, so the composer's name must come from
            // that same clock and not from the system time.
            const qint64 millis = f.chat.clock.now().toMSecsSinceEpoch();
            QCOMPARE(a.name, QStringLiteral("clipboard_%1.png").arg(millis));
            QCOMPARE(a.type, PendingAttachment::Type::Image);
            QFile written(QDir(f.chat.paths.temporary).filePath(a.name));
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), png);
            // The upload has already started when paste() returns; no events are processed in
            // between.
            QCOMPARE(f.uploads.calls.last()->file.contentType, QStringLiteral("image/png"));
        }
    }

    // Dropped files: images by their names, folders and web addresses left out.
    void drop()
    {
        Fixture f;
        const QStringList pics = f.make(1);
        const QStringList docs = f.make(1, QStringLiteral("doc"), QStringLiteral("txt"));
        // The web address ends in .png and is still left out, so a picture's name is not enough:
        // the URL has to be a local file. The two accepted files keep their order around the
        // rejected ones.
        const int added = f.composer.addDroppedUrls({QUrl::fromLocalFile(pics.first()), QUrl::fromLocalFile(f.files.path()),
                                                     QUrl(QStringLiteral("https://example.org/a.png")),
                                                     QUrl::fromLocalFile(docs.first())});
        QCOMPARE(added, 2);
        QCOMPARE(f.composer.store().at(0).type, PendingAttachment::Type::Image);
        QCOMPARE(f.composer.store().at(1).type, PendingAttachment::Type::File);
    }

    // The drafts holder keeps one composer per agent: the text and the chips are there on return.
    void draftsPerAgent()
    {
        Fixture f;
        // Declared after f, so it is destroyed first, while the notifier, uploads and clipboard
        // its composers received still exist.
        ComposerDrafts drafts([&f](const QString&) { return f.deps(); });
        ComposerState* a1 = drafts.composer(QStringLiteral("a1"));
        a1->setText(QStringLiteral("half a thought"));
        a1->addFilePaths(f.make(1, QStringLiteral("doc"), QStringLiteral("pdf")));
        ComposerState* a2 = drafts.composer(QStringLiteral("a2"));
        QVERIFY(a2 != a1);
        QCOMPARE(a2->text(), QString());
        // The same object must come back, not a copy with equal text.
        QCOMPARE(drafts.composer(QStringLiteral("a1")), a1);
        QCOMPARE(a1->text(), QStringLiteral("half a thought"));
        QCOMPARE(a1->attachmentCount(), 1);
    }

    // Quick commands go as plain text and leave the draft alone; the start of a command typed into
    // the field offers the matching ones without taking the keys that follow.
    void commands_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered");
        // The rows ask for commands that begin with the whole typed text. A lone slash matches
        // both, a complete command still offers itself, and text with anything before the slash
        // offers nothing.
        QTest::newRow("slash") << "/" << QStringList{"/stop", "/new"};
        QTest::newRow("start of one") << "/s" << QStringList{"/stop"};
        QTest::newRow("whole command") << "/new" << QStringList{"/new"};
        QTest::newRow("another slash word") << "/choice" << QStringList{};
        QTest::newRow("not at the start") << "a /" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void commands()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        Fixture f;
        // Each shorter start is set first, so /new passes through /, /n and /ne. If offering a
        // command changed the field on the way, the comparison below would fail. The empty row
        // does not enter the loop.
        for (int i = 1; i <= typed.size(); ++i) // key by key, as typed
            f.composer.setText(typed.left(i));
        QCOMPARE(f.composer.text(), typed);
        QStringList commands;
        for (const QVariant& v : f.composer.commandSuggestions())
            commands << v.toMap().value("command").toString();
        QCOMPARE(commands, offered);
        if (!offered.isEmpty())
            QCOMPARE(f.composer.commandSuggestions().first().toMap().value("label").toString().left(offered.first().size()),
                     offered.first());

        // Choosing an offered command sends it and takes the typed start with it; a draft stays.
        if (offered.isEmpty())
            return;
        QVERIFY(f.composer.sendCommand(offered.first()));
        QTRY_COMPARE(f.chat.api.sent.size(), 1);
        QCOMPARE(f.chat.api.sent.first().content, offered.first());
        QCOMPARE(f.chat.api.sent.first().options.contentType, 0);
        // The field held a start of the command just sent, such as / for /stop, so it is emptied.
        // The text keep me further down is no such start and must stay.
        QCOMPARE(f.composer.text(), QString());
        // One send runs at a time, so the second command has to wait until the first has ended.
        QTRY_VERIFY(!f.composer.isSending());
        f.composer.setText(QStringLiteral("keep me"));
        QVERIFY(f.composer.sendCommand(composer::kNewCommand));
        QTRY_COMPARE(f.chat.api.sent.size(), 2);
        QCOMPARE(f.composer.text(), QStringLiteral("keep me"));
    }

    // The hosted file dialog: nothing without a view; the newest view shows it; a new request
    // withdraws the open one; a view that goes answers its open request with nothing.
    void dialogHost()
    {
        FileDialogHost host;
        DialogFilePicker picker(&host);
        QCOMPARE(await(picker.pickFiles()), QStringList());
        QObject older, newer;
        host.claim(&older);
        host.claim(&newer);
        QVERIFY(host.isCurrent(&newer));
        // The spies are made after the first pick, so their counts begin with the requests that
        // have a view to show them.
        QSignalSpy asked(&host, &FileDialogHost::dialogRequested);
        QSignalSpy withdrawn(&host, &FileDialogHost::dialogWithdrawn);
        // A value no pick returns: when the list turns empty later, the coroutine must have
        // finished and written its result.
        QStringList first{QStringLiteral("unset")};
        // The picker and the result go in as parameters instead of captures, because the lambda
        // object is gone at the end of this statement while the coroutine is still suspended. The
        // returned task is dropped, and the coroutine carries on without it. Both references point
        // to locals of this test.
        [](DialogFilePicker& p, QStringList& out) -> QCoro::Task<> { out = co_await p.pickImages(); }(picker, first);
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().at(3).toStringList().first().contains(QStringLiteral("*.png")));
        std::optional<QString> saved;
        [](DialogFilePicker& p, std::optional<QString>& out) -> QCoro::Task<> {
            out = co_await p.pickSavePath(QStringLiteral("report.pdf"));
        }(picker, saved);
        QCOMPARE(withdrawn.size(), 1);
        QTRY_COMPARE(first, QStringList());
        QCOMPARE(asked.last().at(4).toString(), QStringLiteral("report.pdf"));
        // Argument 0 of the request is its id, by which the answer finds the waiting pick;
        // argument 4 was the suggested file name. The URL comes back to the caller as a local
        // path.
        host.finish(asked.last().at(0).toInt(), {QUrl::fromLocalFile(QStringLiteral("/tmp/x/report.pdf"))});
        QTRY_COMPARE(saved.value_or(QString()), QStringLiteral("/tmp/x/report.pdf"));
        // The current view goes while its dialog is open: the pick ends empty.
        QStringList third{QStringLiteral("unset")};
        [](DialogFilePicker& p, QStringList& out) -> QCoro::Task<> { out = co_await p.pickFiles(); }(picker, third);
        // Releasing the newest view does two things: it ends the pick it had open, and it makes
        // the older view current again.
        host.release(&newer);
        QTRY_COMPARE(third, QStringList());
        QVERIFY(host.isCurrent(&older));

        // A dialog this machine cannot build (a missing part): nothing is shown, the user is told why.
        host.setUnavailable(QStringLiteral("缺少组件"));
        QSignalSpy failed(&host, &FileDialogHost::failed);
        // older is still a current view here, so an unchanged count shows that the request was
        // held back for the missing part and not for lack of a view.
        const int askedBefore = int(asked.size());
        QCOMPARE(await(picker.pickFiles()), QStringList());
        QCOMPARE(await(picker.pickSavePath(QStringLiteral("a.txt"))), std::nullopt);
        QCOMPARE(asked.size(), askedBefore);
        // One report for each of the two picks; both still end as if cancelled, with an empty list
        // and no path.
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("缺少组件"));
    }

    // What a failure says to the user after its lead-in: Chinese for the network's own failures,
    // the service's own message kept, other texts as they are.
    void userErrorTexts_data()
    {
        // kind is passed as an int so that -1 can stand beside the values of the enum. A status of
        // 0 means there was no HTTP answer.
        QTest::addColumn<int>("kind"); // -1: a plain runtime error carrying `text`
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        using K = ApiException::Kind;
        QTest::newRow("refused") << int(K::Connection) << 0 << "Connection refused" << "无法连接到服务器，请检查网络";
        QTest::newRow("timeout") << int(K::Timeout) << 0 << "30000 ms" << "连接服务器超时，请稍后重试";
        QTest::newRow("http with the service's message") << int(K::Http) << 409 << "名称已被使用" << "名称已被使用（HTTP 409）";
        QTest::newRow("http without a message") << int(K::Http) << 502 << "" << "服务器错误（HTTP 502）";
        QTest::newRow("unexpected shape") << int(K::Type) << 200 << "expected object" << "服务器返回的数据无法识别";
        // A plain error is compared by its text: this known English one is replaced, while the row
        // below passes through unchanged.
        QTest::newRow("hub not connected") << -1 << 0 << "Not connected to server" << "与服务器的实时连接已断开";
        QTest::newRow("own words kept") << -1 << 0 << "录音文件缺失" << "录音文件缺失";
    }
    void userErrorTexts()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        if (kind < 0) {
            QCOMPARE(userErrorText(std::runtime_error(text.toStdString())), shown);
            return;
        }
        // The text goes both into the body's message and into the exception itself. The refused
        // and timeout rows therefore carry a message too, and the kind has to win over it; for
        // Http the message is shown with its status.
        const QJsonValue body = text.isEmpty() ? QJsonValue() : QJsonValue(QJsonObject{{"message", text}});
        const ApiException e(ApiException::Kind(kind), status ? std::optional<int>(status) : std::nullopt, body, text);
        QCOMPARE(userErrorText(e), shown);
        QVERIFY(!userErrorText(e).contains(QLatin1String("error:"))); // no transport English
    }
};

// Runs with a QCoreApplication: there is an event loop for the coroutines and queued work, but no
// display is needed. The moc include below is required because classes with Q_OBJECT are declared
// in this .cpp.
QTEST_GUILESS_MAIN(TstComposer)
#include "tst_composer.moc"
