#pragma once
// The meeting room screen's decisions: which view and layout, the header's texts, the waiting and
// summary views' texts, which bubble a speech gets and what its content shows, the participant
// cards' status texts, and whether an attachment can be previewed.

#include "features/meeting/models/meeting_models.h"

#include <QColor>
#include <QStringList>

namespace lv::meetingroom {

// Above 800 logical pixels (strictly) the desktop layout; 800 or less the mobile one.
inline constexpr qreal kDesktopMinWidth = 800;
bool isDesktop(qreal width);

// "preparing", "active" or "ended".
QString viewOf(MeetingStatus status);
// "议题：{currentTopicText}", or empty when there is no topic text.
QString topicLine(const std::optional<QString>& currentTopicText);

// The waiting view: participants in standby (ready) and in processing (busy).
struct PreparingCounts {
    int ready = 0;
    int busy = 0;
    int total = 0;
};
PreparingCounts preparingCounts(const QList<MeetingParticipant>& participants);
QString readyText(const PreparingCounts& c); // "已就绪 {ready} / {total}"
QString busyText(const PreparingCounts& c);  // "处理中: {busy}", empty when nobody is busy

// "{m} 分钟" below an hour, else "{h} 小时 {r} 分钟"; zero without an end.
QString durationText(const QDateTime& createdAt, const std::optional<QDateTime>& endedAt);

// The first participant in processing, or empty.
QString activeAgentId(const QList<MeetingParticipant>& participants);
// "{agentName} {activityLabel}" of every busy participant with a label, in participant order.
QStringList activityEntries(const QList<MeetingParticipant>& participants);
// One participant's entry of the activity bar: "{agentName} {activityLabel}" while it is processing
// with a label, else empty.
QString activityEntry(const MeetingParticipant& participant);

// How a speech is drawn in the list.
struct SpeechTile {
    bool isHost = false;                // the host's own speech
    std::optional<QString> avatarBase64; // an agent's avatar (none: a letter avatar)
    bool operator==(const SpeechTile&) const = default;
};
SpeechTile speechTile(const MeetingSpeech& speech, const QList<MeetingParticipant>& participants);

// "system" (system notices and topics), "user" (the host's) or "agent".
QString bubbleKind(SpeechType type, bool isHost);
// By content type (none counts as 0): "text", "markdown", "image", "file" or "voice".
QString contentKind(std::optional<int> contentType);
// "HH:mm" in local time.
QString speechTime(const QDateTime& utc);

// File cards: the name ("未知文件" when none), the title (the content, else the name) and the size
// ("{kb with one decimal} KB", empty when unknown).
QString fileCardName(const std::optional<QString>& fileName);
QString fileCardTitle(const QString& content, const std::optional<QString>& fileName);
QString fileSizeText(const std::optional<qint64>& bytes);
// The attachment card after Markdown: the name ("附件" when none); an image when the type is image/*.
QString attachmentCardName(const std::optional<QString>& fileName);
bool isImageMime(const std::optional<QString>& mime);

// Whether an attachment opens in the text or Markdown preview (by extension or type), and in which.
bool canPreviewAttachment(const QString& fileName, const std::optional<QString>& mime);
bool previewsAsMarkdown(const QString& fileName, const std::optional<QString>& mime);
// "下载中，请稍候", or "下载中 {p}%，请稍候" when the progress is known.
QString downloadingText(std::optional<double> progress);

// Participant cards.
bool canNominate(const MeetingParticipant& p, bool freeDiscussion);
// Compact card: "发言中" / the activity label (processing), "待命", "未就绪".
QString participantStatusText(const MeetingParticipant& p);
QColor participantStatusColor(ParticipantStatus status);

} // namespace lv::meetingroom
