#include "features/meeting/providers/meeting_speeches_model.h"

#include "features/meeting/providers/meeting_room_notifier.h"

namespace lv {

namespace {
template <typename T>
QVariant orNull(const std::optional<T>& v)
{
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
    if (m_room && m_observing)
        m_room->speeches().removeObserver(this);
}

void MeetingSpeechesModel::setRoom(MeetingRoomNotifier* room)
{
    if (room == m_room)
        return;
    beginResetModel();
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
    m_observing = false;
    m_room = nullptr;
    endResetModel();
}

int MeetingSpeechesModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_room || !m_observing)
        return 0;
    return int(m_room->speeches().size());
}

QVariant MeetingSpeechesModel::data(const QModelIndex& index, int role) const
{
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
    default:
        return {};
    }
}

QHash<int, QByteArray> MeetingSpeechesModel::roleNames() const
{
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
    };
}

} // namespace lv
