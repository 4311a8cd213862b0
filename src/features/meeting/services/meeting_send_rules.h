#pragma once
// The meeting control bar's decisions: how typed text goes out (a nomination of the first mentioned
// agent, a follow-up with the pending attachment, or a plain follow-up), who the mention picker
// offers, which controls show, and how an upload's answer becomes a pending attachment.

#include "features/meeting/models/meeting_models.h"
#include "services/signalr_service.h"

#include <QJsonObject>

namespace lv::meetingbar {

enum class AttachmentKind { Image, File };

// An uploaded attachment waiting to be sent with the next message.
struct PendingAttachment {
    QString displayName;
    QString localPath; // the picked file (its bytes are what was uploaded)
    AttachmentKind kind = AttachmentKind::File;
    std::optional<QString> mediaUrl;
    std::optional<qint64> mediaBytes;
    std::optional<QString> mediaMime;
    std::optional<QString> mediaFileName;
};

struct BarState {
    MeetingStatus status = MeetingStatus::Preparing;
    bool freeDiscussion = false;
    QList<MeetingParticipant> participants;
};

enum class SendAction { Nothing, Nominate, FollowUp };

struct SendDecision {
    SendAction action = SendAction::Nothing;
    QString agentId;                // Nominate: the first mentioned participant
    QString content;                // Nominate: the prompt; FollowUp: the content
    MeetingMessageOptions options;  // FollowUp: content type and media
};

// The bar takes input only while the meeting is active.
bool isEnabled(MeetingStatus status);
// What a send of text does now (text is trimmed here; nothing while a send is under way).
SendDecision decideSend(const QString& text, const std::optional<PendingAttachment>& pending, const BarState& bar,
                        bool sending);

// The mention picker: everyone in free discussion, the participants in standby otherwise.
QList<MeetingParticipant> mentionCandidates(const BarState& bar);
QString mentionTitle(bool freeDiscussion); // "提及与会者" / "点名与会者"
QString inputHint(const BarState& bar);    // the field's hint for the status and mode

// The control row.
bool showsInterrupt(const QString& activeAgentId, bool freeDiscussion);
bool showsNewTopic(bool freeDiscussion);

// The pending attachment from an upload's answer (camel case first, then Pascal case). Throws
// std::runtime_error with the message of its kind when the answer has no address.
PendingAttachment attachmentFromUpload(const QJsonObject& response, AttachmentKind kind, const QString& displayName,
                                       const QString& localPath);
// The display name of a picked image: the last part of its path split at backslashes (and
// slashes), "image.jpg" when that is empty.
QString imageDisplayName(const QString& path);

} // namespace lv::meetingbar
