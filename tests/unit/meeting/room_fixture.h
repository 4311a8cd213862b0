/*
 * Builds a MeetingRoomNotifier for room r1 whose surroundings are owned by the fixture: the clock,
 * the REST answers and the hub calls. A test queues answers, opens the room, emits signals on hub
 * and then reads calls, the speeches or a participant's activity. deps() hands out pointers and
 * lambdas into the fixture, so the fixture has to outlive each notifier made from it. The
 * connected switch changes how the hub lambdas behave, not the state of hub itself.
 */
#pragma once
// A room holder in virtual time against a hub service that never connects (tests emit its
// signals) and recorded hub invocations.

#include "meeting_fixture.h"

#include "features/meeting/providers/meeting_room_notifier.h"
#include "features/meeting/services/meeting_api_service.h"
#include "services/signalr_service.h"
#include "shared/clock.h"

#include <QTest>
#include <memory>

namespace lvtest {

using namespace lv;

struct RoomFixture {
    ManualClock clock{QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)};
    FakeApi api;
    MeetingApiService meetings{&api};
    SignalRService hub{nullptr};
    MeetingLastError lastError;
    QStringList calls; // the hub invocations, in order
    bool connected = true;
    int listReloads = 0;

    // The clock instance is global: the latest fixture's clock is in force, and destroying a
    // fixture clears the instance whichever one had set it.
    RoomFixture() { Clock::setInstance(&clock); }
    ~RoomFixture() { Clock::setInstance(nullptr); }

    MeetingRoomDependencies deps()
    {
        MeetingRoomDependencies d;
        d.api = &meetings;
        d.hub = &hub;
        d.lastError = &lastError;
        d.reloadMeetingList = [this] { ++listReloads; };
        d.hubCalls.joinMeetingGroup = [this](QString room) -> QCoro::Task<> {
            calls << "join " + room;
            co_return;
        };
        d.hubCalls.nominateAgent = [this](QString room, QString agent, std::optional<QString> prompt) -> QCoro::Task<> {
            // While disconnected this returns without a record or an error, unlike the send and
            // command lambdas. A missing prompt is recorded as "-", as in "nominate r1 a2 -".
            if (connected)
                calls << QStringLiteral("nominate %1 %2 %3").arg(room, agent, prompt.value_or("-"));
            co_return;
        };
        d.hubCalls.sendMeetingMessage = [this](QString room, QString content, int type,
                                               MeetingMessageOptions o) -> QCoro::Task<> {
            // Thrown inside a coroutine, so the caller sees it when it awaits the task, not at the
            // call.
            if (!connected)
                throw std::runtime_error(SignalRService::kNotConnected);
            calls << QStringLiteral("send %1 %2 %3 %4").arg(room, content).arg(type).arg(o.contentType);
            co_return;
        };
        d.hubCalls.sendMeetingCommand = [this](QString room, QString command) -> QCoro::Task<> {
            if (!connected)
                throw std::runtime_error(SignalRService::kNotConnected);
            calls << QStringLiteral("command %1 %2").arg(room, command);
            co_return;
        };
        d.hubCalls.endMeeting = [this](QString room) -> QCoro::Task<> {
            if (connected)
                calls << "end " + room;
            co_return;
        };
        return d;
    }

    // A room r1 with agents a1, a2 whose start-up has finished.
    std::unique_ptr<MeetingRoomNotifier> open(QJsonObject room = roomJson("r1"), QJsonObject history = pageJson({}))
    {
        // Answers are used in queue order: start-up asks for the room first and then for its
        // history.
        api.queue("request", room);
        api.queue("request", history);
        auto r = std::make_unique<MeetingRoomNotifier>("r1", deps());
        // Waits in real time, since the manual clock does not move by itself. A timeout only
        // warns, so the test's own checks then decide.
        if (!QTest::qWaitFor([&] { return r->isStarted() || r->state().hasError(); }, 10000))
            qWarning("room start-up did not finish");
        return r;
    }

    static QStringList ids(const MeetingRoomNotifier& r)
    {
        QStringList list;
        for (const auto& s : r.speeches().items())
            list << s.id;
        return list;
    }
    static QString activity(const MeetingRoomNotifier& r, const QString& agentId)
    {
        // Needs a room with data and an agentId among its participants.
        const MeetingParticipant* p = r.state().value().participant(agentId);
        return participantStatusName(p->status) + u' ' + p->activityLabel.value_or("-");
    }
};

} // namespace lvtest
