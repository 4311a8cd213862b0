#pragma once
// MeetingSpeechesModel: one room's speeches (newest first) as a list model. It follows the room's
// store row by row: a new speech is one inserted row, a deleted one one removed row.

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
    };
    Q_ENUM(Role)

    explicit MeetingSpeechesModel(QObject* parent = nullptr);
    MeetingSpeechesModel(MeetingRoomNotifier* room, QObject* parent = nullptr);
    ~MeetingSpeechesModel() override;

    void setRoom(MeetingRoomNotifier* room);
    MeetingRoomNotifier* room() const { return m_room; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void storeDestroyed() override;

private:
    QPointer<MeetingRoomNotifier> m_room;
    bool m_observing = false;
};

} // namespace lv
