#pragma once
// The rules of the chat screen that are not state: day separators, the message menu (where it
// opens, what it offers, the recall window), the agent's status and running labels, the status
// line under the title, delivery signs, file sizes, links in plain text, and which content a
// bubble draws. Pure functions; the screen's holder and the views call them.

#include "models/agent.h"
#include "models/agent_status_update.h"
#include "models/message.h"
#include "shared/web_links.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

namespace lv::chatscreen {

// ---- Day separators ----

// The local calendar day of a message (its instant in local time, date part only).
QDate localDayOf(const QDateTime& sentAt);
// "今天", "昨天", else "M月d日" (no leading zeros, never a year).
QString dateSeparatorLabel(const QDate& day, const QDate& today);

// ---- The message menu ----

// Less than two whole minutes since sentAt (the user's own messages only, never recalled ones).
bool canRecall(const MessageModel& message, const QDateTime& now);

struct MenuPlacement {
    qreal left = 0;
    qreal top = 0;
    bool below = false; // placed under the bubble because above it would cover the app bar
};
// Where the menu bar opens for a bubble's box (window coordinates): centred on the bubble, 200
// wide, kept 12 from the left and 212 from the right edge, 56 above the bubble; under it (8
// below) when that would reach above safeTop + 56.
MenuPlacement messageMenuPlacement(const QRectF& bubble, qreal screenWidth, qreal safeTop = 0);

struct MenuItems {
    bool save = false;   // "保存" (a file, image or voice message), else
    bool copy = false;   // "复制"
    bool edit = false;   // "编辑": the user's own messages
    bool recall = false; // "撤回": see canRecall()
};
// None for a recalled message (no menu at all).
std::optional<MenuItems> messageMenuItems(const MessageModel& message, const QDateTime& now);

// ---- Editing ----

enum class EditOutcome {
    Empty,     // "编辑内容不能为空"; the dialog stays
    Unchanged, // closes without a request
    Send,      // invoke the edit with the trimmed text
};
EditOutcome editOutcome(const QString& current, const QString& typed);

// ---- The agent's status ----

// "重新连接中..." (grace period, even when offline), "在线", "离线"; none when the list is not
// loaded or does not hold the agent.
std::optional<QString> agentStatusText(const QList<AgentModel>* agents, const QString& agentId);
// The agent's newest status (greatest timestamp, the first found on a tie) when it is running.
std::optional<AgentStatusUpdate> activeRunningStatus(const QList<AgentStatusUpdate>& statuses,
                                                     const QString& agentId);
QString runningStatusLabel(const AgentStatusUpdate& status);

// ---- The status line under the title ----

enum class StatusTone { Active, Reconnecting, Online, Muted };

struct StatusLine {
    QString text;
    StatusTone tone = StatusTone::Muted;
    bool medium = false; // medium weight
    bool dots = false;   // animated typing dots follow the text
};
// The running label, else "{name} 正在输入" while typing, else the status text; the dots follow
// whenever the agent is typing.
StatusLine statusLine(bool typing, const QString& name, const QString& statusText, const QString& runningLabel);
QColor statusToneColor(StatusTone tone);

// The link to the service as the chat header tells it: up (nothing to tell), down (after a short
// grace, so a blink is not shown) and back (for a moment after it returned and the chat caught up).
enum class LinkState { Up, Down, Back };
inline constexpr qint64 kLinkDownGraceMs = 3000;
inline constexpr qint64 kLinkBackShownMs = 4000;
// The header line while the link is down or just came back; none while it is up. It stands in for
// the agent's status, which is not known while the link is down.
std::optional<StatusLine> linkStatusLine(LinkState state);
// One to three dots for an animation value in [0, 1]; four only at its very end.
int typingDotCount(double value);

// ---- Bubbles ----

enum class DeliverySign { None, Pending, Read, Delivered, Clock };
// The sign after the time of a message: the user's only.
DeliverySign deliverySign(bool isUser, bool isPending, bool isRead, bool delivered);

// "{n} B", "{x.x} KB", "{x.x} MB".
QString formatFileSize(qint64 bytes);

enum class BubbleKind { Recalled, Choice, Grid, File, Voice, Markdown, Image, Text };
// What a bubble draws, decided in the order of the content rules. choiceParses: whether the
// content is a choice question (asked only for an agent's text message).
BubbleKind bubbleKindOf(const MessageModel& message, bool choiceParses);
// Whether the content of the message must go through the choice parser to decide its kind.
bool mayBeChoice(const MessageModel& message);
QString bubbleKindName(BubbleKind kind);

// The text a bubble shows: an agent's text without leaked tool markup, the user's as typed.
QString displayText(const MessageModel& message);

// What a bubble renders of a Markdown text: at most kBubbleMarkdownLines lines and
// kBubbleMarkdownChars characters, cut at a line end (a code block left open is closed); the
// whole text opens in the Markdown viewer. A very long reply stays cheap to lay out.
inline constexpr qsizetype kBubbleMarkdownLines = 300;
inline constexpr qsizetype kBubbleMarkdownChars = 20000;
struct BubbleMarkdown {
    QString text;
    bool truncated = false;
};
BubbleMarkdown bubbleMarkdown(const QString& markdown);

// The web addresses in a text (the rules of findWebLinks: up to any Unicode white space).
using LinkSpan = lv::LinkSpan;
QList<LinkSpan> findLinks(const QString& text);
// The text as rich text with its addresses as underlined links in linkColor; the rest escaped,
// line breaks and runs of spaces kept. Empty when the text has no link (draw it as plain text).
QString linkifiedHtml(const QString& text, const QColor& linkColor);

// An attachment's name in a grid tile: the trimmed file name, else the last segment of the URL
// (percent-decoded), else "附件".
QString mediaItemDisplayName(const MediaItemModel& item);
// An image tile: an image MIME type, or no MIME type in an image message.
bool isImageItem(const MediaItemModel& item, int messageContentType);

} // namespace lv::chatscreen
