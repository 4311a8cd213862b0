/*
 * Decides what the meeting's control bar does, as functions that keep no state of their own and
 * work only from their arguments. An upload's answer becomes a PendingAttachment, which
 * decideSend() later combines with the typed text and the BarState into one SendDecision; carrying
 * it out is left to the caller.
 */
#include "features/meeting/services/meeting_send_rules.h"

#include "features/meeting/services/meeting_mentions.h"
#include "shared/json_util.h"

#include <stdexcept>

namespace lv::meetingbar {

bool isEnabled(MeetingStatus status) { return status == MeetingStatus::Active; }

SendDecision decideSend(const QString& rawText, const std::optional<PendingAttachment>& pending, const BarState& bar,
                        bool sending)
{
    const QString text = rawText.trimmed();
    if (sending || (text.isEmpty() && !pending))
        return {};
    // Only the first match counts. If it is busy and a second mentioned participant is in standby,
    // the text still goes out as a follow-up. A nomination carries the whole trimmed text, mention
    // included, and leaves the options at their defaults.
    if (!bar.freeDiscussion && !text.isEmpty()) {
        const QList<MentionMatch> mentions = parseMentions(text, bar.participants);
        if (!mentions.isEmpty() && mentions.first().participant.status == ParticipantStatus::Standby)
            return {SendAction::Nominate, mentions.first().participant.agentId, text, {}};
    }
    SendDecision d{SendAction::FollowUp, {}, text, {}};
    if (pending) {
        // An attachment sent alone uses its display name as content, so the message is not empty;
        // typed text takes precedence.
        if (text.isEmpty())
            d.content = pending->displayName;
        d.options.contentType = pending->kind == AttachmentKind::Image ? 2 : 3;
        d.options.mediaUrl = pending->mediaUrl;
        d.options.mediaBytes = pending->mediaBytes;
        d.options.mediaMime = pending->mediaMime;
        d.options.mediaFileName = pending->mediaFileName;
    }
    return d;
}

QList<MeetingParticipant> mentionCandidates(const BarState& bar)
{
    if (bar.freeDiscussion)
        return bar.participants;
    // This is the same standby condition that decideSend() sets for a nomination.
    QList<MeetingParticipant> list;
    for (const MeetingParticipant& p : bar.participants)
        if (p.status == ParticipantStatus::Standby)
            list << p;
    return list;
}

QString mentionTitle(bool freeDiscussion)
{
    return freeDiscussion ? QStringLiteral("提及与会者") : QStringLiteral("点名与会者");
}

QString inputHint(const BarState& bar)
{
    if (!isEnabled(bar.status))
        return QStringLiteral("会议未开始");
    return bar.freeDiscussion ? QStringLiteral("发言给全体成员，@ 提及与会者...")
                              : QStringLiteral("发言给全体成员，@ 点名与会者...");
}

bool showsInterrupt(const QString& activeAgentId, bool freeDiscussion)
{
    return !activeAgentId.isEmpty() && !freeDiscussion;
}

bool showsNewTopic(bool freeDiscussion) { return !freeDiscussion; }

namespace {

std::optional<QString> textField(const QJsonObject& o, const QString& key)
{
    // A value of another type, such as a number or null, counts as absent.
    const QJsonValue v = json::field(o, key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

} // namespace

PendingAttachment attachmentFromUpload(const QJsonObject& response, AttachmentKind kind, const QString& displayName,
                                       const QString& localPath)
{
    PendingAttachment a;
    a.displayName = displayName;
    a.localPath = localPath;
    a.kind = kind;
    a.mediaUrl = textField(response, QStringLiteral("mediaUrl"));
    const QJsonValue bytes = json::field(response, QStringLiteral("mediaBytes"));
    // A size sent as a string, such as "1024", leaves mediaBytes unset.
    if (bytes.isDouble())
        a.mediaBytes = qint64(bytes.toDouble());
    a.mediaMime = textField(response, QStringLiteral("mediaMime"));
    a.mediaFileName = textField(response, QStringLiteral("mediaFileName"));
    // Only the address is required, and an empty one counts as missing. Size, type and file name
    // may be absent.
    if (!a.mediaUrl || a.mediaUrl->isEmpty())
        throw std::runtime_error(kind == AttachmentKind::Image ? "上传图片失败：服务端未返回图片地址"
                                                               : "上传文件失败：服务端未返回文件地址");
    return a;
}

QString imageDisplayName(const QString& path)
{
    QString normalised = path;
    // With one kind of separator a mixed path also splits correctly: "C:\a/b.png" gives "b.png". A
    // path that ends in a separator has an empty last part and gets the fallback name.
    normalised.replace(u'/', u'\\');
    const QString last = normalised.section(u'\\', -1);
    return last.isEmpty() ? QStringLiteral("image.jpg") : last;
}

} // namespace lv::meetingbar
