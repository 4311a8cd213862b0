// The room screen's rules (views, header, bubbles, cards), mention parsing and highlighting, the
// control bar's send rules, and the screen's and the bar's state against a room holder in virtual
// time.
#include "meeting_fixture.h"
#include "room_fixture.h"

#include "features/meeting/providers/meeting_participants_model.h"
#include "features/meeting/providers/meeting_speeches_model.h"
#include "features/meeting/services/meeting_control_bar_state.h"
#include "features/meeting/services/meeting_mentions.h"
#include "features/meeting/services/meeting_room_rules.h"
#include "features/meeting/services/meeting_room_screen_state.h"
#include "features/meeting/services/meeting_send_rules.h"
#include "services/api_service.h"
#include "support/coro_wait.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

using namespace lv;
using namespace lvtest;

namespace {

// Status defaults to Standby, the state in which a mention can nominate, so a test that passes
// only id and name gets a participant who is free to speak. Fields not set here keep the defaults
// of MeetingParticipant.
MeetingParticipant person(const QString& id, const QString& name, ParticipantStatus status = ParticipantStatus::Standby)
{
    MeetingParticipant p;
    p.agentId = id;
    p.agentName = name;
    p.status = status;
    return p;
}

// "Alice@5" for each mention found.
QString mentionsText(const QList<MentionMatch>& list)
{
    // Matches are printed in the order received, so comparing the text checks the order of the
    // list as well as its contents.
    QStringList parts;
    for (const MentionMatch& m : list)
        parts << QStringLiteral("%1@%2").arg(m.participant.agentName).arg(m.position);
    return parts.join(u' ');
}

// Plain pieces as they are, highlighted ones in brackets.
QString piecesText(const QList<MentionPiece>& pieces)
{
    QString out;
    // Joins the pieces without a separator, so a lost or doubled character shows up in the
    // comparison. The pieces "@Al" (highlighted) and " go" give "[@Al] go".
    for (const MentionPiece& p : pieces)
        out += p.highlighted ? u'[' + p.text + u']' : p.text;
    return out;
}

// Offsets count from 10:00:00 UTC on 1 March 2026, the same clock reading that roomWith puts in
// createdAt. at(65) is 11:05:00, and at(0, 3599) is 10:59:59.
QDateTime at(int minutes, int seconds = 0)
{
    return QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).addSecs(minutes * 60 + seconds);
}

// Builds a participant as the server would send it, with the status as a number. In the tests
// below 1 counts as ready and 2 as busy, while 0 counts as neither.
QJsonObject participantWith(const QString& id, const QString& name, int status)
{
    return QJsonObject{{"agentId", id}, {"agentName", name}, {"status", status}, {"isOnline", true}};
}

// The id is fixed to "r1", so hub events meant for this room must carry "r1" too. Status 0, 1 and
// 2 give the preparing, active and ended views; mode 0 is the one in which a mention nominates.
QJsonObject roomWith(int status, int mode, const QJsonArray& participants)
{
    return QJsonObject{{"id", "r1"},   {"topic", "Q3 plan"},        {"mode", mode},
                       {"status", status}, {"participants", participants}, {"createdAt", "2026-03-01T10:00:00"}};
}

// A control bar on a room, with recorded uploads and scripted picks.
struct BarFixture {
    // The declaration order matters: members are destroyed in reverse, so the bar goes before the
    // holder whose raw pointer it was given, and the holder goes before the room fixture it was
    // opened from.
    RoomFixture room;
    std::unique_ptr<MeetingRoomNotifier> holder;
    MeetingControlBarState bar;
    QStringList picked;
    QStringList uploads;
    QTimer gate; // uploads wait until it fires
    // While false, an upload answers without suspending. Set it before picking, because the upload
    // reads it once, when it starts.
    bool holdUploads = false;
    // Key spelling is mixed on purpose of coverage: "MediaBytes" starts with a capital while the
    // other two do not, and both forms have to be understood. No file name is included, so the
    // name shown has to come from the picked file.
    QJsonObject uploadAnswer{{"mediaUrl", "/media/u1"}, {"MediaBytes", 2048}, {"mediaMime", "image/png"}};
    QStringList messages;
    // Counts the bar's cleared signal, which is expected after a successful send and must stay
    // away after a failed one.
    int cleared = 0;

    // In the default room both participants are on standby, and "Al" is a prefix of "Alice". Every
    // "@Alice" typed there therefore also contains "@Al", which makes a wrong choice of agent
    // visible.
    explicit BarFixture(int mode = 0, QJsonArray participants = {participantWith("a1", "Alice", 1),
                                                                  participantWith("a2", "Al", 1)})
    {
        gate.setSingleShot(true);
        // Status 1 opens the room as active, the only status of the three in which the bar's
        // controls are enabled.
        holder = room.open(roomWith(1, mode, participants));
        MeetingControlBarDependencies d;
        d.room = holder.get();
        // The list is copied when the picker runs, not when the bar is attached, so a test can
        // change picked between two picks. An empty list stands for a cancelled dialog.
        d.pickImages = [this]() -> QCoro::Task<QStringList> { co_return QStringList(picked); };
        d.pickFiles = [this]() -> QCoro::Task<QStringList> { co_return QStringList(picked); };
        // A lambda coroutine reaches its captures through the closure object, not through a copy
        // in its own frame. The stored function therefore has to stay alive while an upload is
        // suspended, since uploadAnswer is read through this after the wait.
        d.upload = [this](UploadFile f) -> QCoro::Task<QJsonObject> {
            // The name is recorded before any waiting, so an upload that is still held already
            // counts. This lets a test detect a second upload that should not have begun.
            uploads << f.fileName;
            // The wait ends at the next timeout after it begins; a timeout that came earlier is
            // not remembered. Start the gate only once the upload is under way.
            if (holdUploads)
                co_await qCoro(&gate, &QTimer::timeout);
            co_return QJsonObject(uploadAnswer);
        };
        // The connections below come after this call, so signals emitted within attach itself are
        // not recorded. The fixture's lists begin with what the test does.
        bar.attach(std::move(d));
        // An error is marked with a leading "!", so one string comparison checks both the text and
        // the error flag. The integer argument is ignored.
        QObject::connect(&bar, &MeetingControlBarState::message, &bar,
                         [this](const QString& t, int, bool error) { messages << (error ? "!" : "") + t; });
        QObject::connect(&bar, &MeetingControlBarState::cleared, &bar, [this] { ++cleared; });
    }
};

} // namespace

// Each slot whose name ends in _data fills a table, and Qt Test runs the slot of the same name
// once per row, fetching the columns by name. The tables cover the pure rules; the later slots
// drive state objects through a fake API, a fake hub and a clock moved by hand. QTRY macros and
// await keep the event loop running while asynchronous work finishes.
class TestMeetingRoomScreen : public QObject {
    Q_OBJECT
private slots:
    // ---- mentions ----
    void parseMentions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "hello all" << "";
        QTest::newRow("one") << "@Bob please" << "Bob@0";
        // "@Al" is also a match at position 0 because it is a prefix of "@Alice". Both are
        // reported, the longer name first, so code that takes the first match gets Alice.
        QTest::newRow("longer name wins at one position") << "@Alice go" << "Alice@0 Al@0";
        QTest::newRow("by position") << "hi @Bob and @Al" << "Bob@3 Al@12";
        // "@Al" occurs at 0 and again at 9, but each participant is listed once, at the first
        // position.
        QTest::newRow("first mention of each only") << "@Al @Bob @Al" << "Al@0 Bob@4";
        QTest::newRow("unknown name is plain") << "@Carol hi" << "";
        QTest::newRow("at sign alone") << "mail me @ home" << "";
    }
    void parseMentions()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Al is listed before Alice, so the "longer name wins" row can only pass if the parser
        // orders the matches itself instead of keeping the order of the participants.
        const QList<MeetingParticipant> ps{person("a1", "Al"), person("a2", "Bob"), person("a3", "Alice")};
        // The lv:: prefix is needed: inside the class the plain name finds this test slot and
        // hides the function under test.
        QCOMPARE(mentionsText(lv::parseMentions(text, ps)), expected);
    }

    void mentionHighlighting_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Alice then Al, apart") << QStringList{"Al", "Alice"} << "@Alice and @Al"
                                               << "[@Alice] and [@Al]";
        // Al is looked for after Alice and from the end of that match, so the "@Al" within
        // "@Alice" is not marked a second time.
        QTest::newRow("Al inside Alice never") << QStringList{"Al", "Alice"} << "@Alice!" << "[@Alice]!";
        QTest::newRow("longer searched first moves the cursor") << QStringList{"Bob", "Al"} << "@Al then @Bob"
                                                                 << "@Al then [@Bob]";
        // One name can be highlighted more than once, unlike parseMentions, which reports only the
        // first mention of each participant.
        QTest::newRow("repeated") << QStringList{"Bob"} << "@Bob @Bob" << "[@Bob] [@Bob]";
        QTest::newRow("no names") << QStringList{} << "@Bob" << "@Bob";
        // An empty name would turn the pattern into a bare "@" and mark the sign in "a @ b", so it
        // has to be passed over.
        QTest::newRow("empty name skipped") << QStringList{""} << "a @ b" << "a @ b";
        QTest::newRow("not in the room") << QStringList{"Bob"} << "@Carol" << "@Carol";
        QTest::newRow("empty text") << QStringList{"Bob"} << "" << "";
    }
    void mentionHighlighting()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QList<MentionPiece> pieces = mentionPieces(text, names);
        QCOMPARE(piecesText(pieces), expected);
        QString whole;
        for (const MentionPiece& p : pieces)
            whole += p.text;
        QCOMPARE(whole, text); // the pieces always rebuild the text
    }

    void mentionRichTextIsEscaped()
    {
        // The text mixes typed markup with a real mention: the typed tags must come out as visible
        // characters, while the span around "@Bob" must remain real markup. The colour is expected
        // in lower case because QColor::name() writes it that way.
        const QString html = mentionStyledText(QStringLiteral("<b>x</b> @Bob"), {QStringLiteral("Bob")}, QColor("#06D6A0"));
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
        QVERIFY(html.contains(QStringLiteral("color:#06d6a0;font-weight:600\">@Bob</span>")));
        // An empty result means that nothing was highlighted, not that the text is empty. A caller
        // must then show the original text itself.
        QVERIFY(mentionStyledText(QStringLiteral("no mention"), {QStringLiteral("Bob")}, Qt::green).isEmpty());
    }

    void insertMention_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selection");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("cursor");
        // The inserted piece is "@Bob " with its trailing space, five characters long, so the
        // cursor moves from 6 to 11 and stands just before "world".
        QTest::newRow("between two words") << "hello world" << 6 << "hello @Bob world" << 11;
        QTest::newRow("empty field") << "" << 0 << "@Bob " << 5;
        // -1 is treated as the end of the text, position 2, so the cursor lands at 2 + 5 = 7. No
        // space is put before the "@", hence "hi@Bob ".
        QTest::newRow("no valid selection: at the end") << "hi" << -1 << "hi@Bob " << 7;
        QTest::newRow("beyond the end: at the end") << "hi" << 9 << "hi@Bob " << 7;
    }
    void insertMention()
    {
        QFETCH(QString, text);
        QFETCH(int, selection);
        QFETCH(QString, expected);
        QFETCH(int, cursor);
        // Qualified with lv:: for the same reason as in parseMentions: the slot's own name hides
        // the function.
        const MentionInsertion r = lv::insertMention(text, selection, QStringLiteral("Bob"));
        QCOMPARE(r.text, expected);
        QCOMPARE(r.cursor, cursor);
    }

    // ---- send rules ----
    void sendRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("free");
        QTest::addColumn<int>("aliceStatus");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pending"); // "", "image" or "file"
        QTest::addColumn<QString>("expected");
        // expected: "nothing", "nominate {agent} {prompt}", "follow {contentType} {content} {url}"
        QTest::newRow("nominate standby Alice") << 1 << false << 1 << " @Alice 说说 " << "" << "nominate a1 @Alice 说说";
        // Al is on standby in this bar and "@Al" matches too, yet a2 is not nominated. When the
        // first match is busy the text goes out as a follow-up instead of falling through to the
        // next match.
        QTest::newRow("busy Alice: follow-up") << 1 << false << 2 << "@Alice 说说" << "" << "follow 0 @Alice 说说 -";
        QTest::newRow("free discussion: follow-up") << 1 << true << 1 << "@Alice 说说" << "" << "follow 0 @Alice 说说 -";
        QTest::newRow("no mention") << 1 << false << 1 << "大家好" << "" << "follow 0 大家好 -";
        QTest::newRow("mention later in the text") << 1 << false << 1 << "请 @Alice 说" << "" << "nominate a1 请 @Alice 说";
        // The two spaces count as empty text, so the attachment's name becomes the content. The
        // content type is 2 for an image, 3 for a file and 0 for plain text.
        QTest::newRow("image with empty text") << 1 << false << 1 << "  " << "image" << "follow 2 shot.png /m/1";
        QTest::newRow("file with text") << 1 << false << 1 << "看看" << "file" << "follow 3 看看 /m/1";
        // A nomination carries only the agent and the prompt, so a pending file does not travel
        // with it. The mention takes precedence over the attachment.
        QTest::newRow("nomination drops the attachment") << 1 << false << 1 << "@Alice 看" << "file" << "nominate a1 @Alice 看";
        QTest::newRow("blank, nothing pending") << 1 << false << 1 << "  \n" << "" << "nothing";
    }
    void sendRules()
    {
        QFETCH(int, status);
        QFETCH(bool, free);
        QFETCH(int, aliceStatus);
        QFETCH(QString, text);
        QFETCH(QString, pending);
        QFETCH(QString, expected);
        meetingbar::BarState bar{MeetingStatus(status), free,
                                 {person("a1", "Alice", ParticipantStatus(aliceStatus)), person("a2", "Al")}};
        // Left unset when the row's pending column is empty. This is distinct from an attachment
        // with empty fields, which would still count as something to send.
        std::optional<meetingbar::PendingAttachment> attachment;
        if (!pending.isEmpty()) {
            attachment = meetingbar::PendingAttachment{QStringLiteral("shot.png"), QString(),
                                                       pending == "image" ? meetingbar::AttachmentKind::Image
                                                                          : meetingbar::AttachmentKind::File,
                                                       QStringLiteral("/m/1"), 10, QStringLiteral("image/png"),
                                                       QStringLiteral("shot.png")};
        }
        const meetingbar::SendDecision d = meetingbar::decideSend(text, attachment, bar, false);
        QString got = QStringLiteral("nothing");
        if (d.action == meetingbar::SendAction::Nominate)
            got = QStringLiteral("nominate %1 %2").arg(d.agentId, d.content);
        else if (d.action == meetingbar::SendAction::FollowUp)
            got = QStringLiteral("follow %1 %2 %3").arg(d.options.contentType).arg(d.content, d.options.mediaUrl.value_or("-"));
        QCOMPARE(got, expected);
        // Nothing while a send is under way.
        QCOMPARE(meetingbar::decideSend(text, attachment, bar, true).action, meetingbar::SendAction::Nothing);
    }

    void barControlsPerStatusAndMode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("free");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("candidates");
        // Bob is busy, so outside free discussion only Alice can be offered. The count ignores the
        // meeting status: it is 1 here as well, although the bar is disabled.
        QTest::newRow("preparing") << 0 << false << false << "会议未开始" << 1;
        QTest::newRow("active, nomination") << 1 << false << true << "发言给全体成员，@ 点名与会者..." << 1;
        // In free discussion a mention does not hand over the turn, so busy Bob is offered as well
        // and the count becomes 2.
        QTest::newRow("active, free") << 1 << true << true << "发言给全体成员，@ 提及与会者..." << 2;
        QTest::newRow("ended") << 2 << false << false << "会议未开始" << 1;
    }
    void barControlsPerStatusAndMode()
    {
        QFETCH(int, status);
        QFETCH(bool, free);
        QFETCH(bool, enabled);
        QFETCH(QString, hint);
        QFETCH(int, candidates);
        const meetingbar::BarState bar{MeetingStatus(status), free,
                                       {person("a1", "Alice"), person("a2", "Bob", ParticipantStatus::Processing)}};
        QCOMPARE(meetingbar::isEnabled(bar.status), enabled);
        QCOMPARE(meetingbar::inputHint(bar), hint);
        QCOMPARE(meetingbar::mentionCandidates(bar).size(), candidates);
        QCOMPARE(meetingbar::mentionTitle(free), free ? QString("提及与会者") : QString("点名与会者"));
        // The first argument is the id of the agent now speaking. Interrupting needs such an agent
        // and a room that is not in free discussion; an empty id means nobody is speaking.
        QCOMPARE(meetingbar::showsInterrupt("a2", free), !free);
        QCOMPARE(meetingbar::showsInterrupt("", free), false);
        QCOMPARE(meetingbar::showsNewTopic(free), !free);
    }

    void uploadAnswers()
    {
        using namespace meetingbar;
        // The answer mixes keys that begin with a capital and keys that do not; each must reach
        // its field.
        const PendingAttachment a = attachmentFromUpload(
            QJsonObject{{"MediaUrl", "/m/9"}, {"mediaBytes", 12}, {"MediaMime", "text/plain"}}, AttachmentKind::File,
            "a.txt", "/tmp/a.txt");
        QCOMPARE(a.mediaUrl, std::optional<QString>("/m/9"));
        QCOMPARE(a.mediaBytes, std::optional<qint64>(12));
        QCOMPARE(a.mediaMime, std::optional<QString>("text/plain"));
        // The answer held no file name, so the field stays unset and is not filled from the
        // "a.txt" passed in.
        QVERIFY(!a.mediaFileName);
        try {
            attachmentFromUpload(QJsonObject{{"mediaBytes", 1}}, AttachmentKind::Image, "x", "x");
            // Reached only if no exception was thrown. An upload answer without an address must
            // end in an error, because the attachment would have nothing to point to.
            QFAIL("no address must fail");
        } catch (const std::runtime_error& e) {
            // what() returns plain bytes, so the Chinese message has to be decoded as UTF-8 before
            // it is compared.
            QCOMPARE(QString::fromUtf8(e.what()), QString("上传图片失败：服务端未返回图片地址"));
        }
        // Backslashes count as separators whatever platform the test runs on. A path that ends in
        // a separator leaves no name, which is when "image.jpg" is used.
        QCOMPARE(imageDisplayName("C:\\pics\\cat.png"), QString("cat.png"));
        QCOMPARE(imageDisplayName("/home/u/cat.png"), QString("cat.png"));
        QCOMPARE(imageDisplayName("C:\\pics\\"), QString("image.jpg"));
    }

    // ---- screen rules ----
    void breakpoint()
    {
        // The limit is exclusive: exactly 800 is still the narrow layout. Widths can be
        // fractional, and 800.5 already counts as desktop.
        QCOMPARE(meetingroom::isDesktop(800), false);
        QCOMPARE(meetingroom::isDesktop(800.5), true);
        QCOMPARE(meetingroom::isDesktop(801), true);
        QCOMPARE(meetingroom::viewOf(MeetingStatus::Preparing), QString("preparing"));
        QCOMPARE(meetingroom::viewOf(MeetingStatus::Active), QString("active"));
        QCOMPARE(meetingroom::viewOf(MeetingStatus::Ended), QString("ended"));
    }

    void headerAndWaitingTexts()
    {
        // A missing topic and an empty one both give an empty line, so the label never stands
        // without a topic after it.
        QCOMPARE(meetingroom::topicLine(std::nullopt), QString());
        QCOMPARE(meetingroom::topicLine(QString()), QString());
        QCOMPARE(meetingroom::topicLine(QString("预算")), QString("议题：预算"));
        // One participant in each status: only Standby counts as ready, only Processing counts as
        // busy, and the total includes NotReady, which gives 1 / 3 and 1.
        const QList<MeetingParticipant> ps{person("a", "A", ParticipantStatus::Standby),
                                           person("b", "B", ParticipantStatus::Processing),
                                           person("c", "C", ParticipantStatus::NotReady)};
        const auto counts = meetingroom::preparingCounts(ps);
        QCOMPARE(meetingroom::readyText(counts), QString("已就绪 1 / 3"));
        QCOMPARE(meetingroom::busyText(counts), QString("处理中: 1"));
        // Without the busy B the text is empty and does not read as a count of zero.
        QCOMPARE(meetingroom::busyText(meetingroom::preparingCounts({ps[0], ps[2]})), QString());
        QCOMPARE(meetingroom::activeAgentId(ps), QString("b"));
    }

    void duration_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("expected");
        // -1 is this table's mark for a meeting without an end time; duration() turns it into
        // nullopt.
        QTest::newRow("none") << -1 << "0 分钟";
        // Minutes are cut off, not rounded: 3599 seconds are 59 full minutes.
        QTest::newRow("59:59") << 59 * 60 + 59 << "59 分钟";
        QTest::newRow("1 h 5 min") << 65 * 60 << "1 小时 5 分钟";
        QTest::newRow("2 h") << 120 * 60 << "2 小时 0 分钟";
    }
    void duration()
    {
        QFETCH(int, seconds);
        QFETCH(QString, expected);
        const std::optional<QDateTime> end = seconds < 0 ? std::nullopt : std::optional<QDateTime>(at(0, seconds));
        QCOMPARE(meetingroom::durationText(at(0), end), expected);
    }

    void speechTiles_data()
    {
        QTest::addColumn<QString>("speakerId");
        QTest::addColumn<QString>("speakerName");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("bubble");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("agent with avatar") << "a1" << "Alice" << 1 << "agent" << "AAA";
        // The host's speech carries Alice's id, so the id alone does not identify the speaker. The
        // differing name keeps it from getting her avatar and agent bubble.
        QTest::newRow("host: same id, other name") << "a1" << "主持人" << 2 << "user" << "";
        // A speaker who is not among the participants, such as one who has left, must still appear
        // as an agent and not be taken for the host.
        QTest::newRow("unknown speaker: letter avatar") << "zz" << "Zed" << 1 << "agent" << "";
        QTest::newRow("system speaker response") << "__system__" << "系统" << 1 << "agent" << "";
        // For notices the speech type decides: the same system speaker gets an agent bubble with
        // type 1 and a system bubble with type 3.
        QTest::newRow("system notice") << "__system__" << "系统" << 3 << "system" << "";
        QTest::newRow("topic is a notice") << "a1" << "主持人" << 0 << "system" << "";
    }
    void speechTiles()
    {
        QFETCH(QString, speakerId);
        QFETCH(QString, speakerName);
        QFETCH(int, type);
        QFETCH(QString, bubble);
        QFETCH(QString, avatar);
        MeetingParticipant alice = person("a1", "Alice");
        alice.avatarBase64 = QStringLiteral("AAA");
        const MeetingSpeech s("s1", speakerId, speakerName, "x", IsoDateTime{at(0), 0}, SpeechType(type));
        const meetingroom::SpeechTile tile = meetingroom::speechTile(s, {alice});
        QCOMPARE(meetingroom::bubbleKind(s.type, tile.isHost), bubble);
        // value_or treats a missing avatar like an empty one, so the table can write both as "".
        QCOMPARE(tile.avatarBase64.value_or(QString()), avatar);
    }

    void contentTexts()
    {
        using namespace meetingroom;
        QCOMPARE(contentKind(std::nullopt), QString("text"));
        // A content type that is not known falls back to plain text, as a missing one does.
        QCOMPARE(contentKind(42), QString("text"));
        QCOMPARE(contentKind(1), QString("markdown"));
        QCOMPARE(contentKind(4), QString("voice"));
        QCOMPARE(fileCardName(std::nullopt), QString("未知文件"));
        QCOMPARE(fileCardTitle(QString(), std::nullopt), QString("未知文件"));
        QCOMPARE(fileCardTitle("报告", QString("r.pdf")), QString("报告"));
        // 1536 / 1024 = 1.5, shown with one decimal. Exactly 1048576 bytes still reads as 1024.0
        // KB, with no change to a larger unit at that point.
        QCOMPARE(fileSizeText(1536), QString("1.5 KB"));
        QCOMPARE(fileSizeText(1048576), QString("1024.0 KB"));
        QCOMPARE(fileSizeText(std::nullopt), QString());
        QCOMPARE(attachmentCardName(std::nullopt), QString("附件"));
        QVERIFY(isImageMime(QString("IMAGE/PNG")));
        QVERIFY(!isImageMime(std::nullopt));
        // 0.424 is a fraction of the whole and appears as 42 percent. Without a known progress the
        // number is left out of the text.
        QCOMPARE(downloadingText(0.424), QString("下载中 42%，请稍候"));
        QCOMPARE(downloadingText(std::nullopt), QString("下载中，请稍候"));
    }

    void previewRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("markdown");
        QTest::newRow("log") << "run.LOG" << "" << true << false;
        QTest::newRow("md") << "notes.md" << "" << true << true;
        QTest::newRow("pdf") << "a.pdf" << "application/pdf" << false << false;
        // The name has no extension, so the MIME type alone has to allow the preview and select
        // Markdown.
        QTest::newRow("by type") << "readme" << "text/markdown" << true << true;
        QTest::newRow("plain type") << "blob" << "Text/Plain" << true << false;
        // A name that only begins with a dot can be previewed, while "Makefile", with neither a
        // dot nor a type, cannot.
        QTest::newRow("dotfile") << ".gitignore" << "" << true << false;
        QTest::newRow("no extension") << "Makefile" << "" << false << false;
    }
    void previewRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(bool, preview);
        QFETCH(bool, markdown);
        // The table writes a missing type as an empty string; the rules expect nullopt for it.
        const std::optional<QString> type = mime.isEmpty() ? std::nullopt : std::optional<QString>(mime);
        QCOMPARE(meetingroom::canPreviewAttachment(name, type), preview);
        QCOMPARE(meetingroom::previewsAsMarkdown(name, type), markdown);
    }

    void participantCards()
    {
        using namespace meetingroom;
        MeetingParticipant busy = person("a", "A", ParticipantStatus::Processing);
        QCOMPARE(participantStatusText(busy), QString("发言中"));
        // A label describing the current activity replaces the general "发言中" text.
        busy.activityLabel = QStringLiteral("正在思考…");
        QCOMPARE(participantStatusText(busy), QString("正在思考…"));
        QCOMPARE(participantStatusText(person("b", "B")), QString("待命"));
        QCOMPARE(participantStatusText(person("c", "C", ParticipantStatus::NotReady)), QString("未就绪"));
        QCOMPARE(participantStatusColor(ParticipantStatus::Processing), QColor("#F59E0B"));
        QVERIFY(canNominate(person("b", "B"), false));
        // The flag rules out nomination even for a participant on standby; without it, being busy
        // is enough to rule it out.
        QVERIFY(!canNominate(person("b", "B"), true));
        QVERIFY(!canNominate(busy, false));
        // B has no activity label and gives no entry, so the list can be shorter than the list of
        // participants.
        QCOMPARE(activityEntries({busy, person("b", "B")}), QStringList{"A 正在思考…"});
    }

    // ---- the screen's state ----
    void screenFollowsTheRoom()
    {
        RoomFixture f;
        f.api.queue("request", roomWith(0, 0, {participantWith("a1", "Alice", 1), participantWith("a2", "Bob", 2),
                                               participantWith("a3", "Cy", 0)}));
        // Queued answers are used up in order: first the room, then its page of speeches. Swapping
        // them would feed the page to the code that reads the room.
        f.api.queue("request", pageJson({}));
        MeetingRoomNotifier room("r1", f.deps());
        MeetingRoomScreenState screen;
        // The screen is attached before the room has finished loading, so the values checked below
        // must reach it through updates and not only through a first read.
        screen.attach({&room, &f.lastError});
        QTRY_VERIFY(room.isStarted());
        QCOMPARE(screen.view(), QString("preparing"));
        QCOMPARE(screen.readyText(), QString("已就绪 1 / 3"));
        QCOMPARE(screen.busyText(), QString("处理中: 1"));
        QCOMPARE(screen.statusText(), QString("准备中"));
        screen.setWidth(800);
        QVERIFY(!screen.desktop());
        screen.setWidth(801);
        QVERIFY(screen.desktop());

        // Active: the reload of the room follows the status.
        f.api.queue("request", roomWith(1, 0, {participantWith("a1", "Alice", 1), participantWith("a2", "Bob", 1)}));
        // Both answers have to be queued before the signal is emitted, because the status change
        // itself starts the reload.
        f.api.queue("request", pageJson({}));
        emit f.hub.meetingStatusChanged("r1", 1);
        // The view follows the status at once, so a plain comparison is enough. The participant
        // count drops from 3 to 2 only when the reload has finished, which is why the next check
        // waits.
        QCOMPARE(screen.view(), QString("active"));
        QTRY_COMPARE(screen.participantCount(), 2);

        // The last meeting error is shown once and cleared.
        QSignalSpy messages(&screen, &MeetingRoomScreenState::message);
        emit f.hub.meetingError("agent crashed");
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QString("agent crashed"));
        QCOMPARE(messages.at(0).at(2).toBool(), true);
        QVERIFY(f.lastError.text().isEmpty());

        f.clock.setNow(at(65));
        emit f.hub.meetingStatusChanged("r1", 2);
        QCOMPARE(screen.view(), QString("ended"));
        // Two, not three: the summary uses the participants from the reload, which no longer
        // include Cy.
        QCOMPARE(screen.summaryParticipants(), QString("参与者：2 人"));
        QCOMPARE(screen.summarySpeeches(), QString("发言数：0 条"));
    }

    void followsNewSpeechesOnlyNearTheTop()
    {
        RoomFixture f;
        auto room = f.open();
        MeetingRoomScreenState screen;
        screen.attach({room.get(), &f.lastError});
        QSignalSpy toTop(&screen, &MeetingRoomScreenState::scrollToTopRequested);
        emit f.hub.meetingMessageReceived(recordJson("m1", "a1", 1));
        // The scroll request is delayed, so nothing may arrive in the same step as the message.
        // Moving the virtual clock by exactly the delay then releases one request.
        QCOMPARE(toTop.size(), 0);
        f.clock.advance(MeetingRoomScreenState::kFollowDelayMs);
        QCOMPARE(toTop.size(), 1);

        // Reading older messages 400 pixels down: the list stays where it is.
        screen.setTopDistance(400);
        emit f.hub.meetingMessageReceived(recordJson("m2", "a1", 2));
        f.clock.advance(1000);
        QCOMPARE(toTop.size(), 1);
        // Only the scrolling is held back; the new speech itself still joins the list.
        QCOMPARE(screen.speechCount(), 2);
    }

    void pagingEndsAfterAnEmptyOrFailedPage()
    {
        RoomFixture f;
        auto room = f.open(roomJson("r1"), pageJson({recordJson("m1", "a1", 1)}));
        MeetingRoomScreenState screen;
        screen.attach({room.get(), &f.lastError});
        QCOMPARE(screen.footerText(), QString("上拉加载更多"));
        // A scroll resting far from the end asks nothing.
        screen.scrollSettled(0, 1000);
        QVERIFY(!screen.loadingMore());
        f.api.queue("request", pageJson({recordJson("m0", "a1", 0)}, true));
        // 850 of 1000 leaves 150 to the end, which is near enough to load more, while resting at 0
        // above was not.
        screen.scrollSettled(850, 1000);
        QTRY_VERIFY(!screen.loadingMore());
        QVERIFY(screen.hasMore());
        // This count proves that a page was loaded. The wait on loadingMore would also pass if
        // loading had never begun.
        QCOMPARE(screen.speechCount(), 2);
        f.api.queueFailure("request", FakeApi::http(500));
        await(screen.loadMoreHistory());
        QCOMPARE(screen.footerText(), QString("没有更早的消息了"));
        // Taken after the failed page, so the comparison below shows that another load sends no
        // request at all. The casts give QCOMPARE two operands of the same type.
        const int requests = int(f.api.callsOf("request").size());
        await(screen.loadMoreHistory()); // paging has ended for this visit
        QCOMPARE(int(f.api.callsOf("request").size()), requests);
    }

    void activityChangesNoSpeechRow()
    {
        RoomFixture f;
        auto room = f.open(roomJson("r1"), pageJson({recordJson("m1", "a1", 1), recordJson("m2", "a2", 2)}));
        MeetingRoomScreenState screen;
        screen.attach({room.get(), &f.lastError});
        // The spies are created after attach, so changes made while the models were first filled
        // are not counted.
        QSignalSpy rows(screen.speechRows(), &QAbstractItemModel::dataChanged);
        QSignalSpy cards(screen.participantRows(), &QAbstractItemModel::dataChanged);
        emit f.hub.typingChanged("a1", true);
        emit f.hub.toolCallReceived("a2", "web_search");
        QCOMPARE(rows.size(), 0);
        // One change for each card: typing touches a1 and the tool call touches a2. The speech
        // rows must stay untouched, otherwise every activity update would redraw the bubbles.
        QCOMPARE(cards.size(), 2);
        QCOMPARE(screen.activityEntries().size(), 2);
        const QModelIndex first = screen.participantRows()->index(0);
        QCOMPARE(first.data(MeetingParticipantsModel::StatusTextRole).toString(), QString("正在思考…"));
        // The activity text puts the participant's name before the label; the status text on the
        // same card shows the label alone.
        QCOMPARE(first.data(MeetingParticipantsModel::ActivityTextRole).toString(), QString("Agent a1 正在思考…"));
        QCOMPARE(screen.participantRows()->index(1).data(MeetingParticipantsModel::ActivityTextRole).toString(),
                 screen.activityEntries().value(1));
        QCOMPARE(screen.speechRows()->index(0).data(MeetingSpeechesModel::BubbleKindRole).toString(), QString("agent"));
    }

    void openingANonTextAttachmentGoesToTheSystem()
    {
        RoomFixture f;
        QJsonObject pdf = recordJson("f1", "a1", 1);
        // Type 3 marks the speech as a file, and a PDF is not among the attachments that can be
        // previewed, so opening it has to go through openUrl.
        pdf.insert("contentType", 3);
        pdf.insert("mediaUrl", "/media/r.pdf");
        pdf.insert("mediaFileName", "r.pdf");
        auto room = f.open(roomJson("r1"), pageJson({pdf}));
        MeetingRoomScreenState screen;
        QList<QUrl> opened;
        MeetingRoomScreenDependencies deps{room.get(), &f.lastError};
        // The media address in the record is only a path, so the screen has to put this origin in
        // front of it before opening it.
        deps.origin = [] { return QStringLiteral("https://h.example"); };
        deps.openUrl = [&](const QUrl& u) { opened << u; };
        screen.attach(std::move(deps));
        await(screen.openAttachmentTask("f1"));
        QCOMPARE(opened, QList<QUrl>{QUrl("https://h.example/media/r.pdf")});
    }

    // ---- the control bar's state ----
    void mentionNominatesOrFollowsUp()
    {
        BarFixture b;
        await(b.bar.sendTask("@Alice 请发言"));
        QCOMPARE(b.room.calls.last(), QString("nominate r1 a1 @Alice 请发言"));
        // Typing marks Alice as busy in the room, and the bar has to read that state afresh at the
        // next send. The same text then goes out as a follow-up, even though Al is free and "@Al"
        // matches.
        emit b.room.hub.typingChanged("a1", true); // Alice busy now
        await(b.bar.sendTask("@Alice 请发言"));
        QCOMPARE(b.room.calls.last(), QString("send r1 @Alice 请发言 2 0"));
        QCOMPARE(b.cleared, 2);
    }

    void failedSendKeepsTextAndAttachment()
    {
        BarFixture b;
        QTemporaryDir dir;
        QFile file(dir.filePath("shot.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("png");
        // Closing writes the buffered bytes to disk, so they are there when the bar works with the
        // path.
        file.close();
        b.picked = {file.fileName()};
        await(b.bar.pickTask(meetingbar::AttachmentKind::Image));
        QVERIFY(b.bar.hasPending());
        QCOMPARE(b.bar.pendingName(), QString("shot.png"));
        // The thumbnail comes from the local file, not from the address returned by the upload.
        QCOMPARE(b.bar.pendingThumbnail(), QUrl::fromLocalFile(file.fileName()));
        b.room.connected = false;
        // Empty text is enough here because an attachment is pending; without one nothing would be
        // sent and no error would appear.
        await(b.bar.sendTask(""));
        QCOMPARE(b.messages.last(), QString("!发送失败: 与服务器的实时连接已断开"));
        QCOMPARE(b.cleared, 0);
        QVERIFY(b.bar.hasPending());
        b.room.connected = true;
        // The attachment kept from the failed attempt is sent without picking again. The last
        // number in the recorded call is 2 for this image and 0 for the plain text sent in the
        // previous test.
        await(b.bar.sendTask(""));
        QCOMPARE(b.room.calls.last(), QString("send r1 shot.png 2 2"));
        QVERIFY(!b.bar.hasPending());
    }

    void secondPickWhileUploadingDoesNothing()
    {
        BarFixture b;
        QTemporaryDir dir;
        QFile file(dir.filePath("a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        b.picked = {file.fileName()};
        b.holdUploads = true;
        // pickFile returns without waiting for the upload. Awaiting the whole pick here would not
        // finish, because the gate has not been started yet.
        b.bar.pickFile();
        QTRY_VERIFY(b.bar.uploading());
        b.bar.pickFile();
        // A timer of 0 fires when the event loop next runs, which happens inside the wait below.
        // The second pick has therefore already been made while the first upload was held.
        b.gate.start(0);
        QTRY_VERIFY(!b.bar.uploading());
        // A second upload would have recorded its name even while held, so a single entry shows
        // that it never started.
        QCOMPARE(b.uploads, QStringList{"a.txt"});
        QVERIFY(b.bar.hasPending());
        QVERIFY(!b.bar.pendingIsImage());

        // Cancelled: nothing changes.
        b.picked.clear();
        // Picking nothing leaves the earlier attachment pending and does not clear it.
        await(b.bar.pickTask(meetingbar::AttachmentKind::File));
        QCOMPARE(b.uploads.size(), 1);
        QVERIFY(b.bar.hasPending());
    }

    void commandsAndThePicker()
    {
        // The only participant is busy, which leaves nobody to nominate but gives the interrupt
        // button someone to stop.
        BarFixture b(0, {participantWith("a1", "Alice", 2)});
        // Asking for the candidates has a side effect: when there are none, the bar emits the
        // message checked on the next line.
        QVERIFY(b.bar.mentionCandidates().isEmpty());
        QCOMPARE(b.messages.last(), QString("暂无可点名的与会者"));
        QVERIFY(b.bar.showsInterrupt());
        await(b.bar.sendCommandTask("/stop"));
        QCOMPARE(b.messages.last(), QString("已向全体代理发送指令：/stop"));
        b.room.connected = false;
        await(b.bar.sendCommandTask("/new"));
        // A failed command has its own wording, different from that of a failed send, followed by
        // the same connection error.
        QCOMPARE(b.messages.last(), QString("!指令发送失败: 与服务器的实时连接已断开"));
    }
};

// A plain function instead of a main generated by Qt, so a caller can run this class along with
// others in one program. The result is the number of failed tests, with 0 meaning that all passed.
int runMeetingRoomScreenTests(int argc, char** argv)
{
    TestMeetingRoomScreen t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_meeting_room_screen.moc"
