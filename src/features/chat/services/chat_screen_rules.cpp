/*
 * Holds the chat screen's decisions as free functions without stored state: the caller passes in
 * the time, the message or the status and gets back a value to draw. The functions fall into
 * groups for dates, the message menu, the status line, bubble kinds and bubble texts. Several
 * choices are ordered chains of tests in which the first match wins, so moving a test changes the
 * result.
 */
#include "features/chat/services/chat_screen_rules.h"

#include "features/chat/services/tool_leak_sanitizer.h"
#include "shared/white_space.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace lv::chatscreen {

// The day depends on the device's time zone: 23:30 UTC already belongs to the next day at UTC+8.
QDate localDayOf(const QDateTime& sentAt)
{
    return sentAt.toLocalTime().date();
}

QString dateSeparatorLabel(const QDate& day, const QDate& today)
{
    if (day == today)
        return QStringLiteral("今天");
    if (day == today.addDays(-1))
        return QStringLiteral("昨天");
    // The year is not shown. A day after today also lands here, since only today and yesterday
    // have words of their own.
    return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
}

bool canRecall(const MessageModel& message, const QDateTime& now)
{
    if (!message.isUser() || message.isRecalled)
        return false;
    // Whole minutes, counted towards zero: 1 min 59 s is 1, 2 min is 2.
    const qint64 minutes = message.sentAt.msecsTo(now) / 60'000;
    // A message stamped ahead of now gives a count of zero or less and stays recallable.
    return minutes < 2;
}

MenuPlacement messageMenuPlacement(const QRectF& bubble, qreal screenWidth, qreal safeTop)
{
    MenuPlacement p;
    // The floor of 12 keeps the upper bound from dropping below the lower one on narrow screens,
    // which std::clamp does not allow. On a width of 390 the bound is 178: a bubble centred at 300
    // would put the menu at 200 and gets 178, one centred at 60 gets 12.
    const qreal maxLeft = std::max<qreal>(12, screenWidth - 212);
    p.left = std::clamp<qreal>(bubble.center().x() - 100, 12, maxLeft);
    p.top = bubble.top() - 56;
    // The menu goes above the bubble unless it would start less than 56 below the safe top. With a
    // safe top of 40, a bubble at 150 would give 94, under the 96 needed, so the menu moves 8
    // below the bubble's bottom edge.
    if (p.top < safeTop + 56) {
        p.top = bubble.bottom() + 8;
        p.below = true;
    }
    return p;
}

std::optional<MenuItems> messageMenuItems(const MessageModel& message, const QDateTime& now)
{
    if (message.isRecalled)
        return std::nullopt;
    MenuItems items;
    // Save and copy exclude each other: files, images and voice are saved, everything else is
    // copied.
    items.save = message.isFile() || message.contentType == int(MessageContentType::Image) || message.isVoice();
    items.copy = !items.save;
    items.edit = message.isUser();
    items.recall = canRecall(message, now);
    return items;
}

EditOutcome editOutcome(const QString& current, const QString& typed)
{
    // The typed text is trimmed before both tests, so spaces alone count as empty, and "hi " typed
    // over "hi" is unchanged.
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return EditOutcome::Empty;
    if (text == current)
        return EditOutcome::Unchanged;
    return EditOutcome::Send;
}

// No list and an agent missing from it both give no text, which differs from offline. The grace
// period is tested first, so it hides the online flag.
std::optional<QString> agentStatusText(const QList<AgentModel>* agents, const QString& agentId)
{
    if (!agents)
        return std::nullopt;
    for (const AgentModel& a : *agents) {
        if (a.id != agentId)
            continue;
        if (a.isInGracePeriod)
            return QStringLiteral("重新连接中...");
        return a.isOnline ? QStringLiteral("在线") : QStringLiteral("离线");
    }
    return std::nullopt;
}

std::optional<AgentStatusUpdate> activeRunningStatus(const QList<AgentStatusUpdate>& statuses, const QString& agentId)
{
    // Finds the agent's newest update first and only then asks whether it is running. Filtering
    // for running ones first would bring back an old step after a newer update had ended it. On
    // equal timestamps the earlier entry in the list stays.
    const AgentStatusUpdate* newest = nullptr;
    for (const AgentStatusUpdate& s : statuses)
        if (s.agentId == agentId && (!newest || s.timestamp > newest->timestamp))
            newest = &s;
    if (!newest || !newest->isRunning())
        return std::nullopt;
    return *newest;
}

QString runningStatusLabel(const AgentStatusUpdate& status)
{
    if (status.status == QLatin1String("thinking"))
        return QStringLiteral("正在思考…");
    if (status.status == QLatin1String("searching"))
        return QStringLiteral("正在搜索相关信息…");
    if (status.status == QLatin1String("writing"))
        return QStringLiteral("正在撰写回复…");
    if (status.status == QLatin1String("tool_calling")) {
        const QString tool = status.toolName.value_or(QString());
        return tool.isEmpty() ? QStringLiteral("正在执行工具…") : QStringLiteral("正在执行 %1…").arg(tool);
    }
    // An unknown status shows the label that came with it, so new kinds of work still get a text.
    return status.label.isEmpty() ? QStringLiteral("正在处理…") : status.label;
}

StatusLine statusLine(bool typing, const QString& name, const QString& statusText, const QString& runningLabel)
{
    StatusLine line;
    line.dots = typing;
    // A running step outranks typing, and typing outranks the agent's status. The dots follow
    // typing alone, so they can appear next to a running step's label.
    if (!runningLabel.isEmpty()) {
        line.text = runningLabel;
        line.tone = StatusTone::Active;
        line.medium = true;
    } else if (typing) {
        line.text = name + QStringLiteral(" 正在输入");
        line.tone = StatusTone::Active;
        line.medium = true;
    } else {
        line.text = statusText;
        // The tone is found by comparing with the exact texts agentStatusText() returns, three
        // plain dots included. Changing a text in one place only would turn the line grey.
        if (statusText == QStringLiteral("重新连接中..."))
            line.tone = StatusTone::Reconnecting;
        else if (statusText == QStringLiteral("在线"))
            line.tone = StatusTone::Online;
        else
            line.tone = StatusTone::Muted;
    }
    return line;
}

std::optional<StatusLine> linkStatusLine(LinkState state)
{
    switch (state) {
    case LinkState::Up:
        return std::nullopt;
    case LinkState::Down:
        return StatusLine{QStringLiteral("连接已断开，正在重新连接…"), StatusTone::Reconnecting, true, false};
    case LinkState::Back:
        return StatusLine{QStringLiteral("已重新连接，消息已同步"), StatusTone::Online, true, false};
    }
    return std::nullopt;
}

QColor statusToneColor(StatusTone tone)
{
    switch (tone) {
    case StatusTone::Active:
    case StatusTone::Online:
        return QColor(0x22, 0xC5, 0x5E); // green
    case StatusTone::Reconnecting:
        return QColor(0xF5, 0x9E, 0x0B); // orange
    case StatusTone::Muted:
        break;
    }
    return QColor(0x9C, 0xA3, 0xAF); // grey
}

int typingDotCount(double value)
{
    // The clamp keeps values outside 0 to 1 from giving a count below 1 or an ever larger one. A
    // value of 0 gives 1 dot, 0.5 gives 2.
    return int(std::floor(std::clamp(value, 0.0, 1.0) * 3)) + 1;
}

DeliverySign deliverySign(bool isUser, bool isPending, bool isRead, bool delivered)
{
    if (!isUser)
        return DeliverySign::None;
    // Pending is tested before the read and delivered flags, so it wins even when one of them is
    // set.
    if (isPending)
        return DeliverySign::Pending;
    if (isRead)
        return DeliverySign::Read;
    if (delivered)
        return DeliverySign::Delivered;
    return DeliverySign::Clock;
}

QString formatFileSize(qint64 bytes)
{
    // Units are steps of 1024: 1023 stays "1023 B", 1536 becomes "1.5 KB" and 1048576 becomes "1.0
    // MB".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes >= 1048576)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
}

bool mayBeChoice(const MessageModel& message)
{
    return message.isAgent() && !message.isRecalled && !message.isFile() && !message.isVoice()
        && message.contentType != int(MessageContentType::Image);
}

// The order decides for messages that fit several kinds. A recall hides everything else, and more
// than one attachment makes a grid before the file, voice and image tests look at the message
// itself. Voice and images need a URL; without one they end up as text.
BubbleKind bubbleKindOf(const MessageModel& message, bool choiceParses)
{
    if (message.isRecalled)
        return BubbleKind::Recalled;
    if (choiceParses && mayBeChoice(message))
        return BubbleKind::Choice;
    if (message.mediaItems && message.mediaItems->size() > 1)
        return BubbleKind::Grid;
    if (message.isFile())
        return BubbleKind::File;
    if (message.isVoice() && !message.mediaUrl.value_or(QString()).isEmpty())
        return BubbleKind::Voice;
    if (message.contentType == int(MessageContentType::Markdown))
        return BubbleKind::Markdown;
    if (message.contentType == int(MessageContentType::Image) && !message.mediaUrl.value_or(QString()).isEmpty())
        return BubbleKind::Image;
    return BubbleKind::Text;
}

QString bubbleKindName(BubbleKind kind)
{
    switch (kind) {
    case BubbleKind::Recalled:
        return QStringLiteral("recalled");
    case BubbleKind::Choice:
        return QStringLiteral("choice");
    case BubbleKind::Grid:
        return QStringLiteral("grid");
    case BubbleKind::File:
        return QStringLiteral("file");
    case BubbleKind::Voice:
        return QStringLiteral("voice");
    case BubbleKind::Markdown:
        return QStringLiteral("markdown");
    case BubbleKind::Image:
        return QStringLiteral("image");
    case BubbleKind::Text:
        break;
    }
    return QStringLiteral("text");
}

QString displayText(const MessageModel& message)
{
    return message.isUser() ? message.content : sanitizeToolLeakText(message.content);
}

BubbleMarkdown bubbleMarkdown(const QString& markdown)
{
    // A text of n lines has n - 1 line breaks when it does not end in one, hence the strict
    // comparison for lines.
    if (markdown.size() <= kBubbleMarkdownChars && markdown.count(u'\n') < kBubbleMarkdownLines)
        return {markdown, false};
    qsizetype end = 0;
    qsizetype lines = 0;
    bool inFence = false;
    bool fenceAtEnd = false;
    while (end < markdown.size() && lines < kBubbleMarkdownLines) {
        qsizetype next = markdown.indexOf(u'\n', end);
        if (next < 0)
            next = markdown.size();
        // Whole lines are taken while they end within the character limit. With a limit of 10,
        // "abc" followed by a line of 13 characters keeps just "abc".
        if (next > kBubbleMarkdownChars)
            break;
        if (QStringView(markdown).mid(end, next - end).trimmed().startsWith(u"```"))
            inFence = !inFence;
        // Updated only for lines that are kept, so a fence in the part cut off has no effect.
        fenceAtEnd = inFence;
        // Steps past the line break. After a last line without one, end is size + 1, which the end
        // - 1 below brings back to the text's size.
        end = next + 1;
        ++lines;
    }
    QString text = markdown.left(std::max<qsizetype>(0, end - 1));
    if (text.isEmpty())
        text = markdown.left(kBubbleMarkdownChars); // one enormous line
    // The cut fell inside a code block, so its fence is closed here to keep the shortened text
    // well formed.
    if (fenceAtEnd)
        text += QStringLiteral("\n```");
    return {text, true};
}

QList<LinkSpan> findLinks(const QString& text)
{
    return findWebLinks(text);
}

namespace {

// Escapes a run of plain text for rich text, keeping line breaks.
void appendEscaped(QString& out, QStringView text)
{
    // Escaping has to come first; otherwise the inserted break tags would be escaped too and show
    // up as text.
    out += text.toString().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

} // namespace

QString linkifiedHtml(const QString& text, const QColor& linkColor)
{
    const QList<LinkSpan> links = findLinks(text);
    if (links.isEmpty())
        return QString();
    // pre-wrap keeps runs of spaces, which rich text would otherwise fold into one.
    QString out = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    const QString color = linkColor.name();
    qsizetype at = 0;
    // Walks text and links alternately, with at marking the end of what has been written. This
    // needs the spans in ascending order and without overlaps.
    for (const LinkSpan& l : links) {
        appendEscaped(out, QStringView(text).mid(at, l.start - at));
        const QString url = text.mid(l.start, l.length);
        // Both values go into a single arg() call, which fills the places in one pass. Chained
        // calls could take a percent sequence such as %20 inside the URL for a place marker.
        out += QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline\">")
                   .arg(url.toHtmlEscaped(), color);
        appendEscaped(out, url);
        out += QStringLiteral("</a>");
        at = l.start + l.length;
    }
    appendEscaped(out, QStringView(text).mid(at));
    out += QStringLiteral("</span>");
    return out;
}

QString mediaItemDisplayName(const MediaItemModel& item)
{
    const QString name = item.mediaFileName.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    const QString url = item.mediaUrl.value_or(QString());
    if (!url.isEmpty()) {
        // Taking the path leaves out any query, and decoding restores spaces: /f/a%20b.pdf?x=1
        // gives "a b.pdf". A path ending in a slash has an empty last part and falls through to
        // the default name.
        const QString path = QUrl(url).path(QUrl::FullyDecoded);
        const QString last = path.section(u'/', -1);
        if (!last.isEmpty())
            return last;
    }
    return QStringLiteral("附件");
}

bool isImageItem(const MediaItemModel& item, int messageContentType)
{
    const QString mime = item.mediaMime.value_or(QString());
    // The item's own type outranks the message's, so a PDF in an image message is not drawn as a
    // picture. The message's type decides only when the item has none.
    if (!mime.isEmpty())
        return mime.toLower().startsWith(QLatin1String("image/"));
    return messageContentType == int(MessageContentType::Image);
}

} // namespace lv::chatscreen
