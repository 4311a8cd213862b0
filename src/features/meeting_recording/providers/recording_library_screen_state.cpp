/*
 * Serves the library screen: it exposes the cards model, passes on the library's state and carries
 * out delete and export, reporting results through message(). attach() has to come first, since
 * the cards model is made there. Deleting may wait for the recorder and so runs as a coroutine,
 * while export runs straight through.
 */
#include "features/meeting_recording/providers/recording_library_screen_state.h"

#include "shared/logger.h"

#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/meeting_recording/services/recording_format.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "platform/file_manager.h"

#include <QFileInfo>

namespace lv {

namespace {
QString errorOf(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}
} // namespace

// Call it once, as each call makes another cards model owned by this object. files is kept as a
// plain pointer and must outlive this object.
void RecordingLibraryScreenState::attach(RecordingLibraryNotifier* library, MeetingRecorder* recorder,
                                         FileManager* files)
{
    m_library = library;
    m_recorder = recorder;
    m_files = files;
    m_cards = new RecordingCardsModel(library, recorder, this);
    if (library)
        connect(library, &RecordingLibraryNotifier::changed, this, &RecordingLibraryScreenState::stateChanged);
    emit attached();
    emit stateChanged();
}

QString RecordingLibraryScreenState::errorText() const
{
    // The prefix is added even when the library has no error, so check hasError before showing the
    // text.
    return m_library ? QStringLiteral("加载失败: ") + m_library->errorText() : QString();
}

void RecordingLibraryScreenState::refresh()
{
    if (m_library)
        m_library->refresh();
}

void RecordingLibraryScreenState::deleteSession(const QString& id)
{
    // The task starts at once and runs on after this returns; it turns its exceptions into
    // messages itself.
    deleteSessionTask(id);
}

// id is taken by value because the coroutine may outlive the caller's string while it waits for
// the discard.
QCoro::Task<> RecordingLibraryScreenState::deleteSessionTask(QString id)
{
    QPointer<RecordingLibraryScreenState> self(this);
    try {
        // A session being recorded or paused is still held by the recorder, so it must be ended
        // there; the others are removed directly from storage.
        if (m_recorder && m_recorder->isActive() && m_recorder->sessionId() == id)
            co_await m_recorder->discard();
        else
            RecordingStorage::deleteSession(id);
        // This object may have been destroyed during the wait, so members and signals are off
        // limits until self is checked.
        if (!self)
            co_return;
        refresh();
        emit message(QStringLiteral("录音已删除"), 2000, false);
    } catch (const std::exception& e) {
        if (self)
            emit message(QStringLiteral("删除失败: ") + errorOf(e), 4000, true);
    }
}

// Segments without a file name or whose file is gone are left out: of three segments with the
// second file missing, the first and third remain.
QStringList RecordingLibraryScreenState::exportableFiles(const RecordingSession& session)
{
    QStringList files;
    for (const RecordingSegment& s : session.segments) {
        if (s.fileName.isEmpty())
            continue;
        const QString path = RecordingStorage::segmentPath(session.id, s.fileName);
        if (QFileInfo(path).isFile())
            files << path;
    }
    return files;
}

void RecordingLibraryScreenState::exportSession(const QString& id)
{
    try {
        const std::optional<RecordingSession> s = RecordingStorage::loadMeta(id);
        // A session without stored metadata gives an empty list and so ends in the same message as
        // one without files.
        const QStringList files = s ? exportableFiles(*s) : QStringList();
        if (files.isEmpty()) {
            emit message(QStringLiteral("没有可导出的文件"), 4000, false);
            return;
        }
        QString error;
        // Without a file manager the call is skipped and error stays empty, which is when the log
        // falls back to its own wording.
        if (!m_files || !m_files->showInFolder(files.first(), &error)) {
            // The file manager's own words (and the file's path) go to the log, not to the user.
            console(QStringLiteral("[RecordingLibrary] Show in folder failed: %1").arg(error.isEmpty() ? QStringLiteral("no file manager") : error));
            emit message(QStringLiteral("导出失败：无法打开文件管理器"), 4000, true);
        }
    } catch (const std::exception& e) {
        console(QStringLiteral("[RecordingLibrary] Export failed: %1").arg(QString::fromUtf8(e.what())));
        emit message(QStringLiteral("导出失败：无法读取录音信息"), 4000, true);
    }
}

} // namespace lv
