#pragma once
// The holder of the recording screen: the clock, the segment card, pause/resume and stop, the
// interrupted and pending sessions found on opening, and the move to the send screen after a stop.

#include "features/meeting_recording/models/recording_session.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

namespace lv {

class MeetingRecorder;

class RecordingScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY changed)
    Q_PROPERTY(bool paused READ isPaused NOTIFY changed)
    Q_PROPERTY(QString appBarTitle READ appBarTitle NOTIFY changed)
    Q_PROPERTY(QString clockText READ clockText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    Q_PROPERTY(QString segmentHeading READ segmentHeading NOTIFY changed)
    Q_PROPERTY(QString segmentTimeText READ segmentTimeText NOTIFY changed)
    Q_PROPERTY(double segmentProgress READ segmentProgress NOTIFY changed)
    Q_PROPERTY(double levelFraction READ levelFraction NOTIFY changed)
    Q_PROPERTY(QString stopConfirmText READ stopConfirmText NOTIFY changed)
    Q_PROPERTY(bool detecting READ detecting NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasInterrupted READ hasInterrupted NOTIFY changed)
    Q_PROPERTY(QString interruptedLine READ interruptedLine NOTIFY changed)
    Q_PROPERTY(QString interruptedId READ interruptedId NOTIFY changed)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY changed)
    Q_PROPERTY(QString pendingLine READ pendingLine NOTIFY changed)
    Q_PROPERTY(QString pendingId READ pendingId NOTIFY changed)
public:
    explicit RecordingScreenState(QObject* parent = nullptr) : QObject(parent) {}
    // Follows the recorder; detects interrupted and pending sessions at once.
    void attach(MeetingRecorder* recorder);

    bool isActive() const;
    bool isPaused() const;
    QString appBarTitle() const;
    QString clockText() const;
    QString remainingText() const;
    QString segmentHeading() const;
    QString segmentTimeText() const;
    double segmentProgress() const;
    double levelFraction() const;
    QString stopConfirmText() const;
    bool detecting() const { return m_detecting; }
    bool busy() const { return m_busy; }
    bool hasInterrupted() const { return m_interrupted.has_value(); }
    QString interruptedLine() const;
    QString interruptedId() const { return m_interrupted ? m_interrupted->id : QString(); }
    bool hasPending() const { return m_pending.has_value(); }
    QString pendingLine() const;
    QString pendingId() const { return m_pending ? m_pending->id : QString(); }

    Q_INVOKABLE void detect();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void continueInterrupted();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stopRecording();
    QCoro::Task<> startTask();
    QCoro::Task<> continueTask();

signals:
    void changed();
    // The recording stopped: the screen is replaced by location.
    void leaveTo(const QString& location);
    // A short message: text, shown for durationMs, on red when error.
    void message(const QString& text, int durationMs, bool error);

private:
    void onRecorderChanged();

    QPointer<MeetingRecorder> m_recorder;
    RecordingPhase m_lastPhase = RecordingPhase::idle;
    std::optional<RecordingSession> m_interrupted;
    std::optional<RecordingSession> m_pending;
    bool m_detecting = true;
    bool m_busy = false;
};

} // namespace lv
