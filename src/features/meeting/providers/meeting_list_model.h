#pragma once
// MeetingListModel: the meeting list as rows for the list screen, with the texts a card shows:
// the status badge ("准备中" / "进行中" / "已结束" and its colour), the first five participants and
// the count beyond them, and the creation time in local time ("MM/dd HH:mm"). When a new list
// keeps the same rooms in the same order (an ended room patched in place), only the changed rows
// are reported; otherwise the model resets.

#include "features/meeting/models/meeting_models.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>

namespace lv {

class MeetingListNotifier;

struct MeetingStatusBadge {
    QString text;
    QColor color;
};
MeetingStatusBadge meetingStatusBadge(MeetingStatus status);
// "MM/dd HH:mm" in local time.
QString meetingCardTime(const QDateTime& utc);

class MeetingListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
public:
    enum Status { Loading, Error, List };
    Q_ENUM(Status)

    static constexpr int kShownAvatars = 5;
    enum Role {
        RoomIdRole = Qt::UserRole + 1,
        TopicRole,
        StatusRole,
        StatusTextRole,
        StatusColorRole,
        AvatarsRole,    // list of {name, avatarBase64} of the first five participants
        ExtraCountRole, // participants beyond five (0: no "+n")
        CreatedTextRole,
        DeleteQuestionRole,
    };
    Q_ENUM(Role)

    explicit MeetingListModel(MeetingListNotifier* list = nullptr, QObject* parent = nullptr);
    void setList(MeetingListNotifier* list);

    Status status() const;
    // "加载失败: {error}" in the error state.
    QString errorText() const;
    Q_INVOKABLE void reload();
    // Deletes a room; the outcome is told by message().
    Q_INVOKABLE void deleteMeeting(const QString& roomId);
    // The question of the delete dialog.
    Q_INVOKABLE static QString deleteQuestion(const QString& topic);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void statusChanged();
    // A short message; error: on the error colour.
    void message(const QString& text, int durationMs, bool error);

private:
    void refresh();

    QPointer<MeetingListNotifier> m_list;
    QList<MeetingRoom> m_rooms;
};

} // namespace lv
