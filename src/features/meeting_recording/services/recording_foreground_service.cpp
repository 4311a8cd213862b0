/*
 * Keeps whether a recording is active or paused and shows it as a mark in front of the titles of
 * the application's windows. The base class holds the state and emits changed(); the derived class
 * then rewrites the titles from that state.
 */
#include "features/meeting_recording/services/recording_foreground_service.h"

#include <QGuiApplication>
#include <QWindow>

namespace lv {

namespace {
const QString kRecordingMark = QStringLiteral("● 录音中 · ");
const QString kPausedMark = QStringLiteral("❚❚ 录音已暂停 · ");
} // namespace

void RecordingForegroundService::update(bool paused)
{
    ++m_updates;
    m_active = true;
    m_paused = paused;
    emit changed();
}

void RecordingForegroundService::stop()
{
    ++m_stops;
    m_active = false;
    m_paused = false;
    emit changed();
}

QString RecordingForegroundService::text() const
{
    if (!m_active)
        return {};
    return m_paused ? QStringLiteral("录音已暂停") : QStringLiteral("录音中");
}

QString WindowTitleRecordingIndicator::plain(const QString& title)
{
    if (title.startsWith(kRecordingMark))
        return title.mid(kRecordingMark.size());
    if (title.startsWith(kPausedMark))
        return title.mid(kPausedMark.size());
    return title;
}

// Any old mark is removed first, so marks never pile up: "● 录音中 · App" becomes "❚❚ 录音已暂停 · App"
// when paused, and "App" once inactive.
QString WindowTitleRecordingIndicator::decorate(const QString& title, bool active, bool paused)
{
    const QString base = plain(title);
    if (!active)
        return base;
    return (paused ? kPausedMark : kRecordingMark) + base;
}

void WindowTitleRecordingIndicator::update(bool paused)
{
    // The base call comes first because applyToWindows() reads the state it sets.
    RecordingForegroundService::update(paused);
    applyToWindows();
}

void WindowTitleRecordingIndicator::stop()
{
    RecordingForegroundService::stop();
    applyToWindows();
}

void WindowTitleRecordingIndicator::applyToWindows()
{
    // Without a GUI application there are no windows to mark.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* w : windows) {
        if (w->flags().testFlag(Qt::Popup) || w->flags().testFlag(Qt::ToolTip))
            continue;
        const QString title = decorate(w->title(), isActive(), isPaused());
        // Unchanged titles are not set again.
        if (title != w->title())
            w->setTitle(title);
    }
}

} // namespace lv
