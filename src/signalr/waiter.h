#pragma once
// A one-shot event a hub coroutine waits for: a start step, a reconnect delay, a completion.
// fire() records the outcome at once and resumes the waiting coroutine from the event loop (never
// from inside the caller's stack), so handlers and socket callbacks are not re-entered.

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace lv::signalr {

class Waiter : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool emitted = false;
    std::optional<QString> error;
    QJsonValue result;

    void fire(std::optional<QString> failure = std::nullopt, QJsonValue value = QJsonValue(QJsonValue::Undefined))
    {
        if (done)
            return;
        done = true;
        error = std::move(failure);
        result = std::move(value);
        QMetaObject::invokeMethod(
            this,
            [this] {
                emitted = true;
                emit fired();
            },
            Qt::QueuedConnection);
    }

signals:
    void fired();
};

// Waits until w fired (at once when it already did).
inline QCoro::Task<> waitFor(std::shared_ptr<Waiter> w)
{
    if (w->emitted)
        co_return;
    co_await qCoro(w.get(), &Waiter::fired);
}

} // namespace lv::signalr
