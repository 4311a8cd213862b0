#pragma once
// LocalStorageStatus: failures of the program's local files that the user is told about. A full
// disk, a file or folder that cannot be written (a read-only folder, a folder where a file should
// be), or a damaged conversation cache shown while the service cannot be reached. What is in memory
// stays; the places that failed write again when told to retry, and the next change writes
// everything anyway.
//
// Each cause is told once, as a short message at the bottom of the window, and not again while it
// lasts: it is over when every place that failed with it has written successfully since. While any
// cause lasts, retryDue() comes every retryIntervalMs(), so that a place that failed writes again
// once space or access returns, without waiting for the next change.
//
// One per process. reportFailure() and reportSuccess() may be called from any thread; the signals
// come on the thread the status lives on (the UI thread).

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;

namespace lv {

class LocalStorageStatus : public QObject {
    Q_OBJECT
    // The text of the last cause told (empty when none was told or every cause is over).
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
public:
    enum class Cause { DiskFull, NoAccess, Damaged };
    enum class Place { Messages, SearchIndex, Recordings };
    static constexpr int kRetryMs = 15000;

    static LocalStorageStatus& instance();

    void reportFailure(Place place, Cause cause);
    // A write of place succeeded: every cause it failed with is over for it.
    void reportSuccess(Place place);

    // Whether place has a failure not yet followed by a success.
    bool isFailing(Place place) const;
    bool isFailing(Place place, Cause cause) const;
    // Whether cause lasts (some place failed with it and has not written since).
    bool lasts(Cause cause) const;
    QString message() const;

    // The text the user sees for cause when place is the first to fail with it.
    static QString textFor(Cause cause, Place place);
    // Why a write of about bytesNeeded bytes at path failed: no room left on its file system, else
    // no access.
    static Cause classifyWriteFailure(const QString& path, qint64 bytesNeeded);

    int retryIntervalMs() const { return m_retryMs; }
    void setRetryIntervalMs(int ms);
    // Forgets every cause (tests).
    void _reset();

signals:
    // A cause began: the text to show, once.
    void told(const QString& text);
    void messageChanged();
    // The places that failed may write again now.
    void retryDue();

private:
    LocalStorageStatus();
    void apply(); // on the status's thread: tells new causes, runs the retry timer

    mutable QMutex m_mutex;
    QHash<Cause, QSet<Place>> m_failing; // guarded by m_mutex
    QSet<Cause> m_told;                  // the status's thread only
    QString m_message;
    QTimer* m_retry;
    int m_retryMs = kRetryMs;
};

} // namespace lv
