#pragma once
// MeetingRecorder: records a real-life meeting into a RecordingSession of consecutive
// segment files. A segment is closed and the next one opened once it has run 900 s and two
// consecutive one-second amplitude readings are below -45 dBFS, and at the latest at 960 s; the
// whole recording is capped at 10800 s, with the near-limit callback at 10500 s. Pauses do not
// count. One recorder per application (the container owns it); it notifies (changed()) on every
// change and every second while recording or paused.
//
// Time comes from the injected Clock (a ManualClock in tests); the audio recorder from the injected
// factory (a fake in tests). The constants can be replaced for tests; production uses Limits{}.

#include "features/meeting_recording/models/recording_session.h"
#include "platform/audio_recorder.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace lv {

class Clock;
class Timer;
class RecordingForegroundService;

// The product constants; tests may inject shorter ones.
struct MeetingRecorderLimits {
    qint64 rotationSeconds = 900;
    qint64 segmentMaxSeconds = 960;
    double silenceThresholdDbfs = -45.0;
    int silentReadings = 2;
    qint64 nearLimitSeconds = 10500;
    qint64 capSeconds = 10800;
    qint64 tickMs = 1000;
};

class MeetingRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(int phase READ phaseValue NOTIFY changed)
    Q_PROPERTY(bool active READ isActive NOTIFY changed)
    Q_PROPERTY(bool paused READ isPaused NOTIFY changed)
    Q_PROPERTY(QString sessionId READ sessionId NOTIFY changed)
    Q_PROPERTY(int totalElapsedSeconds READ totalElapsedSeconds NOTIFY changed)
    Q_PROPERTY(int currentSegmentSeconds READ currentSegmentSeconds NOTIFY changed)
    Q_PROPERTY(int currentSeq READ currentSeq NOTIFY changed)
    Q_PROPERTY(int segmentCount READ segmentCount NOTIFY changed)
    Q_PROPERTY(bool autoStopped READ autoStopped NOTIFY changed)
    Q_PROPERTY(double levelDbfs READ levelDbfs NOTIFY changed)
public:
    using Limits = MeetingRecorderLimits;

    // factory: makes the audio recorder (once, on first use). clock and hook are not owned and
    // must outlive the recorder; hook may be null.
    MeetingRecorder(AudioRecorderFactory factory, Clock& clock, RecordingForegroundService* hook,
                    Limits limits = {}, QObject* parent = nullptr);
    ~MeetingRecorder() override;

    RecordingPhase phase() const { return m_phase; }
    int phaseValue() const { return int(m_phase); }
    bool isActive() const { return m_phase == RecordingPhase::recording || m_phase == RecordingPhase::paused; }
    bool isPaused() const { return m_phase == RecordingPhase::paused; }
    const std::optional<RecordingSession>& session() const { return m_session; }
    QString sessionId() const { return m_session ? m_session->id : QString(); }
    // The segment being recorded (the last of the session's segments), or none.
    const RecordingSegment* currentSegment() const;
    int currentSeq() const;
    int segmentCount() const { return m_session ? int(m_session->segments.size()) : 0; }
    bool autoStopped() const { return m_autoStopped; }
    bool isRotating() const { return m_rotating; }
    const Limits& limits() const { return m_limits; }
    // The last amplitude reading while recording (-160 when none).
    double levelDbfs() const { return m_level; }

    // Whole seconds: finished segments' durations plus the current segment's elapsed time.
    int totalElapsedSeconds() const;
    qint64 totalElapsedMs() const;
    int currentSegmentSeconds() const;
    qint64 currentSegmentMs() const;

    // Run once per session at the near-limit point (the container shows the notification).
    std::function<void()> onNearLimit;

    // The audio recorder's microphone permission (the desktop always has it).
    QCoro::Task<bool> hasPermission();

    // Each ignored while recording or paused. Failures (creating the session, starting the first
    // segment, saving) reach the caller.
    QCoro::Task<> startNewSession();
    QCoro::Task<> resumeExisting(RecordingSession session);
    QCoro::Task<> pause();
    QCoro::Task<> resume();
    QCoro::Task<> stop(bool autoStopped = false);
    QCoro::Task<> discard();
    void clearCurrent();
    void dispose();

    static bool repairSessionDurations(RecordingSession& session);

    // Runs one tick at once (the ticker calls it every second).
    void tick();

signals:
    void changed();
    // A rotation check finished (tests wait for it).
    void rotationFinished();

private:
    AudioRecorder& recorder();
    QCoro::Task<> startSegment();
    // After the recorder finished the file of segment index (path, when it said): the segment
    // gets the file's size and the length of its audio, or goes when the file is missing or empty.
    // False when it went.
    bool settleFinishedSegment(int index, const std::optional<QString>& path, qint64 elapsedMs);
    QCoro::Task<> finishCurrentSegment();
    QCoro::Task<> rotationCheck();
    // Moves the recording into the next segment's file without a gap in the capture.
    QCoro::Task<> rotateSegment();
    void startTicker();
    void cancelTicker();
    void reset();
    void hookUpdate(bool paused);
    void hookStop();
    qint64 nowMs() const;

    AudioRecorderFactory m_factory;
    std::unique_ptr<AudioRecorder> m_recorder;
    Clock& m_clock;
    QPointer<RecordingForegroundService> m_hook;
    Limits m_limits;
    Timer* m_ticker = nullptr;

    RecordingPhase m_phase = RecordingPhase::idle;
    std::optional<RecordingSession> m_session;
    int m_currentIndex = -1; // index of the current segment in the session, -1 when none
    qint64 m_segmentStartMs = 0;
    qint64 m_pausedTotalMs = 0;
    std::optional<qint64> m_pauseStartMs;
    int m_silenceCounter = 0;
    bool m_rotating = false;
    bool m_nearLimitNotified = false;
    bool m_autoStopped = false;
    bool m_disposed = false;
    bool m_stopping = false;
    // Changes whenever the session is replaced or cleared: a step that resumes after a wait and
    // finds another generation leaves everything alone.
    quint64 m_generation = 0;
    double m_level = -160.0;
};

} // namespace lv
