/*
 * Plays the agents' side of a meeting with timed, scripted steps. Host messages and nominations
 * become turns in a per-room queue; startNext takes one turn at a time, turnSteps expands it into
 * steps, and runSteps runs these on timers until finishTurn posts the speech and the next turn
 * begins. All of this shares the entry in m_rooms, whose generation number ties timers to the run
 * that started them: stop raises it, and steps still waiting then do nothing. Results go out
 * through the service and its hub.
 */
#include "meeting_simulator.h"

#include "hub/chat_hub.h"
#include "service.h"
#include "util.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

namespace lvs {

namespace {

constexpr int kStandby = 1;
constexpr int kProcessing = 2;

// Gives an empty object when the agent is not in the room, so the caller's lookups yield empty
// strings.
QJsonObject participantById(const QJsonObject& room, const QString& agentId)
{
    for (const QJsonValue& v : room.value(QStringLiteral("participants")).toArray())
        if (v.toObject().value(QStringLiteral("agentId")).toString() == agentId)
            return v.toObject();
    return {};
}

} // namespace

MeetingSimulator::MeetingSimulator(Service* service, QObject* parent) : QObject(parent), m_service(service) {}

void MeetingSimulator::runSteps(const QString& roomId, int generation, QList<Step> steps,
                                const std::function<void()>& done)
{
    // The end of the list is reached synchronously, right after the last step, so done runs
    // without a further delay.
    if (steps.isEmpty()) {
        if (done)
            done();
        return;
    }
    // One timer exists per run: the next is set only after the current step has returned, so steps
    // cannot overlap or change order. A four-step turn at 150 ms posts its speech after about 600
    // ms. With this as context, the timer is dropped if the simulator is destroyed.
    QTimer::singleShot(m_service->config().agentStepMs, this, [this, roomId, generation, steps, done]() mutable {
        // A lookup that does not insert, since a forgotten room must not come back to life through
        // a late timer.
        const auto it = m_rooms.constFind(roomId);
        if (it == m_rooms.constEnd() || it->generation != generation)
            return; // stopped, ended or deleted
        const Step step = steps.takeFirst();
        step();
        runSteps(roomId, generation, steps, done);
    });
}

void MeetingSimulator::prepare(const QString& roomId)
{
    // Creates the room's entry if needed; without it the first step would find no room and give
    // up.
    Room& room = m_rooms[roomId];
    const int generation = room.generation;
    const QJsonObject record = m_service->meetingRoom(roomId, false);
    QList<Step> steps;
    for (const QJsonValue& v : record.value(QStringLiteral("participants")).toArray()) {
        const QJsonObject p = v.toObject();
        const QString agentId = p.value(QStringLiteral("agentId")).toString();
        const QString name = p.value(QStringLiteral("agentName")).toString();
        const QString description = m_service->agentRecord(agentId).value(QStringLiteral("description")).toString();
        steps << [this, roomId, agentId, name, description] {
            // Both values go into one arg call, so a "%2" inside an agent's name is not taken for
            // a placeholder.
            const QString role = QStringLiteral("%1：%2，从自己的专长出发发表意见")
                                     .arg(name, description.isEmpty() ? QStringLiteral("参会代理") : description);
            m_service->setParticipantStatuses(roomId, {{agentId, kStandby}}, {{agentId, role}});
        };
    }
    // Comes after all the role steps, so the meeting opens only once each participant has its
    // role. With three participants this is the fourth step; with none it is the only one.
    steps << [this, roomId] {
        m_service->setMeetingStatus(roomId, 1);
        Service::MeetingSpeechDraft d;
        d.roomId = roomId;
        d.senderName = QStringLiteral("系统");
        d.content = QStringLiteral("所有参会代理已确认角色，会议开始。");
        d.type = 3;
        m_service->postMeetingMessage(d);
    };
    runSteps(roomId, generation, steps, {});
}

void MeetingSimulator::onHostMessage(const QString& roomId, int type, const QString& content)
{
    if (type == 3) { // the host interrupts: the current speaker stops
        stop(roomId);
        return;
    }
    const QJsonObject room = m_service->meetingRoom(roomId, false);
    const int mode = room.value(QStringLiteral("mode")).toInt();
    // In mode 1 each participant gets a turn, in list order, and addresses the one before: for A,
    // B, C the addressees are none, A, B. In other modes only a message of type 2 leads to a turn,
    // for the agent nominated last; without a nomination nothing happens.
    if (mode == 1) {
        QList<Turn> turns;
        QString previous;
        for (const QJsonValue& v : room.value(QStringLiteral("participants")).toArray()) {
            const QJsonObject p = v.toObject();
            turns << Turn{p.value(QStringLiteral("agentId")).toString(), content, previous};
            previous = p.value(QStringLiteral("agentName")).toString();
        }
        enqueue(roomId, turns);
    } else if (type == 2) {
        const QString last = m_rooms.value(roomId).lastNominated;
        if (!last.isEmpty())
            enqueue(roomId, {Turn{last, content, {}}});
    }
}

void MeetingSimulator::nominate(const QString& roomId, const QString& agentId, const QString& prompt)
{
    // Remembered beyond the turn itself so that later host messages can reach the same agent. stop
    // leaves it in place; only forget removes it, with the room.
    m_rooms[roomId].lastNominated = agentId;
    enqueue(roomId, {Turn{agentId, prompt, {}}});
}

void MeetingSimulator::enqueue(const QString& roomId, const QList<Turn>& turns)
{
    Room& room = m_rooms[roomId];
    room.turns += turns;
    // While a turn is running, appending is enough: its completion callback calls startNext, which
    // picks up the new turns.
    if (!room.busy)
        startNext(roomId);
}

void MeetingSimulator::startNext(const QString& roomId)
{
    auto it = m_rooms.find(roomId);
    if (it == m_rooms.end())
        return;
    if (it->turns.isEmpty()) {
        it->busy = false;
        it->speaker.clear();
        return;
    }
    const Turn turn = it->turns.takeFirst();
    // Presence is checked when the turn comes up, not when it was queued. An offline agent is
    // reported to the group and skipped; each recursive call has taken one turn off the queue, so
    // the recursion ends.
    if (!m_service->agentIsOnline(turn.agentId)) {
        const QString name = m_service->agentRecord(turn.agentId).value(QStringLiteral("name")).toString();
        m_service->hub()->sendToGroup(Service::meetingGroup(roomId), QStringLiteral("MeetingError"),
                                      QJsonArray{QStringLiteral("%1 当前不在线，无法发言").arg(name)});
        startNext(roomId);
        return;
    }
    it->busy = true;
    it->speaker = turn.agentId;
    runSteps(roomId, it->generation, turnSteps(roomId, turn), [this, roomId] {
        // The room is looked up again because it may have been removed since the turn began.
        // Clearing the speaker keeps stop from finishing the same turn twice.
        if (auto r = m_rooms.find(roomId); r != m_rooms.end())
            r->speaker.clear();
        startNext(roomId);
    });
}

void MeetingSimulator::agentActivity(const QString& roomId, const QString& agentId, const QString& status,
                                     const QString& label, const QString& toolName)
{
    const QString userId = m_service->meetingOwner(roomId);
    QJsonObject o{{QStringLiteral("agentId"), agentId},
                  {QStringLiteral("conversationId"), roomId},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("label"), label},
                  {QStringLiteral("timestamp"), nowMs() / 1000}};
    if (!toolName.isEmpty())
        o.insert(QStringLiteral("toolName"), toolName);
    m_service->hub()->sendToUser(userId, QStringLiteral("ReceiveAgentStatus"), QJsonArray{o});
}

QList<MeetingSimulator::Step> MeetingSimulator::turnSteps(const QString& roomId, const Turn& turn)
{
    QList<Step> steps;
    const QString agentId = turn.agentId;
    steps << [this, roomId, agentId] {
        m_service->setParticipantStatuses(roomId, {{agentId, kProcessing}});
        m_service->hub()->sendToUser(m_service->meetingOwner(roomId), QStringLiteral("AgentTyping"),
                                     QJsonArray{agentId, true});
        agentActivity(roomId, agentId, QStringLiteral("thinking"), QStringLiteral("正在思考…"));
        // One-shot: disarmed before the drop so that only one turn is hit. It comes after the
        // typing and thinking events, so clients lose the connection with a turn already under
        // way; the remaining steps stay scheduled.
        if (m_dropArmed) {
            m_dropArmed = false;
            const int n = m_service->hub()->dropAll(m_dropWithClose, true, QStringLiteral("Injected drop during a meeting round."));
            logLine(QStringLiteral("[Admin] dropped %1 hub connection(s) in the middle of a meeting round").arg(n));
        }
    };
    steps << [this, roomId, agentId] {
        agentActivity(roomId, agentId, QStringLiteral("tool_calling"), QStringLiteral("正在搜索网页"),
                      QStringLiteral("web_search"));
        // The arguments are matched by position, so the nulls hold the places of unused ones and
        // must not be removed.
        m_service->hub()->sendToUser(m_service->meetingOwner(roomId), QStringLiteral("ReceiveMessage"),
                                     QJsonArray{newId(), agentId, 1, QStringLiteral("web_search"), nowIso(), 5,
                                                QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                                                false, false});
    };
    steps << [this, roomId, agentId] {
        agentActivity(roomId, agentId, QStringLiteral("writing"), QStringLiteral("正在撰写发言…"));
    };
    // The speech is composed when this step runs, so it uses the topic as it stands then.
    steps << [this, roomId, turn] { finishTurn(roomId, turn, speechFor(roomId, turn)); };
    return steps;
}

// Shared by the normal end of a turn and by stop. Empty content means an interrupted turn: nothing
// is posted, but typing, activity and participant status are still reset.
void MeetingSimulator::finishTurn(const QString& roomId, const Turn& turn, const QString& content)
{
    const QString name = m_service->agentRecord(turn.agentId).value(QStringLiteral("name")).toString();
    if (!content.isEmpty()) {
        Service::MeetingSpeechDraft d;
        d.roomId = roomId;
        d.agentId = turn.agentId;
        d.senderName = name;
        d.content = content;
        d.contentType = 1;
        d.type = 1;
        m_service->postMeetingMessage(d);
    }
    m_service->hub()->sendToUser(m_service->meetingOwner(roomId), QStringLiteral("AgentTyping"),
                                 QJsonArray{turn.agentId, false});
    agentActivity(roomId, turn.agentId, QStringLiteral("done"), QStringLiteral("已完成"));
    m_service->setParticipantStatuses(roomId, {{turn.agentId, kStandby}});
}

QString MeetingSimulator::speechFor(const QString& roomId, const Turn& turn) const
{
    const QJsonObject room = m_service->meetingRoom(roomId, false);
    QString topic = room.value(QStringLiteral("currentTopicText")).toString();
    if (topic.isEmpty())
        topic = room.value(QStringLiteral("topic")).toString();
    const QString name = participantById(room, turn.agentId).value(QStringLiteral("agentName")).toString();
    QString text;
    if (!turn.addressee.isEmpty())
        text += QStringLiteral("@%1 我接着你的观点补充几点。\n\n").arg(turn.addressee);
    text += QStringLiteral("**%1** 关于「%2」的发言：\n\n").arg(name, topic.left(200));
    // The prompt is quoted only if it differs from the topic, compared in full before both are cut
    // to 200 characters.
    if (!turn.prompt.isEmpty() && turn.prompt != topic)
        text += QStringLiteral("> %1\n\n").arg(turn.prompt.left(200));
    text += QStringLiteral("1. 先明确目标和衡量标准\n2. 列出可行方案并比较成本\n3. 安排负责人和时间点\n\n"
                           "| 方案 | 优点 | 风险 |\n|---|---|---|\n| A | 见效快 | 成本高 |\n| B | 稳妥 | 周期长 |");
    return text;
}

QString MeetingSimulator::stop(const QString& roomId)
{
    auto it = m_rooms.find(roomId);
    if (it == m_rooms.end())
        return {};
    const QString speaker = it->speaker;
    // Timers already set carry the old number, say 4, and find 5 when they fire, so they return
    // without acting. This happens even when nobody is speaking, which also cancels an opening
    // started by prepare.
    it->generation += 1;
    it->turns.clear();
    it->busy = false;
    it->speaker.clear();
    if (speaker.isEmpty())
        return {};
    // Called once the room is already idle, with a copy of the speaker's id, because the entry's
    // own field has been cleared.
    finishTurn(roomId, Turn{speaker, {}, {}}, QString());
    return m_service->agentRecord(speaker).value(QStringLiteral("name")).toString();
}

void MeetingSimulator::forget(const QString& roomId)
{
    // Stopping first lets a current speaker's typing and status be reset before the entry is gone.
    stop(roomId);
    m_rooms.remove(roomId);
}

void MeetingSimulator::agentOffline(const QString& agentId)
{
    // The rooms are collected first because stop changes entries and calls into the service, which
    // should not happen in the middle of the iteration. Only current speakers matter here; a
    // queued agent is caught by the online check in startNext. Stopping also discards the other
    // turns waiting in that room.
    QStringList rooms;
    for (auto it = m_rooms.cbegin(); it != m_rooms.cend(); ++it)
        if (it->speaker == agentId)
            rooms << it.key();
    for (const QString& roomId : std::as_const(rooms)) {
        const QString name = stop(roomId);
        m_service->hub()->sendToGroup(Service::meetingGroup(roomId), QStringLiteral("MeetingError"),
                                      QJsonArray{QStringLiteral("%1 已离线，发言中断").arg(name)});
    }
}

} // namespace lvs
