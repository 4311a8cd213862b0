#pragma once
// One voice at a time across the application: a player that starts claims playback, and every
// other player that follows the coordinator pauses.

#include <QObject>
#include <QPointer>

namespace lv {

class VoicePlaybackCoordinator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // who starts playing; the one playing before is told to pause.
    void claim(QObject* who)
    {
        if (m_current == who)
            return;
        m_current = who;
        emit nowPlayingChanged(who);
    }
    // who stopped playing (paused, completed or gone).
    void relinquish(QObject* who)
    {
        if (m_current == who)
            m_current = nullptr;
    }
    QObject* current() const { return m_current; }

signals:
    // Everyone but who pauses.
    void nowPlayingChanged(QObject* who);

private:
    QPointer<QObject> m_current;
};

} // namespace lv
