/*
 * Turns the recorder's state into the texts and fractions of the recording screen, computed afresh
 * at each read, so changed() is all a view has to follow. detect() looks in storage for a session
 * to continue and one to send. Starting and continuing are coroutines that share m_busy, so only
 * one of them runs at a time. Leaving the screen hangs on the recorder's phase change and not on
 * the stop button, so an automatic stop takes the same path.
 */
#include "features/meeting_recording/providers/recording_screen_state.h"

#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/meeting_recording/services/recording_format.h"
#include "features/meeting_recording/services/recording_storage.h"

#include <algorithm>
#include <cmath>

namespace lv {

namespace f = recording_format;

namespace {
QString errorOf(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}
} // namespace

void RecordingScreenState::attach(MeetingRecorder* recorder)
{
    m_recorder = recorder;
    if (recorder) {
        // Taking over the current phase lets a stop be recognised even when the recording began
        // before this screen was attached. m_detecting stays true until detect() runs.
        m_lastPhase = recorder->phase();
        connect(recorder, &MeetingRecorder::changed, this, &RecordingScreenState::onRecorderChanged);
    }
    emit changed();
}

bool RecordingScreenState::isActive() const
{
    // m_recorder turns null when the recorder is destroyed; the getters then fall back to inactive
    // or zero.
    return m_recorder && m_recorder->isActive();
}

bool RecordingScreenState::isPaused() const
{
    return m_recorder && m_recorder->isPaused();
}

QString RecordingScreenState::appBarTitle() const
{
    return f::recordingTitle(isActive());
}

QString RecordingScreenState::clockText() const
{
    return f::formatHms(m_recorder ? m_recorder->totalElapsedSeconds() : 0);
}

QString RecordingScreenState::remainingText() const
{
    return f::remainingText(m_recorder ? m_recorder->totalElapsedSeconds() : 0);
}

QString RecordingScreenState::segmentHeading() const
{
    return QStringLiteral("第 %1 段").arg(m_recorder ? m_recorder->currentSeq() : 0);
}

QString RecordingScreenState::segmentTimeText() const
{
    return f::segmentTimeText(m_recorder ? m_recorder->currentSegmentSeconds() : 0);
}

double RecordingScreenState::segmentProgress() const
{
    return f::segmentProgress(m_recorder ? m_recorder->currentSegmentSeconds() : 0);
}

// With the scale below, -45 dBFS gives (-45 + 60) / 60 = 0.25, and the recorder's -160 for no
// reading gives about -1.67, which is clamped to 0.
double RecordingScreenState::levelFraction() const
{
    if (!m_recorder || !m_recorder->isActive() || m_recorder->isPaused())
        return 0;
    // -60 dBFS and below shows empty, 0 dBFS full.
    return std::clamp((m_recorder->levelDbfs() + 60.0) / 60.0, 0.0, 1.0);
}

QString RecordingScreenState::stopConfirmText() const
{
    return f::stopConfirmText(m_recorder ? m_recorder->totalElapsedSeconds() : 0,
                              m_recorder ? m_recorder->segmentCount() : 0);
}

QString RecordingScreenState::interruptedLine() const
{
    return m_interrupted ? f::interruptedLine(*m_interrupted) : QString();
}

QString RecordingScreenState::pendingLine() const
{
    return m_pending ? f::pendingLine(*m_pending) : QString();
}

void RecordingScreenState::detect()
{
    // A stored status of recording is read below as an interruption, which would be wrong for a
    // session that is still running. Storage is therefore not consulted, and earlier findings stay
    // as they were.
    if (isActive()) {
        m_detecting = false;
        emit changed();
        return;
    }
    // Collected in locals so that both members change together at the end; if loadAll() throws,
    // both are cleared.
    std::optional<RecordingSession> interrupted;
    std::optional<RecordingSession> pending;
    try {
        const QList<RecordingSession> all = RecordingStorage::loadAll();
        for (const RecordingSession& s : all) {
            // The first match of each status wins: with two interrupted sessions and then a
            // stopped one, the first and the third are kept.
            if (!interrupted && s.status == RecordingSessionStatus::recording)
                interrupted = s;
            if (!pending && s.status == RecordingSessionStatus::stopped)
                pending = s;
        }
        // Saved only when the repair returns true. If saving fails, the repaired copy is still the
        // one offered.
        if (interrupted && MeetingRecorder::repairSessionDurations(*interrupted))
            RecordingStorage::saveMeta(*interrupted);
    } catch (const std::exception&) {
        // Whatever was found so far stays.
    }
    m_interrupted = interrupted;
    m_pending = pending;
    m_detecting = false;
    emit changed();
}

void RecordingScreenState::startRecording()
{
    startTask();
}

QCoro::Task<> RecordingScreenState::startTask()
{
    if (m_busy || !m_recorder)
        co_return;
    QPointer<RecordingScreenState> self(this);
    // Set before the first wait, so a second press, or a continue, returns at the check above.
    m_busy = true;
    emit changed();
    try {
        const bool granted = co_await m_recorder->hasPermission();
        if (!self)
            co_return;
        if (granted)
            co_await m_recorder->startNewSession();
    } catch (const std::exception& e) {
        if (self)
            emit message(QStringLiteral("开始录音失败：") + errorOf(e), 4000, true);
    }
    // Success, refused permission and a caught failure all come through here, so m_busy is
    // released in each case while the object lives.
    if (!self)
        co_return;
    m_busy = false;
    emit changed();
}

void RecordingScreenState::continueInterrupted()
{
    continueTask();
}

QCoro::Task<> RecordingScreenState::continueTask()
{
    if (!m_interrupted || m_busy || !m_recorder)
        co_return;
    QPointer<RecordingScreenState> self(this);
    m_busy = true;
    emit changed();
    try {
        const bool granted = co_await m_recorder->hasPermission();
        // self is tested first because reading m_interrupted needs a living object. m_interrupted
        // is tested again since a detect() during the permission wait may have emptied it.
        if (self && granted && m_interrupted) {
            // The session is passed by value, so the task keeps its own copy whatever happens to
            // m_interrupted meanwhile.
            QCoro::Task<> resuming = m_recorder->resumeExisting(*m_interrupted);
            co_await std::move(resuming);
            if (self) {
                m_interrupted.reset();
                m_pending.reset();
            }
        }
    } catch (const std::exception& e) {
        if (self) {
            emit message(QStringLiteral("继续录音失败：") + errorOf(e), 4000, true);
            // Reads storage again so that the offer matches what is stored after the failed
            // attempt.
            detect();
        }
    }
    if (!self)
        co_return;
    m_busy = false;
    emit changed();
}

void RecordingScreenState::togglePause()
{
    if (!m_recorder)
        return;
    // The tasks are not awaited; the screen learns of the new phase through the recorder's
    // changed().
    if (m_recorder->isPaused())
        m_recorder->resume();
    else
        m_recorder->pause();
}

void RecordingScreenState::stopRecording()
{
    if (m_recorder)
        m_recorder->stop();
}

void RecordingScreenState::onRecorderChanged()
{
    const RecordingPhase phase = m_recorder->phase();
    const bool wasActive = m_lastPhase == RecordingPhase::recording || m_lastPhase == RecordingPhase::paused;
    // Updated before any signal goes out, so a nested or later changed() compares with the new
    // phase: recording to stopped leaves the screen once, and stopped to stopped does nothing.
    m_lastPhase = phase;
    emit changed();
    if (wasActive && phase == RecordingPhase::stopped && m_recorder->session()) {
        // The message goes out before leaveTo(), which has the screen replaced.
        if (m_recorder->autoStopped())
            emit message(QStringLiteral("已达到 3 小时上限，录音已自动停止"), 4000, false);
        emit leaveTo(f::sendLocation(m_recorder->session()->id));
    }
}

} // namespace lv
