/*
 * Turns recording sessions, segments and plain numbers into the texts, colour keys, routes and
 * progress fraction of the recording screens. The functions keep no state and need no order of
 * calls. formatHms, formatMs and formatBytes are the building blocks that the longer lines join
 * together, so a change in one of them shows in several texts. Where a card depends on status, the
 * isActive flag is tested before the stored status.
 */
#include "features/meeting_recording/services/recording_format.h"

#include <algorithm>
#include <cmath>

namespace lv::recording_format {

namespace {
// The width is a minimum, not a limit: 7 gives "07" and 123 stays "123".
QString two(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}
} // namespace

QString formatHms(qint64 seconds)
{
    const qint64 s = std::max<qint64>(0, seconds);
    const qint64 h = s / 3600;
    // With 3725 seconds, h is 1, m is 125 / 60 = 2 and the rest is 3725 % 60 = 5, which gives
    // "1:02:05".
    const qint64 m = (s % 3600) / 60;
    if (h == 0)
        return two(m) + u':' + two(s % 60);
    return QString::number(h) + u':' + two(m) + u':' + two(s % 60);
}

QString formatBytes(qint64 bytes)
{
    // The choice of unit uses the exact byte count, before rounding: 1536 gives "2 KB", and
    // 1048575 still gives "1024 KB" rather than "1.0 MB".
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    return QString::number(qint64(std::llround(double(bytes) / 1024.0))) + QStringLiteral(" KB");
}

QString formatMs(qint64 milliseconds)
{
    // The division drops the part of a second, so 61999 ms counts as 61 seconds and gives "01:01".
    const qint64 total = std::max<qint64>(0, milliseconds) / 1000;
    // Hours are not split off, unlike in formatHms: 3725000 ms gives "62:05".
    return two(total / 60) + u':' + two(total % 60);
}

QString cardStatusLabel(RecordingSessionStatus status, bool isActive)
{
    // Must come before the switch: a session is stored with status recording from its creation, so
    // a running one would otherwise be labelled as unfinished.
    if (isActive)
        return QStringLiteral("录音中");
    switch (status) {
    case RecordingSessionStatus::recording:
        return QStringLiteral("未完成");
    case RecordingSessionStatus::stopped:
        return QStringLiteral("待发送");
    case RecordingSessionStatus::sent:
        return QStringLiteral("已发送");
    }
    // Reached only with a value outside the enumerators above. With no default label, a compiler
    // can warn when an enumerator is added.
    return {};
}

// Follows the same branches as cardStatusLabel; change both together, or the chip's text and
// colour disagree.
QString cardStatusColor(RecordingSessionStatus status, bool isActive)
{
    if (isActive)
        return QStringLiteral("red");
    switch (status) {
    case RecordingSessionStatus::recording:
        return QStringLiteral("amber");
    case RecordingSessionStatus::stopped:
        return QStringLiteral("blue");
    case RecordingSessionStatus::sent:
        return QStringLiteral("green");
    }
    return {};
}

QString cardInfoLine(const RecordingSession& s)
{
    return s.createdAt.toLocalTime().toString(QStringLiteral("MM/dd HH:mm")) + QStringLiteral(" · ")
           + formatHms(s.totalDurationMs() / 1000) + QStringLiteral(" · ") + QString::number(s.segments.size())
           + QStringLiteral(" 段 · ") + formatBytes(s.totalBytes());
}

QString cardSentTo(const RecordingSession& s)
{
    if (s.status == RecordingSessionStatus::sent && s.targetAgentName && !s.targetAgentName->isEmpty())
        return QStringLiteral("已发送给 ") + *s.targetAgentName;
    return {};
}

QString sendLocation(const QString& id)
{
    return QStringLiteral("/recordings/send/") + id;
}

QString cardTarget(const RecordingSession& s, bool isActive)
{
    // A running and an interrupted session both open the recording screen; a stopped or sent one
    // opens its send page.
    if (isActive || s.status == RecordingSessionStatus::recording)
        return QStringLiteral("/recordings/record");
    return sendLocation(s.id);
}

QString deleteConfirmText(const QString& title, int count)
{
    // Both values go into a single arg() call, which replaces them in one pass. With chained calls
    // a title containing "%2" would itself be filled in.
    return QStringLiteral("删除「%1」的 %2 段录音文件？\n\n此操作不可恢复。").arg(title, QString::number(count));
}

QString recordingTitle(bool active)
{
    return active ? QStringLiteral("会议录音中") : QStringLiteral("会议录音");
}

QString remainingText(qint64 totalSeconds)
{
    // 10800 seconds are the 3 hours named in the text. At 9000 seconds it shows "30:00"; past the
    // limit the negative rest shows as "00:00".
    return QStringLiteral("剩余 ") + formatHms(10800 - totalSeconds) + QStringLiteral(" 到达 3 小时上限");
}

QString segmentTimeText(qint64 segmentSeconds)
{
    return formatHms(segmentSeconds) + QStringLiteral(" / ") + formatHms(900);
}

double segmentProgress(qint64 segmentSeconds)
{
    // The cast keeps the fraction, which integer division would lose: 450 gives 0.5. Beyond 900
    // seconds the value stays at 1.
    return std::clamp(double(segmentSeconds) / 900.0, 0.0, 1.0);
}

QString stopConfirmText(qint64 totalSeconds, int count)
{
    return QStringLiteral("本次已录 %1，共 %2 段。\n\n结束后进入发送页，可选择代理整理会议纪要、待办与后续安排。")
        .arg(formatHms(totalSeconds), QString::number(count));
}

QString interruptedLine(const RecordingSession& s)
{
    return s.title + QStringLiteral(" · 已录 ") + formatHms(s.totalDurationMs() / 1000);
}

QString pendingLine(const RecordingSession& s)
{
    return s.title + QStringLiteral(" · ") + QString::number(s.segments.size()) + QStringLiteral(" 段 · ")
           + formatHms(s.totalDurationMs() / 1000);
}

QString sendInfoLine(const RecordingSession& s)
{
    return s.createdAt.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")) + QStringLiteral(" · ")
           + formatHms(s.totalDurationMs() / 1000) + QStringLiteral(" · ") + QString::number(s.segments.size())
           + QStringLiteral(" 段 · ") + formatBytes(s.totalBytes());
}

QString segmentLine(const RecordingSegment& seg)
{
    return QStringLiteral("第 %1 段 · ").arg(seg.seq) + formatMs(seg.durationMs);
}

QString segmentFileLine(const RecordingSegment& seg)
{
    return seg.fileName + QStringLiteral(" · ") + formatBytes(seg.bytes);
}

QString segmentChip(const RecordingSegment& seg)
{
    // uploaded is tested first because a delivered segment normally has its mediaUrl too and would
    // otherwise show as merely uploaded.
    if (seg.uploaded)
        return QStringLiteral("已发送");
    if (seg.mediaUrl)
        return QStringLiteral("已上传");
    return QStringLiteral("待发送");
}

QString segmentChipColor(const RecordingSegment& seg)
{
    if (seg.uploaded)
        return QStringLiteral("green");
    if (seg.mediaUrl)
        return QStringLiteral("blue");
    return QStringLiteral("grey");
}

QString sendErrorText(const QString& error)
{
    return error + QStringLiteral("\n已完成的段不会重复发送，点击下方按钮重试。");
}

QString sentTitle(const std::optional<QString>& name)
{
    // A missing name and an empty one both fall back to the generic word for an agent.
    const QString n = name && !name->isEmpty() ? *name : QStringLiteral("代理");
    return QStringLiteral("已发送给「") + n + QStringLiteral("」");
}

QString sentLine(int count)
{
    return QStringLiteral("共 %1 段，代理收到全部语音后会整理会议纪要、待办与后续安排。").arg(count);
}

} // namespace lv::recording_format
