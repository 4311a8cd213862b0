#pragma once
// MeetingListNotifier: the user's meeting rooms, newest first (by createdAt). One instance for the
// application; it starts its first load when created and follows the hub's meeting status events:
// "ended" patches the one room in place, any other status reloads the whole list.

#include "features/meeting/models/meeting_models.h"
#include "shared/loadable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

namespace lv {

class Logger;
class MeetingApiService;
class SignalRService;

class MeetingListNotifier : public QObject {
    Q_OBJECT
public:
    using State = Loadable<QList<MeetingRoom>>;

    // api is not owned and must outlive the holder; hub (may be null) gives the status events.
    MeetingListNotifier(MeetingApiService* api, SignalRService* hub, QObject* parent = nullptr);
    ~MeetingListNotifier() override;

    const State& state() const { return m_state; }
    // The rooms of the data state (empty otherwise).
    QList<MeetingRoom> rooms() const;
    // The first room that has not ended and has agentId among its participants, if any.
    std::optional<QString> openMeetingOf(const QString& agentId) const;

    // Reads every room and replaces the state (a reload keeps the old list until it lands). Never throws.
    QCoro::Task<> load();
    // Creates a room, reloads the list and gives the new room's id. Throws what the request throws.
    QCoro::Task<QString> createMeeting(QString topic, std::optional<QString> objective, QStringList agentIds,
                                       int mode);
    // Deletes a room on the server, then drops it from the list. Throws what the request throws.
    QCoro::Task<> deleteMeeting(QString id);

    // A hub status event (public for the hub's connection and tests).
    void onMeetingStatus(const QString& roomId, int status);

signals:
    void stateChanged();

private:
    void setState(State state);

    MeetingApiService* m_api;
    State m_state = State::loading();
    std::unique_ptr<Logger> m_log;
};

} // namespace lv
