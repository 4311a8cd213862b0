#pragma once
// Pieces of the start-up sequence that live outside main(): the download base folder and the
// foreground observer.

#include <QObject>
#include <QString>
#include <functional>

namespace lv {

class PathProvider;

// Creates "{Downloads}/lumenvale" (or under the documents folder when there is no Downloads
// folder) and prints where it is. Never throws; returns the folder, or an empty string on failure.
QString _ensureLumenvaleDownloadDir(const PathProvider& paths);

// Makes the program's own data that an older version left readable by others private again: the
// documents folder (0700), the search index, avatars and recordings below it, and the settings file
// with its folder. New files are private anyway (see platform/file_modes.h).
void _makeOwnDataPrivate(const PathProvider& paths, const QString& settingsFile);

// Tells the notification service whether the application is in the foreground.
class AppForegroundObserver : public QObject {
    Q_OBJECT
public:
    using Setter = std::function<void(bool)>;
    // Registers with the application's state changes and reports "in the foreground" at once.
    explicit AppForegroundObserver(Setter setForeground, QObject* parent = nullptr);

    // The lifecycle callback (Qt::ApplicationActive is the resumed state).
    void didChangeAppLifecycleState(Qt::ApplicationState state);

private:
    Setter m_set;
};

} // namespace lv
