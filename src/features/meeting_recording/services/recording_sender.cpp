/*
 * Sends a recorded session to an agent: first an instruction text, then each segment as an
 * uploaded file and a voice message. send() is a coroutine that repairs the session, then walks
 * the segments in list order and saves the session after each upload and each post. The mediaUrl
 * and uploaded fields of the segments are therefore the resume state that a later call reads. The
 * session is held by reference across suspensions, so the caller must keep it alive until the task
 * ends. Failures leave send() as exceptions, and the steps saved before them stay valid.
 */
#include "features/meeting_recording/services/recording_sender.h"

#include "features/meeting_recording/services/recording_storage.h"
#include "services/api_service.h"
#include "shared/clock.h"
#include "shared/json_util.h"
#include "shared/logger.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace lv {

namespace {

const Logger& log()
{
    static const Logger l(QStringLiteral("RecordingSender"));
    return l;
}

const QString kM4aMime = QStringLiteral("audio/x-m4a");

QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

// what() carries the prefix and is UTF-8, while message() returns the bare text.
RecordingStateError::RecordingStateError(const QString& message)
    : std::runtime_error((QStringLiteral("Bad state: ") + message).toStdString()), m_message(message)
{
}

QString RecordingSender::offsetText(qint64 offsetMs)
{
    // A negative offset counts as 0. For example, 3661500 ms becomes 3661 seconds, split into 1, 1
    // and 1, and gives "1:01:01".
    const qint64 total = std::max<qint64>(0, offsetMs) / 1000;
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    if (h == 0)
        return twoDigits(m) + u':' + twoDigits(s);
    return QString::number(h) + u':' + twoDigits(m) + u':' + twoDigits(s);
}

QString RecordingSender::label(int position, int n)
{
    return QStringLiteral("第 %1/%2 段").arg(position).arg(n);
}

QString RecordingSender::buildInstructionText(const RecordingSession& session)
{
    const int n = int(session.segments.size());
    // Taken from the last segment's seq, not from the count, so it agrees with the timeline
    // entries. Segments with seq 1 and 3 are announced as 2 segments ending at p03.
    const QString last = session.segments.isEmpty() ? QStringLiteral("00") : twoDigits(session.segments.last().seq);
    QStringList timeline;
    // A segment with seq 2 that starts at 900000 ms becomes "p02@15:00".
    for (const RecordingSegment& s : session.segments)
        timeline << QStringLiteral("p") + twoDigits(s.seq) + u'@' + offsetText(s.offsetMs);
    QString text;
    const auto line = [&text](const QString& l) { text += l + u'\n'; };
    line(QStringLiteral("【会议录音】接下来我按顺序连续发送 %1 段会议录音语音（p01 → p%2，每段最长约 16 分钟）。")
             .arg(QString::number(n), last));
    line(QStringLiteral("请先收齐全部 %1 段语音后再统一处理；收到本条指令和语音期间无需回复：").arg(n));
    line(QStringLiteral("1. 按顺序转写全部语音，整理输出完整会议纪要（议题、讨论要点、结论）；"));
    line(QStringLiteral("2. 提取其中的待办事项，用 todo_create 写入共享清单；"));
    line(QStringLiteral("3. 给出后续安排建议。"));
    line(QStringLiteral("时间轴（段序号@距录音起点）：") + timeline.join(QStringLiteral("  ")));
    // A missing note and one of blanks only are treated alike, and the line is left out.
    const QString note = session.note.value_or(QString()).trimmed();
    if (!note.isEmpty())
        line(QStringLiteral("用户补充说明：") + note);
    line(QStringLiteral("全部处理完成后，一次性回复处理结果（纪要 + 待办 + 后续安排）。"));
    return text.trimmed();
}

QCoro::Task<> RecordingSender::send(RecordingSession& session, QString agentId, std::optional<QString> agentName,
                                    ProgressFn onProgress)
{
    // An empty callback is allowed, and listeners only see fractions from 0 to 1.
    const auto report = [&onProgress](double fraction, const QString& message) {
        if (onProgress)
            onProgress(RecordingSendProgress{std::clamp(fraction, 0.0, 1.0), message});
    };

    // 1. Durations an interruption left unknown, and segments that hold no audio (dropped, so
    // that the rest is sent).
    if (RecordingStorage::repairSessionDurations(session))
        RecordingStorage::saveMeta(session);

    // 2.
    const int n = int(session.segments.size());
    // Checked after the repair, which may have dropped the last remaining segment. Nothing has
    // been posted at this point.
    if (n == 0)
        throw RecordingStateError(QStringLiteral("录音没有可发送的段落"));

    // 3. The instruction, only while nothing of this session has been delivered.
    const bool anyDelivered = std::any_of(session.segments.cbegin(), session.segments.cend(),
                                          [](const RecordingSegment& s) { return s.uploaded; });
    // Only uploaded counts here, not mediaUrl. If the first voice message failed after its file
    // was uploaded, the next attempt sends the instruction again.
    if (!anyDelivered) {
        report(0, QStringLiteral("正在发送处理指令…"));
        const QString instruction = buildInstructionText(session);
        QCoro::Task<QJsonObject> posting = m_api->sendMessage(agentId, instruction);
        co_await std::move(posting);
    }

    // 4.
    for (int i = 0; i < n; ++i) {
        RecordingSegment& seg = session.segments[i];
        const QString lbl = label(i + 1, n);
        if (seg.uploaded && seg.mediaUrl) {
            report(double(i + 1) / n, lbl + QStringLiteral(" 已发送"));
            continue;
        }
        // Stays empty while the size is unknown, since a stored value below 1 means that no size
        // was recorded.
        std::optional<qint64> size;
        if (seg.bytes >= 1)
            size = seg.bytes;
        std::optional<QString> url = seg.mediaUrl;
        std::optional<QString> mime;
        std::optional<QString> name;

        // A segment whose address was saved by an earlier attempt goes straight to posting and no
        // longer needs its local file.
        if (!seg.mediaUrl) {
            const QString path = RecordingStorage::segmentPath(session.id, seg.fileName);
            if (seg.fileName.isEmpty() || !QFileInfo(path).isFile())
                throw RecordingStateError(QStringLiteral("录音文件缺失：%1").arg(seg.fileName));
            UploadFile file{path, seg.fileName, kM4aMime};
            // Captures locals by reference; they live in the coroutine frame, which persists while
            // the upload is awaited.
            std::function<void(double)> onUpload = [&](double f) {
                // Capped at 0.95 so that the later steps at 0.98 and 1 still move forward. With n
                // = 4, i = 1 and f = 0.5 the whole send stands at 1.5 / 4 = 0.375, while the text
                // shows 50%.
                const double part = std::clamp(f, 0.0, 0.95);
                report((i + part) / n, QStringLiteral("正在上传 %1 %2%").arg(lbl).arg(qRound(f * 100)));
            };
            QCoro::Task<QJsonObject> uploading = m_api->uploadFileWithProgress(file, std::move(onUpload));
            const QJsonObject response = co_await std::move(uploading);
            url = json::optString(response, QStringLiteral("mediaUrl"));
            if (const std::optional<qint64> b = json::optInt(response, QStringLiteral("mediaBytes")))
                size = b;
            mime = json::optString(response, QStringLiteral("mediaMime"));
            name = json::optString(response, QStringLiteral("mediaFileName"));
            // Thrown before the segment is changed, so the next attempt uploads the file again.
            if (!url || url->isEmpty())
                throw RecordingStateError(QStringLiteral("服务端未返回媒体地址（%1）").arg(lbl));
            seg.mediaUrl = url;
            if (size)
                seg.bytes = *size;
            // Saved before the post: if posting fails, the next attempt reuses this address
            // instead of uploading again.
            RecordingStorage::saveMeta(session);
        }

        report((i + 0.98) / n, QStringLiteral("正在发送 %1…").arg(lbl));
        SendMessageOptions options;
        options.contentType = 4;
        options.mediaUrl = url;
        options.mediaBytes = size ? size : (seg.bytes >= 1 ? std::optional<qint64>(seg.bytes) : std::nullopt);
        // The type and name from the upload response are not stored in the segment, so a resumed
        // segment uses these fallbacks.
        options.mediaMime = mime && !mime->isEmpty() ? mime : std::optional<QString>(kM4aMime);
        options.mediaFileName = name && !name->isEmpty() ? name : std::optional<QString>(seg.fileName);
        // The text carries the duration in milliseconds: a segment of 15 minutes gives
        // "voice:900000".
        const QString content = QStringLiteral("voice:%1").arg(seg.durationMs);
        QCoro::Task<QJsonObject> voice = m_api->sendMessage(agentId, content, options);
        co_await std::move(voice);

        // Set only once the post has returned. An exception from it leaves the flag false, and the
        // next attempt posts the segment again.
        seg.uploaded = true;
        RecordingStorage::saveMeta(session);
        report(double(i + 1) / n, lbl + QStringLiteral(" 已发送"));
    }

    // 5.
    session.status = RecordingSessionStatus::sent;
    session.targetAgentId = agentId;
    // Without a new name, a name already stored in the session is kept.
    if (agentName && !agentName->isEmpty())
        session.targetAgentName = agentName;
    // An existing stop time is kept; only a session that has none takes the time of sending.
    if (!session.stoppedAt)
        session.stoppedAt = Clock::instance().now().toLocalTime();
    RecordingStorage::saveMeta(session);
    log().info(QStringLiteral("Session %1 sent to %2 (%3 segments)").arg(session.id, agentId).arg(n));
}

} // namespace lv
