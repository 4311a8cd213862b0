/*
 * Collects a pairing code box by box, sends it once complete, and reports progress through
 * signals. edit() passes text to the entry object and calls submit() when that reports completion.
 * submit() starts a coroutine that either returns the form to empty boxes with an error text or
 * hands the agent to finishPairing(), which schedules the close request. The reply and the close
 * timer both carry the session number they began with, so neither acts on a form that start() has
 * reset since.
 */
#include "features/agents/services/pairing_form.h"

#include "features/agents/providers/agents_provider.h"
#include "services/api_error.h"
#include "services/api_service.h"
#include "shared/clock.h"
#include "shared/json_util.h"

#include <QJsonValue>

namespace lv {

PairingForm::PairingForm(ApiService* api, AgentsNotifier* agents, QObject* parent) : QObject(parent)
{
    attach(api, agents);
}

void PairingForm::attach(ApiService* api, AgentsNotifier* agents)
{
    m_api = api;
    m_agents = agents;
}

void PairingForm::setAgentId(const QString& id)
{
    if (id == m_agentId)
        return;
    m_agentId = id;
    emit agentIdChanged();
}

void PairingForm::start()
{
    ++m_session;
    m_entry.clear();
    // Cleared even if a request is still running: its reply will stop at the session check and so
    // would not reset the flag itself.
    m_submitting = false;
    m_paired = false;
    m_error.clear();
    m_result.reset();
    emit digitsChanged();
    emit stateChanged();
    emit focusRequested(0);
}

void PairingForm::edit(int index, const QString& text)
{
    if (m_submitting || m_paired)
        return;
    const PairingCodeEntry::Step step = m_entry.edit(index, text);
    if (!m_error.isEmpty()) {
        m_error.clear();
        emit stateChanged();
    }
    emit digitsChanged();
    // A negative focus means the edit leaves the focus where it is.
    if (step.focus >= 0)
        emit focusRequested(step.focus);
    if (step.complete)
        submit();
}

bool PairingForm::backspace(int index)
{
    if (m_submitting || m_paired)
        return false;
    int focus = -1;
    if (!m_entry.backspace(index, &focus))
        return false;
    emit digitsChanged();
    emit focusRequested(focus);
    return true;
}

QString PairingForm::errorTextFor(const std::exception& failure)
{
    // The pointer form of dynamic_cast gives null for other exception types, so they fall through
    // to the network text, as does an ApiException with a status other than 400.
    const auto* api = dynamic_cast<const ApiException*>(&failure);
    if (api && api->status() == 400)
        return QStringLiteral("配对码无效或已过期");
    return QStringLiteral("网络连接失败");
}

void PairingForm::submit()
{
    const QString code = m_entry.code();
    if (m_submitting || m_paired || code.size() != PairingCodeEntry::kLength || !m_api)
        return;
    m_submitting = true;
    m_error.clear();
    emit stateChanged();

    // The lambda captures nothing, because captures would live in a temporary closure that is gone
    // after this statement. Parameters are kept in the coroutine frame and stay valid across the
    // co_await.
    [](QPointer<PairingForm> self, ApiService* api, quint64 session, std::optional<QString> agentId,
       QString code) -> QCoro::Task<> {
        QJsonObject response;
        QString error;
        try {
            response = co_await api->bindPairingCode(std::move(agentId), std::move(code));
        } catch (const std::exception& e) {
            error = errorTextFor(e);
        }
        // The form may have been destroyed during the request, so self is tested before m_session
        // is read through it.
        if (!self || session != self->m_session)
            co_return;
        // errorTextFor() returns a text in both of its cases, so an empty string here means the
        // request succeeded.
        if (!error.isEmpty()) {
            self->m_submitting = false;
            self->m_error = error;
            self->m_entry.clear();
            emit self->digitsChanged();
            emit self->stateChanged();
            emit self->focusRequested(0);
            co_return;
        }
        std::optional<AgentModel> agent;
        const QJsonValue value = json::field(response, QStringLiteral("agent"));
        if (value.isObject())
            agent = AgentModel::tryFromJson(value.toObject());
        // A response without a usable agent record still counts as paired; the result is then
        // empty and the list is not reloaded.
        self->finishPairing(std::move(agent));
    }(this, m_api, m_session, m_agentId.isEmpty() ? std::nullopt : std::optional<QString>(m_agentId), code);
}

void PairingForm::finishPairing(std::optional<AgentModel> agent)
{
    m_submitting = false;
    m_paired = true;
    m_result = std::move(agent);
    emit stateChanged();
    const quint64 session = m_session;
    Clock::instance().singleShot(kCloseAfterMs, this, [this, session] {
        if (session != m_session)
            return;
        // A new agent paired from the list: the list shows it.
        if (m_result && m_agentId.isEmpty() && m_agents)
            m_agents->load();
        emit closeRequested();
    });
}

} // namespace lv
