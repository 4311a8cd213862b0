/*
 * Mirrors the rooms of a MeetingListNotifier into m_rooms and derives the card texts from them
 * when data() is asked. Control comes in through the notifier's stateChanged, which runs
 * refresh(); that compares the new rooms with the old by id and position to choose between a reset
 * and single row updates. Reloading and deleting are passed to the notifier, and their effect on
 * the rows comes back by the same signal.
 */
#include "features/meeting/providers/meeting_list_model.h"

#include "features/meeting/providers/meeting_errors.h"
#include "features/meeting/providers/meeting_list_notifier.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

namespace lv {

MeetingStatusBadge meetingStatusBadge(MeetingStatus status)
{
    switch (status) {
    case MeetingStatus::Preparing:
        return {QStringLiteral("准备中"), QColor(0xF5, 0x9E, 0x0B)};
    case MeetingStatus::Active:
        return {QStringLiteral("进行中"), QColor(0x06, 0xD6, 0xA0)};
    case MeetingStatus::Ended:
        // Ended leaves the switch for the return below, which also serves a value outside the
        // enum.
        break;
    }
    return {QStringLiteral("已结束"), QColor(0x9C, 0xA3, 0xAF)};
}

QString meetingCardTime(const QDateTime& utc)
{
    return utc.toLocalTime().toString(QStringLiteral("MM/dd HH:mm"));
}

MeetingListModel::MeetingListModel(MeetingListNotifier* list, QObject* parent) : QAbstractListModel(parent)
{
    setList(list);
}

void MeetingListModel::setList(MeetingListNotifier* list)
{
    if (list == m_list)
        return;
    // The old notifier must stop calling refresh() here, or its later changes would still announce
    // rows and status for the new one.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (list)
        connect(list, &MeetingListNotifier::stateChanged, this, &MeetingListModel::refresh);
    // A new source gets a full reset, without the row comparison of refresh().
    beginResetModel();
    m_rooms = list ? list->rooms() : QList<MeetingRoom>{};
    endResetModel();
    emit statusChanged();
}

MeetingListModel::Status MeetingListModel::status() const
{
    if (!m_list || m_list->state().isLoading())
        return Loading;
    return m_list->state().hasError() ? Error : List;
}

QString MeetingListModel::errorText() const
{
    return status() == Error ? QStringLiteral("加载失败: %1").arg(m_list->state().errorText()) : QString();
}

QString MeetingListModel::deleteQuestion(const QString& topic)
{
    return QStringLiteral("确定要删除会议「%1」吗？\n\n会议记录及会议中发送过的相关档案将被一并删除，此操作不可恢复。").arg(topic);
}

void MeetingListModel::reload()
{
    if (m_list)
        m_list->load();
}

void MeetingListModel::deleteMeeting(const QString& roomId)
{
    if (!m_list)
        return;
    // The lambda captures nothing and takes its values as parameters: parameters are copied into
    // the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension. The model may be destroyed while the request runs, so self is tested before each
    // message.
    [](QPointer<MeetingListModel> self, QPointer<MeetingListNotifier> list, QString id) -> QCoro::Task<> {
        try {
            co_await list->deleteMeeting(id);
            if (self)
                emit self->message(QStringLiteral("会议已删除"), 2000, false);
        } catch (...) {
            if (self)
                emit self->message(QStringLiteral("删除失败: %1").arg(meetingErrorText(std::current_exception())), 4000,
                                   true);
        }
    }(this, m_list, roomId);
}

void MeetingListModel::refresh()
{
    // status() reads the notifier and not m_rooms, so it can be announced before the rows are
    // replaced.
    emit statusChanged();
    const QList<MeetingRoom> next = m_list ? m_list->rooms() : QList<MeetingRoom>{};
    bool sameRooms = next.size() == m_rooms.size();
    // Compares ids by position, so a reordered list counts as different rooms and leads to the
    // reset.
    for (qsizetype i = 0; sameRooms && i < next.size(); ++i)
        sameRooms = next[i].id == m_rooms[i].id;
    if (!sameRooms) {
        beginResetModel();
        m_rooms = next;
        endResetModel();
        return;
    }
    // The new rows are in place before any signal goes out, so a view that calls data() from
    // dataChanged reads the new values; old is kept for the comparison.
    const QList<MeetingRoom> old = std::exchange(m_rooms, next);
    for (qsizetype i = 0; i < next.size(); ++i)
        if (!(old[i] == next[i]))
            emit dataChanged(index(int(i)), index(int(i)));
}

int MeetingListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rooms.size());
}

QVariant MeetingListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MeetingRoom& room = m_rooms.at(index.row());
    switch (role) {
    case RoomIdRole:
        return room.id;
    case Qt::DisplayRole:
    case TopicRole:
        return room.topic;
    case StatusRole:
        return int(room.status);
    case StatusTextRole:
        return meetingStatusBadge(room.status).text;
    case StatusColorRole:
        return meetingStatusBadge(room.status).color;
    case AvatarsRole: {
        QVariantList avatars;
        // mid() stops at the end of the list, so fewer than five participants are simply all
        // taken.
        for (const MeetingParticipant& p : room.participants.mid(0, kShownAvatars))
            avatars.append(QVariantMap{{QStringLiteral("name"), p.agentName},
                                       {QStringLiteral("avatarBase64"), p.avatarBase64.value_or(QString())}});
        return avatars;
    }
    case ExtraCountRole:
        // Seven participants give 2; three give -2, raised to 0.
        return std::max(0, int(room.participants.size()) - kShownAvatars);
    case CreatedTextRole:
        return meetingCardTime(room.createdAt);
    case DeleteQuestionRole:
        return deleteQuestion(room.topic);
    default:
        return {};
    }
}

QHash<int, QByteArray> MeetingListModel::roleNames() const
{
    return {{RoomIdRole, "roomId"},         {TopicRole, "topic"},           {StatusRole, "status"},
            {StatusTextRole, "statusText"}, {StatusColorRole, "statusColor"}, {AvatarsRole, "avatars"},
            {ExtraCountRole, "extraCount"}, {CreatedTextRole, "createdText"}, {DeleteQuestionRole, "deleteQuestion"}};
}

} // namespace lv
