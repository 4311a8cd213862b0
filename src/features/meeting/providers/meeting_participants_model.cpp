/*
 * Keeps a copy of a room's participants and its discussion mode, both fed through
 * setParticipants(), and derives texts, colours and the right to nominate when a row is read. The
 * update path compares agent ids by position: any difference resets the model, otherwise rows are
 * replaced one by one.
 */
#include "features/meeting/providers/meeting_participants_model.h"

#include "features/meeting/services/meeting_room_rules.h"

namespace lv {

void MeetingParticipantsModel::setParticipants(const QList<MeetingParticipant>& participants, bool freeDiscussion)
{
    bool sameRows = participants.size() == m_participants.size();
    for (qsizetype i = 0; sameRows && i < participants.size(); ++i)
        sameRows = participants[i].agentId == m_participants[i].agentId;
    if (!sameRows) {
        // Taken before the replacement, so a mere reordering resets the rows without announcing a
        // new count.
        const int before = count();
        beginResetModel();
        m_participants = participants;
        m_freeDiscussion = freeDiscussion;
        endResetModel();
        if (before != count())
            emit countChanged();
        return;
    }
    // Whether a participant can be nominated depends on the mode, so a mode change reports every
    // row, even those whose participant is equal.
    const bool modeChanged = freeDiscussion != m_freeDiscussion;
    // Stored before the loop, so a view reading CanNominateRole from dataChanged already gets the
    // new mode.
    m_freeDiscussion = freeDiscussion;
    for (qsizetype i = 0; i < participants.size(); ++i) {
        if (!modeChanged && participants[i] == m_participants[i])
            continue;
        m_participants[i] = participants[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int MeetingParticipantsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MeetingParticipantsModel::data(const QModelIndex& index, int role) const
{
    // Rejects an invalid or out-of-range index, which at() below would not tolerate.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MeetingParticipant& p = m_participants.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case AgentNameRole:
        return p.agentName;
    case AgentIdRole:
        return p.agentId;
    case AvatarRole:
        return p.avatarBase64.value_or(QString());
    case StatusRole:
        return int(p.status);
    case StatusTextRole:
        return meetingroom::participantStatusText(p);
    case StatusColorRole:
        return meetingroom::participantStatusColor(p.status);
    case ActivityLabelRole:
        return p.activityLabel.value_or(QString());
    case CanNominateRole:
        return meetingroom::canNominate(p, m_freeDiscussion);
    case ActivityTextRole:
        return meetingroom::activityEntry(p);
    default:
        return {};
    }
}

QHash<int, QByteArray> MeetingParticipantsModel::roleNames() const
{
    return {
        {AgentIdRole, "agentId"},         {AgentNameRole, "agentName"},     {AvatarRole, "avatarBase64"},
        {StatusRole, "status"},           {StatusTextRole, "statusText"},   {StatusColorRole, "statusColor"},
        {ActivityLabelRole, "activityLabel"}, {CanNominateRole, "canNominate"},
        {ActivityTextRole, "activityText"},
    };
}

} // namespace lv
