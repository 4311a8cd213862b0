/*
 * Holds the room list as a loadable state and replaces that state as a whole through setState(),
 * which signals each change. load() fetches, parses and sorts; creating a room ends in another
 * load(), while deleting one, or hearing that one has ended, edits a copy of the current rooms and
 * puts it back. The request methods are coroutines that can outlast the object, so each tests a
 * QPointer to itself after a wait before touching members.
 */
#include "features/meeting/providers/meeting_list_notifier.h"

#include "features/meeting/providers/meeting_errors.h"
#include "features/meeting/services/meeting_api_service.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "shared/logger.h"

#include <algorithm>
#include <exception>

namespace lv {


MeetingListNotifier::MeetingListNotifier(MeetingApiService* api, SignalRService* hub, QObject* parent)
    : QObject(parent), m_api(api), m_log(std::make_unique<Logger>(QStringLiteral("MeetingListNotifier")))
{
    load();
    if (hub)
        connect(hub, &SignalRService::meetingStatusChanged, this, &MeetingListNotifier::onMeetingStatus);
}

// Defined here because the unique_ptr needs the full Logger type to delete it, and the header only
// declares that class.
MeetingListNotifier::~MeetingListNotifier() = default;

QList<MeetingRoom> MeetingListNotifier::rooms() const
{
    return m_state.hasData() ? m_state.value() : QList<MeetingRoom>{};
}

std::optional<QString> MeetingListNotifier::openMeetingOf(const QString& agentId) const
{
    if (!m_state.hasData())
        return std::nullopt;
    // The rooms are sorted newest first, so with several matches the newest open one is given.
    for (const MeetingRoom& room : m_state.value())
        if (room.status != MeetingStatus::Ended && room.participant(agentId))
            return room.id;
    return std::nullopt;
}

void MeetingListNotifier::setState(State state)
{
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> MeetingListNotifier::load()
{
    QPointer<MeetingListNotifier> self(this);
    std::exception_ptr failure;
    QList<MeetingRoom> list;
    try {
        const QJsonArray array = co_await m_api->getMeetings();
        for (const QJsonValue& v : array) {
            // One malformed element fails the whole load; no partial list is published.
            if (!v.isObject())
                throw ModelParseError(QStringLiteral("MeetingRoom: element is not an object"));
            list.append(MeetingRoom::fromJson(v.toObject()));
        }
    } catch (...) {
        // Kept until after the self test, because logging and setState() need a living object.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const QString text = meetingErrorText(failure);
        m_log->warning(QStringLiteral("Failed to load meeting list: %1").arg(text));
        setState(State::error(text));
        co_return;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const MeetingRoom& a, const MeetingRoom& b) { return a.createdAt > b.createdAt; });
    setState(State::data(std::move(list)));
}

QCoro::Task<QString> MeetingListNotifier::createMeeting(QString topic, std::optional<QString> objective,
                                                        QStringList agentIds, int mode)
{
    QPointer<MeetingListNotifier> self(this);
    const QJsonObject answer = co_await m_api->createMeeting(topic, objective, agentIds, mode);
    const QString id = answer.value(QStringLiteral("id")).toString();
    // The room exists on the server by now, so its id is returned even if this object is gone.
    if (!self)
        co_return id;
    co_await load();
    if (self)
        m_log->info(QStringLiteral("Created meeting room: id=%1, topic=%2, mode=%3").arg(id, topic).arg(mode));
    co_return id;
}

QCoro::Task<> MeetingListNotifier::deleteMeeting(QString id)
{
    QPointer<MeetingListNotifier> self(this);
    // A failed request throws from here, before the local list is touched.
    co_await m_api->deleteMeeting(id);
    if (!self)
        co_return;
    // Read after the wait, so changes that arrived during the request are kept.
    QList<MeetingRoom> list = rooms();
    list.removeIf([&](const MeetingRoom& r) { return r.id == id; });
    setState(State::data(std::move(list)));
    m_log->info(QStringLiteral("Deleted meeting room: %1").arg(id));
}

void MeetingListNotifier::onMeetingStatus(const QString& roomId, int statusIndex)
{
    if (roomId.isEmpty())
        return;
    const MeetingStatus status = meetingStatusClamped(statusIndex);
    QList<MeetingRoom> list = rooms();
    // rooms() is also empty while loading or after an error, so events in those states are
    // dropped.
    if (list.isEmpty())
        return;
    if (status != MeetingStatus::Ended) {
        load();
        return;
    }
    // If the ended room is not in the list, the loop finds nothing and no signal is sent.
    for (MeetingRoom& room : list) {
        if (room.id != roomId)
            continue;
        room = room.copyWith(MeetingStatus::Ended, Clock::instance().now().toUTC());
        setState(State::data(std::move(list)));
        return;
    }
}

} // namespace lv
