#pragma once
// AgentStatusNotifier: the running status of the agent in each conversation, shared by the
// conversation screens and meeting rooms. Follows the hub's running-status stream and expires
// entries: 500 ms after "done", never after "error" (until replaced or cleared), 120 s otherwise
// unless refreshed.

#include "models/agent_status_update.h"

#include <QHash>
#include <QObject>
#include <QPointer>

namespace lv {

class SignalRService;
class Timer;

class AgentStatusNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDoneClearMs = 500;
    static constexpr qint64 kRunningClearMs = 120'000;

    using State = QHash<QString, AgentStatusUpdate>; // conversation id -> latest update

    // Subscribes to hub's running-status stream when hub is given.
    explicit AgentStatusNotifier(SignalRService* hub = nullptr, QObject* parent = nullptr);
    ~AgentStatusNotifier() override;

    const State& state() const { return m_state; }
    std::optional<AgentStatusUpdate> statusFor(const QString& conversationId) const;

    void updateStatus(const AgentStatusUpdate& update);
    void clearForConversation(const QString& conversationId);
    // Cancels every pending clear timer and ends the stream subscription.
    void dispose();

signals:
    // A whole new state after every change.
    void stateChanged(const lv::AgentStatusNotifier::State& state);

private:
    State m_state;
    QHash<QString, Timer*> m_clearTimers;
    QMetaObject::Connection m_subscription;
};

} // namespace lv
