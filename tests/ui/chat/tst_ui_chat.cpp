// The chat screen in the real window, offscreen, against the one fake REST client and a hub
// service that is never connected (the test emits its events). Checks the decisions the screen
// makes: the delegate per content kind, the choice dialog offered once per new question, the
// status line and the offline banner, sending a text.

#include "../shell/ui_harness.h"
#include "app/app_container.h"
#include "app/router.h"
#include "fake_api.h"
#include "features/auth/providers/auth_provider.h"
#include "features/chat/providers/chat_provider.h"
#include "platform/path_provider.h"
#include "providers/theme_provider.h"
#include "services/hub_session.h"
#include "services/notification_service.h"
#include "services/signalr_service.h"
#include "quiet_hub.h"
#include "shared/markdown_html.h"
#include "test_env.h"

#include <QDesktopServices>
#include <QFontInfo>
#include <QImage>
#include <QQuickStyle>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextFrame>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::UiHarness;

namespace {

using lvtest::QuietHub;

// Counts the notifications instead of showing them.
class CountingNotifier final : public DesktopNotifier {
public:
    // Points at a counter owned by the creator, since the notifier itself is moved into
    // NotificationService and is out of the test's reach afterwards. The counter must outlive the
    // notifier.
    int* shown;
    explicit CountingNotifier(int* counter) : shown(counter) {}
    QCoro::Task<> initialize(DesktopNotifierSettings) override { co_return; }
    QCoro::Task<> show(quint32, QString, QString) override
    {
        ++*shown;
        co_return;
    }
    // Reports that no settings page was opened; like the other two coroutines it finishes without
    // suspending.
    QCoro::Task<bool> openSystemSettings() override { co_return false; }
};

const QString kAgent = QStringLiteral("a1");

QString isoMinutesAgo(int minutes)
{
    return QDateTime::currentDateTimeUtc().addSecs(-60 * minutes).toString(Qt::ISODateWithMs);
}

// Builds a delivered message of the one test agent. The extra fields are inserted last and replace
// defaults of the same name, which is how m-rtl becomes undelivered.
QJsonObject msg(const QString& id, int sender, int minutesAgo, const QString& content, QJsonObject extra = {})
{
    QJsonObject o{{"id", id},          {"agentId", kAgent},     {"senderType", sender}, {"content", content},
                  {"sentAt", isoMinutesAgo(minutesAgo)}, {"isDelivered", true}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The same text is sent once by the user and once by the agent. Only the agent's copy is expected
// as a choice, so the sender decides and not the text alone.
const QString kChoice = QStringLiteral("请选择下一步？\nA. 继续\nB. 暂停");
// Holds what the style checks look for: inline code, a link, a fenced code block and a quote, with
// a table besides. The checks search for make, 文档 and int x = 1; literally, so a change here must
// be followed there.
const QString kRichMarkdown = QStringLiteral("## 周报\n\n用 `make` 构建，见 [文档](https://example.com/doc)。\n\n"
                                             "```\nint x = 1;\n```\n\n> 引用的话\n\n| 项 | 数 |\n|---|---:|\n| a | 1 |\n");

// One message of every kind, oldest first, and the delegate each must get.
QList<QPair<QJsonObject, QString>> history()
{
    const QJsonObject png{{"mediaUrl", "/media/x.png"}, {"mediaMime", "image/png"}};
    // Several rows pin down a rule. AUDIO/mp4 on a file message gives voice, so the media type
    // decides and its case does not matter. Type 42 falls back to text. One picture is an image,
    // while two media items make a grid. The long row has 3000 characters without a space and a
    // long address, to strain the width limit.
    return {
        {msg("m-text", 1, 60, QStringLiteral("见 https://example.com/a?b=1 谢谢")), "text"},
        {msg("m-md", 1, 59, QStringLiteral("# 标题\n\n**粗体**"), {{"contentType", 1}}), "markdown"},
        {msg("m-img", 1, 58, QStringLiteral("图"), QJsonObject{{"contentType", 2}, {"mediaUrl", "/media/x.png"}, {"mediaMime", "image/png"}}), "image"},
        {msg("m-file", 1, 57, QStringLiteral("report.pdf"),
             {{"contentType", 3}, {"mediaUrl", "/media/r.pdf"}, {"mediaMime", "application/pdf"}, {"mediaBytes", 2048}}), "file"},
        {msg("m-audio", 1, 56, QStringLiteral("clip.m4a"), {{"contentType", 3}, {"mediaUrl", "/media/c.m4a"}, {"mediaMime", "AUDIO/mp4"}}), "voice"},
        {msg("m-grid", 1, 55, QStringLiteral("两张"), {{"contentType", 2}, {"mediaUrl", "/media/x.png"}, {"mediaItems", QJsonArray{png, png}}}), "grid"},
        {msg("m-unknown", 1, 54, QStringLiteral("未来的类型"), {{"contentType", 42}}), "text"},
        {msg("m-recalled", 0, 53, QStringLiteral("撤回了"), {{"isRecalled", true}}), "recalled"},
        {msg("m-user-choice", 0, 52, kChoice), "text"},
        {msg("m-choice", 1, 51, kChoice), "choice"},
        {msg("m-long", 0, 50, QString(3000, u'长') + QStringLiteral(" ") + QStringLiteral("https://example.com/") + QString(500, u'x')), "text"},
        {msg("m-rtl", 0, 49, QStringLiteral("مرحبا بالعالم 👋🏽🎉🎉🎉 שלום"), {{"isDelivered", false}}), "text"},
        {msg("m-md-rich", 1, 48, kRichMarkdown, {{"contentType", 1}}), "markdown"},
    };
}

// The item named name inside the item tree of root.
QQuickItem* findUnder(QQuickItem* root, const QString& name)
{
    // A missing root is accepted and gives null, so the result of a failed lookup can be passed in
    // directly.
    if (!root)
        return nullptr;
    // Searches breadth first through the visual children, so the match nearest to the root wins.
    // The visual tree also reaches items whose QObject parent lies elsewhere, which findChild
    // would miss.
    QList<QQuickItem*> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        if (item->objectName() == name)
            return item;
        queue.append(item->childItems());
    }
    return nullptr;
}

// The fakes are declared before the container that holds pointers to them, and the container
// before the window that shows it. A new fake belongs above the container.
struct ChatApp {
    lvtest::TempPreferences prefs;
    QTemporaryDir dir;
    FixedPathProvider paths;
    lvtest::FakeApi api;
    QuietHub hub;
    // Comes before notifications, whose notifier keeps this address, so the counter is initialised
    // first and destroyed later.
    int notificationsShown = 0;
    NotificationService notifications{std::make_unique<CountingNotifier>(&notificationsShown)};
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    // The flag becomes the agent's isOnline value, which decides between the online status line
    // and the offline one with its banner.
    explicit ChatApp(bool online = true)
    {
        // Downloads and the message cache go to a folder of the test's own.
        paths.downloads = dir.path() + QStringLiteral("/Downloads");
        paths.documents = dir.path() + QStringLiteral("/Documents");
        paths.temporary = dir.path() + QStringLiteral("/tmp");
        // Must precede the container, so that it finds the temporary folders from the start.
        PathProvider::setInstance(&paths);
        api.storedToken = QStringLiteral("token");
        api.answer("getProfile", QJsonObject{{"id", "u1"}, {"username", "alice"}, {"displayName", "Alice"},
                                             {"createdAt", "2026-01-01T00:00:00Z"}});
        api.answer("getAgents", QJsonArray{QJsonObject{{"id", kAgent}, {"name", "Bot"}, {"isOnline", online}}});
        api.answer("getUnreadCount", QJsonObject{{"perAgent", QJsonObject()}});
        // The other tabs of the shell load too: empty.
        api.answer("request GET /api/meetings", QJsonArray());
        api.answer("request GET /api/todos", QJsonArray());
        api.answer("request GET /api/todos/settings", QJsonObject{{"mode", 0}});
        api.handle("getMessages", [](const lvtest::ApiCall& call) -> QJsonValue {
            const auto q = call.arg<lv::MessagesQuery>(1);
            QJsonArray page;
            // Only the first page carries the history. A request with before or after set, or for
            // a single message, gets an empty page, so the same messages are not handed out again
            // as older or newer ones.
            if (!q.before && !q.after && q.pageSize > 1)
                for (const auto& [m, kind] : history())
                    page.append(m);
            return QJsonObject{{"messages", page}, {"hasMore", false}};
        });
        // Designated initialisers must follow the declaration order of the fields in Overrides;
        // keep that in mind when adding another one.
        container = std::make_unique<AppContainer>(AppContainer::Overrides{.api = &api, .hub = &hub, .notifications = &notifications});
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(900, 760);
    }
    // The window goes before the container it draws from, and the path provider is cleared last
    // because it points at a member of this object.
    ~ChatApp()
    {
        ui.reset();
        container.reset();
        PathProvider::setInstance(nullptr);
    }

    // Opens the conversation as a link would (the only page on the stack).
    void openChat()
    {
        // Sign-in runs asynchronously from the stored token, so the route is changed only once it
        // has finished. The function can be called again after leaving the chat, as the choice
        // test does.
        QTRY_COMPARE(container->auth()->state().status, AuthStatus::authenticated);
        container->router()->go(Router::chatLocation(kAgent, QStringLiteral("Bot")));
        QTRY_COMPARE(ui->topScreen(), QStringLiteral("chatScreen"));
        QTRY_VERIFY(ui->find("messageList") && ui->find("messageList")->isVisible());
    }
    // Gives null while the list has no delegate for the message. A list view creates delegates
    // only around its visible part, so call scrollTo first for a message that may be out of view.
    QQuickItem* bubble(const QString& id) const { return ui->find(QStringLiteral("message_") + id); }
    void scrollTo(const QString& id) const
    {
        auto* list = ui->find("messageList");
        // The list shows the newest message first (laid out from the bottom up).
        const auto& store = container->chat(kAgent)->store();
        // The store runs from oldest to newest and the rows run the other way. With the 13
        // messages of history, m-md-rich at index 12 is row 0 and m-text at index 0 is row 12.
        const int row = int(store.size() - 1 - store.indexOf(id));
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* Center */));
        // Lets the list react to the new position, so that the delegates there can be created
        // before the caller looks for them.
        QCoreApplication::processEvents();
    }
};

// Reads the kind from the name of the content item: bubbleContent_ has 14 characters, so
// bubbleContent_image gives image. A recalled message has no such item and is known by its visible
// line. An empty result matches no expected kind, so the comparison fails.
QString kindOf(QQuickItem* bubble)
{
    for (auto* child : bubble->findChildren<QQuickItem*>())
        if (child->objectName().startsWith(QLatin1String("bubbleContent_")))
            return child->objectName().mid(14);
    return bubble->findChild<QQuickItem*>("recalledLine") && bubble->findChild<QQuickItem*>("recalledLine")->isVisible()
               ? QStringLiteral("recalled")
               : QString();
}

// Records the web addresses the application asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // The name is used as a string in setUrlHandler and looked up at run time, so renaming this
    // slot breaks the link test without a compile error.
    void open(const QUrl& url) { urls.append(url); }
};

// Reaches the text document behind a QML text item. A missing item or property gives null, which
// hasBoxIn and fragmentOf both accept.
QTextDocument* documentOf(QQuickItem* textEdit)
{
    auto* d = textEdit ? textEdit->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    return d ? d->textDocument() : nullptr;
}

bool hasBoxIn(QTextDocument* doc, const QColor& background)
{
    // Starts with the children of the root frame and adds nested frames as it goes, so a box
    // inside another box is found too. The root's own background is not considered.
    QList<QTextFrame*> frames = doc ? doc->rootFrame()->childFrames() : QList<QTextFrame*>();
    while (!frames.isEmpty()) {
        QTextFrame* f = frames.takeFirst();
        // The brush style is checked first because a frame without a background still reports a
        // colour, black by default, and could match by accident.
        if (f->frameFormat().background().style() != Qt::NoBrush && f->frameFormat().background().color() == background)
            return true;
        frames += f->childFrames();
    }
    return false;
}

// The character format of the first fragment holding text, and its position.
std::pair<QTextCharFormat, int> fragmentOf(QTextDocument* doc, const QString& text)
{
    // A fragment is a run of characters in one format, so the text looked for must not cross a
    // change of format. Without a document the block is invalid and the loop does not start; the
    // position is then -1.
    for (QTextBlock b = doc ? doc->begin() : QTextBlock(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text))
                return {it.fragment().charFormat(), it.fragment().position()};
    return {QTextCharFormat(), -1};
}

} // namespace

// Each test creates its own ChatApp and so starts with the same history and with no choice
// question offered yet.
class TstUiChat : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void eachContentKindGetsItsDelegate()
    {
        ChatApp a;
        a.openChat();
        QCOMPARE(a.notifications.activeChatAgentId(), std::optional<QString>(kAgent));
        // The history is built anew here with later timestamps, but ids and kinds are the same as
        // those the fake server returned.
        for (const auto& [m, kind] : history()) {
            const QString id = m.value("id").toString();
            // Needed for each message, since a bubble exists only near the visible part of the
            // list.
            a.scrollTo(id);
            QTRY_VERIFY2(a.bubble(id), qPrintable(id));
            QCOMPARE(kindOf(a.bubble(id)), kind);
            // No bubble is wider than the list.
            QVERIFY2(a.bubble(id)->findChild<QQuickItem*>("bubble") == nullptr
                         || a.bubble(id)->findChild<QQuickItem*>("bubble")->width() <= a.ui->find("messageList")->width(),
                     qPrintable(id));
        }
        // The status line and no banner for an online agent; the user's undelivered message waits.
        QTRY_COMPARE(a.ui->text("statusLineText"), QStringLiteral("在线"));
        QVERIFY(!a.ui->find("offlineBanner")->isVisible());
        // The last message scrolled to was m-md-rich. This line relies on its neighbour m-rtl
        // still having a delegate and does not scroll again.
        QVERIFY(a.bubble("m-rtl")->findChild<QQuickItem*>("pendingSign")->isVisible());
        // The history's choice question opens no dialog.
        QVERIFY(!a.ui->find("choiceDialog") || !a.ui->find("choiceDialog")->isVisible());
        a.ui->screenshot(QStringLiteral("chat-kinds-light.png"));
        a.container->theme()->setThemeMode(ThemeModeOption::dark);
        QTest::qWait(a.container->theme()->animationMs() + 100);
        a.ui->screenshot(QStringLiteral("chat-kinds-dark.png"));
        a.container->theme()->setThemeMode(ThemeModeOption::light);

        // Leaving the screen clears the chat in view.
        a.container->router()->go(QStringLiteral("/settings/server"));
        // An empty name is ruled out as well: while no screen is on top, the name would differ
        // from chatScreen without the new page being there.
        QTRY_VERIFY(a.ui->topScreen() != QLatin1String("chatScreen") && !a.ui->topScreen().isEmpty());
        QTRY_COMPARE(a.notifications.activeChatAgentId(), std::nullopt);
    }

    void markdownRepliesAreDrawnWithTheirStyles()
    {
        ChatApp a;
        a.openChat();
        // Light comes first and dark last. The link click and the viewer checks after the loop
        // therefore run in the dark theme.
        for (bool dark : {false, true}) {
            a.container->theme()->setThemeMode(dark ? ThemeModeOption::dark : ThemeModeOption::light);
            QTest::qWait(a.container->theme()->animationMs() + 100);
            a.scrollTo(QStringLiteral("m-md-rich"));
            QTRY_VERIFY(a.bubble(QStringLiteral("m-md-rich")));
            QQuickItem* edit = findUnder(a.bubble(QStringLiteral("m-md-rich")), QStringLiteral("bubbleMarkdown"));
            QVERIFY(edit);
            // The expected colours come from the application's own style function, so a new
            // palette needs no change here. The test checks that they reach the document and the
            // screen.
            const MarkdownStyle style = markdownStyle(MarkdownSurface::AgentBubble, dark);
            QTextDocument* doc = documentOf(edit);
            // The code box in the theme's tint, code in monospace, the link in the theme's colour.
            QTRY_VERIFY(hasBoxIn(doc, style.codeBackground));
            QVERIFY(hasBoxIn(doc, style.quoteBar));
            // QFontInfo describes the font really in use. Asking the format alone would pass even
            // if the requested family were replaced by a proportional one.
            QVERIFY(QFontInfo(fragmentOf(doc, QStringLiteral("make")).first.font()).fixedPitch());
            QCOMPARE(fragmentOf(doc, QStringLiteral("文档")).first.foreground().color(), style.link);
            // ... and on screen: the bubble shows the code box's tint.
            const QString shot = a.ui->screenshot(dark ? QStringLiteral("chat-markdown-dark.png") : QStringLiteral("chat-markdown-light.png"));
            QVERIFY(!shot.isEmpty());
            const QImage image = a.ui->window->grabWindow();
            // The grabbed image is in device pixels while the item's rectangle is in scene units.
            // At a ratio of 2, scene position 10 is pixel 20.
            const qreal scale = image.devicePixelRatio();
            const QRectF box = edit->mapRectToScene(QRectF(0, 0, edit->width(), edit->height()));
            int tinted = 0;
            // Counts the pixels inside the text item that have exactly the code box's colour,
            // stopping at the image's lower and right edges. The smoothed rims of letters differ
            // in colour and are not counted.
            for (int y = int(box.top() * scale); y < int(box.bottom() * scale) && y < image.height(); ++y)
                for (int x = int(box.left() * scale); x < int(box.right() * scale) && x < image.width(); ++x)
                    tinted += image.pixelColor(x, y).rgb() == style.codeBackground.rgb();
            // More than 300 pixels must match, so a few stray ones are not enough; a failure
            // prints the number found.
            QVERIFY2(tinted > 300, qPrintable(QString::number(tinted)));
        }

        // A click on the link opens it.
        UrlCatcher catcher;
        // Takes over https for the whole process, so the click ends in the catcher and no browser
        // is started.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QQuickItem* edit = findUnder(a.bubble(QStringLiteral("m-md-rich")), QStringLiteral("bubbleMarkdown"));
        const int at = fragmentOf(documentOf(edit), QStringLiteral("文档")).second;
        QRectF r;
        // The link text has two characters. One position past its start lies between them, so the
        // centre of the cursor rectangle is inside the link and not on its edge.
        QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, at + 1));
        QTest::mouseClick(a.ui->window, Qt::LeftButton, Qt::NoModifier, edit->mapToScene(r.center()).toPoint());
        QTRY_COMPARE(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/doc"))});
        // The handler is global while the catcher is local to this test, so it is removed before
        // the test ends.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

        // The full-text viewer: the same styles on the page, code in monospace.
        QObject* viewer = a.ui->findObject(QStringLiteral("markdownViewer"));
        QVERIFY(viewer);
        // Untyped parameters of a QML function are QVariant to C++, so the arguments have to be
        // passed as QVariant for the call to match.
        QMetaObject::invokeMethod(viewer, "show", Q_ARG(QVariant, QStringLiteral("Bot")), Q_ARG(QVariant, kRichMarkdown));
        QTRY_VERIFY(viewer->property("opened").toBool());
        QTextDocument* page = documentOf(a.ui->find(QStringLiteral("markdownViewerText")));
        // The page surface has a style of its own, and true stands for the dark theme left on by
        // the loop.
        QTRY_VERIFY(hasBoxIn(page, markdownStyle(MarkdownSurface::Page, true).codeBackground));
        QVERIFY(QFontInfo(fragmentOf(page, QStringLiteral("int x = 1;")).first.font()).fixedPitch());
        a.ui->screenshot(QStringLiteral("chat-markdown-viewer-dark.png"));
        a.container->theme()->setThemeMode(ThemeModeOption::light);
    }

    void aNewChoiceQuestionOpensTheDialogOnce()
    {
        ChatApp a;
        a.openChat();
        SignalRService* hub = a.container->signalR();
        const MessageModel question = MessageModel::fromJson(msg("m-new", 1, 0, kChoice));
        // Emitting the service's signal plays the part of a message pushed by the server, as the
        // hub itself never connects.
        emit hub->messageReceived(question);
        auto* dialog = a.ui->findObject("choiceDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("messageId").toString(), QStringLiteral("m-new"));
        // Waits for the dialog to be fully opaque, so the picture does not catch it fading in.
        QTRY_COMPARE(dialog->property("opacity").toDouble(), 1.0);
        a.ui->screenshot(QStringLiteral("chat-choice-dialog.png"));

        // Answering the only question closes the dialog and sends the answer as a message.
        a.api.handle("sendMessage", [](const lvtest::ApiCall& call) -> QJsonValue {
            return msg("m-answer", 0, 0, call.arg<QString>(1));
        });
        auto* content = dialog->property("contentItem").value<QQuickItem*>();
        // "＋ 其他答案" opens the field with the keyboard in it; the answer below is an option.
        a.ui->click(findUnder(content, "choiceOtherLink"));
        QTRY_VERIFY(findUnder(content, "choiceFreeText") && findUnder(content, "choiceFreeText")->hasActiveFocus());
        // Options count from 0, so this is the second one, B. 暂停. The message sent is 暂停, without
        // its letter, and the free text field opened before stays out of it.
        a.ui->click(findUnder(content, "choiceOption1"));
        a.ui->click(findUnder(content, "choiceSubmit"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(a.api.count("sendMessage"), 1);
        QCOMPARE(a.api.callsOf("sendMessage").first().arg<QString>(1), QStringLiteral("暂停"));

        // The same message again, and another reset of the view, do not offer it again.
        emit hub->messageReceived(question);
        a.container->router()->go(QStringLiteral("/settings/server"));
        QTRY_VERIFY(a.ui->topScreen() != QLatin1String("chatScreen") && !a.ui->topScreen().isEmpty());
        a.openChat();
        // Nothing can be awaited when the dialog should stay closed, so this gives a wrongly
        // opened one time to show.
        QTest::qWait(100);
        QVERIFY(!a.ui->findObject("choiceDialog")->property("visible").toBool());
    }

    // One right click on an image or a file card opens its own menu only; Esc closes a viewer even
    // with the keyboard in the composer; the chat's avatars are the round ones of the whole app.
    void menusViewersAndAvatars()
    {
        ChatApp a;
        a.openChat();
        auto* messageMenu = a.ui->findObject("messageMenu");
        auto* attachmentMenu = a.ui->findObject("attachmentMenu");
        QVERIFY(messageMenu && attachmentMenu);
        for (const QString& id : {QStringLiteral("m-img"), QStringLiteral("m-file")}) {
            a.scrollTo(id);
            QTRY_VERIFY(a.bubble(id));
            QQuickItem* content = findUnder(a.bubble(id), QStringLiteral("bubbleContent_") + (id == "m-img" ? "image" : "file"));
            QVERIFY(content);
            // Mouse events are sent to the window, so the centre of the content is converted from
            // the item's own coordinates to the scene's.
            const QPointF c = content->mapToScene(QPointF(content->width() / 2, content->height() / 2));
            QTest::mouseClick(a.ui->window, Qt::RightButton, Qt::NoModifier, c.toPoint());
            QTRY_VERIFY2(attachmentMenu->property("visible").toBool(), qPrintable(id));
            // Delivers what the click may still have queued, so a second menu would be visible by
            // the time of the next check.
            QCoreApplication::processEvents();
            QVERIFY2(!messageMenu->property("visible").toBool(), qPrintable(id));
            // The menu is closed and seen to be gone before the next round, otherwise the check
            // for m-file could be met by the menu of m-img.
            QMetaObject::invokeMethod(attachmentMenu, "close");
            QTRY_VERIFY(!attachmentMenu->property("visible").toBool());
        }
        // A text message still has its menu on a right click.
        a.scrollTo("m-text");
        QQuickItem* textBubble = findUnder(a.bubble("m-text"), "bubble");
        QTest::mouseClick(a.ui->window, Qt::RightButton, Qt::NoModifier,
                          textBubble->mapToScene(QPointF(textBubble->width() / 2, textBubble->height() / 2)).toPoint());
        QTRY_VERIFY(messageMenu->property("visible").toBool());
        QMetaObject::invokeMethod(messageMenu, "close");
        QTRY_VERIFY(!messageMenu->property("visible").toBool());

        auto* viewer = a.ui->findObject("imageViewer");
        QVERIFY(viewer);
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString picturePath = a.dir.path() + QStringLiteral("/picture.png");
        QVERIFY(picture.save(picturePath));
        // Puts the keyboard in the composer before the viewer opens, which is the situation in
        // which Esc must still reach the viewer.
        a.ui->find("messageInput")->forceActiveFocus();
        QMetaObject::invokeMethod(viewer, "show",
                                  Q_ARG(QVariant, QVariant(QUrl::fromLocalFile(picturePath).toString())));
        QTRY_VERIFY(viewer->property("visible").toBool());
        QTest::keyClick(a.ui->window, Qt::Key_Escape);
        QTRY_VERIFY(!viewer->property("visible").toBool());

        a.scrollTo("m-text");
        QQuickItem* avatar = nullptr;
        // The type is recognised by its full C++ class name. If several items match, the last is
        // kept, which is enough because only its existence is tested.
        for (auto* item : a.bubble("m-text")->findChildren<QQuickItem*>())
            if (item->inherits("lv::AgentAvatarItem"))
                avatar = item;
        QVERIFY2(avatar, "the agent's bubble shows the shared round avatar");
    }

    void sendingTextAndTheStatusOfAnOfflineAgent()
    {
        // The agent is reported as offline, yet sending stays possible: the text goes to the
        // server all the same.
        ChatApp a(false);
        a.openChat();
        QTRY_COMPARE(a.ui->text("statusLineText"), QStringLiteral("离线"));
        QTRY_VERIFY(a.ui->find("offlineBanner")->isVisible());
        a.api.handle("sendMessage", [](const lvtest::ApiCall& call) -> QJsonValue {
            return msg("m-sent", 0, 0, call.arg<QString>(1));
        });
        // The spaces around the text are there to show that it is trimmed; exactly 你好 must arrive
        // in the request.
        a.ui->type("messageInput", QStringLiteral("  你好  "));
        a.ui->click("sendButton");
        QTRY_COMPARE(a.api.count("sendMessage"), 1);
        QCOMPARE(a.api.callsOf("sendMessage").first().arg<QString>(1), QStringLiteral("你好"));
        // The bubble carries the id from the server's reply, so it shows that the answer has been
        // taken into the list.
        QTRY_VERIFY(a.bubble("m-sent"));
        QCOMPARE(a.ui->text("messageInput"), QString());
        a.ui->window->resize(420, 800);
        QTest::qWait(50);
        a.ui->screenshot(QStringLiteral("chat-offline-narrow.png"));
    }
};

QTEST_MAIN(TstUiChat)
#include "tst_ui_chat.moc"
