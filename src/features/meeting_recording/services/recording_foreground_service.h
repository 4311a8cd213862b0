#pragma once
// RecordingForegroundService: the hook through which a platform keeps a recording
// visible while the window is hidden. The recorder calls update(paused) after a session starts or
// continues, after each rotation, pause and resume, and stop() on stop, discard and disposal.
//
// The desktop version (WindowTitleRecordingIndicator) keeps a flag and a text that the views can
// show, and marks the title of every top-level window ("● 录音中 · LumenVale"), so the taskbar
// entry shows the recording while the window is minimised or hidden. A Qt application keeps
// running (and recording) while its window is hidden.

#include <QObject>
#include <QString>

namespace lv {

class RecordingForegroundService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY changed)
    Q_PROPERTY(bool paused READ isPaused NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    using QObject::QObject;
    ~RecordingForegroundService() override = default;

    virtual void update(bool paused);
    virtual void stop();

    bool isActive() const { return m_active; }
    bool isPaused() const { return m_paused; }
    // "录音中" / "录音已暂停" while active, else empty.
    QString text() const;
    // How many times update() and stop() were called (tests).
    int updateCount() const { return m_updates; }
    int stopCount() const { return m_stops; }

signals:
    void changed();

private:
    bool m_active = false;
    bool m_paused = false;
    int m_updates = 0;
    int m_stops = 0;
};

// The desktop hook: also writes the state into the titles of the top-level windows.
class WindowTitleRecordingIndicator final : public RecordingForegroundService {
    Q_OBJECT
public:
    using RecordingForegroundService::RecordingForegroundService;
    void update(bool paused) override;
    void stop() override;
    // "● 录音中 · {title}" / "❚❚ 录音已暂停 · {title}", or title itself when not active.
    static QString decorate(const QString& title, bool active, bool paused);
    // The title without a decoration of ours.
    static QString plain(const QString& title);

private:
    void applyToWindows();
};

} // namespace lv
