/*
 * Records one meeting session at a time as a chain of audio segments and keeps its stored
 * description in step. Starting, pausing, resuming and stopping are coroutines around the audio
 * recorder, and a timer drives the level, the length limits and the change to a new segment. Every
 * wait may outlive the session, so a step remembers m_generation beforehand and gives up if it has
 * moved on. A stop waits for a running segment change before it finishes the last segment. Elapsed
 * time comes from clock readings, and is replaced by the length read from the file once a segment
 * ends.
 */
#include "features/meeting_recording/providers/meeting_recorder.h"

#include "features/meeting_recording/services/recording_foreground_service.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "services/audio_duration.h"
#include "services/local_storage_status.h"
#include "shared/clock.h"
#include "shared/logger.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <cmath>
#include <exception>

namespace lv {

namespace {

const Logger& log()
{
    static const Logger l(QStringLiteral("MeetingRecorder"));
    return l;
}

// Messages are read as UTF-8, which is also how toStdString() encodes the text of a
// RecordingMetaError.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Level held while there is no reading: after a reset or a stop, and on a tick where the recorder
// gives no amplitude.
constexpr double kNoLevel = -160.0;

} // namespace

// The audio recorder is not made here but on first use, by recorder(). The clock is kept by
// reference and must outlive this object; the hook may be null.
MeetingRecorder::MeetingRecorder(AudioRecorderFactory factory, Clock& clock, RecordingForegroundService* hook,
                                 Limits limits, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_clock(clock), m_hook(hook), m_limits(limits)
{
    // A description that could not be saved (a full disk, no access) is saved again while that
    // lasts; the session in memory is the one to keep.
    connect(&LocalStorageStatus::instance(), &LocalStorageStatus::retryDue, this, [this] {
        // A failure of another storage place is not this object's concern, and without a session
        // there is nothing to write.
        if (!m_session || !LocalStorageStatus::instance().isFailing(LocalStorageStatus::Place::Recordings))
            return;
        try {
            RecordingStorage::saveMeta(*m_session);
        } catch (const std::exception&) {
            // Still failing: told once already, tried again on the next retry.
        }
    });
}

MeetingRecorder::~MeetingRecorder()
{
    dispose();
}

// Makes the audio recorder on first use and keeps it for later segments. Throws when there is no
// factory or it returns null; m_recorder then stays empty, so the next call asks the factory
// again. Pausing, cancelling and reading the level use m_recorder directly and so never create a
// recorder.
AudioRecorder& MeetingRecorder::recorder()
{
    if (!m_recorder) {
        if (m_factory)
            m_recorder = m_factory();
        if (!m_recorder)
            throw std::runtime_error("没有可用的录音设备");
    }
    return *m_recorder;
}

// Asking for permission may be what creates the recorder, so a missing device shows up here as an
// exception.
QCoro::Task<bool> MeetingRecorder::hasPermission()
{
    co_return co_await recorder().hasPermission();
}

qint64 MeetingRecorder::nowMs() const
{
    return m_clock.elapsedMs();
}

// Null between segments, when m_currentIndex is -1. The pointer goes into the session's list, so
// do not keep it across an append, a removal or a wait.
const RecordingSegment* MeetingRecorder::currentSegment() const
{
    if (!m_session || m_currentIndex < 0 || m_currentIndex >= m_session->segments.size())
        return nullptr;
    return &m_session->segments[m_currentIndex];
}

int MeetingRecorder::currentSeq() const
{
    const RecordingSegment* s = currentSegment();
    return s ? s->seq : 0;
}

// Time since the segment started, less finished pauses and the pause still running. With a start
// at 1000, 500 of earlier pauses, a pause begun at 5000 and now at 6000, it is 6000 - 1000 - 500 =
// 4500, less 1000, so 3500. It stands still during a pause, because both parts grow equally.
qint64 MeetingRecorder::currentSegmentMs() const
{
    if (!currentSegment())
        return 0;
    const qint64 now = nowMs();
    qint64 e = now - m_segmentStartMs - m_pausedTotalMs;
    if (m_pauseStartMs)
        e -= now - *m_pauseStartMs;
    return std::max<qint64>(0, e);
}

int MeetingRecorder::currentSegmentSeconds() const
{
    return int(currentSegmentMs() / 1000);
}

// Adds stored durations for the other segments and the live time for the current one, whose stored
// duration is not filled in until it ends. A finished segment of 60000 and a current one at 5000
// give 65000.
qint64 MeetingRecorder::totalElapsedMs() const
{
    if (!m_session)
        return 0;
    qint64 total = 0;
    for (int i = 0; i < m_session->segments.size(); ++i) {
        if (i != m_currentIndex)
            total += m_session->segments[i].durationMs;
    }
    return total + currentSegmentMs();
}

int MeetingRecorder::totalElapsedSeconds() const
{
    return int(totalElapsedMs() / 1000);
}

bool MeetingRecorder::repairSessionDurations(RecordingSession& session)
{
    return RecordingStorage::repairSessionDurations(session);
}

void MeetingRecorder::hookUpdate(bool paused)
{
    if (m_hook)
        m_hook->update(paused);
}

void MeetingRecorder::hookStop()
{
    if (m_hook)
        m_hook->stop();
}

void MeetingRecorder::startTicker()
{
    // The timer is made and connected once and then reused; connecting it again on each start
    // would run tick() several times per timeout.
    if (!m_ticker) {
        m_ticker = m_clock.createTimer(this);
        connect(m_ticker, &Timer::timeout, this, &MeetingRecorder::tick);
    }
    m_ticker->start(m_limits.tickMs);
}

void MeetingRecorder::cancelTicker()
{
    if (m_ticker)
        m_ticker->stop();
}

// Raising the generation tells every step still waiting that its session is gone. The ticker, the
// recorder object and m_autoStopped are left as they are, so callers deal with those themselves.
void MeetingRecorder::reset()
{
    ++m_generation;
    m_session.reset();
    m_currentIndex = -1;
    m_segmentStartMs = 0;
    m_pauseStartMs.reset();
    m_pausedTotalMs = 0;
    m_silenceCounter = 0;
    m_rotating = false;
    m_nearLimitNotified = false;
    m_stopping = false;
    m_level = kNoLevel;
    m_phase = RecordingPhase::idle;
}

// Needs a session. The device is started first and the segment listed only afterwards, so a failed
// start throws and leaves the segment list unchanged.
QCoro::Task<> MeetingRecorder::startSegment()
{
    QPointer<MeetingRecorder> self(this);
    const quint64 generation = m_generation;
    const int seq = m_session->nextSeq();
    const QString fileName = RecordingSegment::fileNameFor(seq);
    const QString path = RecordingStorage::segmentPath(m_session->id, fileName);
    // Made before the wait: no temporaries live across a co_await that may throw.
    const AudioRecordSettings settings = AudioRecordSettings::meetingSegment();
    QCoro::Task<void> starting = recorder().start(settings, path);
    co_await std::move(starting);
    // The object may have been destroyed, or the session reset or replaced, during the wait;
    // members may be touched only after this check.
    if (!self || m_generation != generation || !m_session)
        co_return;

    RecordingSegment seg;
    seg.seq = seq;
    seg.fileName = fileName;
    seg.offsetMs = m_session->totalDurationMs();
    m_session->segments.append(seg);
    m_currentIndex = int(m_session->segments.size()) - 1;
    // Read after the wait, so the time the device took to start does not count as recorded.
    m_segmentStartMs = nowMs();
    m_pausedTotalMs = 0;
    m_pauseStartMs.reset();
    m_silenceCounter = 0;
    RecordingStorage::saveMeta(*m_session);
    log().info(QStringLiteral("Segment %1 started (%2)").arg(seq).arg(m_session->id));
}

// Ends the current segment for a stop. A recorder that fails to stop does not end the work:
// whatever is in the segment's file is still settled and saved.
QCoro::Task<> MeetingRecorder::finishCurrentSegment()
{
    if (!m_session || !currentSegment())
        co_return;
    QPointer<MeetingRecorder> self(this);
    const quint64 generation = m_generation;
    // Taken before the wait, so the time the device needs to stop is not added to the segment.
    const qint64 elapsed = currentSegmentMs();
    const int index = m_currentIndex;

    std::optional<QString> path;
    try {
        path = co_await recorder().stop();
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("Stop recorder failed: %1").arg(errorText(e)));
        path.reset();
    }
    if (!self || m_generation != generation || !m_session || index >= m_session->segments.size())
        co_return;

    const int seq = m_session->segments[index].seq;
    const bool kept = settleFinishedSegment(index, path, elapsed);
    // Copied only when the segment was kept: after a drop, this index belongs to another segment
    // or lies past the end.
    const qint64 duration = kept ? m_session->segments[index].durationMs : 0;
    const qint64 bytes = kept ? m_session->segments[index].bytes : 0;
    m_currentIndex = -1;
    m_segmentStartMs = 0;
    m_pauseStartMs.reset();
    m_pausedTotalMs = 0;
    RecordingStorage::saveMeta(*m_session);
    if (kept)
        log().info(QStringLiteral("Segment %1 finished: %2ms, %3B").arg(seq).arg(duration).arg(bytes));
}

// Fixes the final size and length of an ended segment, or removes it when its file is missing or
// empty. On false the index no longer refers to that segment, so callers must not use it again.
bool MeetingRecorder::settleFinishedSegment(int index, const std::optional<QString>& path, qint64 elapsedMs)
{
    RecordingSegment& seg = m_session->segments[index];
    // Without a path from the recorder, the file is looked for where the segment was told to
    // record.
    const QString file = path ? *path : RecordingStorage::segmentPath(m_session->id, seg.fileName);
    const QFileInfo info(file);
    if (!info.exists() || info.size() == 0) {
        // The device delivered nothing into it (its audio, if any came late, is in the next file):
        // a segment without a file could never be sent.
        log().warning(QStringLiteral("Segment %1 holds no audio: dropped").arg(seg.seq));
        m_session->segments.removeAt(index);
        // After a segment change the current segment sits behind the dropped one. If index is 2
        // and the current one is 3, it moves to 2.
        if (m_currentIndex > index)
            --m_currentIndex;
        m_session->recomputeOffsets();
        return false;
    }
    seg.bytes = info.size();
    // The length of the audio in the file, which is what a player shows; the wall-clock time of
    // the segment differs by what the device held back at either end.
    seg.durationMs = readAudioDurationMs(file, "mp4").value_or(elapsedMs);
    // The final length may differ from the one the next segment's offset was computed with, so the
    // offsets are worked out again.
    m_session->recomputeOffsets();
    return true;
}

// Moves the recording into a new file. The names are fixed beforehand, onSwitched updates the list
// at the moment of the change, and the old segment is settled once the recorder has finished its
// file. Needs a current segment; rotationCheck() checks this and holds m_rotating during the call.
QCoro::Task<> MeetingRecorder::rotateSegment()
{
    QPointer<MeetingRecorder> self(this);
    const quint64 generation = m_generation;
    const int index = m_currentIndex;
    const int seq = m_session->segments[index].seq;
    const QString oldPath = RecordingStorage::segmentPath(m_session->id, m_session->segments[index].fileName);
    const int nextSeq = m_session->nextSeq();
    const QString nextName = RecordingSegment::fileNameFor(nextSeq);
    const QString nextPath = RecordingStorage::segmentPath(m_session->id, nextName);
    const qint64 elapsedBefore = currentSegmentMs();

    // The audio recorder moves into the next file without stopping the capture. At that moment the
    // old segment gets its duration and the new one is listed, so that a crash from here on leaves
    // a description that names both files.
    bool switched = false;
    qint64 elapsed = elapsedBefore;
    std::exception_ptr saveFailure;
    auto onSwitched = [&, this] {
        // Set before the check below, so the error path knows the file did change even if the
        // session is gone.
        switched = true;
        if (!self || m_generation != generation || !m_session || index >= m_session->segments.size())
            return;
        const qint64 now = nowMs();
        // Must come before m_currentIndex and m_segmentStartMs change, as currentSegmentMs()
        // measures by them.
        elapsed = currentSegmentMs();
        m_session->segments[index].durationMs = elapsed;
        RecordingSegment seg;
        seg.seq = nextSeq;
        seg.fileName = nextName;
        seg.offsetMs = m_session->totalDurationMs();
        m_session->segments.append(seg);
        m_currentIndex = int(m_session->segments.size()) - 1;
        m_segmentStartMs = now;
        m_pausedTotalMs = 0;
        // Without this the pause would reach back before the new segment's start. With a pause at
        // 5000 and the change at 6000, only the time from 6000 on is taken off the new segment.
        if (m_pauseStartMs)
            m_pauseStartMs = now; // a pause that began during the change goes on in the new segment
        m_silenceCounter = 0;
        try {
            RecordingStorage::saveMeta(*m_session);
        } catch (...) {
            // Kept and rethrown after the wait, so that a failed save does not throw through the
            // recorder in the middle of its change.
            saveFailure = std::current_exception();
        }
    };
    const AudioRecordSettings settings = AudioRecordSettings::meetingSegment();
    AudioRecorder::FileSwitch result;
    try {
        QCoro::Task<AudioRecorder::FileSwitch> switching = recorder().switchFile(settings, nextPath, onSwitched);
        result = co_await std::move(switching);
    } catch (...) {
        // Once the change has happened, both segments are already listed and the error is simply
        // passed on.
        if (!self || m_generation != generation || switched)
            throw;
        // The next file could not be started. When the recorder still records the current one it
        // simply goes on (the next tick tries again); otherwise the current segment has ended.
        if (m_recorder && !m_recorder->isRecording() && m_session && index < m_session->segments.size()) {
            RecordingSegment& seg = m_session->segments[index];
            seg.durationMs = elapsedBefore;
            const QFileInfo info(oldPath);
            if (info.exists())
                seg.bytes = info.size();
            m_currentIndex = -1;
            m_segmentStartMs = 0;
            m_pauseStartMs.reset();
            m_pausedTotalMs = 0;
            RecordingStorage::saveMeta(*m_session);
            log().info(QStringLiteral("Segment %1 finished: %2ms, %3B").arg(seq).arg(seg.durationMs).arg(seg.bytes));
        }
        throw;
    }
    if (!self || m_generation != generation || !m_session || index >= m_session->segments.size())
        co_return;
    if (saveFailure)
        std::rethrow_exception(saveFailure);

    if (!result.finishError.isEmpty())
        log().warning(QStringLiteral("Stop recorder failed: %1").arg(result.finishError));
    // Uses the finished path given by the recorder, or else the old segment's known path.
    const bool kept = settleFinishedSegment(index, result.finished ? result.finished : std::optional<QString>(oldPath), elapsed);
    const qint64 oldBytes = kept ? m_session->segments[index].bytes : 0;
    if (kept)
        elapsed = m_session->segments[index].durationMs;
    if (m_stopping) {
        // A stop came during the change: no new segment is kept; the file just begun is dropped.
        try {
            co_await recorder().cancel();
        } catch (const std::exception& e) {
            log().warning(QStringLiteral("Cancel recorder failed: %1").arg(errorText(e)));
        }
        if (!self || m_generation != generation || !m_session)
            co_return;
        // The last entry is the one onSwitched appended, whose file was just cancelled. With
        // m_currentIndex at -1, the waiting stop() finds no segment left to finish.
        m_session->segments.removeLast();
        m_currentIndex = -1;
        m_segmentStartMs = 0;
        m_pauseStartMs.reset();
        m_pausedTotalMs = 0;
    }
    RecordingStorage::saveMeta(*m_session);
    if (kept)
        log().info(QStringLiteral("Segment %1 finished: %2ms, %3B").arg(seq).arg(elapsed).arg(oldBytes));
    // stop() goes on from here and reports the end itself, so the new segment is not announced.
    if (m_stopping)
        co_return;
    log().info(QStringLiteral("Segment %1 started (%2)").arg(nextSeq).arg(m_session->id));
    hookUpdate(false);
    emit changed();
}

// Does nothing while a session is active. The session is created in storage before the device
// starts, so a failed start has to remove it again.
QCoro::Task<> MeetingRecorder::startNewSession()
{
    if (isActive())
        co_return;
    QPointer<MeetingRecorder> self(this);
    reset();
    m_session = RecordingStorage::createSession();
    // Copied because reset() drops the session before its folder is deleted by this id.
    const QString id = m_session->id;
    m_phase = RecordingPhase::recording;
    m_nearLimitNotified = false;
    m_autoStopped = false;
    // Read after reset(), which raises the number; an earlier reading would make every later check
    // fail.
    const quint64 generation = m_generation;
    try {
        co_await startSegment();
    } catch (...) {
        // Nothing was recorded: the empty session goes, and the recorder is idle again.
        if (self && m_generation == generation) {
            reset();
            emit changed();
        }
        // A failed deletion is swallowed, so that the caller gets the error of the start itself.
        try {
            RecordingStorage::deleteSession(id);
        } catch (const std::exception&) {
        }
        throw;
    }
    if (!self || m_generation != generation)
        co_return;
    hookUpdate(false);
    startTicker();
    emit changed();
}

// Goes on with a stored session by adding a segment after its existing ones. If the start fails,
// only the copy in memory is dropped; unlike a new session, the stored one is not deleted, since
// it holds earlier audio.
QCoro::Task<> MeetingRecorder::resumeExisting(RecordingSession session)
{
    if (isActive())
        co_return;
    QPointer<MeetingRecorder> self(this);
    reset();
    session.status = RecordingSessionStatus::recording;
    m_session = std::move(session);
    m_phase = RecordingPhase::recording;
    // A session already past the limit does not give the notice again. With a limit of 100
    // seconds, 100000 stored milliseconds are enough to set the flag.
    m_nearLimitNotified = m_session->totalDurationMs() >= m_limits.nearLimitSeconds * 1000;
    m_autoStopped = false;
    const quint64 generation = m_generation;
    try {
        co_await startSegment();
    } catch (...) {
        if (self && m_generation == generation) {
            reset();
            emit changed();
        }
        throw;
    }
    if (!self || m_generation != generation)
        co_return;
    hookUpdate(false);
    startTicker();
    emit changed();
}

QCoro::Task<> MeetingRecorder::pause()
{
    if (m_phase != RecordingPhase::recording || m_stopping)
        co_return;
    QPointer<MeetingRecorder> self(this);
    // Time and phase change before the wait, so the elapsed time stands still at once, however
    // long the device takes. If the device fails to pause, that is logged and the phase stays
    // paused.
    m_pauseStartMs = nowMs();
    m_phase = RecordingPhase::paused;
    try {
        if (m_recorder)
            co_await m_recorder->pause();
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("Pause recorder failed: %1").arg(errorText(e)));
    }
    // A resume or stop during the wait has changed the phase, and that call reports its own state.
    if (!self || m_phase != RecordingPhase::paused)
        co_return;
    hookUpdate(true);
    emit changed();
}

QCoro::Task<> MeetingRecorder::resume()
{
    if (m_phase != RecordingPhase::paused || m_stopping)
        co_return;
    QPointer<MeetingRecorder> self(this);
    const quint64 generation = m_generation;
    // Moves the running pause into the total before it is cleared. Paused at 5000 and resumed at
    // 8000 adds 3000.
    if (m_pauseStartMs)
        m_pausedTotalMs += nowMs() - *m_pauseStartMs;
    m_pauseStartMs.reset();
    m_phase = RecordingPhase::recording;
    const bool hasSegment = currentSegment() != nullptr;
    if (hasSegment) {
        try {
            if (m_recorder)
                co_await m_recorder->resume();
        } catch (const std::exception& e) {
            log().warning(QStringLiteral("Resume recorder failed: %1").arg(errorText(e)));
        }
    } else if (!m_rotating) {
        // A segment change finished while paused: the next segment starts now.
        co_await startSegment();
    }
    if (!self || m_generation != generation || m_phase != RecordingPhase::recording)
        co_return;
    hookUpdate(false);
    emit changed();
}

// Ends the session for good. autoStopped says that the length limit ended it rather than a call
// from outside. Does nothing when no session is active or a stop is already running.
QCoro::Task<> MeetingRecorder::stop(bool autoStopped)
{
    if (!isActive() || m_stopping)
        co_return;
    QPointer<MeetingRecorder> self(this);
    const quint64 generation = m_generation;
    // Set before any wait: from now on tick(), pause() and resume() turn away, and a running
    // rotateSegment() drops the file it has just begun.
    m_stopping = true;
    m_autoStopped = autoStopped;
    cancelTicker();
    // Finishing a segment during a change would have two steps working on the recorder and the
    // list at once. The flag is tested again after each signal.
    while (m_rotating) {
        co_await qCoro(this, &MeetingRecorder::rotationFinished);
        if (!self)
            co_return;
    }
    if (m_generation != generation)
        co_return;

    // The recorder ends up stopped even when saving fails; the first failure is passed on.
    std::exception_ptr failure;
    try {
        co_await finishCurrentSegment();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_generation != generation || !m_session)
        co_return;
    // finishCurrentSegment() saved the segments; this second save adds the status and the stop
    // time.
    m_session->status = RecordingSessionStatus::stopped;
    m_session->stoppedAt = m_clock.now().toLocalTime();
    m_currentIndex = -1;
    try {
        RecordingStorage::saveMeta(*m_session);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    hookStop();
    m_phase = RecordingPhase::stopped;
    m_stopping = false;
    m_level = kNoLevel;
    log().info(QStringLiteral("Recording stopped%1: %2 total=%3s segments=%4")
                   .arg(autoStopped ? QStringLiteral(" (auto, limit reached)") : QString())
                   .arg(m_session->id)
                   .arg(totalElapsedSeconds())
                   .arg(m_session->segments.size()));
    // Listeners are told of the stopped state before a failure is thrown, so they see it either
    // way.
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
}

// Drops the session and its files. Failures to cancel or delete are only logged, so the reset at
// the end is still reached.
QCoro::Task<> MeetingRecorder::discard()
{
    QPointer<MeetingRecorder> self(this);
    cancelTicker();
    // Copied before the wait, as the session may be gone afterwards.
    const std::optional<QString> id = m_session ? std::optional<QString>(m_session->id) : std::nullopt;
    ++m_generation; // steps still waiting (a segment change) leave the session alone
    try {
        if (m_recorder)
            co_await m_recorder->cancel();
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("Cancel recorder failed: %1").arg(errorText(e)));
    }
    if (!self)
        co_return;
    hookStop();
    if (id) {
        try {
            RecordingStorage::deleteSession(*id);
        } catch (const std::exception& e) {
            log().warning(QStringLiteral("Delete discarded session failed: %1").arg(errorText(e)));
        }
    }
    reset();
    log().info(QStringLiteral("Recording discarded"));
    emit changed();
}

// Forgets the session in memory only; its files stay where they are.
void MeetingRecorder::clearCurrent()
{
    reset();
    emit changed();
}

// Releases the device and stops the hook once; the destructor calls it again without effect.
void MeetingRecorder::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    cancelTicker();
    if (m_recorder)
        m_recorder->release();
    hookStop();
}

// Runs on each timeout, also while paused, when the level is left alone and no segment change is
// looked for. Listeners are told first; then the cap is tested before the near-limit notice, so a
// session that reaches the cap stops without it.
void MeetingRecorder::tick()
{
    if (!isActive() || m_stopping)
        return;
    if (m_phase == RecordingPhase::recording && m_recorder && !m_rotating)
        m_level = m_recorder->amplitudeDbfs().value_or(kNoLevel);
    emit changed();
    const int total = totalElapsedSeconds();
    if (total >= m_limits.capSeconds) {
        // Not awaited: the coroutine starts at once and carries on by itself after its first wait.
        stop(true);
        return;
    }
    if (!m_nearLimitNotified && total >= m_limits.nearLimitSeconds) {
        m_nearLimitNotified = true;
        if (onNearLimit)
            onNearLimit();
    }
    if (m_phase == RecordingPhase::recording)
        rotationCheck();
}

// Looks for a quiet moment to change segments. Below rotationSeconds nothing happens; from there
// on it waits for enough silent readings in a row, and at segmentMaxSeconds it changes even in the
// middle of speech.
QCoro::Task<> MeetingRecorder::rotationCheck()
{
    if (m_rotating || m_phase != RecordingPhase::recording)
        co_return;
    const int s = currentSegmentSeconds();
    if (!currentSegment() || s < m_limits.rotationSeconds)
        co_return;
    QPointer<MeetingRecorder> self(this);
    m_rotating = true;
    std::optional<double> reading;
    if (m_recorder)
        reading = m_recorder->amplitudeDbfs();
    // A missing or NaN reading counts as not silent, so it breaks a run of silence.
    const bool silent = reading && !std::isnan(*reading) && *reading < m_limits.silenceThresholdDbfs;
    if (reading && !std::isnan(*reading))
        m_level = *reading;
    // Only readings in a row count: silent, silent, loud, silent gives 1, 2, 0, 1.
    m_silenceCounter = silent ? m_silenceCounter + 1 : 0;
    try {
        if (m_silenceCounter >= m_limits.silentReadings || s >= m_limits.segmentMaxSeconds)
            co_await rotateSegment();
    } catch (const std::exception& e) {
        // The error ends here, so the lines below still run; otherwise m_rotating would stay set
        // and stop() would wait for good.
        log().warning(QStringLiteral("Segment change failed: %1").arg(errorText(e)));
    }
    if (!self)
        co_return;
    // Cleared before the signal, because stop() tests the flag again as soon as the signal wakes
    // it.
    m_rotating = false;
    emit rotationFinished();
}

} // namespace lv
