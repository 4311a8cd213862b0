#pragma once
// MeetingParticipantsModel: a room's participants as rows for the cards, with their status texts
// and whether they can be nominated. A new list with the same participants in the same order
// changes only the rows that differ (a participant's activity is one changed row).

#include "features/meeting/models/meeting_models.h"

#include <QAbstractListModel>

namespace lv {

class MeetingParticipantsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        AgentIdRole = Qt::UserRole + 1,
        AgentNameRole,
        AvatarRole,      // Base64, "" when none
        StatusRole,      // ParticipantStatus as int
        StatusTextRole,  // compact card: the activity label or "发言中", "待命", "未就绪"
        StatusColorRole,
        ActivityLabelRole, // "" when none
        CanNominateRole, // standby and not in free discussion
        ActivityTextRole, // its entry of the activity bar, "" when it has none
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    void setParticipants(const QList<MeetingParticipant>& participants, bool freeDiscussion);
    const QList<MeetingParticipant>& participants() const { return m_participants; }
    int count() const { return int(m_participants.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<MeetingParticipant> m_participants;
    bool m_freeDiscussion = false;
};

} // namespace lv
