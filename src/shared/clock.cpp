/*
 * Supplies time and timers either from Qt's real clock or from a virtual one that moves only when
 * told. Clock::instance() picks between them, and singleShot() builds on createTimer(), so it
 * works with both. Starting a manual timer only records its due time; advance() later fires what
 * is due and lets the event loop run between firings.
 */
#include "shared/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace lv {

namespace {
Clock* g_clock = nullptr;

class QtTimer final : public Timer {
public:
    explicit QtTimer(QObject* parent) : Timer(parent)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        // The single-shot flag lives in the base class and the QTimer never learns of it, so it is
        // applied here. Stopping comes before the signal so that a slot sees an inactive timer and
        // may start it again.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_singleShot)
                m_timer.stop();
            emit timeout();
        });
    }
    // QTimer is given an int, so negative intervals become 0 and anything above INT_MAX ms (about
    // 24.8 days) is cut to that.
    void start(qint64 intervalMs) override { m_timer.start(int(std::clamp<qint64>(intervalMs, 0, INT_MAX))); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

void Clock::singleShot(qint64 ms, QObject* context, std::function<void()> fn)
{
    Timer* t = createTimer(context);
    t->setSingleShot(true);
    // context is both the timer's parent and the receiver, so destroying it removes the timer and
    // the pending call together.
    QObject::connect(t, &Timer::timeout, context, [t, fn = std::move(fn)] {
        fn();
        // Deferred, because the timer is still emitting its signal here.
        t->deleteLater();
    });
    t->start(ms);
}

Clock& Clock::instance()
{
    static SystemClock systemClock;
    return g_clock ? *g_clock : systemClock;
}

// The clock is not owned: it must outlive its use here, or be replaced before it is destroyed.
void Clock::setInstance(Clock* clock) { g_clock = clock; }

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

qint64 SystemClock::elapsedMs() const
{
    // Starts at the first call, so only differences between readings mean anything.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

Timer* SystemClock::createTimer(QObject* parent) { return new QtTimer(parent); }

class ManualTimer final : public Timer {
public:
    ManualTimer(ManualClock* clock, QObject* parent) : Timer(parent), m_clock(clock) {}
    void start(qint64 intervalMs) override
    {
        m_interval = std::max<qint64>(0, intervalMs);
        m_due = m_clock->m_elapsed + m_interval;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    ManualClock* m_clock;
    qint64 m_interval = 0;
    qint64 m_due = 0;
    bool m_active = false;
};

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start)) {}
ManualClock::~ManualClock() = default;

QDateTime ManualClock::now() const { return m_start.addMSecs(m_elapsed); }
qint64 ManualClock::elapsedMs() const { return m_elapsed; }

Timer* ManualClock::createTimer(QObject* parent)
{
    auto* t = new ManualTimer(this, parent);
    m_timers.emplace_back(t);
    return t;
}

// Shifts the start instead of the elapsed time, so due times stay valid: after 5000 ms the start
// becomes utc minus 5 s, and now() gives utc.
void ManualClock::setNow(const QDateTime& utc) { m_start = utc.addMSecs(-m_elapsed); }

int ManualClock::activeTimerCount() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return t && t->m_active; }));
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_elapsed + std::max<qint64>(0, ms);
    // Runs work already queued first, so timers it starts count from the time before the move.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (;;) {
        // Repeated on each pass, since a slot may have destroyed timers or created new ones.
        m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return t.isNull(); }),
                       m_timers.end());
        ManualTimer* next = nullptr;
        for (const auto& t : m_timers) {
            // The strict comparison lets the timer created earlier go first when two fall due
            // together.
            if (t && t->m_active && t->m_due <= target && (!next || t->m_due < next->m_due))
                next = t.data();
        }
        if (!next)
            break;
        m_elapsed = std::max(m_elapsed, next->m_due);
        // Updated before the signal, so a stop() or start() made by a slot stands. The step of at
        // least 1 ms keeps a repeating timer of interval 0 from holding time still: started at 0,
        // it fires four times in advance(3), at 0, 1, 2 and 3.
        if (next->isSingleShot())
            next->m_active = false;
        else
            next->m_due = m_elapsed + std::max<qint64>(1, next->m_interval);
        emit next->timeout();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    m_elapsed = target;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace lv
