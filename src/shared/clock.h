#pragma once
// Injectable time source. Every timer and every "now" of the program comes from a Clock, so tests
// can replace it with a ManualClock and run minutes of timers in milliseconds of real time.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace lv {

class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override = default;
    // Starts (or restarts) the timer with the given interval.
    virtual void start(qint64 intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

signals:
    void timeout();

protected:
    bool m_singleShot = false;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time in UTC.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds, for measuring intervals.
    virtual qint64 elapsedMs() const = 0;
    // A new stopped timer owned by parent.
    virtual Timer* createTimer(QObject* parent) = 0;

    // Runs fn once after ms unless context is destroyed first.
    void singleShot(qint64 ms, QObject* context, std::function<void()> fn);

    // The process clock: the system clock unless a test installed another.
    static Clock& instance();
    static void setInstance(Clock* clock); // nullptr restores the system clock
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 elapsedMs() const override;
    Timer* createTimer(QObject* parent) override;
};

class ManualTimer;

// Virtual time for tests: timers fire only inside advance(), in due order.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    ~ManualClock() override;
    QDateTime now() const override;
    qint64 elapsedMs() const override;
    Timer* createTimer(QObject* parent) override;

    // Moves time forward by ms, firing every timer that falls due on the way (in order), and
    // processing posted events after each firing so that queued work and coroutines continue.
    void advance(qint64 ms);
    void setNow(const QDateTime& utc);
    int activeTimerCount() const;

private:
    friend class ManualTimer;
    QDateTime m_start;
    qint64 m_elapsed = 0;
    std::vector<QPointer<ManualTimer>> m_timers;
};

} // namespace lv
