/*
 * Turns one agent's detail state into ready texts for a page and runs the page's actions. The id
 * and the services may arrive in either order: setAgentId() and attach() each call reload(), which
 * does nothing until both are there and creates the detail holder on first use. The getters
 * compute from that holder at each call, and its stateChanged is passed on as changed(). Edits and
 * key renewals read the agent again on success, while a deletion asks to go home.
 */
#include "features/agents/services/agent_detail_form.h"

#include "features/agents/models/agent_display.h"
#include "features/agents/providers/agent_detail_provider.h"
#include "features/agents/providers/agents_provider.h"
#include "services/api_service.h"

namespace lv {

AgentDetailForm::AgentDetailForm(ApiService* api, AgentsNotifier* agents, QObject* parent) : QObject(parent)
{
    attach(api, agents);
}

AgentDetailForm::~AgentDetailForm() = default;

void AgentDetailForm::attach(ApiService* api, AgentsNotifier* agents)
{
    m_api = api;
    m_agents = agents;
    // The id may have been set before the services existed; the read that could not start then
    // starts here. If a detail holder already exists, attaching does not read again.
    if (!m_agentId.isEmpty() && !m_detail)
        reload();
}

void AgentDetailForm::setAgentId(const QString& id)
{
    if (id == m_agentId)
        return;
    m_agentId = id;
    // Deleting the holder also ends its connection, so the former agent's state cannot appear
    // under the new id. Until a new holder is made, status() gives Loading.
    delete m_detail;
    m_detail = nullptr;
    // A key revealed for one agent must not leave the next agent's key revealed too.
    m_keyShown = false;
    emit agentIdChanged();
    if (m_api)
        reload();
    emit changed();
}

void AgentDetailForm::reload()
{
    if (m_agentId.isEmpty() || !m_api)
        return;
    // One holder serves all reads of the same agent and is connected once; connecting at each
    // reload would emit changed() several times per state.
    if (!m_detail) {
        m_detail = new AgentDetailNotifier(m_agentId, m_api, this);
        connect(m_detail, &AgentDetailNotifier::stateChanged, this, &AgentDetailForm::changed);
    }
    m_detail->load();
}

// Null unless a read has ended with a record: the state can hold data whose optional is empty,
// which status() reports as Missing. The pointer leads into the holder's state, so it must not be
// kept across a reload or a change of id.
const AgentModel* AgentDetailForm::agent() const
{
    if (!m_detail || !m_detail->state().hasData() || !m_detail->state().value())
        return nullptr;
    return &*m_detail->state().value();
}

AgentDetailForm::Status AgentDetailForm::status() const
{
    if (!m_detail || m_detail->state().isLoading())
        return Loading;
    if (m_detail->state().hasError())
        return Error;
    return agent() ? Loaded : Missing;
}

QString AgentDetailForm::title() const
{
    switch (status()) {
    case Loading:
        return QString();
    case Loaded:
        // Loaded is given only when agent() is not null, so it needs no check here.
        return agent()->name;
    default:
        return QStringLiteral("Agent 详情");
    }
}

QString AgentDetailForm::errorText() const
{
    return status() == Error ? QStringLiteral("加载失败: ") + m_detail->state().errorText() : QString();
}

QString AgentDetailForm::name() const { return agent() ? agent()->name : QString(); }
QString AgentDetailForm::avatarBase64() const { return agent() ? agent()->avatarBase64.value_or(QString()) : QString(); }

QString AgentDetailForm::statusText() const
{
    return agent() ? AgentDisplay::presence(agent()->isOnline, agent()->isInGracePeriod).text : QString();
}

QColor AgentDetailForm::statusColor() const
{
    return agent() ? AgentDisplay::presence(agent()->isOnline, agent()->isInGracePeriod).color : QColor();
}

QString AgentDetailForm::apiKeyText() const
{
    return agent() ? AgentDisplay::apiKeyText(agent()->apiKey, m_keyShown) : QString();
}

bool AgentDetailForm::hasApiKey() const { return agent() && AgentDisplay::hasApiKey(agent()->apiKey); }
QString AgentDetailForm::createdText() const { return agent() ? AgentDisplay::createdAtText(agent()->createdAt) : QString(); }

QString AgentDetailForm::descriptionText() const
{
    return agent() ? AgentDisplay::descriptionText(agent()->description) : QString();
}

QString AgentDetailForm::editDescription() const
{
    return agent() ? agent()->description.value_or(QString()) : QString();
}

void AgentDetailForm::toggleKey()
{
    // Nothing is read again; changed() makes the view ask for apiKeyText() with the new flag.
    m_keyShown = !m_keyShown;
    emit changed();
}

void AgentDetailForm::copyId()
{
    if (!agent())
        return;
    if (copyText)
        copyText(agent()->id);
    emit message(QStringLiteral("Agent ID 已复制"), kMessageMs);
}

void AgentDetailForm::copyKey()
{
    if (!hasApiKey())
        return;
    if (copyText)
        copyText(*agent()->apiKey);
    emit message(QStringLiteral("API Key 已复制"), kMessageMs);
}

bool AgentDetailForm::saveEdit(const QString& name, const QString& description)
{
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty() || m_agentId.isEmpty() || !m_agents)
        return false;
    const QString trimmedDescription = description.trimmed();
    // A name "  Bot " is sent as "Bot", and a description of blanks only is sent as none, not as
    // an empty string.
    std::optional<QString> newDescription;
    if (!trimmedDescription.isEmpty())
        newDescription = trimmedDescription;
    // The lambda captures nothing because its closure dies with this statement while the coroutine
    // may still wait; parameters are copied into the coroutine's frame and live as long as it
    // does. The id copy also lets the result be ignored if the page has moved to another agent.
    [](QPointer<AgentDetailForm> self, QPointer<AgentsNotifier> agents, QString id, QString name,
       std::optional<QString> description) -> QCoro::Task<> {
        const std::optional<AgentModel> updated = co_await agents->updateAgent(id, name, description);
        // A failed update closes the dialog without a message.
        if (updated && self && self->m_agentId == id)
            self->reload();
    }(this, m_agents, m_agentId, trimmedName, newDescription);
    return true;
}

void AgentDetailForm::deleteAgent()
{
    if (m_agentId.isEmpty() || !m_agents)
        return;
    [](QPointer<AgentDetailForm> self, QPointer<AgentsNotifier> agents, QString id) -> QCoro::Task<> {
        const bool ok = co_await agents->deleteAgent(id);
        // The form may be gone when the answer comes; the deletion itself does not depend on it.
        if (!self)
            co_return;
        if (ok)
            emit self->homeRequested();
        else
            emit self->message(QStringLiteral("删除失败"), kMessageMs);
    }(this, m_agents, m_agentId);
}

void AgentDetailForm::regenerateKey()
{
    if (m_agentId.isEmpty() || !m_api)
        return;
    [](QPointer<AgentDetailForm> self, ApiService* api, QString id) -> QCoro::Task<> {
        try {
            co_await api->regenerateKey(id);
        } catch (const std::exception&) {
            co_return; // the page stays as it was
        }
        // m_keyShown is left alone, so if the old key was visible, the new one is visible after
        // the read.
        if (self && self->m_agentId == id)
            self->reload();
    }(this, m_api, m_agentId);
}

} // namespace lv
