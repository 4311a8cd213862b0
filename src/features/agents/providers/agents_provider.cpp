#include "features/agents/providers/agents_provider.h"

#include "services/agent_avatar_cache_service.h"
#include "services/api_service.h"
#include "services/signalr_service.h"
#include "shared/logger.h"

#include <QJsonValue>
#include <QPointer>

namespace lv {

namespace {

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

QString errorText(const std::exception& e)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&e))
        return api->toString();
    if (const auto* parse = dynamic_cast<const ModelParseError*>(&e))
        return parse->message();
    return QString::fromUtf8(e.what());
}

AgentModel parseAgent(const QJsonValue& value)
{
    if (!value.isObject())
        throw ModelParseError(QStringLiteral("AgentModel: the agent is not a JSON object"));
    return AgentModel::fromJson(value.toObject());
}

} // namespace

AgentsNotifier::AgentsNotifier(ApiService* api, SignalRService* hub, QObject* parent)
    : QObject(parent), m_api(api), m_hub(hub)
{
    m_subscriptions = {
        connect(hub, &SignalRService::agentOnlineStatusChanged, this, &AgentsNotifier::onStatus),
        connect(hub, &SignalRService::gracePeriodStarted, this, &AgentsNotifier::onGracePeriod),
        connect(hub, &SignalRService::connectionStateChanged, this, &AgentsNotifier::onConnectionState),
        connect(hub, &SignalRService::agentAvatarUpdated, this, [this](const QString& agentId) { refreshAvatar(agentId); }),
    };
}

AgentsNotifier::~AgentsNotifier() { dispose(); }

void AgentsNotifier::dispose()
{
    for (const QMetaObject::Connection& c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
}

void AgentsNotifier::setState(State state)
{
    m_state = std::move(state);
    if (const QList<AgentModel>* list = agents())
        for (const AgentModel& a : *list)
            if (!a.name.isEmpty())
                m_lastNames.insert(a.id, a.name);
    emit stateChanged();
}

QString AgentsNotifier::knownName(const QString& agentId) const
{
    if (const QList<AgentModel>* list = agents()) {
        for (const AgentModel& a : *list)
            if (a.id == agentId)
                return a.name;
        return QString();
    }
    return m_lastNames.value(agentId);
}

void AgentsNotifier::replaceAgent(const QString& id, const AgentModel& agent)
{
    if (!agents())
        return;
    QList<AgentModel> list = *agents();
    for (AgentModel& a : list)
        if (a.id == id)
            a = agent;
    setState(State::data(std::move(list)));
}

QCoro::Task<> AgentsNotifier::load()
{
    QPointer<AgentsNotifier> self(this);
    const quint64 seq = ++m_loadSeq;
    setState(State::loading());
    try {
        if (!m_api->cachedToken()) {
            const std::optional<QString> token = co_await m_api->loadToken();
            if (!self || seq != m_loadSeq)
                co_return;
            if (!token) {
                setState(State::data({}));
                co_return;
            }
        }
        const QJsonArray array = co_await m_api->getAgents();
        if (!self || seq != m_loadSeq)
            co_return;
        QList<AgentModel> list;
        list.reserve(array.size());
        for (const QJsonValue& v : array) {
            AgentModel agent = parseAgent(v);
            if (agent.avatarBase64 && !agent.avatarBase64->isEmpty()) {
                AgentAvatarCacheService::updateIfChanged(agent.id, agent.avatarBase64);
            } else if (const std::optional<QString> cached = AgentAvatarCacheService::getAvatar(agent.id)) {
                agent = agent.copyWith({.avatarBase64 = *cached});
            }
            list.append(std::move(agent));
        }
        setState(State::data(std::move(list)));
    } catch (const std::exception& e) {
        if (self && seq == m_loadSeq)
            setState(State::error(errorText(e)));
    }
}

QCoro::Task<bool> AgentsNotifier::deleteAgent(QString id)
{
    QPointer<AgentsNotifier> self(this);
    try {
        co_await m_api->deleteAgent(id);
    } catch (const std::exception&) {
        co_return false;
    }
    if (self && agents()) {
        QList<AgentModel> list = *agents();
        list.removeIf([&id](const AgentModel& a) { return a.id == id; });
        setState(State::data(std::move(list)));
    }
    AgentAvatarCacheService::updateIfChanged(id, std::nullopt);
    co_return true;
}

QCoro::Task<std::optional<AgentModel>> AgentsNotifier::updateAgent(QString id, QString name,
                                                                    std::optional<QString> description)
{
    QPointer<AgentsNotifier> self(this);
    AgentModel updated;
    try {
        const QJsonObject json = co_await m_api->updateAgent(id, name, description);
        updated = AgentModel::fromJson(json);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    AgentAvatarCacheService::updateIfChanged(updated.id, updated.avatarBase64);
    if (self) {
        if (agents())
            replaceAgent(id, updated);
        else
            setState(State::data({}));
    }
    co_return updated;
}

void AgentsNotifier::onStatus(const QString& agentId, bool isOnline, bool isInGracePeriod)
{
    console(QStringLiteral("[AgentsNotifier] statusStream: agentId=%1, isOnline=%2, isInGracePeriod=%3")
                .arg(agentId, boolText(isOnline), boolText(isInGracePeriod)));
    if (!agents())
        return;
    QList<AgentModel> list = *agents();
    for (AgentModel& a : list)
        if (a.id == agentId)
            a = a.copyWith({.isOnline = isOnline, .isInGracePeriod = isInGracePeriod});
    setState(State::data(std::move(list)));
}

void AgentsNotifier::onGracePeriod(const QString& agentId, int /*seconds*/)
{
    if (!agents())
        return;
    QList<AgentModel> list = *agents();
    for (AgentModel& a : list)
        if (a.id == agentId)
            a = a.copyWith({.isInGracePeriod = true});
    setState(State::data(std::move(list)));
}

void AgentsNotifier::onConnectionState(bool connected)
{
    if (connected && agents())
        load();
}

QCoro::Task<> AgentsNotifier::refreshAvatar(QString agentId)
{
    console(QStringLiteral("[AgentsNotifier] AgentAvatarUpdated: agentId=%1").arg(agentId));
    if (!agents())
        co_return;
    QPointer<AgentsNotifier> self(this);
    AgentModel fetched;
    try {
        const QJsonObject json = co_await m_api->getAgent(agentId);
        fetched = AgentModel::fromJson(json);
    } catch (const std::exception& e) {
        console(QStringLiteral("[AgentsNotifier] Failed to refresh agent avatar for %1: %2").arg(agentId, errorText(e)));
        co_return;
    }
    AgentAvatarCacheService::updateIfChanged(fetched.id, fetched.avatarBase64);
    // A load may have started meanwhile; it will bring the new record itself.
    if (self && agents())
        replaceAgent(agentId, fetched);
}

} // namespace lv
