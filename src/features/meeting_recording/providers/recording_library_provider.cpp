/*
 * Loads the stored sessions into one loadable state and presents them as list rows. Each refresh
 * replaces the notifier's state as a whole and emits changed(), on which the model copies the list
 * and resets itself. The recorder drives both sides separately: the notifier rereads storage when
 * session, phase or segment count differ, while the model rebuilds when the id of the active
 * session differs.
 */
#include "features/meeting_recording/providers/recording_library_provider.h"

#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/meeting_recording/services/recording_format.h"
#include "features/meeting_recording/services/recording_storage.h"

namespace lv {

RecordingLibraryNotifier::RecordingLibraryNotifier(QObject* parent) : QObject(parent)
{
    refresh();
}

// Reads synchronously, so the new state is in place when the call returns. A failed read replaces
// the earlier list with the error text, and changed() goes out either way.
void RecordingLibraryNotifier::refresh()
{
    try {
        m_state = Loadable<QList<RecordingSession>>::data(RecordingStorage::loadAll());
    } catch (const std::exception& e) {
        m_state = Loadable<QList<RecordingSession>>::error(QString::fromUtf8(e.what()));
    }
    emit changed();
}

// Following the same recorder twice still leaves one connection, because the old one is cut first.
// Null just ends the following. m_seenSegments starts at -1, which no segment count equals, so the
// first signal always rereads the list.
void RecordingLibraryNotifier::follow(MeetingRecorder* recorder)
{
    if (m_recorder)
        disconnect(m_recorder, nullptr, this, nullptr);
    m_recorder = recorder;
    if (!recorder)
        return;
    // The recorder tells every second while it runs; the list is read again only when what it
    // shows of the recording changed.
    connect(recorder, &MeetingRecorder::changed, this, [this] {
        const QString session = m_recorder->sessionId();
        const int phase = int(m_recorder->phase());
        const int segments = m_recorder->segmentCount();
        if (session == m_seenSession && phase == m_seenPhase && segments == m_seenSegments)
            return;
        // Stored before refresh(), which emits changed(): if a listener makes the recorder signal
        // again, the values already match and the list is not reread in a loop.
        m_seenSession = session;
        m_seenPhase = phase;
        m_seenSegments = segments;
        refresh();
    });
}

RecordingCardsModel::RecordingCardsModel(RecordingLibraryNotifier* library, MeetingRecorder* recorder, QObject* parent)
    : QAbstractListModel(parent), m_library(library), m_recorder(recorder)
{
    if (library)
        connect(library, &RecordingLibraryNotifier::changed, this, &RecordingCardsModel::rebuild);
    if (recorder) {
        connect(recorder, &MeetingRecorder::changed, this, [this] {
            // A paused recording still counts as active, so pausing keeps the id and causes no
            // rebuild here; when the recording ends the id turns empty and its card loses the
            // active mark.
            const QString id = m_recorder && m_recorder->isActive() ? m_recorder->sessionId() : QString();
            if (id != m_activeId)
                rebuild();
        });
    }
    // The notifier loads in its own constructor, before this model could connect, so the first
    // rows have to be fetched here.
    rebuild();
}

// Replaces all rows, which invalidates every pointer at() has handed out. countChanged() follows
// endResetModel() so that listeners read the new count; going from 3 rows to 3 others resets the
// model but leaves the count signal out.
void RecordingCardsModel::rebuild()
{
    beginResetModel();
    const int before = int(m_rows.size());
    m_rows = m_library && m_library->sessions() ? *m_library->sessions() : QList<RecordingSession>();
    m_activeId = m_recorder && m_recorder->isActive() ? m_recorder->sessionId() : QString();
    endResetModel();
    if (before != m_rows.size())
        emit countChanged();
}

int RecordingCardsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

const RecordingSession* RecordingCardsModel::at(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr;
}

bool RecordingCardsModel::isActive(const RecordingSession& s) const
{
    return !m_activeId.isEmpty() && s.id == m_activeId;
}

QVariant RecordingCardsModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which at() gives null, so it ends in an empty QVariant.
    const RecordingSession* s = at(index.row());
    if (!s)
        return {};
    const bool active = isActive(*s);
    namespace f = recording_format;
    switch (role) {
    case SessionIdRole:
        return s->id;
    case TitleRole:
        return s->title;
    case StatusLabelRole:
        return f::cardStatusLabel(s->status, active);
    case StatusColorRole:
        return f::cardStatusColor(s->status, active);
    case InfoLineRole:
        return f::cardInfoLine(*s);
    case SentToRole:
        return f::cardSentTo(*s);
    case IsActiveRole:
        return active;
    case TargetRole:
        return f::cardTarget(*s, active);
    case SegmentCountRole:
        return int(s->segments.size());
    case DeleteTextRole:
        return f::deleteConfirmText(s->title, int(s->segments.size()));
    }
    return {};
}

QHash<int, QByteArray> RecordingCardsModel::roleNames() const
{
    // Views bind to these names; a new role needs an entry here as well as a case in data().
    return {{SessionIdRole, "sessionId"},     {TitleRole, "title"},         {StatusLabelRole, "statusLabel"},
            {StatusColorRole, "statusColor"}, {InfoLineRole, "infoLine"},   {SentToRole, "sentTo"},
            {IsActiveRole, "isActive"},       {TargetRole, "target"},       {SegmentCountRole, "segmentCount"},
            {DeleteTextRole, "deleteText"}};
}

} // namespace lv
