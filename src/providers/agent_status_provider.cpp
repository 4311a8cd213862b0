/*
 * Holds the latest agent status of each conversation and drops it after a delay. An update comes
 * from the hub's signal or a direct call, replaces the entry and starts a clear timer, whose
 * timeout ends in clearForConversation(). An entry without a timer, such as an error, stays until
 * it is replaced or cleared.
 */
#include "providers/agent_status_provider.h"

#include "services/signalr_service.h"
#include "shared/clock.h"

namespace lv {

AgentStatusNotifier::AgentStatusNotifier(SignalRService* hub, QObject* parent) : QObject(parent)
{
    if (hub)
        m_subscription = connect(hub, &SignalRService::agentStatusReceived, this, &AgentStatusNotifier::updateStatus);
}

AgentStatusNotifier::~AgentStatusNotifier() { dispose(); }

std::optional<AgentStatusUpdate> AgentStatusNotifier::statusFor(const QString& conversationId) const
{
    const auto it = m_state.constFind(conversationId);
    if (it == m_state.constEnd())
        return std::nullopt;
    return *it;
}

void AgentStatusNotifier::updateStatus(const AgentStatusUpdate& update)
{
    const QString conversationId = update.conversationId;
    if (conversationId.isEmpty())
        return;
    // The timer of the previous status must go first, or it would cut the new one short.
    if (Timer* t = m_clearTimers.take(conversationId)) {
        t->stop();
        t->deleteLater();
    }
    State next = m_state;
    next.insert(conversationId, update);
    m_state = std::move(next);

    // -1 means no expiry, which is what an error keeps. A "done" arriving at 10,000 ms is cleared
    // at 10,500 ms.
    qint64 clearAfter = -1;
    if (update.isDone())
        clearAfter = kDoneClearMs;
    else if (!update.isError())
        clearAfter = kRunningClearMs;
    if (clearAfter >= 0) {
        Timer* t = Clock::instance().createTimer(this);
        t->setSingleShot(true);
        connect(t, &Timer::timeout, this, [this, conversationId, t] {
            // Only the timer still on record may clear, so one that has been replaced cannot
            // remove a newer status.
            if (m_clearTimers.value(conversationId) == t)
                clearForConversation(conversationId);
        });
        m_clearTimers.insert(conversationId, t);
        t->start(clearAfter);
    }
    emit stateChanged(m_state);
}

void AgentStatusNotifier::clearForConversation(const QString& conversationId)
{
    if (conversationId.isEmpty())
        return;
    // This also runs inside the timer's own timeout, hence deleteLater() rather than delete.
    if (Timer* t = m_clearTimers.take(conversationId)) {
        t->stop();
        t->deleteLater();
    }
    if (!m_state.contains(conversationId))
        return;
    State next = m_state;
    next.remove(conversationId);
    m_state = std::move(next);
    emit stateChanged(m_state);
}

void AgentStatusNotifier::dispose()
{
    // The state stays readable and no signal is sent. A second call finds nothing left to do, so
    // the destructor can follow an explicit dispose().
    QObject::disconnect(m_subscription);
    for (Timer* t : std::as_const(m_clearTimers)) {
        t->stop();
        t->deleteLater();
    }
    m_clearTimers.clear();
}

} // namespace lv
