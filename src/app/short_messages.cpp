#include "app/short_messages.h"

#include "shared/clock.h"

namespace lv {

ShortMessages::ShortMessages(QObject* parent) : QObject(parent), m_timer(Clock::instance().createTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &Timer::timeout, this, &ShortMessages::hide);
}

void ShortMessages::show(const QString& text, int durationMs)
{
    m_text = text;
    m_visible = true;
    m_timer->start(durationMs > 0 ? durationMs : kDefaultMs);
    emit changed();
}

void ShortMessages::hide()
{
    m_timer->stop();
    if (!m_visible)
        return;
    m_visible = false;
    emit changed();
}

} // namespace lv
