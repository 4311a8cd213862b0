// The composer in the real window, offscreen: Enter sends and Shift+Enter makes a new line, the
// attachment panel and the chips (uploaded, uploading, failed with its dialog), Ctrl+V with an
// image, the draft still there after visiting another conversation, and pictures of the chips in
// both themes, narrow and wide.

#include "../shell/ui_harness.h"
#include "app/app_container.h"
#include "app/router.h"
#include "fake_api.h"
#include "fake_clipboard.h"
#include "features/auth/providers/auth_provider.h"
#include "features/chat/providers/chat_provider.h"
#include "features/chat/services/composer_drafts.h"
#include "features/chat/services/composer_state.h"
#include "platform/file_picker.h"
#include "platform/path_provider.h"
#include "providers/theme_provider.h"
#include "services/hub_session.h"
#include "services/notification_service.h"
#include "quiet_hub.h"
#include "test_env.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::UiHarness;

namespace {

using lvtest::QuietHub;

// Every call finishes at once without touching the desktop, and openSystemSettings reports false,
// so a container built with this notifier has nothing to wait for.
class SilentNotifier final : public DesktopNotifier {
public:
    QCoro::Task<> initialize(DesktopNotifierSettings) override { co_return; }
    QCoro::Task<> show(quint32, QString, QString) override { co_return; }
    QCoro::Task<bool> openSystemSettings() override { co_return false; }
};

// Answers each pick with what the test set.
class FakePicker final : public FilePicker {
public:
    // Both lists are read at the moment of the pick, so a test must fill them before it clicks the
    // panel's option. A list left empty makes the pick return no paths.
    QStringList images;
    QStringList files;
    QCoro::Task<QStringList> pickImages() override { co_return QStringList(images); }
    QCoro::Task<QStringList> pickFiles() override { co_return QStringList(files); }
    QCoro::Task<std::optional<QString>> pickSavePath(QString) override { co_return std::nullopt; }
};

// Draws a 160 by 120 image filled with a, with an ellipse brushed in b around (80, 60), spanning
// 40 to 120 across and 20 to 100 down. The result is the encoded PNG, so it can be written to disk
// or put on the fake clipboard as it is.
QByteArray picture(const QColor& a, const QColor& b)
{
    QImage img(160, 120, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), a);
    p.setBrush(b);
    p.drawEllipse(QPoint(80, 60), 40, 40);
    // Painting ends before the image is read back for encoding.
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// The server's answer to a send: the message, with the attachments it was given.
QJsonObject sentEcho(const lvtest::ApiCall& call)
{
    // Keeps the order of the payload, and stays an empty array for a message with text alone.
    QJsonArray items;
    for (const lv::MediaItemPayload& item : call.arg<lv::SendMessageOptions>(2).mediaItems)
        items.append(item.toJson());
    return {{"id", QStringLiteral("m-sent-%1").arg(call.turn)},
            {"mediaItems", items},
            {"contentType", call.arg<lv::SendMessageOptions>(2).contentType},
            {"agentId", call.arg<QString>(0)},
            {"senderType", 0},
            {"content", call.arg<QString>(1)},
            {"sentAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {"isDelivered", true}};
}

// The fakes are declared before container and ui because the container is handed raw pointers to
// them. They have to live longer than both, which the destructor also makes sure of by hand.
struct ComposerApp {
    lvtest::TempPreferences prefs;
    QTemporaryDir dir;
    FixedPathProvider paths;
    lvtest::FakeApi api;
    QuietHub hub;
    NotificationService notifications{std::make_unique<SilentNotifier>()};
    FakePicker picker;
    lvtest::FakeClipboard clipboard;
    lvtest::Gate slow; // the uploads of "slow*" files wait for it
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    // Paths, token and answers are all set before the container is built, so whatever it asks for
    // at start-up already finds them.
    ComposerApp()
    {
        paths.downloads = dir.path() + QStringLiteral("/Downloads");
        paths.documents = dir.path() + QStringLiteral("/Documents");
        paths.temporary = dir.path() + QStringLiteral("/tmp");
        // This is process-wide state pointing at a member of this object, so the destructor has to
        // take it back.
        PathProvider::setInstance(&paths);
        // With a stored token the app gets to the authenticated state without a login step, which
        // is what openChat waits for.
        api.storedToken = QStringLiteral("token");
        api.answer("getProfile", QJsonObject{{"id", "u1"}, {"username", "alice"}, {"displayName", "Alice"},
                                             {"createdAt", "2026-01-01T00:00:00Z"}});
        api.answer("getAgents", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "Bot"}, {"isOnline", true}},
                                           QJsonObject{{"id", "a2"}, {"name", "Other"}, {"isOnline", true}}});
        api.answer("getUnreadCount", QJsonObject{{"perAgent", QJsonObject()}});
        api.answer("request GET /api/meetings", QJsonArray());
        api.answer("request GET /api/todos", QJsonArray());
        api.answer("request GET /api/todos/settings", QJsonObject{{"mode", 0}});
        // Every conversation opens empty and with no older pages, so what the tests see in it
        // comes from their own sends.
        api.answer("getMessages", QJsonObject{{"messages", QJsonArray()}, {"hasMore", false}});
        api.handle("sendMessage", [](const lvtest::ApiCall& call) -> QJsonValue { return sentEcho(call); });
        api.answer("markChatAsRead", QJsonValue());
        // Uploads: "slow*" waits (at 43%), "broken*" is refused as too large, the rest are stored.
        api.observe("uploadFileWithProgress", [](const lvtest::ApiCall& call) {
            // Argument 1 of the upload is its progress callback. Calling it once with 0.43 leaves
            // a slow upload standing at 43% while the gate holds it.
            if (call.arg<lv::UploadFile>(0).fileName.startsWith(QLatin1String("slow")))
                call.arg<std::function<void(double)>>(1)(0.43);
        });
        api.hold("uploadFileWithProgress", [this]() -> lvtest::Gate* {
            // The decision rests on the newest recorded call, so the upload in question must
            // already be in the list when the gate is asked for.
            const auto calls = api.callsOf("uploadFileWithProgress");
            return calls.last().arg<lv::UploadFile>(0).fileName.startsWith(QLatin1String("slow")) ? &slow : nullptr;
        });
        api.handle("uploadFileWithProgress", [](const lvtest::ApiCall& call) -> QJsonValue {
            const lv::UploadFile f = call.arg<lv::UploadFile>(0);
            // The thrown 413 carries the message which the failed chip's dialog later shows, with
            // the status code added behind it.
            if (f.fileName.startsWith(QLatin1String("broken")))
                throw lvtest::FakeApi::http(413, QJsonObject{{"message", "文件过大，单个文件不能超过 50 MB"}});
            // Name and type are echoed from the upload, while the size is a fixed 100 whatever the
            // file holds, so no check should depend on it.
            return QJsonObject{{"mediaUrl", "/api/media/" + f.fileName}, {"mediaBytes", 100},
                               {"mediaMime", f.contentType}, {"mediaFileName", f.fileName}};
        });
        // The overrides are plain addresses of members, so ownership stays with this struct.
        container = std::make_unique<AppContainer>(AppContainer::Overrides{
            .api = &api, .hub = &hub, .notifications = &notifications, .filePicker = &picker, .clipboard = &clipboard});
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(900, 760);
    }
    // The order matters: release the held uploads, let the cache saves end, drop the window, drop
    // the container, and last clear the global path provider, whose object dies with this struct.
    ~ComposerApp()
    {
        // An upload still held here would otherwise stay suspended while the container is torn
        // down.
        slow.open();
        // The conversations' cache saves land in the test's folder: let them finish first.
        for (const QString& agent : {QStringLiteral("a1"), QStringLiteral("a2")}) {
            ChatNotifier* chat = container->chat(agent);
            // Waits at most 5 seconds per conversation while events keep running. A timeout gives
            // a warning and the teardown goes on.
            if (!QTest::qWaitFor([chat] { return !chat->isSavingCache(); }, 5000))
                qWarning("cache save did not finish");
        }
        // The harness was built on a reference to the container, so it goes first.
        ui.reset();
        container.reset();
        PathProvider::setInstance(nullptr);
    }

    // Works from the start-up state as well as from another conversation. It waits for the sign-in
    // before routing, because the route is meant for a signed-in user, and returns once the
    // message field is visible, so callers can type right away.
    void openChat(const QString& agent)
    {
        QTRY_COMPARE(container->auth()->state().status, AuthStatus::authenticated);
        container->router()->go(Router::chatLocation(agent, agent == QLatin1String("a1") ? "Bot" : "Other"));
        QTRY_COMPARE(ui->topScreen(), QStringLiteral("chatScreen"));
        QTRY_VERIFY(ui->find("messageInput") && ui->find("messageInput")->isVisible());
    }
    ComposerState* composer(const QString& agent) { return container->composerDrafts()->composer(agent); }
    // The file is flushed and closed when f goes out of scope, so the bytes are on disk by the
    // time the caller has the path. An existing file of that name is overwritten.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Every item named name in the window's item tree.
    QList<QQuickItem*> all(const QString& name) const
    {
        QList<QQuickItem*> out;
        // Starts one level above the content item when there is a parent, so that its siblings,
        // such as the layer popups are drawn in, are searched too.
        QList<QQuickItem*> queue{ui->window->contentItem()->parentItem() ? ui->window->contentItem()->parentItem()
                                                                         : ui->window->contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem* item = queue.takeFirst();
            if (item->objectName() == name)
                out << item;
            // Children join the end of the queue, which makes the walk breadth first. Hidden items
            // are included, so callers check visibility themselves where it matters.
            queue.append(item->childItems());
        }
        return out;
    }
    // Sends one key click per char to whatever has the focus, so it suits plain ASCII text. Longer
    // scripts go in through the harness's type instead.
    void typeText(const char* text)
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(ui->window, *c);
        QCoreApplication::processEvents();
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(ui->window, Qt::Key(k), mods);
        QCoreApplication::processEvents();
    }
};

} // namespace

// Each test function builds its own ComposerApp, so drafts, recorded calls and uploads do not
// carry over from one to the next.
class TstUiComposer : public QObject {
    Q_OBJECT
private slots:
    // The style has to be chosen before the first QML that imports Qt Quick Controls is loaded,
    // hence here and not in a test.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void enterSendsShiftEnterBreaksTheLine()
    {
        ComposerApp a;
        a.openChat("a1");
        QQuickItem* input = a.ui->find("messageInput");
        input->forceActiveFocus();
        // Key clicks go to the focused item, so typing before the focus has arrived would be lost.
        QTRY_VERIFY(input->hasActiveFocus());
        // An empty field: Enter does nothing.
        a.key(Qt::Key_Return);
        QCOMPARE(a.api.count("sendMessage"), 0);
        a.typeText("first");
        a.key(Qt::Key_Return, Qt::ShiftModifier);
        a.typeText("second");
        QCOMPARE(input->property("text").toString(), QStringLiteral("first\nsecond"));
        // Still zero after Shift+Enter: the line break must not have sent the first line on its
        // own.
        QCOMPARE(a.api.count("sendMessage"), 0);
        a.key(Qt::Key_Return);
        QTRY_COMPARE(a.api.count("sendMessage"), 1);
        QCOMPARE(a.api.callsOf("sendMessage").first().arg<QString>(1), QStringLiteral("first\nsecond"));
        QTRY_COMPARE(input->property("text").toString(), QString());

        // Tab leaves the field (no tab character typed: the keyboard is never trapped in it), and
        // Shift+Tab comes back.
        a.typeText("x");
        a.key(Qt::Key_Tab);
        QTRY_VERIFY(!input->hasActiveFocus());
        QCOMPARE(input->property("text").toString(), QStringLiteral("x"));
        // Qt reports Shift+Tab as the Backtab key with the Shift modifier, so the test sends that
        // pair.
        a.key(Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(input->hasActiveFocus());
    }

    // One long scenario in which each step builds on the last. The attachment count goes 2, 4, 3
    // after the removal, 4 after the paste, and 0 after the send.
    void chipsPasteDraftsAndPictures()
    {
        ComposerApp a;
        a.openChat("a1");
        // The same pointer is used to the end, across the visit to the other conversation, so the
        // composer has to outlive its screen.
        ComposerState* c = a.composer("a1");
        // The panel: images, then files.
        a.picker.images = {a.write("sunrise.png", picture("#FFB74D", "#E65100")),
                           a.write("harbour.png", picture("#4FC3F7", "#01579B"))};
        a.ui->click("attachButton");
        QTRY_VERIFY(a.ui->find("attachPanel")->isVisible());
        a.ui->click("attachOption_image");
        QTRY_COMPARE(c->attachmentCount(), 2);
        QVERIFY(!a.ui->find("attachPanel")->isVisible());
        // The second name has quotes, line breaks and 120 repeated letters, so the chip and the
        // dialog are tried with a name that is hard to lay out.
        a.picker.files = {a.write("slow-quarterly-report-2026.pdf", QByteArray(2048, 'x')),
                          a.write("broken \"name\"\nwith breaks " + QString(120, u'x') + ".zip", "zip")};
        a.ui->click("attachButton");
        a.ui->click("attachOption_file");
        QTRY_COMPARE(c->attachmentCount(), 4);
        // The refused file counts as well, because the call is recorded even though it ends in an
        // error.
        QTRY_COMPARE(a.api.count("uploadFileWithProgress"), 4);
        QTRY_VERIFY(c->hasFailedAttachments());
        // Two uploaded, one at 43%, one refused: the pill shows 3 of 4 done, no send button.
        QTRY_COMPARE(a.ui->text("uploadPillText"), QStringLiteral("上传中 3/4"));
        QVERIFY(!a.ui->find("sendButton")->isVisible());
        a.ui->type("messageInput", QStringLiteral("这是本周的材料"));
        // There is text by now, so it is the state of the attachments that makes send return
        // false.
        QVERIFY(!c->send());

        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            a.container->theme()->setThemeMode(theme == QLatin1String("dark") ? ThemeModeOption::dark : ThemeModeOption::light);
            // Waits out the theme's colour animation plus 100 ms, so the picture does not catch
            // colours halfway.
            QTest::qWait(a.container->theme()->animationMs() + 100);
            a.ui->window->resize(1280, 800);
            QTest::qWait(100);
            a.ui->screenshot(QStringLiteral("composer-chips-%1-wide.png").arg(theme));
            a.ui->window->resize(420, 800);
            QTest::qWait(100);
            a.ui->screenshot(QStringLiteral("composer-chips-%1-narrow.png").arg(theme));
        }
        a.container->theme()->setThemeMode(ThemeModeOption::light);
        // Back to the size the constructor set, since the clicks that follow depend on the layout.
        a.ui->window->resize(900, 760);

        // The failed chip: its dialog gives the reason; "移除" takes it away.
        QQuickItem* failed = nullptr;
        for (QQuickItem* chip : a.all("attachmentChip"))
            if (chip->property("status").toString() == QLatin1String("failed"))
                failed = chip;
        QVERIFY(failed);
        // The point (32, 38) is in the chip's own coordinates; mapping it to the scene gives the
        // window position that mouseClick expects.
        const QPointF centre = failed->mapToScene(QPointF(32, 38));
        QTest::mouseClick(a.ui->window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTRY_VERIFY(a.ui->findObject("attachmentFailedDialog")->property("visible").toBool());
        QCOMPARE(a.ui->text("attachmentFailedText"), QStringLiteral("文件过大，单个文件不能超过 50 MB（HTTP 413）"));
        a.ui->screenshot(QStringLiteral("composer-failed-dialog.png"));
        a.ui->click("attachmentRemove");
        QTRY_COMPARE(c->attachmentCount(), 3);

        // Ctrl+V with an image on the clipboard adds a fifth chip... (fourth now).
        a.clipboard.imagePng = picture("#AED581", "#33691E");
        // The dialog had the focus, so the field must take it back before it can receive Ctrl+V.
        a.ui->find("messageInput")->forceActiveFocus();
        a.key(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(c->attachmentCount(), 4);
        // Index 3 is the last of four, so a pasted image is appended after the picked files, under
        // a generated name.
        QVERIFY(c->store().at(3).name.startsWith(QLatin1String("clipboard_")));
        // Text on the clipboard goes in at the caret.
        a.clipboard.imagePng.clear();
        a.clipboard.text = QStringLiteral("【粘贴】");
        // Selecting everything first makes the paste replace the earlier text, which is why the
        // field then holds the pasted text alone.
        QMetaObject::invokeMethod(a.ui->find("messageInput"), "selectAll");
        a.key(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(a.ui->text("messageInput"), QStringLiteral("【粘贴】"));

        // Another conversation and back: the text and the chips are still there.
        a.openChat("a2");
        // The other conversation has its own draft, still empty, so nothing leaks across.
        QCOMPARE(a.ui->text("messageInput"), QString());
        a.openChat("a1");
        QTRY_COMPARE(a.ui->text("messageInput"), QStringLiteral("【粘贴】"));
        QCOMPARE(a.composer("a1")->attachmentCount(), 4);
        // The chips are built anew with the screen, so the items are waited for while the draft's
        // count can be compared at once.
        QTRY_COMPARE(a.all("attachmentChip").size(), 4);

        // The slow upload ends: the send goes with all four, as one message of kind 3.
        a.slow.open();
        QTRY_VERIFY(a.ui->find("sendButton") && a.ui->find("sendButton")->isVisible());
        a.ui->click("sendButton");
        QTRY_COMPARE(a.api.count("sendMessage"), 1);
        const auto options = a.api.callsOf("sendMessage").first().arg<lv::SendMessageOptions>(2);
        QCOMPARE(options.contentType, 3);
        // The four are the two images, the slow file and the pasted image; the refused one was
        // removed before.
        QCOMPARE(options.mediaItems.size(), 4);
        QTRY_COMPARE(c->attachmentCount(), 0);
    }
};

QTEST_MAIN(TstUiComposer)
#include "tst_ui_composer.moc"
