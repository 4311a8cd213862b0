#pragma once
// The shared downloader of attachments. Each attachment (a message id and an index: 0 for a
// message's own attachment, the position for an item of a multi-attachment message) is downloaded
// at most once at a time; concurrent requests for the same attachment share one download and each
// may leave a completion hook. Data goes to "{target}.part", which takes the target name on success
// and is removed on failure. Target names are unique within the folder (" (n)" before the
// extension) and fixed for the run once chosen.
//
// Observable: changed(key) after every state change. Progress is published only when its whole
// percent changes, so a listener redraws at most about a hundred times per download.
//
// Downloads use a network client of their own (no base address, no authorization header, the
// program's certificate rule). Data is written to the file as it arrives: the network client holds
// at most DownloadLimits::readBufferBytes of a download in memory, whatever its size. A response
// with a status outside 200-299, a transfer cut short, no data for inactivityMs, a body larger
// than maxBytes, the download deadline of platform/http_limits.h passed or a file that cannot be
// written is a failure. A failure never throws: the result is none and the state
// "failed" with the error text.
//
// One instance for the run, owned by the application container and handed to the conversations.

#include "platform/http_overrides.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace lv {

namespace detail {
class PendingDownload;
}

enum class AttachmentDownloadStatus { Idle, Downloading, Completed, Failed };

struct AttachmentDownloadState {
    AttachmentDownloadStatus status = AttachmentDownloadStatus::Idle;
    std::optional<double> progress; // 0..1; none when the size was not reported
    std::optional<QString> localPath; // when completed
    std::optional<QString> error;     // when failed

    bool operator==(const AttachmentDownloadState&) const = default;
};

struct DownloadLimits {
    qint64 readBufferBytes = 512 * 1024; // what the network client may hold before it is written
    int inactivityMs = 30'000;           // no byte received for this long fails the download
    qint64 maxBytes = 1024ll * 1024 * 1024; // a larger file (announced or received) fails the download
};

class AttachmentDownloadRegistry : public QObject {
    Q_OBJECT
public:
    using CompletionHook = std::function<void(const QString& path)>;

    // http: the certificate rule of the downloads' network client (the default is strict).
    explicit AttachmentDownloadRegistry(_DevHttpOverrides http = {}, DownloadLimits limits = {},
                                        QObject* parent = nullptr);
    ~AttachmentDownloadRegistry() override;

    // "{messageId}#{index}".
    static QString keyOf(const QString& messageId, int index);
    // The last known state; idle when the key has none.
    AttachmentDownloadState stateOf(const QString& messageId, int index) const;

    // Makes sure the attachment is on disk and gives its path, or none when it cannot be had.
    // localPath: the path already recorded for it (may be empty); url: an absolute URL.
    // onCompleted is called with the final path when a download this call started or joined
    // completes (not when the file was already there).
    QCoro::Task<std::optional<QString>> ensureDownloaded(QString localPath, QString fileName, int index,
                                                         QString messageId, QString folder, QString url,
                                                         CompletionHook onCompleted = {});

    // The file name as saved: the nine unsafe characters replaced by "_", trimmed; a name that is
    // empty or made only of dots becomes "attachment".
    static QString _sanitizeFileName(const QString& name);

    // Number of downloads under way (tests, diagnostics).
    int inFlightCount() const { return int(m_inFlight.size()); }

signals:
    void changed(const QString& key);

private:
    QCoro::Task<std::optional<QString>> _runDownload(QString fileName, QString key, QString folder, QString url);
    QString _resolveTargetPath(const QString& folder, const QString& fileName, const QString& key);
    QString _deduplicateFileName(const QString& folder, const QString& name, const QString& key);
    void _seedCompleted(const QString& key, const QString& path);
    void _updateDownloading(const QString& key, std::optional<double> progress);
    QString _complete(const QString& key, const QString& path);
    void _fail(const QString& key, const QString& error);
    void setState(const QString& key, AttachmentDownloadState state);

    DownloadLimits m_limits;
    QNetworkAccessManager* m_nam = nullptr;
    QHash<QString, AttachmentDownloadState> m_states;
    QHash<QString, QPointer<detail::PendingDownload>> m_inFlight;
    QHash<QString, QString> m_targetByKey;
    QHash<QString, QString> m_keyByPath;
    QHash<QString, QList<CompletionHook>> m_hooks;
    QSet<QString> m_overwriteKeys; // keys whose target is a name already taken (no free name left)
};

} // namespace lv
