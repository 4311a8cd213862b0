#pragma once
// Press-to-talk in the composer's voice mode: the recorder of the screen, the 1-second record
// timer, the zone under the pointer (cancel, speech to text, or send) and what a release does
// with the clip: too short, cancelled, "speech to text" (not available yet), or sent as a voice
// message. At the 60th second the clip is sent on its own.

#include "platform/audio_recorder.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace lv {

class Timer;

enum class RecordingAction { None, Cancel, Transcribe };

// What the voice input uses; given by the application container.
struct VoiceInputDependencies {
    AudioRecorderFactory recorderFactory;            // one recorder for the screen's life
    std::function<QCoro::Task<>(QString)> sendVoice; // posts a finished clip
    std::function<QString()> tempDir;                // where clips are recorded
};

class VoiceInputState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(int recordSeconds READ recordSeconds NOTIFY changed)
    // 0 none, 1 cancel, 2 transcribe.
    Q_PROPERTY(int recordAction READ recordActionValue NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    // The button's look: "neutral", "cancel", "transcribe" or "send".
    Q_PROPERTY(QString buttonLook READ buttonLook NOTIFY changed)
    Q_PROPERTY(QString overlayTime READ overlayTime NOTIFY changed)
    Q_PROPERTY(QString overlayStateText READ overlayStateText NOTIFY changed)
public:
    static constexpr int kMaxSeconds = 60;
    static constexpr double kZoneRadius = 80.0;

    explicit VoiceInputState(QObject* parent = nullptr);
    ~VoiceInputState() override;

    void attach(VoiceInputDependencies deps);
    bool isAttached() const { return bool(m_deps.recorderFactory); }

    bool recording() const { return m_recording; }
    int recordSeconds() const { return m_recordSeconds; }
    RecordingAction recordAction() const { return m_recordAction; }
    int recordActionValue() const { return int(m_recordAction); }
    QString buttonLabel() const;
    QString buttonLook() const;
    QString overlayTime() const;
    QString overlayStateText() const;

    // The zone under a pointer at (x, y) on a screen w by h.
    static RecordingAction actionAt(double x, double y, double w, double h);
    // "{MM}:{SS}" of whole seconds.
    static QString formatSeconds(int seconds);

    // Pointer down, move (screen coordinates and size), up or cancelled.
    Q_INVOKABLE void pressed();
    Q_INVOKABLE void moved(double x, double y, double w, double h);
    Q_INVOKABLE void released();

    // The screen closes: the timer stops and the recorder is released.
    void dispose();

    // The steps themselves, awaitable for tests.
    QCoro::Task<> startRecording();
    QCoro::Task<> stopRecording(bool autoSend = false);

signals:
    void changed();
    // A short message for the window (text, duration in ms).
    void message(const QString& text, int durationMs);
    // A failure for the window, on the error colour.
    void errorMessage(const QString& text, int durationMs);
    // A clip was sent: the list goes to its newest end.
    void voiceSent();

private:
    void onTick();

    VoiceInputDependencies m_deps;
    std::unique_ptr<AudioRecorder> m_recorder;
    Timer* m_timer = nullptr;
    QString m_path; // the clip being recorded
    bool m_recording = false;  // the overlay is shown and the timer runs
    bool m_starting = false;   // the recorder is being started
    bool m_releasedWhileStarting = false;
    bool m_stopping = false;
    bool m_disposed = false;
    int m_recordSeconds = 0;
    RecordingAction m_recordAction = RecordingAction::None;
};

} // namespace lv
