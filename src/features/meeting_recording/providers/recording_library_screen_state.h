#pragma once
// The holder of the recording library screen: the cards, the library's loading and error states,
// delete (a discard for the session being recorded) and export. The view only lays it out.

#include "features/meeting_recording/models/recording_session.h"
#include "features/meeting_recording/providers/recording_library_provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

namespace lv {

class FileManager;
class MeetingRecorder;

class RecordingLibraryScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(lv::RecordingCardsModel* cards READ cards NOTIFY attached)
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
public:
    explicit RecordingLibraryScreenState(QObject* parent = nullptr) : QObject(parent) {}
    void attach(RecordingLibraryNotifier* library, MeetingRecorder* recorder, FileManager* files);

    RecordingCardsModel* cards() const { return m_cards; }
    bool isLoading() const { return m_library && m_library->isLoading(); }
    bool hasError() const { return m_library && !m_library->errorText().isEmpty(); }
    // "加载失败: {error}"
    QString errorText() const;
    bool isEmpty() const { return m_library && m_library->hasData() && m_library->count() == 0; }

    Q_INVOKABLE void refresh();
    // Deletes the session (discarding it when it is being recorded); refreshes the library.
    Q_INVOKABLE void deleteSession(const QString& id);
    QCoro::Task<> deleteSessionTask(QString id);
    // The segment files that exist on disk, in segment order.
    static QStringList exportableFiles(const RecordingSession& session);
    // Shows the files in the file manager (the desktop's share).
    Q_INVOKABLE void exportSession(const QString& id);

signals:
    void attached();
    void stateChanged();
    // A short message: text, shown for durationMs, on red when error.
    void message(const QString& text, int durationMs, bool error);

private:
    QPointer<RecordingLibraryNotifier> m_library;
    QPointer<MeetingRecorder> m_recorder;
    FileManager* m_files = nullptr;
    RecordingCardsModel* m_cards = nullptr;
};

} // namespace lv
