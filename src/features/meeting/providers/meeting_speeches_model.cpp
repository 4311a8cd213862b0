/*
 * Presents a room's speech store as list rows without copying any speech. setRoom() registers the
 * model as the store's observer, and data() reads each row straight from the store, working out
 * some roles from the list given to setParticipants(). m_room and m_observing must both hold
 * before the store is touched; storeDestroyed() clears them when the store goes first.
 */
#include "features/meeting/providers/meeting_speeches_model.h"

#include "features/meeting/providers/meeting_room_notifier.h"
#include "features/meeting/services/meeting_mentions.h"
#include "features/meeting/services/meeting_room_rules.h"

namespace lv {

namespace {
template <typename T>
QVariant orNull(const std::optional<T>& v)
{
    // An absent value becomes an invalid QVariant, which QML reads as undefined, distinct from an
    // empty string.
    return v ? QVariant::fromValue(*v) : QVariant();
}
} // namespace

MeetingSpeechesModel::MeetingSpeechesModel(QObject* parent) : StoreListModel(parent) {}

MeetingSpeechesModel::MeetingSpeechesModel(MeetingRoomNotifier* room, QObject* parent) : StoreListModel(parent)
{
    setRoom(room);
}

MeetingSpeechesModel::~MeetingSpeechesModel()
{
    // A store that outlives the model would otherwise keep a pointer to a destroyed observer.
    if (m_room && m_observing)
        m_room->speeches().removeObserver(this);
}

void MeetingSpeechesModel::setRoom(MeetingRoomNotifier* room)
{
    // The same room again must neither reset the views nor register the model twice.
    if (room == m_room)
        return;
    beginResetModel();
    // The old store is reached only through m_room, so the model leaves it before m_room is
    // overwritten. The stored participants stay, so a new room's list has to come through
    // setParticipants().
    if (m_room && m_observing)
        m_room->speeches().removeObserver(this);
    m_room = room;
    m_observing = room != nullptr;
    if (room)
        room->speeches().addObserver(this);
    endResetModel();
}

void MeetingSpeechesModel::storeDestroyed()
{
    beginResetModel();
    // Cleared inside the reset, so views that reread the model find 0 rows, and no later
    // removeObserver() reaches the dead store.
    m_observing = false;
    m_room = nullptr;
    endResetModel();
}

void MeetingSpeechesModel::setParticipants(const QList<MeetingParticipant>& participants)
{
    // Compares by position, so the same agents in another order count as a change. When only
    // activity differs the old list is kept, so activity in m_participants can be out of date and
    // no role should rely on it.
    const auto sameLook = [](const QList<MeetingParticipant>& a, const QList<MeetingParticipant>& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].agentId != b[i].agentId || a[i].agentName != b[i].agentName || a[i].avatarBase64 != b[i].avatarBase64)
                return false;
        return true;
    };
    if (sameLook(participants, m_participants))
        return;
    m_participants = participants;
    m_names.clear();
    for (const MeetingParticipant& p : participants)
        m_names << p.agentName;
    // Lists the roles data() derives from m_participants or m_names; a new role that reads either
    // must be added, or views keep its old value. With 3 rows the range is 0 to 2; an empty list
    // has no index to report.
    if (const int rows = rowCount(); rows > 0)
        emit dataChanged(index(0), index(rows - 1), {IsHostRole, BubbleKindRole, AvatarRole, MentionTextRole});
}

int MeetingSpeechesModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_room || !m_observing)
        return 0;
    return int(m_room->speeches().size());
}

QVariant MeetingSpeechesModel::data(const QModelIndex& index, int role) const
{
    // checkIndex() also tests the row against rowCount(), which keeps at() in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_room
        || !m_observing)
        return {};
    const MeetingSpeech& s = m_room->speeches().at(index.row());
    switch (role) {
    case IdRole:
        return s.id;
    case SpeakerIdRole:
        return s.speakerId;
    case SpeakerNameRole:
        return s.speakerName;
    case Qt::DisplayRole:
    case ContentRole:
        return s.content;
    case TimestampRole:
        return s.timestamp;
    case TypeRole:
        return int(s.type);
    case ContentTypeRole:
        return s.contentType.value_or(0);
    case MediaUrlRole:
        return orNull(s.mediaUrl);
    case MediaBytesRole:
        return orNull(s.mediaBytes);
    case MediaMimeRole:
        return orNull(s.mediaMime);
    case MediaFileNameRole:
        return orNull(s.mediaFileName);
    case IsSystemRole:
        return s.isSystemSpeaker() || s.type == SpeechType::System;
    case IsHostRole:
        return meetingroom::speechTile(s, m_participants).isHost;
    case BubbleKindRole:
        return meetingroom::bubbleKind(s.type, meetingroom::speechTile(s, m_participants).isHost);
    case AvatarRole:
        return meetingroom::speechTile(s, m_participants).avatarBase64.value_or(QString());
    case MentionTextRole:
        return m_names.isEmpty() ? QString() : mentionStyledText(s.content, m_names, QColor(0x06, 0xD6, 0xA0));
    case TimeTextRole:
        return meetingroom::speechTime(s.timestamp);
    case ContentKindRole:
        return meetingroom::contentKind(s.contentType);
    case FileNameRole:
        return meetingroom::fileCardName(s.mediaFileName);
    case FileTitleRole:
        return meetingroom::fileCardTitle(s.content, s.mediaFileName);
    case SizeTextRole:
        return meetingroom::fileSizeText(s.mediaBytes);
    case AttachmentNameRole:
        return meetingroom::attachmentCardName(s.mediaFileName);
    case AttachmentIsImageRole:
        return meetingroom::isImageMime(s.mediaMime);
    default:
        return {};
    }
}

QHash<int, QByteArray> MeetingSpeechesModel::roleNames() const
{
    // Delegates bind to these strings, so a renamed one breaks QML at run time, not at compile
    // time.
    return {
        {IdRole, "speechId"},
        {SpeakerIdRole, "speakerId"},
        {SpeakerNameRole, "speakerName"},
        {ContentRole, "content"},
        {TimestampRole, "timestamp"},
        {TypeRole, "speechType"},
        {ContentTypeRole, "contentType"},
        {MediaUrlRole, "mediaUrl"},
        {MediaBytesRole, "mediaBytes"},
        {MediaMimeRole, "mediaMime"},
        {MediaFileNameRole, "mediaFileName"},
        {IsSystemRole, "isSystem"},
        {IsHostRole, "isHost"},
        {BubbleKindRole, "bubbleKind"},
        {AvatarRole, "avatarBase64"},
        {MentionTextRole, "mentionText"},
        {TimeTextRole, "timeText"},
        {ContentKindRole, "contentKind"},
        {FileNameRole, "fileName"},
        {FileTitleRole, "fileTitle"},
        {SizeTextRole, "sizeText"},
        {AttachmentNameRole, "attachmentName"},
        {AttachmentIsImageRole, "attachmentIsImage"},
    };
}

} // namespace lv
