// The meeting room screen in the real window, offscreen, against the one fake REST client and a
// hub that never connects. Checks what the screen decides: the mobile layout at 800 px and the
// desktop one above it, the header, the speeches newest first with mentions highlighted, the
// control bar of a live room and the summary of an ended one.

#include "../shell/ui_harness.h"
#include "app/app_container.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "features/auth/providers/auth_provider.h"
#include "providers/theme_provider.h"
#include "services/hub_session.h"
#include "quiet_hub.h"
#include "test_env.h"
#include "unit/meeting/meeting_fixture.h"

#include <QQuickStyle>
#include <QTest>

using namespace lv;
using lvtest::UiHarness;

namespace {

using lvtest::QuietHub;

// A system notice, an agent's speech, then a reply that mentions the first speaker (oldest first).
QList<QJsonObject> speeches()
{
    // The third argument rises 0, 60, 120 in list order, and the screen is expected to show the
    // reverse, s3 first.
    QJsonObject notice = lvtest::recordJson("s1", QString(), 0, 3);
    notice.insert("content", QStringLiteral("会议开始"));
    QJsonObject said = lvtest::recordJson("s2", "a1", 60);
    said.insert("content", QStringLiteral("我建议先看上季度的数据。"));
    QJsonObject mention = lvtest::recordJson("s3", "a2", 120);
    // The text after the @ has to stay in step with the highlighted span that liveRoom looks for.
    mention.insert("content", QStringLiteral("@Agent a1 同意，我来补充细节。"));
    return {notice, said, mention};
}

// Status 1 brings up the live view and status 2 the ended one; only the latter gets an end time.
// The three agents listed here are the participants that both tests count on.
QJsonObject room(int status)
{
    QJsonObject r = lvtest::roomJson("r1", status, {"a1", "a2", "a3"});
    r.insert("topic", QStringLiteral("第三季度规划"));
    r.insert("currentTopicText", QStringLiteral("预算分配"));
    if (status == 2)
        r.insert("endedAt", "2026-03-01T10:45:00");
    return r;
}

// The container holds raw pointers to api and hub, so both are declared before it and outlive it.
struct RoomApp {
    lvtest::TempPreferences prefs;
    lvtest::FakeApi api;
    QuietHub hub;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<UiHarness> ui;

    // The answers are in place before the container exists, so its first requests find them.
    // Status picks the room's state and width the layout.
    RoomApp(int status, int width)
    {
        api.storedToken = QStringLiteral("token");
        api.answerEmptyShell();
        api.answer("getProfile", QJsonObject{{"id", "u1"}, {"username", "alice"}, {"displayName", "Alice"},
                                             {"createdAt", "2026-01-01T00:00:00Z"}});
        api.answer("request GET /api/meetings/r1", room(status));
        // The first page holds every speech; older pages are empty.
        api.handle("request GET /api/meetings/r1/messages", [](const lvtest::ApiCall& call) -> QJsonValue {
            // A request with "before" asks for older speeches. Answering it with an empty page
            // ends the paging, so the total stays at three.
            return call.arg<QUrlQuery>(2).hasQueryItem("before") ? lvtest::pageJson({})
                                                                   : lvtest::pageJson(speeches());
        });
        container = std::make_unique<AppContainer>(AppContainer::Overrides{.api = &api, .hub = &hub});
        ui = std::make_unique<UiHarness>(*container);
        ui->window->resize(width, 760);
    }
    // The harness refers to the container, so it is dropped first.
    ~RoomApp()
    {
        ui.reset();
        container.reset();
    }

    // The argument is the view the room's status should lead to. Waiting for both the newest and
    // the oldest speech means the page has been laid out before the test reads the order.
    void open(const QString& view)
    {
        // Routing waits for the sign-in, which the stored token brings about without a login
        // screen.
        QTRY_COMPARE(container->auth()->state().status, AuthStatus::authenticated);
        container->router()->go(QStringLiteral("/meeting/r1"));
        QTRY_COMPARE(ui->topScreen(), QStringLiteral("meetingRoomScreen"));
        QTRY_VERIFY(ui->find(view) && ui->find(view)->isVisible());
        QTRY_VERIFY(ui->find("speech_s3") && ui->find("speech_s1"));
    }
    // Stricter than visibility alone: an item squeezed to zero width counts as not shown, and so
    // does one that does not exist.
    bool shown(const QString& name) const
    {
        QQuickItem* item = ui->find(name);
        return item && item->isVisible() && item->width() > 0;
    }
    // The speeches' ids from the top of the list down.
    QStringList speechOrder() const
    {
        QList<QQuickItem*> items;
        // A row that is not there yet is left out, so the list comes back short and a retrying
        // comparison tries again.
        for (const QString id : {"s1", "s2", "s3"})
            if (QQuickItem* s = ui->find("speech_" + id))
                items << s;
        // Sorts by position on screen, not by id, so the result reflects what the view did with
        // the order.
        std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        QStringList ids;
        // Cuts off the seven characters of "speech_", so "speech_s3" becomes "s3".
        for (QQuickItem* s : items)
            ids << s->objectName().mid(7);
        return ids;
    }
    // Expects the light theme on entry and sets it again at the end, without waiting for that last
    // change to finish.
    void screenshots(const QString& stem)
    {
        ui->screenshot(stem + QStringLiteral("-light.png"));
        container->theme()->setThemeMode(ThemeModeOption::dark);
        // Lets the colour animation end, plus 100 ms, before the dark picture.
        QTest::qWait(container->theme()->animationMs() + 100);
        ui->screenshot(stem + QStringLiteral("-dark.png"));
        container->theme()->setThemeMode(ThemeModeOption::light);
    }
};

// Searches the whole QObject tree below root and returns the first match, or null. Looking below
// one row matters because names such as "speechText" can repeat from row to row.
QQuickItem* childNamed(QQuickItem* root, const QString& name)
{
    for (QQuickItem* child : root->findChildren<QQuickItem*>())
        if (child->objectName() == name)
            return child;
    return nullptr;
}

} // namespace

class TstUiMeetingRoom : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // The rows sit on both sides of the limit: 800 px is still mobile and 801 px is already
    // desktop.
    void liveRoom_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QString>("screenshot");
        QTest::newRow("800 px: mobile, the strip") << 800 << false << "meeting-room-narrow";
        QTest::newRow("801 px: desktop, the panel") << 801 << true << "";
        QTest::newRow("1280 px: desktop, the panel") << 1280 << true << "meeting-room-wide";
    }
    void liveRoom()
    {
        QFETCH(int, width);
        QFETCH(bool, desktop);
        QFETCH(QString, screenshot);
        RoomApp a(1, width);
        a.open("liveView");
        // The resize reaches the screen asynchronously, so the layout checks wait for it. Item
        // widths are real numbers, hence the rounding.
        QTRY_COMPARE(qRound(a.ui->find("meetingRoomScreen")->width()), width);

        QTRY_COMPARE(a.shown("participantPanel"), desktop);
        // Exactly one of panel and strip may show. The line before has waited for the layout to
        // settle, so this one can compare at once.
        QCOMPARE(a.shown("participantStrip"), !desktop);
        // The cards carry the same names in both layouts, so one loop serves all widths.
        for (const QString id : {"a1", "a2", "a3"})
            QTRY_VERIFY2(a.shown("participantCard_" + id), qPrintable(id));

        QCOMPARE(a.ui->text("meetingTopic"), QStringLiteral("第三季度规划"));
        // The screen puts its own label before the room's current topic text.
        QCOMPARE(a.ui->text("meetingTopicLine"), QStringLiteral("议题：预算分配"));
        QVERIFY(a.shown("meetingStatusBadge"));

        // Newest at the top; the notice is centred text, the mention is highlighted.
        QTRY_COMPARE(a.speechOrder(), (QStringList{"s3", "s2", "s1"}));
        QCOMPARE(childNamed(a.ui->find("speech_s1"), "noticeText")->property("text").toString(), QStringLiteral("会议开始"));
        const QString reply = childNamed(a.ui->find("speech_s3"), "speechText")->property("text").toString();
        // Matches just the end of the span, so the check does not depend on the colour or other
        // attributes in its opening tag.
        QVERIFY2(reply.contains(QStringLiteral(">@Agent a1</span>")), qPrintable(reply));
        // The counterpart: a speech that mentions nobody must come out without any span.
        QVERIFY(!a.ui->find("speech_s2")->property("mentionText").toString().contains(QLatin1String("<span")));

        QVERIFY(a.shown("controlBar"));
        QVERIFY(a.shown("meetingInput"));
        QVERIFY(a.shown("endMeetingButton"));
        // Here the view must not exist at all, which is stricter than being hidden.
        QVERIFY(!a.ui->find("endedView"));

        // Pictures are taken for the rows that give a file stem.
        if (!screenshot.isEmpty())
            a.screenshots(screenshot);
    }

    // A failed send is told as an error (the hub never connects here); the text stays.
    void failedSendIsAnError()
    {
        RoomApp a(1, 1280);
        a.open("liveView");
        a.ui->type("meetingInput", QStringLiteral("预算还够吗？"));
        a.ui->click("meetingSendButton");
        // The failure arrives asynchronously, so the message is waited for before its text is
        // read.
        QTRY_VERIFY(a.container->messages()->visible());
        QVERIFY2(a.container->messages()->text().startsWith(QStringLiteral("发送失败: ")),
                 qPrintable(a.container->messages()->text()));
        QVERIFY2(a.container->messages()->text().contains(QStringLiteral("实时连接已断开")),
                 qPrintable(a.container->messages()->text()));
        QVERIFY(a.container->messages()->isError());
        // The message model and the snackbar on screen must agree, so the text is compared between
        // them.
        QTRY_COMPARE(a.ui->text("snackbarText"), a.container->messages()->text());
        QCOMPARE(a.ui->text("meetingInput"), QStringLiteral("预算还够吗？"));
    }

    void endedRoom()
    {
        RoomApp a(2, 900);
        a.open("endedView");
        QCOMPARE(a.ui->text("meetingTopic"), QStringLiteral("第三季度规划"));
        QCOMPARE(a.ui->text("summaryParticipants"), QStringLiteral("参与者：3 人"));
        // The system notice counts too: one notice and two speeches make 3. The number depends on
        // the messages page, which can arrive after the room, hence the retry.
        QTRY_COMPARE(a.ui->text("summarySpeeches"), QStringLiteral("发言数：3 条"));
        QTRY_COMPARE(a.speechOrder(), (QStringList{"s3", "s2", "s1"}));
        QVERIFY(!a.shown("controlBar"));
        // Accepts a live view that is missing as well as one that is hidden.
        QVERIFY(!a.shown("liveView"));
        a.ui->screenshot(QStringLiteral("meeting-room-ended-light.png"));

        // The room was opened on its own (nothing under it): back is the meetings tab of the shell.
        a.ui->click("backButton");
        QTRY_COMPARE(a.ui->topScreen(), QStringLiteral("mainShell"));
        QObject* shellScreen = a.ui->find("mainShell");
        QVERIFY(shellScreen);
        // The screen item exposes its shell object as a property; the selected tab is read from
        // that object, not from the item.
        QObject* shell = shellScreen->property("shell").value<QObject*>();
        QVERIFY(shell);
        QTRY_COMPARE(shell->property("selectedIndex").toInt(), 1);
    }
};

QTEST_MAIN(TstUiMeetingRoom)
#include "tst_ui_meeting_room.moc"
