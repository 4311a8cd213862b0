/*
 * Both show calls end in showKind, which replaces the current text and kind and starts one
 * single-shot timer. Its timeout and a direct hide call take the same way out.
 */
#include "app/short_messages.h"

#include "shared/clock.h"

namespace lv {

ShortMessages::ShortMessages(QObject* parent) : QObject(parent), m_timer(Clock::instance().createTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &Timer::timeout, this, &ShortMessages::hide);
}

void ShortMessages::show(const QString& text, int durationMs) { showKind(text, durationMs, Kind::Info); }

void ShortMessages::showError(const QString& text, int durationMs) { showKind(text, durationMs, Kind::Error); }

void ShortMessages::showKind(const QString& text, int durationMs, Kind kind)
{
    m_text = text;
    m_kind = kind;
    m_visible = true;
    // A duration of zero or less becomes kDefaultMs.
    m_timer->start(durationMs > 0 ? durationMs : kDefaultMs);
    emit changed();
}

void ShortMessages::hide()
{
    // Stopped even when already hidden; changed is then not emitted.
    m_timer->stop();
    if (!m_visible)
        return;
    m_visible = false;
    emit changed();
}

} // namespace lv
