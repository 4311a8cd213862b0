#pragma once
// RecordingLibraryNotifier: the list of stored sessions, newest first (loading, data or
// error), and RecordingCardsModel, the library's rows as the views show them, which
// follows the list and the recorder (the card of the session being recorded is "录音中").

#include "features/meeting_recording/models/recording_session.h"
#include "shared/loadable.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>

namespace lv {

class MeetingRecorder;

class RecordingLibraryNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasData READ hasData NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    // Starts loading at once.
    explicit RecordingLibraryNotifier(QObject* parent = nullptr);

    bool isLoading() const { return m_state.isLoading(); }
    bool hasData() const { return m_state.hasData(); }
    QString errorText() const { return m_state.errorText(); }
    int count() const { return m_state.hasData() ? int(m_state.value().size()) : 0; }
    const QList<RecordingSession>* sessions() const { return m_state.valueOrNull(); }

    Q_INVOKABLE void refresh();

    // Keeps the list in step with the recorder: a recording that starts, gains a segment, stops or
    // is discarded is read again, so the library shows the running and the unsent recordings as
    // they are (not only what was stored when it was first read).
    void follow(MeetingRecorder* recorder);

signals:
    void changed();

private:
    Loadable<QList<RecordingSession>> m_state = Loadable<QList<RecordingSession>>::loading();
    QPointer<MeetingRecorder> m_recorder;
    QString m_seenSession;
    int m_seenPhase = -1;
    int m_seenSegments = -1;
};

class RecordingCardsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        SessionIdRole = Qt::UserRole + 1,
        TitleRole,
        StatusLabelRole,
        StatusColorRole,
        InfoLineRole,
        SentToRole,
        IsActiveRole,
        TargetRole,
        SegmentCountRole,
        DeleteTextRole,
    };

    RecordingCardsModel(RecordingLibraryNotifier* library, MeetingRecorder* recorder, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The session of a row (null when out of range).
    const RecordingSession* at(int row) const;
    bool isActive(const RecordingSession& s) const;

signals:
    void countChanged();

private:
    void rebuild();

    QPointer<RecordingLibraryNotifier> m_library;
    QPointer<MeetingRecorder> m_recorder;
    QList<RecordingSession> m_rows;
    QString m_activeId;
};

} // namespace lv
