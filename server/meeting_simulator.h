#pragma once
// Simulated agents in meeting rooms. One step every agentStepMs milliseconds:
//
// - a new room is preparing: each agent confirms its role in turn (a ParticipantStatusChanged
//   batch moving it from notReady to standby with a role description), then the room is active;
// - an agent's turn: processing, typing and a running status ("thinking", a tool call, "writing"),
//   then its speech (a response) and back to standby with typing off and "done";
// - host nomination (mode 0): the nominated agent answers the prompt; a follow-up is answered by
//   the agent nominated last; a topic alone waits for a nomination;
// - free discussion (mode 1): every online agent answers a topic or follow-up in turn, each after
//   the first addressing the previous speaker with "@name".
// Turns of one room run one after another; stop() ends the current one and drops the queue.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace lvs {

class Service;

class MeetingSimulator : public QObject {
    Q_OBJECT
public:
    MeetingSimulator(Service* service, QObject* parent = nullptr);

    void prepare(const QString& roomId);
    // A host message already stored and delivered (type 0 topic, 2 follow-up, 3 system).
    void onHostMessage(const QString& roomId, int type, const QString& content);
    void nominate(const QString& roomId, const QString& agentId, const QString& prompt);
    // Ends the current turn and drops the queued ones; the name of the agent that was
    // speaking, or empty when none was.
    QString stop(const QString& roomId);
    void forget(const QString& roomId); // the room ended or was deleted
    void agentOffline(const QString& agentId);
    // Fault injection: in the next turn, after the agent started typing, every hub connection is
    // dropped (with a Close record allowing reconnection, or abruptly). One shot.
    void armHubDrop(bool sendClose) { m_dropArmed = true; m_dropWithClose = sendClose; }

private:
    struct Turn {
        QString agentId;
        QString prompt;
        QString addressee; // name of the agent to address with "@", or empty
    };
    struct Room {
        QList<Turn> turns;
        int generation = 0;
        bool busy = false;
        QString speaker;       // agent id of the current turn
        QString lastNominated; // host nomination: who answers a follow-up
    };
    using Step = std::function<void()>;

    void enqueue(const QString& roomId, const QList<Turn>& turns);
    void startNext(const QString& roomId);
    void runSteps(const QString& roomId, int generation, QList<Step> steps, const std::function<void()>& done);
    QList<Step> turnSteps(const QString& roomId, const Turn& turn);
    void agentActivity(const QString& roomId, const QString& agentId, const QString& status, const QString& label,
                       const QString& toolName = {});
    QString speechFor(const QString& roomId, const Turn& turn) const;
    // The speech (when content is not empty), typing off, "done" and back to standby.
    void finishTurn(const QString& roomId, const Turn& turn, const QString& content);

    Service* m_service;
    QHash<QString, Room> m_rooms;
    bool m_dropArmed = false;
    bool m_dropWithClose = true;
};

} // namespace lvs
