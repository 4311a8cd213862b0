#pragma once
// MeetingSpeechesModel: one room's speeches (newest first) as a list model. It follows the room's
// store row by row: a new speech is one inserted row, a deleted one one removed row.
//
// The roles a bubble draws from (host or agent bubble, avatar, highlighted mentions) also depend on
// the room's participants; setParticipants() refreshes the rows only when a name, an id or an
// avatar changed, so the participants' live activity costs the list nothing.

#include "features/meeting/models/meeting_models.h"
#include "shared/store_list_model.h"

#include <QPointer>

namespace lv {

class MeetingRoomNotifier;

class MeetingSpeechesModel : public StoreListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SpeakerIdRole,
        SpeakerNameRole,
        ContentRole,
        TimestampRole,
        TypeRole,
        ContentTypeRole, // 0 when none
        MediaUrlRole,
        MediaBytesRole,
        MediaMimeRole,
        MediaFileNameRole,
        IsSystemRole, // the system speaker or a system notice
        IsHostRole,       // the host's own speech
        BubbleKindRole,   // "system", "user" or "agent"
        AvatarRole,       // the speaking agent's avatar (Base64), "" for a letter avatar
        MentionTextRole,  // rich text with the mentions highlighted, "" when there is none
        TimeTextRole,     // "HH:mm", local time
        ContentKindRole,  // "text", "markdown", "image", "file" or "voice"
        FileNameRole,     // file card: the name ("未知文件")
        FileTitleRole,    // file card: the content, else the name
        SizeTextRole,     // file card: "1.5 KB", "" when unknown
        AttachmentNameRole, // the card after Markdown: the name ("附件")
        AttachmentIsImageRole, // the attachment's type is image/*
    };
    Q_ENUM(Role)

    explicit MeetingSpeechesModel(QObject* parent = nullptr);
    MeetingSpeechesModel(MeetingRoomNotifier* room, QObject* parent = nullptr);
    ~MeetingSpeechesModel() override;

    void setRoom(MeetingRoomNotifier* room);
    // The room's participants; the rows change only when an id, a name or an avatar did.
    void setParticipants(const QList<MeetingParticipant>& participants);
    MeetingRoomNotifier* room() const { return m_room; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void storeDestroyed() override;

private:
    QPointer<MeetingRoomNotifier> m_room;
    QList<MeetingParticipant> m_participants;
    QStringList m_names;
    bool m_observing = false;
};

} // namespace lv
