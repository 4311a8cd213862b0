#pragma once
// The shared list of the user's agents. Keeps the online and grace-period flags and the avatars
// current from hub events, and reloads the list when the hub connection comes back.

#include "models/agent.h"
#include "shared/loadable.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <optional>

namespace lv {

class ApiService;
class SignalRService;

class AgentsNotifier : public QObject {
    Q_OBJECT
public:
    using State = Loadable<QList<AgentModel>>;

    // api and hub are not owned and must outlive the holder (or its dispose()). The four hub
    // subscriptions are made here.
    AgentsNotifier(ApiService* api, SignalRService* hub, QObject* parent = nullptr);
    ~AgentsNotifier() override;

    // Loading at creation; then data (in the server's order) or the error of the last load.
    const State& state() const { return m_state; }

    // Reloads the list. A signed-out user (no token) gets an empty list. When loads overlap, only
    // the one started last sets the state.
    QCoro::Task<> load();
    // Deletes the agent on the server, then drops it from the list and its cached avatar. False on
    // any failure (nothing is logged).
    QCoro::Task<bool> deleteAgent(QString id);
    // Renames / re-describes the agent; the updated record, or none on any failure.
    QCoro::Task<std::optional<AgentModel>> updateAgent(QString id, QString name, std::optional<QString> description);

    // The agent's name for its download folder: from the loaded list; while the list is loading
    // or failed, the last name the list held (so a reload never moves an agent's files to another
    // folder). Empty when none is known.
    QString knownName(const QString& agentId) const;

    // The agent's name for its download folder once this run knows it: from a loaded list (empty
    // when the list lacks the agent or its name is empty), else the last list that held the agent.
    // None while no list has arrived (or only failed loads) and no earlier list held the agent.
    std::optional<QString> folderName(const QString& agentId) const;
    // Whether a load was ever started.
    bool loadStarted() const { return m_loadSeq > 0; }

    // A copy of the last list the service gave, kept on this machine (without presence, without
    // avatars): shown when the service cannot be reached, removed on sign-out.
    static QString listCopyPath();
    static std::optional<QList<AgentModel>> readListCopy();
    static void forgetListCopy();

    // Cancels the hub subscriptions.
    void dispose();

signals:
    // A new state was published.
    void stateChanged();

private:
    static void writeListCopy(const QList<AgentModel>& list);
    void setState(State state);
    // The data list, or null when the state holds none.
    const QList<AgentModel>* agents() const { return m_state.valueOrNull(); }
    void replaceAgent(const QString& id, const AgentModel& agent);

    void onStatus(const QString& agentId, bool isOnline, bool isInGracePeriod);
    void onGracePeriod(const QString& agentId, int seconds);
    void onConnectionState(bool connected);
    QCoro::Task<> refreshAvatar(QString agentId);

    ApiService* m_api;
    SignalRService* m_hub;
    State m_state = State::loading();
    QHash<QString, QString> m_lastNames; // agent id -> last non-empty name of a loaded list
    quint64 m_loadSeq = 0;
    QList<QMetaObject::Connection> m_subscriptions;
};

} // namespace lv
