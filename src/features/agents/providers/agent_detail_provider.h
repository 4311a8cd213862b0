#pragma once
// AgentDetailNotifier: one agent read from the server for its detail page; it exists while the
// page does. The page reads it again after an edit or a new key.

#include "models/agent.h"
#include "shared/loadable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

namespace lv {

class ApiService;

class AgentDetailNotifier : public QObject {
    Q_OBJECT
public:
    // Data: the agent, or none when the server does not know it (404). Any other failure is the
    // error state, so that a network problem is not taken for a deleted agent.
    using State = Loadable<std::optional<AgentModel>>;

    // api is not owned and must outlive the holder.
    AgentDetailNotifier(QString agentId, ApiService* api, QObject* parent = nullptr);

    const QString& agentId() const { return m_agentId; }
    const State& state() const { return m_state; }

    // Reads the agent. The first read shows loading; a later one keeps what is shown until its
    // answer arrives. Only the read started last sets the state.
    QCoro::Task<> load();

signals:
    void stateChanged();

private:
    void setState(State state);

    QString m_agentId;
    ApiService* m_api;
    State m_state = State::loading();
    quint64 m_loadSeq = 0;
};

} // namespace lv
