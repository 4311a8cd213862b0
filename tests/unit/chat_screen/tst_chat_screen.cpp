// The chat screen's rules and holders: day separators across midnight and years, the message
// menu's place and the recall window, the agent's status and the status line's precedence, what
// each bubble draws, the choice card's states, and the screen's reactions to list changes (the
// choice dialog once per new question, scrolling, paging, editing).

#include "../chat/chat_fixture.h"
#include "features/chat/services/chat_screen_model.h"
#include "features/chat/services/chat_screen_rules.h"
#include "features/chat/services/chat_screen_state.h"
#include "features/chat/services/choice_card_state.h"
#include "shared/image_zoom.h"
#include "shared/markdown_html.h"
#include "services/notification_service.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace lv;
using namespace lv::chatscreen;
using namespace lvtest;

namespace {

// Builds the model through the same JSON parser that server data goes through, so a test sees the
// defaults and conversions of MessageModel::fromJson. The id is fixed at "m", which is enough for
// rules that look at a single message; tests with several messages use msgJson and liveMessage
// with their own ids. The sender is 0 for the user and 1 for the agent.
MessageModel message(int sender, const QDateTime& sentAt, QString content = QStringLiteral("hi"), int type = 0,
                     QJsonObject extra = {})
{
    QJsonObject o{{"id", "m"},
                  {"agentId", "a1"},
                  {"senderType", sender},
                  {"content", content},
                  {"sentAt", sentAt.toString(Qt::ISODateWithMs)},
                  {"isDelivered", true},
                  {"contentType", type}};
    // QJsonObject::insert replaces an existing key, so a value in extra wins over the one set
    // above. {"isRecalled": true} adds a field, while {"content": "y"} would override the content
    // argument.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return MessageModel::fromJson(o);
}

// Online and grace are independent flags, because an agent can be marked offline and still be
// inside its reconnect period. The display name is fixed at "Bot", the name the status line rows
// expect in "Bot 正在输入".
AgentModel agent(const QString& id, bool online, bool grace = false)
{
    AgentModel a;
    a.id = id;
    a.name = QStringLiteral("Bot");
    a.isOnline = online;
    a.isInGracePeriod = grace;
    return a;
}

// The conversation id is made from the agent and the timestamp: ("a1", 5) gives "a1-5" and ("a1",
// 9) gives "a1-9". Two statuses of one agent therefore belong to different conversations unless
// their timestamps are equal.
AgentStatusUpdate status(const QString& agentId, const QString& s, qint64 ts, QString label = {},
                         std::optional<QString> tool = std::nullopt)
{
    AgentStatusUpdate u;
    u.agentId = agentId;
    u.conversationId = agentId + QStringLiteral("-") + QString::number(ts);
    u.status = s;
    u.timestamp = ts;
    u.label = label;
    u.toolName = tool;
    return u;
}

const QString kChoice = QStringLiteral("请选择：\nA. 甲\nB. 乙");

// Aborts the whole run when the text is not recognised as a question. QVERIFY cannot be used here:
// on failure it expands to a plain return, which does not compile in a function that has to return
// a value.
ChoiceQuestionSet parse(const QString& text)
{
    const auto set = parseChoiceQuestion(text);
    if (!set)
        qFatal("not a question");
    return *set;
}

} // namespace

// Qt Test runs the private slots one by one; a slot with a matching _data slot runs once per row
// of that table. The first tests call plain rule functions with fixed input, the next ones drive a
// small state object, and the last ones attach a ChatScreenState to a conversation from
// ChatFixture. The class has no fields, and each test builds its own objects, so the tests do not
// depend on their order.
class TstChatScreen : public QObject {
    Q_OBJECT
private slots:
    // ---- day separators ----
    void separatorLabels_data()
    {
        // QFETCH looks columns up by name and type, so the name and type here must match the
        // QFETCH lines in the test slot. The string literals in the rows end up as QString,
        // because Qt Test converts a streamed const char* itself.
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << QDate(2026, 3, 2) << "今天";
        QTest::newRow("yesterday") << QDate(2026, 3, 1) << "昨天";
        // 2026 is not a leap year, so the day before 1 March is 28 February. This is the first day
        // that gets a date instead of a word.
        QTest::newRow("two days ago") << QDate(2026, 2, 28) << "2月28日";
        QTest::newRow("last year, no year") << QDate(2025, 12, 31) << "12月31日";
        // Same month and day as the reference date but one year earlier: a comparison that left
        // out the year would answer "今天" here.
        QTest::newRow("a year ago to the day") << QDate(2025, 3, 2) << "3月2日";
        QTest::newRow("no leading zeros") << QDate(2026, 1, 5) << "1月5日";
    }
    void separatorLabels()
    {
        QFETCH(QDate, day);
        QFETCH(QString, label);
        // The reference day is passed in, so the rows hold whatever day the tests run on.
        QCOMPARE(dateSeparatorLabel(day, QDate(2026, 3, 2)), label);
    }
    void separatorsFollowTheLocalDayWhateverTheStoredZone()
    {
        // 23:59 and 00:01 local time on consecutive days, stored in two other zones.
        const QDateTime lateLocal(QDate(2026, 3, 1), QTime(23, 59), Qt::LocalTime);
        // Only two minutes separate the two moments, but they lie on either side of local
        // midnight. The conversions below keep the instant and change the zone it is expressed in,
        // so the date stored in the value may differ from the local date. On a machine running in
        // UTC, 23:59 on 1 March becomes 07:59 on 2 March at +8, and 00:01 on 2 March becomes 19:01
        // on 1 March at -5. Labels taken from the stored dates would then come out swapped.
        const QDateTime earlyLocal(QDate(2026, 3, 2), QTime(0, 1), Qt::LocalTime);
        const QDateTime late = lateLocal.toOffsetFromUtc(8 * 3600);
        const QDateTime early = earlyLocal.toOffsetFromUtc(-5 * 3600);
        QVERIFY(localDayOf(late) != localDayOf(early));
        QCOMPARE(dateSeparatorLabel(localDayOf(late), QDate(2026, 3, 2)), QStringLiteral("昨天"));
        QCOMPARE(dateSeparatorLabel(localDayOf(early), QDate(2026, 3, 2)), QStringLiteral("今天"));
    }

    // ---- the message menu ----
    void menuPlacement_data()
    {
        QTest::addColumn<QRectF>("bubble");
        QTest::addColumn<qreal>("left");
        QTest::addColumn<qreal>("top");
        QTest::addColumn<bool>("below");
        // Screen 800 wide, nothing reserved at the top.
        QTest::newRow("centred above") << QRectF(300, 400, 200, 60) << 300.0 << 344.0 << false;
        // The expected numbers fit a menu 200 wide, centred on the bubble and kept 12 from the
        // screen edges. Here the centre is 30, so the menu would start at -70 and is moved to 12.
        QTest::newRow("kept off the left edge") << QRectF(0, 400, 60, 40) << 12.0 << 344.0 << false;
        // The bubble's centre is 750, so a centred menu would start at 650 and end at 850. It is
        // moved back to 800 - 12 - 200 = 588.
        QTest::newRow("kept off the right edge") << QRectF(700, 400, 100, 40) << 588.0 << 344.0 << false;
        // Above the bubble the menu's top is 56 less than the bubble's: 112 - 56 = 56, the
        // smallest value that still counts as room above.
        QTest::newRow("just low enough") << QRectF(300, 112, 200, 40) << 300.0 << 56.0 << false;
        // One pixel higher, 111 - 56 = 55 is too little, so the menu goes under the bubble
        // instead: bottom edge 111 + 40 = 151, plus a gap of 8, gives 159.
        QTest::newRow("near the top: below") << QRectF(300, 111, 200, 40) << 300.0 << 159.0 << true;
    }
    void menuPlacement()
    {
        QFETCH(QRectF, bubble);
        QFETCH(qreal, left);
        QFETCH(qreal, top);
        QFETCH(bool, below);
        const MenuPlacement p = messageMenuPlacement(bubble, 800, 0);
        QCOMPARE(p.left, left);
        QCOMPARE(p.top, top);
        QCOMPARE(p.below, below);
    }
    void recallWindowAndMenuItems_data()
    {
        QTest::addColumn<int>("sender");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("recalled");
        QTest::addColumn<QString>("items"); // "" = no menu
        // The recall window excludes its end: at 119 seconds recall is offered, at exactly 120 it
        // is gone. Editing has no such limit in these rows and stays available for the user's own
        // message.
        QTest::newRow("own text at 1:59") << 0 << 119 << 0 << false << "copy edit recall";
        QTest::newRow("own text at 2:00") << 0 << 120 << 0 << false << "copy edit";
        QTest::newRow("agent text, just sent") << 1 << 5 << 0 << false << "copy";
        // Media messages offer "save" where text offers "copy". The type does not affect edit and
        // recall here; those depend on who sent the message, and recall also on its age.
        QTest::newRow("own image") << 0 << 5 << 2 << false << "save edit recall";
        QTest::newRow("agent file") << 1 << 5 << 3 << false << "save";
        QTest::newRow("agent voice") << 1 << 5 << 4 << false << "save";
        QTest::newRow("recalled: no menu") << 0 << 5 << 0 << true << "";
    }
    void recallWindowAndMenuItems()
    {
        QFETCH(int, sender);
        QFETCH(int, secondsAgo);
        QFETCH(int, type);
        QFETCH(bool, recalled);
        QFETCH(QString, items);
        // A fixed time for both the message and the menu rule. With the real clock, the 119-second
        // row could slip over the limit between building the message and asking for its menu.
        const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
        MessageModel m = message(sender, now.addSecs(-secondsAgo), QStringLiteral("x"), type);
        m.isRecalled = recalled;
        const auto menu = messageMenuItems(m, now);
        QStringList got;
        // The items are gathered in the fixed order save, copy, edit, recall, so the expected
        // strings in the table must use that order too. With no menu the list stays empty and
        // joins to "".
        if (menu) {
            if (menu->save)
                got << "save";
            if (menu->copy)
                got << "copy";
            if (menu->edit)
                got << "edit";
            if (menu->recall)
                got << "recall";
        }
        QCOMPARE(got.join(u' '), items);
    }
    void editOutcomes()
    {
        // The new text is trimmed before it is judged. Blank input counts as empty rather than as
        // a change, and "  原文\n" equals the original once its surrounding whitespace is gone.
        QCOMPARE(editOutcome(QStringLiteral("原文"), QStringLiteral("   ")), EditOutcome::Empty);
        QCOMPARE(editOutcome(QStringLiteral("原文"), QStringLiteral("  原文\n")), EditOutcome::Unchanged);
        QCOMPARE(editOutcome(QStringLiteral("原文"), QStringLiteral("新文")), EditOutcome::Send);
    }

    // ---- the agent's status and the status line ----
    void agentStatus()
    {
        const QList<AgentModel> agents{agent("a1", true), agent("a2", false, true), agent("a3", false)};
        // A list that is not there yet and an agent missing from the list both give no status at
        // all, which is different from "离线": the screen then has no status line and no offline
        // banner, as editRecallAndStatus checks.
        QCOMPARE(agentStatusText(nullptr, "a1"), std::nullopt);
        QCOMPARE(agentStatusText(&agents, "zz"), std::nullopt);
        QCOMPARE(agentStatusText(&agents, "a1"), std::optional<QString>("在线"));
        // This agent is not online but is in its grace period; the grace period wins over offline.
        QCOMPARE(agentStatusText(&agents, "a2"), std::optional<QString>("重新连接中..."));
        QCOMPARE(agentStatusText(&agents, "a3"), std::optional<QString>("离线"));
    }
    void runningStatus()
    {
        // The newest of the agent's statuses decides; one that is not running gives none.
        QCOMPARE(activeRunningStatus({status("a1", "thinking", 5), status("a1", "done", 9)}, "a1"), std::nullopt);
        // The status of a2 is the newest of the three but belongs to another agent, so it is
        // skipped. Of the two left, "writing" at 9 beats "done" at 5.
        QCOMPARE(activeRunningStatus({status("a1", "done", 5), status("a1", "writing", 9), status("a2", "thinking", 20)}, "a1")->status,
                 QStringLiteral("writing"));
        // With equal timestamps the earlier entry of the list is kept, so the answer stays the
        // same from call to call instead of flipping between the two.
        QCOMPARE(activeRunningStatus({status("a1", "searching", 7), status("a1", "writing", 7)}, "a1")->status,
                 QStringLiteral("searching"));
        QCOMPARE(activeRunningStatus({}, "a1"), std::nullopt);
    }
    void runningLabels_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("text");
        // The label "x" is ignored, because a known status has its own fixed text. A label sent
        // with the status is used just for statuses the rule does not know, as in the "planning"
        // rows.
        QTest::newRow("thinking") << "thinking" << "x" << "" << "正在思考…";
        QTest::newRow("searching") << "searching" << "" << "" << "正在搜索相关信息…";
        QTest::newRow("writing") << "writing" << "" << "" << "正在撰写回复…";
        // The tool name is put into the text unchanged. This differs from the screen's tool call
        // text, which shows a description for "grep" at the end of editRecallAndStatus.
        QTest::newRow("tool with name") << "tool_calling" << "" << "grep" << "正在执行 grep…";
        QTest::newRow("tool without name") << "tool_calling" << "" << "" << "正在执行工具…";
        QTest::newRow("other with label") << "planning" << "规划中" << "" << "规划中";
        QTest::newRow("other without label") << "planning" << "" << "" << "正在处理…";
    }
    void runningLabels()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(QString, tool);
        QFETCH(QString, text);
        // The leading :: is needed because the fetched local variable named status hides the
        // helper function. An empty tool column stands for "no tool name" and is turned into
        // nullopt, since the column holds a plain QString.
        QCOMPARE(runningStatusLabel(::status("a1", status, 1, label, tool.isEmpty() ? std::nullopt : std::optional(tool))), text);
    }
    void statusLinePrecedence_data()
    {
        QTest::addColumn<bool>("typing");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("text");
        // The tone is stored as int and cast again when compared, so the enum itself never has to
        // pass through the test table.
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("medium");
        QTest::addColumn<bool>("dots");
        // The text comes from the running status, but the dots still follow typing: the next row
        // has the same text without typing and has no dots.
        QTest::newRow("running beats typing") << true << "在线" << "正在思考…" << "正在思考…" << int(StatusTone::Active) << true << true;
        QTest::newRow("running") << false << "在线" << "正在思考…" << "正在思考…" << int(StatusTone::Active) << true << false;
        QTest::newRow("typing") << true << "在线" << "" << "Bot 正在输入" << int(StatusTone::Active) << true << true;
        QTest::newRow("online") << false << "在线" << "" << "在线" << int(StatusTone::Online) << false << false;
        // statusLine receives the agent's status as text, not the agent itself, so the tone has to
        // be worked out from that text. The strings here are the ones agentStatusText returns;
        // changing them in one place but not the other would break the colouring.
        QTest::newRow("reconnecting") << false << "重新连接中..." << "" << "重新连接中..." << int(StatusTone::Reconnecting) << false << false;
        QTest::newRow("offline") << false << "离线" << "" << "离线" << int(StatusTone::Muted) << false << false;
    }
    void statusLinePrecedence()
    {
        QFETCH(bool, typing);
        QFETCH(QString, statusText);
        QFETCH(QString, running);
        QFETCH(QString, text);
        QFETCH(int, tone);
        QFETCH(bool, medium);
        QFETCH(bool, dots);
        const StatusLine line = statusLine(typing, QStringLiteral("Bot"), statusText, running);
        QCOMPARE(line.text, text);
        QCOMPARE(int(line.tone), tone);
        QCOMPARE(line.medium, medium);
        QCOMPARE(line.dots, dots);
    }
    void signsSizesAndDots()
    {
        // The arguments are checked from left to right. A false first argument gives no sign even
        // though the other three are set, and a true second one gives Pending even though the
        // third and fourth are set. With the last three false, the clock remains.
        QCOMPARE(deliverySign(false, true, true, true), DeliverySign::None);
        QCOMPARE(deliverySign(true, true, true, true), DeliverySign::Pending);
        QCOMPARE(deliverySign(true, false, true, false), DeliverySign::Read);
        QCOMPARE(deliverySign(true, false, false, true), DeliverySign::Delivered);
        QCOMPARE(deliverySign(true, false, false, false), DeliverySign::Clock);
        QCOMPARE(formatFileSize(1023), QStringLiteral("1023 B"));
        QCOMPARE(formatFileSize(1024), QStringLiteral("1.0 KB"));
        // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
        // megabyte, so it stays in KB, and 1023.999 rounds to "1024.0".
        QCOMPARE(formatFileSize(1048575), QStringLiteral("1024.0 KB"));
        QCOMPARE(formatFileSize(1048576), QStringLiteral("1.0 MB"));
        QCOMPARE(typingDotCount(0), 1);
        QCOMPARE(typingDotCount(0.34), 2);
        QCOMPARE(typingDotCount(0.99), 3);
        // The four results fit floor(3 × progress) + 1: 0 gives 1, 0.34 gives 2 and 0.99 gives 3.
        // The end value 1.0 gives 4, so a caller that reaches it must cope with a fourth step.
        QCOMPARE(typingDotCount(1.0), 4);
    }

    // ---- bubbles ----
    void bubbleKinds_data()
    {
        QTest::addColumn<int>("sender");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("kind");
        const QJsonObject png{{"mediaUrl", "/m/a.png"}, {"mediaMime", "image/png"}};
        // Choice text becomes a card just for the agent's messages. The same content sent by the
        // user stays text in the next row, so quoting a question does not produce a card.
        QTest::newRow("agent choice") << 1 << 0 << kChoice << QJsonObject() << "choice";
        QTest::newRow("user's choice text is text") << 0 << 0 << kChoice << QJsonObject() << "text";
        QTest::newRow("agent Markdown choice") << 1 << 1 << kChoice << QJsonObject() << "choice";
        // More than one media item decides for the grid, even though the type says image and a
        // single mediaUrl is also set.
        QTest::newRow("two images, type 2: grid") << 1 << 2 << "x" << QJsonObject{{"mediaUrl", "/m/a.png"}, {"mediaItems", QJsonArray{png, png}}} << "grid";
        QTest::newRow("file") << 1 << 3 << "a.pdf" << QJsonObject{{"mediaUrl", "/m/a.pdf"}, {"mediaMime", "application/pdf"}} << "file";
        // The MIME type overrules the file type 3, and it is compared without regard to case, as
        // "Audio/MP4" shows.
        QTest::newRow("type 3 audio is voice") << 1 << 3 << "a.m4a" << QJsonObject{{"mediaUrl", "/m/a.m4a"}, {"mediaMime", "Audio/MP4"}} << "voice";
        QTest::newRow("voice without URL is text") << 1 << 4 << "voice:100" << QJsonObject() << "text";
        QTest::newRow("markdown") << 1 << 1 << "# x" << QJsonObject() << "markdown";
        QTest::newRow("image") << 1 << 2 << "" << QJsonObject{{"mediaUrl", "/m/a.png"}} << "image";
        // Without a URL there is nothing to load, so the bubble falls back to its text. An unknown
        // type number does the same, which keeps a message readable when its kind is new to this
        // client.
        QTest::newRow("image without URL is text") << 1 << 2 << "x" << QJsonObject() << "text";
        QTest::newRow("unknown kind is text") << 1 << 42 << "x" << QJsonObject() << "text";
        // Recalled wins over everything else the message carries: it has an image URL and choice
        // text too, and neither may be shown any more.
        QTest::newRow("recalled") << 1 << 2 << kChoice << QJsonObject{{"isRecalled", true}, {"mediaUrl", "/m/a.png"}} << "recalled";
    }
    void bubbleKinds()
    {
        QFETCH(int, sender);
        QFETCH(int, type);
        QFETCH(QString, content);
        QFETCH(QJsonObject, extra);
        QFETCH(QString, kind);
        const MessageModel m = message(sender, QDateTime::currentDateTimeUtc(), content, type, extra);
        // bubbleKindOf is told whether the content is a question instead of parsing it itself. The
        // && also keeps the parser from running on messages that mayBeChoice has already ruled
        // out.
        const bool choice = mayBeChoice(m) && parseChoiceQuestion(m.content).has_value();
        QCOMPARE(bubbleKindName(bubbleKindOf(m, choice)), kind);
    }
    void linksAndNames()
    {
        // The text mixes the cases that decide where a link ends: the first address stops at "<",
        // while the second has an upper-case scheme and a Chinese path and stops at the space.
        const QString text = QStringLiteral("看 https://ex.com/a?b=1&c=<2> 和 HTTP://x.cn/路径 完");
        const QList<LinkSpan> links = findLinks(text);
        QCOMPARE(links.size(), 2);
        QCOMPARE(text.mid(links[0].start, links[0].length), QStringLiteral("https://ex.com/a?b=1&c="));
        QCOMPARE(text.mid(links[1].start, links[1].length), QStringLiteral("HTTP://x.cn/路径"));
        const QString html = linkifiedHtml(text, QColor(Qt::blue));
        // The & of the address must be written as &amp; inside the attribute. The link positions,
        // in contrast, refer to the raw text, so links have to be found before anything is
        // escaped.
        QVERIFY(html.contains(QStringLiteral("<a href=\"https://ex.com/a?b=1&amp;c=\"")));
        QVERIFY(html.contains(QStringLiteral("&lt;2&gt;"))); // the rest is escaped, not markup
        // Text without a link gives an empty string rather than escaped HTML, which tells the
        // caller that there is no rich version to show.
        QCOMPARE(linkifiedHtml(QStringLiteral("<b>no links</b>"), QColor(Qt::blue)), QString());

        // The name is looked for in three places, and this item gains them one by one. With
        // nothing set it gets the generic "附件"; with a URL, the last path segment with its percent
        // encoding decoded; with a file name, that name, trimmed, in preference to the URL.
        MediaItemModel item;
        QCOMPARE(mediaItemDisplayName(item), QStringLiteral("附件"));
        item.mediaUrl = QStringLiteral("/media/abc/%E6%8A%A5%E5%91%8A.pdf");
        QCOMPARE(mediaItemDisplayName(item), QStringLiteral("报告.pdf"));
        item.mediaFileName = QStringLiteral("  名字.txt ");
        QCOMPARE(mediaItemDisplayName(item), QStringLiteral("名字.txt"));
        // The user's own text is shown as typed; an agent's without leaked tool markup.
        const QString leak = QStringLiteral("a <invoke name=\"x\">y</invoke> b");
        QCOMPARE(displayText(message(0, QDateTime::currentDateTimeUtc(), leak)), leak);
        // The whole element, with its attribute and inner text, shrinks to one marker, and the
        // text on both sides of it is kept.
        QCOMPARE(displayText(message(1, QDateTime::currentDateTimeUtc(), leak)), QStringLiteral("a 🔧 工具调用 b"));
    }

    // An address in an agent's plain text is a link readable on the bubble in both themes.
    void plainTextLinksAreReadableInBothThemes()
    {
        ChatFixture f;
        // The answer has to be in place before f.open(), because opening the conversation requests
        // its first page.
        f.api.onGetMessages = [](const FakeChatApi::Query&) {
            return page({msgJson("l1", "a1", 1, 10, QStringLiteral("见 https://example.com/x 吧"))}, false);
        };
        auto chat = f.open();
        ChatScreenState screen;
        // The screen gets a plain pointer to the chat. Declaring chat first means it is destroyed
        // after the screen, so the pointer stays valid for the screen's whole life.
        screen.attach("a1", ChatScreenDependencies{.chat = chat.get()});
        const QModelIndex row = screen.messagesModel()->index(0, 0);
        const QRegularExpression colour(QStringLiteral("color: (#[0-9a-fA-F]{6})"));
        // Both themes are checked because each role carries its own link colour: one that reads
        // well on the light bubble can disappear on the dark one.
        for (const bool dark : {false, true}) {
            const QString html = row.data(dark ? ChatScreenModel::LinkHtmlDarkRole : ChatScreenModel::LinkHtmlRole).toString();
            const QRegularExpressionMatch m = colour.match(html);
            QVERIFY2(m.hasMatch(), qPrintable(html));
            const QColor bubble = markdownStyle(MarkdownSurface::AgentBubble, dark).background;
            // 4.5 to 1 is the minimum contrast WCAG level AA asks for normal-size text. The colour
            // is read back from the HTML, so the check covers what the bubble receives and not
            // just a constant.
            QVERIFY2(contrastRatio(QColor(m.captured(1)), bubble) >= 4.5, qPrintable(m.captured(1)));
        }
    }

    void longMarkdownIsCutForTheBubble()
    {
        QStringList lines;
        for (int i = 0; i < 10000; ++i)
            lines << (i == 290 ? QStringLiteral("```") : QStringLiteral("行 %1").arg(i));
        const BubbleMarkdown cut = bubbleMarkdown(lines.join(u'\n'));
        QVERIFY(cut.truncated);
        QVERIFY(cut.text.startsWith(QStringLiteral("行 0\n")));
        QVERIFY(cut.text.contains(QStringLiteral("行 299")));
        QVERIFY(!cut.text.contains(QStringLiteral("行 300")));
        QVERIFY(cut.text.endsWith(QStringLiteral("\n```"))); // the open code block is closed
        // A single line never reaches the line limit, so this case needs the second limit, on
        // characters. The result has exactly that length, with nothing appended.
        const BubbleMarkdown oneLine = bubbleMarkdown(QString(50000, u'x'));
        QVERIFY(oneLine.truncated);
        QCOMPARE(oneLine.text.size(), kBubbleMarkdownChars);
        const QString shortText = QStringLiteral("# 标题\n\n正文");
        QCOMPARE(bubbleMarkdown(shortText).text, shortText);
        QVERIFY(!bubbleMarkdown(shortText).truncated);
    }

    // ---- the choice card ----
    void choiceCardSingleAndMultiple()
    {
        ChoiceCardState single(parse(QStringLiteral("请选择：\nA. 甲\nB. 乙\nC. 丙")));
        QSignalSpy answered(&single, &ChoiceCardState::answered);
        QCOMPARE(single.header(), QStringLiteral("需要你的选择"));
        QVERIFY(!single.canSubmit());
        single.submit(); // nothing selected: nothing happens
        QCOMPARE(answered.size(), 0);
        // In a single-choice question a tap selects and never clears: a second tap on the same
        // option keeps it, and a tap on another option moves the selection there.
        single.tapOption(1);
        single.tapOption(1); // tapping again keeps it
        single.tapOption(2);
        QCOMPARE(single.options().at(1).toMap().value("selected").toBool(), false);
        QCOMPARE(single.options().at(2).toMap().value("selected").toBool(), true);
        single.submit();
        QCOMPARE(answered.size(), 1);
        // The answer carries the option's text, not its letter. The second argument says whether
        // this was the last question of the set, so it is true straight away for a set of one.
        QCOMPARE(answered.at(0).at(0).toString(), QStringLiteral("丙"));
        QCOMPARE(answered.at(0).at(1).toBool(), true);
        QCOMPARE(single.view(), QStringLiteral("answered"));
        QCOMPARE(single.answeredText(), QStringLiteral("已提交选择：丙"));
        // "重新选择" starts over; the new answer goes out again.
        single.reselect();
        QCOMPARE(single.view(), QStringLiteral("asking"));
        QVERIFY(!single.canSubmit());
        single.tapOption(0);
        single.submit();
        QCOMPARE(answered.size(), 2);
        QCOMPARE(answered.at(1).at(0).toString(), QStringLiteral("甲"));

        // The phrase "可多选" in the question is what makes the parser allow several answers. Taps
        // then toggle, unlike in the single-choice card above.
        ChoiceCardState multi(parse(QStringLiteral("可多选，请选择：\nA. 甲\nB. 乙\nC. 丙")));
        QSignalSpy multiAnswered(&multi, &ChoiceCardState::answered);
        QVERIFY(multi.multiSelect());
        multi.tapOption(2);
        multi.tapOption(0);
        multi.tapOption(1);
        multi.tapOption(1); // toggled off again
        multi.submit();
        // 丙 was tapped before 甲, yet 甲 comes first: the answer follows the order of the options
        // and not the order of the taps.
        QCOMPARE(multiAnswered.at(0).at(0).toString(), QStringLiteral("甲, 丙")); // option order
    }
    void choiceCardFreeTextAndSkip()
    {
        ChoiceCardState card(parse(kChoice));
        QSignalSpy answered(&card, &ChoiceCardState::answered);
        QSignalSpy skipped(&card, &ChoiceCardState::skipped);
        card.tapOption(0);
        card.openFreeText(); // clears the selection
        QVERIFY(card.freeTextOpen());
        QVERIFY(!card.canSubmit());
        // Blank text does not count as an answer, so the card cannot be submitted with the field
        // open but effectively empty.
        card.setFreeText(QStringLiteral("   "));
        QVERIFY(!card.canSubmit());
        // At submit time both an option and a typed text are present. The text is what goes out,
        // trimmed to "都不要", and option 乙 is dropped.
        card.tapOption(1);
        card.setFreeText(QStringLiteral("  都不要 "));
        card.submit();
        QCOMPARE(answered.at(0).at(0).toString(), QStringLiteral("都不要")); // the typed answer wins

        ChoiceCardState other(parse(kChoice));
        QSignalSpy otherAnswered(&other, &ChoiceCardState::answered);
        QSignalSpy otherSkipped(&other, &ChoiceCardState::skipped);
        other.skip();
        // The second call must not emit again, or the caller would handle one skipped question
        // twice.
        other.skip();
        QCOMPARE(otherSkipped.size(), 1);
        QCOMPARE(other.view(), QStringLiteral("skipped"));
        other.tapOption(0); // final: nothing changes any more
        other.submit();
        other.reselect();
        QCOMPARE(other.view(), QStringLiteral("skipped"));
        QCOMPARE(otherAnswered.size(), 0);
        // This spy belongs to the first card, which was answered: answering must not also report a
        // skip.
        QCOMPARE(skipped.size(), 0);
    }
    void choiceCardThreeQuestions()
    {
        ChoiceCardState card(parse(QStringLiteral("请回答：\n1. 颜色？\nA. 红\nB. 蓝\n2. 大小？\nA. 大\nB. 小\n3. 数量？\nA. 一\nB. 二")));
        QSignalSpy answered(&card, &ChoiceCardState::answered);
        QCOMPARE(card.questionCount(), 3);
        QStringList labels, headers, titles;
        // The labels are read before submit(), because submitting moves the card on to the next
        // question. The button text changes on the last question, and option 1 is chosen each
        // time, giving 蓝, 小 and 二.
        for (int i = 0; i < 3; ++i) {
            labels << card.submitLabel();
            headers << card.header();
            titles << card.title();
            card.tapOption(1);
            card.submit();
        }
        QCOMPARE(labels, (QStringList{"提交并继续", "提交并继续", "提交选择"}));
        QCOMPARE(headers, (QStringList{"需要你的选择（1/3）", "需要你的选择（2/3）", "需要你的选择（3/3）"}));
        QCOMPARE(titles, (QStringList{"Q1", "Q2", "Q3"}));
        QCOMPARE(answered.size(), 3);
        // The second argument stays false until the last question is answered, so a receiver can
        // tell a partial answer from the one that completes the set.
        QCOMPARE(answered.at(0).at(1).toBool(), false);
        QCOMPARE(answered.at(1).at(1).toBool(), false);
        QCOMPARE(answered.at(2).at(1).toBool(), true);
        QCOMPARE(card.answeredText(), QStringLiteral("已提交选择：蓝；小；二"));
    }

    // ---- the image viewer ----
    void imageViewerSteps()
    {
        ImageZoom zoom;
        // A 400 × 200 image in an 800 × 800 view: the width allows a factor of 2 and the height
        // one of 4. The smaller factor shows the whole image, the larger one fills the view.
        zoom.setSizes(400, 200, 800, 800); // contain 2, cover 4
        QCOMPARE(zoom.scale(), 2.0);
        // Stepping goes round in a circle: from the containing scale 2 to the covering scale 4,
        // then to the actual size 1, and back to 2.
        zoom.step();
        QCOMPARE(zoom.scale(), 4.0);
        zoom.step();
        QCOMPARE(zoom.scale(), 1.0);
        zoom.step();
        QCOMPARE(zoom.scale(), 2.0);
        // 3.1 is none of the three steps, so the next step has no place in the circle to continue
        // from and returns to the initial scale.
        zoom.pinchTo(3.1);
        zoom.step(); // any other zoom goes back to initial
        QCOMPARE(zoom.scale(), 2.0);
        zoom.pinchTo(100);
        QCOMPARE(zoom.scale(), 12.0); // three times the covering scale
        // The passing call is the one with (0, 130, 1, false); the others change one argument of
        // it. Too short a movement, more sideways than downward movement, 2 as the third argument
        // or true as the fourth is each enough to keep the viewer open.
        QVERIFY(!ImageZoom::swipeCloses(0, 100, 1, false));
        QVERIFY(ImageZoom::swipeCloses(0, 130, 1, false));
        QVERIFY(!ImageZoom::swipeCloses(140, 130, 1, false));
        QVERIFY(!ImageZoom::swipeCloses(0, 130, 2, false));
        QVERIFY(!ImageZoom::swipeCloses(0, 130, 1, true));
    }

    // ---- the screen's reactions ----
    void choiceDialogOncePerNewQuestion()
    {
        ChatFixture f;
        // The first page holds a question that was already there when the screen opened, and
        // reports that more pages exist. A query relative to another message gets an older
        // question instead, which is how "old-q" arrives later.
        f.api.onGetMessages = [](const FakeChatApi::Query& q) {
            if (q.query.before || q.query.after)
                return page({msgJson("old-q", "a1", 1, -500, QStringLiteral("请选择：\nA. 旧\nB. 旧二"))}, false);
            return page({msgJson("hist-q", "a1", 1, 10, kChoice), msgJson("u1", "a1", 0, 20)}, true);
        };
        auto chat = f.open();
        ChatScreenState screen;
        NotificationService notes(nullptr);
        // Attaching with a notification service also registers this agent's conversation as the
        // active one, which the next line checks.
        screen.attach("a1", ChatScreenDependencies{.chat = chat.get(), .notifications = &notes});
        QCOMPARE(notes.activeChatAgentId(), std::optional<QString>("a1"));
        QSignalSpy dialogs(&screen, &ChatScreenState::choiceDialogRequested);

        // A new agent question: one dialog, after the current frame.
        emit f.hub->messageReceived(liveMessage("new-q", "a1", 1, 30, kChoice));
        // Checked right after the signal, with no event loop in between: the dialog must be
        // requested later and not from inside the handling of the message. QTRY_COMPARE below then
        // runs the event loop until it arrives.
        QCOMPARE(dialogs.size(), 0);
        QTRY_COMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("new-q"));
        // The same message again, the user's own question text, and an agent's plain text: none.
        emit f.hub->messageReceived(liveMessage("new-q", "a1", 1, 30, kChoice));
        emit f.hub->messageReceived(liveMessage("mine", "a1", 0, 31, kChoice));
        emit f.hub->messageReceived(liveMessage("plain", "a1", 1, 32, QStringLiteral("好的")));
        // An older question paged in at the top is history, not news.
        screen.setTopDistance(400);
        // Moving from far away to the very top is what triggers loading the older page, just as
        // when the user scrolls up.
        screen.setTopDistance(0);
        QTRY_VERIFY(chat->store().contains("old-q"));
        // This message acts as a marker. Once it is in the store, the earlier ones have been
        // handled as well, and processEvents() lets a wrongly queued dialog fire before the count
        // is checked.
        emit f.hub->messageReceived(liveMessage("last", "a1", 1, 40, QStringLiteral("完")));
        QTRY_VERIFY(chat->store().contains("last"));
        QCoreApplication::processEvents();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(screen.choiceDialogShownIds(), QSet<QString>{"new-q"});
        QVERIFY(!screen.choiceDialogShownIds().contains("hist-q"));
    }
    // A new conversation: the first live message replaces the empty state with the list, and
    // clearing the conversation brings the empty state back, without a new loading state.
    void bodyFollowsTheRowsOfALiveConversation()
    {
        ChatFixture f;
        auto chat = f.open();
        QTRY_VERIFY(chat->state().hasData());
        ChatScreenState screen;
        screen.attach("a1", ChatScreenDependencies{.chat = chat.get()});
        // A loaded conversation without messages shows "empty", so the wait above is needed:
        // before the data is there, the body could still be in another state.
        QCOMPARE(screen.body(), QStringLiteral("empty"));
        QSignalSpy bodies(&screen, &ChatScreenState::bodyChanged);

        emit f.hub->messageReceived(liveMessage("r1", "a1", 1, 10));
        QTRY_COMPARE(screen.body(), QStringLiteral("list"));
        QCOMPARE(bodies.size(), 1);
        emit f.hub->messageReceived(liveMessage("r2", "a1", 1, 20));
        QTRY_VERIFY(chat->store().contains("r2"));
        QCOMPARE(bodies.size(), 1); // still the list: nothing to tell

        // The fake answer is registered before clearChat(), so that the request finds a success
        // waiting for it.
        f.api.answer("clearMessages", QJsonObject());
        chat->clearChat();
        QTRY_COMPARE(screen.body(), QStringLiteral("empty"));
        // The exact count matters: a detour through a loading state would emit the signal more
        // often than the two real changes, empty to list and list to empty.
        QCOMPARE(bodies.size(), 2);
    }
    // With the conversation on screen and the window active, a reply is marked read on the server
    // as it arrives (once per burst); in the background it waits until the window is back.
    void repliesOnScreenAreMarkedRead()
    {
        ChatFixture f;
        f.connected = true;
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page({msgJson("m1", "a1", 1, 10)}, false); };
        auto chat = f.open();
        NotificationService notes(nullptr);
        notes.setAppInForeground(true);
        ChatScreenState screen;
        screen.attach("a1", ChatScreenDependencies{.chat = chat.get(), .notifications = &notes});
        // Drops reads recorded while the conversation was being opened and attached, so the counts
        // below start from zero and concern live replies alone.
        f.chatReads.clear();
        emit f.hub->messageReceived(liveMessage("r1", "a1", 1, 20));
        emit f.hub->messageReceived(liveMessage("r2", "a1", 1, 21));
        // Two replies arrived back to back, yet a single read is expected. The wait is needed
        // because the read is sent after the burst and not from within each signal.
        QTRY_COMPARE(f.chatReads, QStringList{"a1"});
        emit f.hub->messageReceived(liveMessage("u1", "a1", 0, 22)); // the user's own: nothing to read
        // Gives a wrongly scheduled read the chance to run; without this the unchanged count would
        // prove nothing.
        QCoreApplication::processEvents();
        QCOMPARE(f.chatReads.size(), 1);

        notes.setAppInForeground(false);
        emit f.hub->messageReceived(liveMessage("r3", "a1", 1, 30));
        QTRY_VERIFY(chat->store().contains("r3"));
        QCoreApplication::processEvents();
        QCOMPARE(f.chatReads.size(), 1);
        notes.setAppInForeground(true);
        // Coming back to the foreground is enough to send the read held back for r3; no further
        // message has to arrive.
        QTRY_COMPARE(f.chatReads.size(), 2);
    }

    // The header tells a lost link (after a short grace) instead of the agent's last known status,
    // and that the conversation caught up once the link is back.
    void headerTellsTheLink()
    {
        ChatFixture f;
        f.api.answer("getAgents", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "Bot"}, {"isOnline", true}}});
        auto chat = f.open();
        ChatScreenState screen;
        // With the hub passed in, the screen also watches the link. Its delays run on the
        // fixture's clock, so the test moves time by hand and never has to sleep.
        screen.attach("a1", ChatScreenDependencies{.chat = chat.get(), .agents = f.agents.get(), .hub = f.hub.get()});
        QTRY_COMPARE(screen.statusLineText(), QStringLiteral("在线"));
        // The test's hub never connected: the first moments are a grace, then the link is down.
        f.clock.advance(chatscreen::kLinkDownGraceMs - 1);
        QCOMPARE(screen.linkStateName(), QStringLiteral("up"));
        f.clock.advance(1);
        QCOMPARE(screen.linkStateName(), QStringLiteral("down"));
        QCOMPARE(screen.statusLineText(), QStringLiteral("连接已断开，正在重新连接…"));
        QVERIFY(!screen.offline()); // the agent is not known to be offline: the banner stays away

        // Back: the missed reply is fetched, then the header says so for a moment.
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page({msgJson("missed", "a1", 1, 50)}, false); };
        emit f.hub->connectionStateChanged(true);
        // The order of the two waits follows the promise made to the user: the header says the
        // messages are synced, so the missed message must be in the store by the time it does.
        QTRY_VERIFY(chat->store().contains("missed"));
        QTRY_COMPARE(screen.linkStateName(), QStringLiteral("back"));
        QCOMPARE(screen.statusLineText(), QStringLiteral("已重新连接，消息已同步"));
        // The "back" notice is temporary. When its time is over, the header returns to the agent's
        // own status, which was kept in the meantime.
        f.clock.advance(chatscreen::kLinkBackShownMs);
        QCOMPARE(screen.linkStateName(), QStringLiteral("up"));
        QCOMPARE(screen.statusLineText(), QStringLiteral("在线"));

        // A blink shorter than the grace is not told.
        emit f.hub->connectionStateChanged(false);
        f.clock.advance(1000);
        emit f.hub->connectionStateChanged(true);
        // Runs a full grace period after the link has returned. A timer left over from the short
        // loss would fire in this span and wrongly report the link as down.
        f.clock.advance(chatscreen::kLinkDownGraceMs);
        QCOMPARE(screen.linkStateName(), QStringLiteral("up"));
    }

    void scrollsOnlyNearTheBottomAndPagesNearTheTop()
    {
        ChatFixture f;
        f.api.onGetMessages = [](const FakeChatApi::Query& q) {
            if (q.query.before)
                return page({msgJson("older", "a1", 1, -100)}, false);
            return page({msgJson("m1", "a1", 1, 10)}, true);
        };
        auto chat = f.open();
        ChatScreenState screen;
        screen.attach("a1", ChatScreenDependencies{.chat = chat.get()});
        QSignalSpy scrolls(&screen, &ChatScreenState::scrollToBottomRequested);
        // 250 counts as reading further up, so a new message must not pull the view away. 199
        // below counts as being at the bottom, and the same kind of message then asks for a
        // scroll.
        screen.setBottomDistance(250); // scrolled up
        emit f.hub->messageReceived(liveMessage("m2", "a1", 1, 20));
        QCOMPARE(scrolls.size(), 0);
        screen.setBottomDistance(199);
        emit f.hub->messageReceived(liveMessage("m3", "a1", 1, 30));
        QCOMPARE(scrolls.size(), 1);
        QCOMPARE(scrolls.at(0).at(0).toBool(), true);
        // Near the oldest end: the next older page once; not again when there is none.
        screen.setTopDistance(51);
        // The one query so far is the first page from opening. At a distance of 51 nothing is
        // requested; 50 is close enough and starts the second query.
        QCOMPARE(f.api.messageQueries().size(), 1);
        screen.setTopDistance(50);
        QTRY_VERIFY(chat->store().contains("older"));
        screen.setTopDistance(10);
        screen.setTopDistance(0);
        // The older page reported that nothing comes before it, so getting nearer to the top adds
        // no third query.
        QCOMPARE(f.api.messageQueries().size(), 2);
    }
    // The screen's rows are newest first (the list is laid out from the bottom up); a live message
    // is one row inserted at 0, an older page rows added at the end, and the day separator moves
    // to the oldest message of each day as pages come in.
    void rowsNewestFirstWithDaySeparators()
    {
        ChatFixture f;
        f.api.onGetMessages = [](const FakeChatApi::Query& q) {
            // Five seconds before "old1", so both fall on the same day and the separator has to
            // move from one to the other when this page arrives.
            if (q.query.before)
                return page({msgJson("older", "a1", 1, -86400 - 5)}, false);
            return page({msgJson("old1", "a1", 1, -86400), msgJson("m1", "a1", 0, 10), msgJson("m2", "a1", 1, 20)},
                        true);
        };
        auto chat = f.open();
        ChatScreenState screen;
        screen.attach("a1", ChatScreenDependencies{.chat = chat.get()});
        auto* rows = qobject_cast<ChatScreenModel*>(screen.messagesModel());
        QVERIFY(rows);
        // Writes the rows as one line of text, with "|" behind a message that carries a day
        // separator. "m2 m1| old1|" reads as three rows, newest first, where m1 and old1 are the
        // oldest of their days.
        const auto table = [rows] {
            QStringList out;
            for (int r = 0; r < rows->rowCount(); ++r) {
                const QModelIndex i = rows->index(r);
                out << i.data(ChatScreenModel::MessageIdRole).toString()
                           + (i.data(ChatScreenModel::FirstOfDayRole).toBool() ? QStringLiteral("|") : QString());
            }
            return out.join(u' ');
        };
        QCOMPARE(table(), QStringLiteral("m2 m1| old1|"));
        QCOMPARE(rows->rowOf("old1"), 2);
        QCOMPARE(rows->messageAt(0)->id, QStringLiteral("m2"));

        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        emit f.hub->messageReceived(liveMessage("n1", "a1", 1, 30));
        // This message lies one day after the fixture's base time, so it starts a new day and gets
        // its own separator, while the separators of the older days stay where they were.
        emit f.hub->messageReceived(liveMessage("n2", "a1", 1, 86400));
        QTRY_COMPARE(table(), QStringLiteral("n2| n1 m2 m1| old1|"));
        // The arguments of rowsInserted are parent, first and last row. Both live messages come in
        // as separate inserts at row 0, the newest end.
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(1).at(1).toInt(), 0);

        // An older page of the same day as the oldest shown: the separator moves down to it.
        changed.clear();
        screen.setTopDistance(400);
        screen.setTopDistance(0);
        QTRY_COMPARE(table(), QStringLiteral("n2| n1 m2 m1| old1 older|"));
        // Five rows were there, 0 to 4, so the single older message becomes row 5, at the far end
        // from the live ones.
        QCOMPARE(inserted.last().at(1).toInt(), 5);
        QCOMPARE(inserted.last().at(2).toInt(), 5);
        // Row 4 is "old1". It neither moved nor changed its text, but it lost its separator, and a
        // view redraws that just when dataChanged is emitted for the row.
        bool oldRowRefreshed = false;
        for (const auto& c : changed)
            oldRowRefreshed = oldRowRefreshed || c.at(0).value<QModelIndex>().row() == 4;
        QVERIFY(oldRowRefreshed);
        // Inserts and row updates have to be enough. A model reset would make an attached view
        // drop its rows and build them again.
        QCOMPARE(resets.size(), 0);
    }
    void editRecallAndStatus()
    {
        ChatFixture f;
        f.api.onGetMessages = [](const FakeChatApi::Query&) { return page({msgJson("u1", "a1", 0, 10, QStringLiteral("原文"))}, false); };
        auto chat = f.open();
        // The screen asks for the agents list, which does not hold this agent.
        f.api.answer("getAgents", QJsonArray());
        // The two lambdas below hold references to edits and failRecall. Both are declared before
        // the screen, so they outlive it.
        QStringList edits;
        bool failRecall = true;
        ChatScreenState screen;
        screen.attach("a1", ChatScreenDependencies{
                                .chat = chat.get(),
                                .agents = f.agents.get(),
                                .agentStatus = f.status.get(),
                                .editMessage = [&](QString id, QString content, int type) -> QCoro::Task<> {
                                    edits << QStringLiteral("%1 %2 %3").arg(id, content).arg(type);
                                    co_return;
                                },
                                .recallMessage = [&](QString) -> QCoro::Task<> {
                                    // Because of the co_return below, this lambda is a coroutine:
                                    // the exception is kept in the returned task and reaches the
                                    // screen when it awaits the task, as a failed hub call would.
                                    if (failRecall)
                                        throw std::runtime_error("hub down");
                                    co_return;
                                },
                            });
        QSignalSpy messages(&screen, &ChatScreenState::message);
        QSignalSpy finished(&screen, &ChatScreenState::editFinished);
        // The return value says whether the editor may close at once. Blank text gives false and a
        // message, unchanged text gives true without a request, and a real edit gives false and
        // reports its result later through editFinished.
        QVERIFY(!screen.submitEdit("u1", QStringLiteral("  ")));
        QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral("编辑内容不能为空"));
        QVERIFY(screen.submitEdit("u1", QStringLiteral(" 原文 "))); // unchanged: closes, sends nothing
        QVERIFY(edits.isEmpty());
        QVERIFY(!screen.submitEdit("u1", QStringLiteral(" 新文 ")));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // The text arrives trimmed and together with the message's content type, 0 for plain text.
        QCOMPARE(edits, QStringList{"u1 新文 0"});
        QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral("消息已编辑"));
        screen.recallMessage("u1");
        QTRY_COMPARE(messages.size(), 1);
        // The text of the exception is appended to the message, so the user sees the reason.
        // takeFirst() empties the spy each time, which keeps the expected message at index 0.
        QCOMPARE(messages.takeFirst().at(0).toString(), QStringLiteral("撤回失败: hub down"));

        // An agent missing from the list: no status line, no banner. One in its grace period
        // reconnects, even when marked offline.
        QTRY_VERIFY(f.agents->state().hasData());
        QVERIFY(!screen.hasStatus());
        QVERIFY(!screen.offline());
        f.api.answer("getAgents", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "Bot"}, {"isOnline", false}, {"isInGracePeriod", true}}});
        // Loads the list again so the screen picks up the new answer: the agent is now known, and
        // its grace period shows as reconnecting and holds back the offline banner.
        lvtest::await(f.agents->load());
        QCOMPARE(screen.statusLineText(), QStringLiteral("重新连接中..."));
        QVERIFY(!screen.offline());
        // A running status takes precedence over the agent's connection state, the same order that
        // statusLinePrecedence checks on the plain function.
        f.status->updateStatus(status("a1", "thinking", 100));
        QCOMPARE(screen.statusLineText(), QStringLiteral("正在思考…"));
        emit f.hub->toolCallReceived("a1", "grep");
        QCOMPARE(screen.toolCallText(), QStringLiteral("正在搜索代码..."));
    }
};

// Generates this program's own main() with a QCoreApplication, so the tests need no display. The
// class is defined in a .cpp file, so the generated moc code has to be included below it, where
// the class is already known.
QTEST_GUILESS_MAIN(TstChatScreen)
#include "tst_chat_screen.moc"
