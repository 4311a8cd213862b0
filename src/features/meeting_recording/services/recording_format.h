#pragma once
// The display rules of the recording screens: times, sizes, the status chips and
// the information lines, and the fixed texts that depend on a value.

#include "features/meeting_recording/models/recording_session.h"

#include <QString>

namespace lv::recording_format {

// Negative counts as 0; "mm:ss" below one hour, "h:mm:ss" from one hour on.
QString formatHms(qint64 seconds);
// "x.x MB" from 1 048 576 bytes, "n B" below 1024, else "n KB" (rounded).
QString formatBytes(qint64 bytes);
// "mm:ss" with the whole minutes (at least two digits, may pass 99); below 1 counts as 0.
QString formatMs(qint64 milliseconds);

// The library card's chip: "录音中" (active), "未完成", "待发送", "已发送"; and its colour key
// ("red", "amber", "blue", "green").
QString cardStatusLabel(RecordingSessionStatus status, bool isActive);
QString cardStatusColor(RecordingSessionStatus status, bool isActive);
// "MM/dd HH:mm · {duration} · {count} 段 · {size}".
QString cardInfoLine(const RecordingSession& session);
// "已发送给 {name}" when sent to a known agent, else empty.
QString cardSentTo(const RecordingSession& session);
// The route a card's tap opens.
QString cardTarget(const RecordingSession& session, bool isActive);
QString sendLocation(const QString& id);
// "删除「{title}」的 {count} 段录音文件？\n\n此操作不可恢复。"
QString deleteConfirmText(const QString& title, int count);

// Recording screen.
QString recordingTitle(bool active);
QString remainingText(qint64 totalSeconds);
QString segmentTimeText(qint64 segmentSeconds);
double segmentProgress(qint64 segmentSeconds);
QString stopConfirmText(qint64 totalSeconds, int count);
QString interruptedLine(const RecordingSession& session);
QString pendingLine(const RecordingSession& session);

// Send screen.
// "yyyy/MM/dd HH:mm · {duration} · {count} 段 · {size}".
QString sendInfoLine(const RecordingSession& session);
QString segmentLine(const RecordingSegment& segment);
QString segmentFileLine(const RecordingSegment& segment);
// "已发送" / "已上传" / "待发送" and "green" / "blue" / "grey".
QString segmentChip(const RecordingSegment& segment);
QString segmentChipColor(const RecordingSegment& segment);
QString sendErrorText(const QString& error);
QString sentTitle(const std::optional<QString>& name);
QString sentLine(int count);

} // namespace lv::recording_format
