/*
 * Turns pointer events into recorded clips and decides what becomes of each one. A press starts
 * the recorder asynchronously, moves choose the zone, and a release or the 60th tick leads to
 * stopRecording(), which discards or sends the clip. m_starting, m_recording and m_stopping mark
 * the phases and keep a second press or stop from overlapping the first. The coroutines are
 * started without being awaited, so they check a QPointer after resuming, before they touch
 * members.
 */
#include "features/chat/services/voice_input_state.h"

#include "shared/clock.h"
#include "shared/logger.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace lv {

namespace {

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// An empty path or a missing file is ignored, and so is a failed removal.
void deleteQuietly(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

VoiceInputState::VoiceInputState(QObject* parent) : QObject(parent) {}

VoiceInputState::~VoiceInputState()
{
    dispose();
}

void VoiceInputState::attach(VoiceInputDependencies deps)
{
    m_deps = std::move(deps);
}

// The count is 0 both at rest and in the first second of a clip. The button stays neutral for
// both, as a release that early would discard the clip as too short.
QString VoiceInputState::buttonLabel() const
{
    if (m_recordSeconds < 1)
        return QStringLiteral("按住说话");
    switch (m_recordAction) {
    case RecordingAction::Cancel:
        return QStringLiteral("松开取消");
    case RecordingAction::Transcribe:
        return QStringLiteral("松开转文字");
    case RecordingAction::None:
        break;
    }
    return QStringLiteral("松开发送");
}

QString VoiceInputState::buttonLook() const
{
    if (m_recordSeconds < 1)
        return QStringLiteral("neutral");
    switch (m_recordAction) {
    case RecordingAction::Cancel:
        return QStringLiteral("cancel");
    case RecordingAction::Transcribe:
        return QStringLiteral("transcribe");
    case RecordingAction::None:
        break;
    }
    return QStringLiteral("send");
}

QString VoiceInputState::formatSeconds(int seconds)
{
    // Negative input counts as 0; 75 gives "01:15".
    seconds = std::max(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString VoiceInputState::overlayTime() const
{
    return formatSeconds(m_recordSeconds);
}

// Follows the zone alone, without the button's exception for the first second.
QString VoiceInputState::overlayStateText() const
{
    switch (m_recordAction) {
    case RecordingAction::Cancel:
        return QStringLiteral("松开取消发送");
    case RecordingAction::Transcribe:
        return QStringLiteral("松开转文字");
    case RecordingAction::None:
        break;
    }
    return QStringLiteral("松开发送");
}

// The zones are circles of a fixed 80 pixel radius around centres that scale with the screen. On a
// 400 by 800 screen they lie at (140, 576) and (260, 576) and overlap; (200, 576) is 60 from both
// and counts as cancel, which is tested first.
RecordingAction VoiceInputState::actionAt(double x, double y, double w, double h)
{
    const auto inside = [&](double cx, double cy) { return std::hypot(x - cx, y - cy) <= kZoneRadius; };
    if (inside(0.35 * w, 0.72 * h))
        return RecordingAction::Cancel;
    if (inside(0.65 * w, 0.72 * h))
        return RecordingAction::Transcribe;
    return RecordingAction::None;
}

void VoiceInputState::pressed()
{
    startRecording();
}

void VoiceInputState::moved(double x, double y, double w, double h)
{
    if (!m_recording)
        return;
    const RecordingAction action = actionAt(x, y, w, h);
    // Only a change of zone is announced, not every pointer move.
    if (action == m_recordAction)
        return;
    m_recordAction = action;
    emit changed();
}

void VoiceInputState::released()
{
    if (m_starting) {
        // The recorder is still starting: the release is carried out once it has.
        m_releasedWhileStarting = true;
        return;
    }
    // A release after the clip went out on its own at the 60th second (or with nothing being
    // recorded) does nothing.
    if (!m_recording)
        return;
    stopRecording();
}

QCoro::Task<> VoiceInputState::startRecording()
{
    // A press is ignored while an earlier clip is still starting, running or stopping, and when
    // there is no recorder factory.
    if (m_recording || m_starting || m_stopping || m_disposed || !isAttached())
        co_return;
    QPointer<VoiceInputState> self(this);
    m_starting = true;
    m_releasedWhileStarting = false;
    try {
        // Created at the first press and kept for later clips.
        if (!m_recorder)
            m_recorder = m_deps.recorderFactory();
        // The microphone may be used on the desktop without asking.
        const QString dir = m_deps.tempDir ? m_deps.tempDir() : QString();
        const QString path =
            QStringLiteral("%1/voice_%2.m4a").arg(dir).arg(Clock::instance().now().toMSecsSinceEpoch());
        // Remembered so that dispose() can delete a clip that never reached stopRecording()'s end.
        m_path = path;
        co_await m_recorder->start(AudioRecordSettings::voiceMessage(), path);
        if (!self)
            co_return;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_starting = false;
        emit message(QStringLiteral("录音启动失败: %1").arg(errorText(e)), 4000);
        co_return;
    }
    m_starting = false;
    if (m_disposed)
        co_return;
    m_recordSeconds = 0;
    m_recordAction = RecordingAction::None;
    m_recording = true;
    // One timer serves all clips; creating it again would connect onTick() twice and count double.
    if (!m_timer) {
        m_timer = Clock::instance().createTimer(this);
        connect(m_timer, &Timer::timeout, this, &VoiceInputState::onTick);
    }
    m_timer->start(1000);
    emit changed();
    // A release during the start is made good now. The count is still 0, so the clip ends as too
    // short and its file is deleted.
    if (m_releasedWhileStarting) {
        m_releasedWhileStarting = false;
        co_await stopRecording();
    }
}

void VoiceInputState::onTick()
{
    if (!m_recording)
        return;
    ++m_recordSeconds;
    emit changed();
    // The tick that raises the count from 59 to 60 ends the clip.
    if (m_recordSeconds > kMaxSeconds - 1)
        stopRecording(true);
}

QCoro::Task<> VoiceInputState::stopRecording(bool autoSend)
{
    if (m_stopping || !m_recording)
        co_return;
    QPointer<VoiceInputState> self(this);
    m_stopping = true;
    if (m_timer)
        m_timer->stop();
    std::optional<QString> path;
    try {
        path = co_await m_recorder->stop();
    } catch (const std::exception& e) {
        // A failed stop leaves path empty; the state is still reset below, so the next press can
        // record again.
        console(QStringLiteral("Stop recording error: %1").arg(errorText(e)));
    }
    if (!self)
        co_return;
    // Copied before the reset, because the decisions below need the values of the clip that just
    // ended.
    const int seconds = m_recordSeconds;
    const RecordingAction action = m_recordAction;
    m_recordSeconds = 0;
    m_recordAction = RecordingAction::None;
    m_recording = false;
    // Cleared before sending, so a new clip can be recorded while this one is on its way. From
    // here on the local path is used, since m_path may already name the new clip.
    m_stopping = false;
    emit changed();

    if (!autoSend && seconds < 1) {
        emit message(QStringLiteral("录音时间太短"), 4000);
        if (path)
            deleteQuietly(*path);
        co_return;
    }
    if (!path || m_disposed)
        co_return;
    // The zone counts only for a release by the user; with autoSend both special cases fall
    // through to sending.
    switch (action) {
    case RecordingAction::Cancel:
        if (!autoSend) {
            deleteQuietly(*path);
            co_return;
        }
        break;
    case RecordingAction::Transcribe:
        if (!autoSend) {
            emit message(QStringLiteral("语音转文字功能即将推出"), 4000);
            deleteQuietly(*path);
            co_return;
        }
        break;
    case RecordingAction::None:
        break;
    }
    try {
        co_await m_deps.sendVoice(*path);
        if (!self)
            co_return;
        emit voiceSent();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        emit errorMessage(QStringLiteral("发送语音失败: %1").arg(errorText(e)), 4000);
    }
}

void VoiceInputState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_timer)
        m_timer->stop();
    // Kept because m_recording is cleared before the recorder is released, and the file is deleted
    // only after that: Windows refuses to remove a file that is still open.
    const bool wasRecording = m_recording;
    m_recording = false;
    m_recordSeconds = 0;
    m_recordAction = RecordingAction::None;
    if (m_recorder)
        m_recorder->release();
    if (wasRecording) {
        // A clip left unsent when the screen closes is not kept.
        deleteQuietly(m_path);
        emit changed();
    }
}

} // namespace lv
