/*
 * Publishes one shared agent list as a loading, data or error state. load() fills it from the
 * service, or from a copy on disk when the service fails for a reason other than a refused
 * session. Hub events copy the held list, change the copy and hand it to setState(), which also
 * remembers names and signals the change; without a held list they do nothing. The coroutines
 * check that the holder still lives before they touch it after a wait, and load() also checks that
 * no newer load has begun.
 */
#include "features/agents/providers/agents_provider.h"

#include "platform/path_provider.h"
#include "services/agent_avatar_cache_service.h"
#include "services/api_error.h"
#include "services/api_service.h"
#include "services/signalr_service.h"
#include "shared/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>
#include <QPointer>

namespace lv {

namespace {

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Picks the most specific text first: the two known exception types carry their own messages, and
// what() is read as UTF-8 only for the rest.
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
    // toObject() on a non-object yields an empty object, so this check turns a wrong element into
    // a clear error instead of an agent without fields.
    if (!value.isObject())
        throw ModelParseError(QStringLiteral("AgentModel: the agent is not a JSON object"));
    return AgentModel::fromJson(value.toObject());
}

} // namespace

AgentsNotifier::AgentsNotifier(ApiService* api, SignalRService* hub, QObject* parent)
    : QObject(parent), m_api(api), m_hub(hub)
{
    // The handles are kept so that dispose() can cut the subscriptions, the lambda one included,
    // while the holder itself still exists.
    m_subscriptions = {
        connect(hub, &SignalRService::agentOnlineStatusChanged, this, &AgentsNotifier::onStatus),
        connect(hub, &SignalRService::gracePeriodStarted, this, &AgentsNotifier::onGracePeriod),
        connect(hub, &SignalRService::connectionStateChanged, this, &AgentsNotifier::onConnectionState),
        connect(hub, &SignalRService::agentAvatarUpdated, this, [this](const QString& agentId) { refreshAvatar(agentId); }),
    };
}

AgentsNotifier::~AgentsNotifier() { dispose(); }

// May run more than once: the destructor calls it again and then finds the list empty. It stops
// hub events only; a coroutine that is already waiting goes on.
void AgentsNotifier::dispose()
{
    for (const QMetaObject::Connection& c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
}

void AgentsNotifier::setState(State state)
{
    m_state = std::move(state);
    // Names are gathered before the signal, so a slot that asks for knownName() or folderName()
    // already sees them. An empty name does not overwrite an earlier one, and entries of agents
    // that have left the list stay.
    if (const QList<AgentModel>* list = agents())
        for (const AgentModel& a : *list)
            if (!a.name.isEmpty())
                m_lastNames.insert(a.id, a.name);
    emit stateChanged();
}

QString AgentsNotifier::knownName(const QString& agentId) const
{
    // A held list is the final word: an agent it lacks gives an empty name even if m_lastNames
    // still remembers one.
    if (const QList<AgentModel>* list = agents()) {
        for (const AgentModel& a : *list)
            if (a.id == agentId)
                return a.name;
        return QString();
    }
    return m_lastNames.value(agentId);
}

std::optional<QString> AgentsNotifier::folderName(const QString& agentId) const
{
    // Example: after a list with a1 named "Bot", a reload sets the state to loading and a1 still
    // gives "Bot", while a2, never seen, gives none. Once a list without a1 arrives, a1 gives an
    // empty string.
    if (agents())
        return knownName(agentId);
    if (m_lastNames.contains(agentId))
        return m_lastNames.value(agentId);
    return std::nullopt;
}

void AgentsNotifier::replaceAgent(const QString& id, const AgentModel& agent)
{
    if (!agents())
        return;
    // Works on a copy, since agents() points into the state that setState() is about to replace.
    QList<AgentModel> list = *agents();
    for (AgentModel& a : list)
        if (a.id == id)
            a = agent;
    setState(State::data(std::move(list)));
}

QCoro::Task<> AgentsNotifier::load()
{
    QPointer<AgentsNotifier> self(this);
    // A new number makes earlier loads stale: if load 1 still waits when load 2 starts, it finds 1
    // != 2 after its wait and leaves without touching the state.
    const quint64 seq = ++m_loadSeq;
    setState(State::loading());
    try {
        if (!m_api->cachedToken()) {
            const std::optional<QString> token = co_await m_api->loadToken();
            // self is tested first, because m_loadSeq cannot be read once the holder is destroyed.
            if (!self || seq != m_loadSeq)
                co_return;
            if (!token) {
                // No token (signed out, or forgotten after the service refused it): that is an
                // error to show, never an empty list that reads as "no agents".
                setState(State::error(QStringLiteral("登录已失效，请重新登录")));
                co_return;
            }
        }
        const QJsonArray array = co_await m_api->getAgents();
        if (!self || seq != m_loadSeq)
            co_return;
        QList<AgentModel> list;
        list.reserve(array.size());
        for (const QJsonValue& v : array) {
            // One bad element throws out of the loop, so the whole load ends in the catch block
            // and the copy on disk is not overwritten.
            AgentModel agent = parseAgent(v);
            // An avatar sent with the record renews the cache; a record without one borrows the
            // cached picture, so an answer that omits avatars does not blank them.
            if (agent.avatarBase64 && !agent.avatarBase64->isEmpty()) {
                AgentAvatarCacheService::updateIfChanged(agent.id, agent.avatarBase64);
            } else if (const std::optional<QString> cached = AgentAvatarCacheService::getAvatar(agent.id)) {
                agent = agent.copyWith({.avatarBase64 = *cached});
            }
            list.append(std::move(agent));
        }
        writeListCopy(list);
        setState(State::data(std::move(list)));
    } catch (const std::exception& e) {
        if (!self || seq != m_loadSeq)
            co_return;
        // The service cannot be reached (not a refusal of the session): the list of the last
        // session, so that the conversations kept on this machine stay within reach.
        const auto* api = dynamic_cast<const ApiException*>(&e);
        // A 401 or 403 goes straight to the error state. Other failures, such as a 500, an
        // exception without a status or a list that cannot be parsed, try the saved copy first.
        const bool refused = api && api->status() && (*api->status() == 401 || *api->status() == 403);
        if (!refused) {
            // An empty saved list still counts as data; only an absent or unreadable copy leads on
            // to the error state.
            if (std::optional<QList<AgentModel>> kept = readListCopy()) {
                console(QStringLiteral("[AgentsNotifier] Service unreachable (%1): showing the saved list of %2 agent(s)")
                            .arg(errorText(e))
                            .arg(kept->size()));
                setState(State::data(std::move(*kept)));
                co_return;
            }
        }
        setState(State::error(errorText(e)));
    }
}

QString AgentsNotifier::listCopyPath()
{
    const QString documents = PathProvider::instance().documentsDir();
    return documents.isEmpty() ? QString() : documents + QStringLiteral("/lumenvale/agents.json");
}

void AgentsNotifier::writeListCopy(const QList<AgentModel>& list)
{
    const QString path = listCopyPath();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return;
    QJsonArray array;
    for (const AgentModel& a : list) {
        QJsonObject o = a.toJson();
        o.remove(QStringLiteral("avatarBase64")); // the avatars have their own cache
        o.remove(QStringLiteral("apiKey"));       // a secret: never written to a plain file
        array.append(o);
    }
    // QSaveFile writes to a temporary file and commit() puts it in place, so a failed write leaves
    // the previous copy as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(array).toJson(QJsonDocument::Compact)) < 0 || !out.commit())
        console(QStringLiteral("[AgentsNotifier] Could not save the agent list: %1").arg(out.errorString()));
}

std::optional<QList<AgentModel>> AgentsNotifier::readListCopy()
{
    const QString path = listCopyPath();
    QFile in(path);
    if (path.isEmpty() || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 4 MiB are read. A larger array is cut short, fails to parse and counts as no copy.
    const QJsonDocument doc = QJsonDocument::fromJson(in.read(4 * 1024 * 1024));
    if (!doc.isArray())
        return std::nullopt;
    QList<AgentModel> list;
    for (const QJsonValue& v : doc.array()) {
        try {
            AgentModel a = parseAgent(v);
            // Presence is not known without the service.
            a = a.copyWith({.isOnline = false, .isInGracePeriod = false});
            if (const std::optional<QString> avatar = AgentAvatarCacheService::getAvatar(a.id))
                a = a.copyWith({.avatarBase64 = *avatar});
            list.append(std::move(a));
        } catch (const std::exception&) {
            // a damaged entry is left out
        }
    }
    return list;
}

void AgentsNotifier::forgetListCopy()
{
    const QString path = listCopyPath();
    if (!path.isEmpty())
        QFile::remove(path);
}

QCoro::Task<bool> AgentsNotifier::deleteAgent(QString id)
{
    QPointer<AgentsNotifier> self(this);
    try {
        co_await m_api->deleteAgent(id);
    } catch (const std::exception&) {
        co_return false;
    }
    // The list changes only after the service has confirmed. While a load runs or after an error
    // there is no list to trim, and the deletion still counts as a success.
    if (self && agents()) {
        QList<AgentModel> list = *agents();
        list.removeIf([&id](const AgentModel& a) { return a.id == id; });
        setState(State::data(std::move(list)));
    }
    // The cache call is static and needs no holder, so it runs even if the holder was destroyed
    // during the wait.
    AgentAvatarCacheService::updateIfChanged(id, std::nullopt);
    co_return true;
}

QCoro::Task<std::optional<AgentModel>> AgentsNotifier::updateAgent(QString id, QString name,
                                                                    std::optional<QString> description)
{
    QPointer<AgentsNotifier> self(this);
    AgentModel updated;
    // An exception from the request or from reading its reply gives none and leaves both the list
    // and the avatar cache unchanged.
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
    // An id that is not in the list changes no entry, yet the state is published again.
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
    // Only the grace flag is set; isOnline keeps its value until a status event brings both flags.
    for (AgentModel& a : list)
        if (a.id == agentId)
            a = a.copyWith({.isInGracePeriod = true});
    setState(State::data(std::move(list)));
}

void AgentsNotifier::onConnectionState(bool connected)
{
    // A list shown from the saved copy also counts as data, so a returning connection replaces it
    // with the live one. Nothing is started while a load is running or after an error.
    if (connected && agents())
        load();
}

// Takes the id by value because the coroutine outlives the hub signal's argument. The whole record
// is replaced, so the name and the flags come along with the picture.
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
