/*
 * Loads one agent and turns the answer or the exception into a single next state, published only
 * after the await.
 */
#include "features/agents/providers/agent_detail_provider.h"

#include "services/api_error.h"
#include "services/api_service.h"

#include <QPointer>

namespace lv {

AgentDetailNotifier::AgentDetailNotifier(QString agentId, ApiService* api, QObject* parent)
    : QObject(parent), m_agentId(std::move(agentId)), m_api(api)
{
}

void AgentDetailNotifier::setState(State state)
{
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> AgentDetailNotifier::load()
{
    QPointer<AgentDetailNotifier> self(this);
    const quint64 seq = ++m_loadSeq;
    if (!m_state.hasData())
        setState(State::loading());
    std::optional<State> next;
    try {
        const QJsonObject json = co_await m_api->getAgent(m_agentId);
        next = State::data(AgentModel::fromJson(json));
    } catch (const ApiException& e) {
        if (e.status() == 404)
            next = State::data(std::nullopt);
        else
            next = State::error(e.toString());
    } catch (const ModelParseError& e) {
        next = State::error(e.message());
    } catch (const std::exception& e) {
        next = State::error(QString::fromUtf8(e.what()));
    }
    // The holder may be gone after the await, so self is tested before m_loadSeq is read. If load
    // 2 starts while load 1 waits, the answer to 1 finds m_loadSeq at 2 and is dropped.
    if (self && seq == m_loadSeq)
        setState(std::move(*next));
}

} // namespace lv
