/*
 * Fetches attachments over HTTP into a folder and keeps the last known state of each under a text
 * key, announcing changes through changed(). ensureDownloaded() answers from disk if it can, joins
 * a download already running for the key, or starts _runDownload() and passes its result to the
 * callers that joined. _runDownload() chooses a target, streams the body into a ".part" file,
 * checks the reply and renames the file; _complete() or _fail() then settles the state and the
 * hooks. The maps are changed without a lock, so calls belong on the object's own thread.
 */
#include "services/attachment_download_registry.h"

#include "services/download_layout.h"
#include "platform/http_limits.h"
#include "platform/http_overrides.h"
#include "shared/logger.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace lv {

namespace detail {

// The shared result of one download under way; callers that join it wait for finished().
class PendingDownload : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // finished() is emitted once, so a caller that finds this set must read the result instead of
    // waiting.
    bool done = false;
    std::optional<QString> result;

    // Stores the outcome before emitting, because a waiter may be resumed inside the emit and
    // reads result at once.
    void finish(std::optional<QString> value)
    {
        done = true;
        result = std::move(value);
        emit finished();
    }

signals:
    void finished();
};

} // namespace detail

namespace {

Logger& log()
{
    static Logger logger(QStringLiteral("AttachmentDownloadRegistry"));
    return logger;
}

// Rounds to the nearest percent, so 0.374 gives 37 and 0.376 gives 38. An unknown progress stays
// none and therefore differs from 0 percent.
std::optional<int> wholePercent(std::optional<double> progress)
{
    if (!progress)
        return std::nullopt;
    return int(std::lround(*progress * 100.0));
}

// Carries the failure text as UTF-8, which is why the handler in _runDownload() reads what() with
// fromUtf8().
class DownloadError : public std::runtime_error {
public:
    explicit DownloadError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

} // namespace

AttachmentDownloadRegistry::AttachmentDownloadRegistry(_DevHttpOverrides http, DownloadLimits limits, QObject* parent)
    : QObject(parent), m_limits(limits), m_nam(http.createNetworkAccessManager(this))
{
}

AttachmentDownloadRegistry::~AttachmentDownloadRegistry() = default;

// Message "m1" with index 2 gives "m1#2"; states, hooks, targets and running downloads are all
// looked up by this text.
QString AttachmentDownloadRegistry::keyOf(const QString& messageId, int index)
{
    return messageId + u'#' + QString::number(index);
}

AttachmentDownloadState AttachmentDownloadRegistry::stateOf(const QString& messageId, int index) const
{
    return m_states.value(keyOf(messageId, index));
}

QString AttachmentDownloadRegistry::_sanitizeFileName(const QString& name)
{
    const QString safe = replaceUnsafeNameChars(name).trimmed();
    // Tested after trimming, so a name of blanks alone also gets the fallback. The names "." and
    // ".." would mean a folder, not a file.
    if (safe.isEmpty() || isDotsOnlyName(safe))
        return QStringLiteral("attachment");
    return safe;
}

// The state is stored before the signal, so a listener that calls stateOf() sees the new value.
void AttachmentDownloadRegistry::setState(const QString& key, AttachmentDownloadState state)
{
    m_states.insert(key, std::move(state));
    emit changed(key);
}

// Claims a file already on disk for the key, so that other attachments avoid its name. A state
// that already says the same is not published again, which keeps repeated requests from causing
// redraws.
void AttachmentDownloadRegistry::_seedCompleted(const QString& key, const QString& path)
{
    m_keyByPath.insert(path, key);
    const AttachmentDownloadState current = m_states.value(key);
    if (current.status == AttachmentDownloadStatus::Completed && current.localPath == path)
        return;
    AttachmentDownloadState state;
    state.status = AttachmentDownloadStatus::Completed;
    state.localPath = path;
    setState(key, state);
}

// Tries the cheapest answer first: recorded path, known state, running download, new download. The
// arguments are taken by value because the coroutine still uses them after a wait, when references
// to the caller's variables could dangle.
QCoro::Task<std::optional<QString>> AttachmentDownloadRegistry::ensureDownloaded(
    QString localPath, QString fileName, int index, QString messageId, QString folder, QString url,
    CompletionHook onCompleted)
{
    const QString key = keyOf(messageId, index);

    if (!localPath.isEmpty() && QFileInfo::exists(localPath)) {
        _seedCompleted(key, localPath);
        co_return localPath;
    }
    // The file is looked for again because it may have been deleted since; in that case the
    // request goes on to a new download.
    const AttachmentDownloadState known = m_states.value(key);
    if (known.status == AttachmentDownloadStatus::Completed && known.localPath && QFileInfo::exists(*known.localPath))
        co_return *known.localPath;
    if (url.isEmpty() || fileName.isEmpty())
        co_return std::nullopt;

    // A hook left here joins the list that the running download takes in _complete(). The pointer
    // is tested again after the wait, as the pending object may be gone by then.
    if (QPointer<detail::PendingDownload> pending = m_inFlight.value(key)) {
        if (onCompleted)
            m_hooks[key].append(std::move(onCompleted));
        if (!pending->done)
            co_await qCoro(pending.data(), &detail::PendingDownload::finished);
        co_return pending ? pending->result : std::nullopt;
    }

    QList<CompletionHook> hooks;
    if (onCompleted)
        hooks.append(std::move(onCompleted));
    // Stored before the download starts, because _runDownload() can reach _complete() without
    // waiting when the target already exists.
    m_hooks.insert(key, hooks);

    auto* pending = new detail::PendingDownload(this);
    // Registered before the first wait, so that a second request for the key joins instead of
    // writing to the same ".part" file.
    m_inFlight.insert(key, pending);
    QPointer<AttachmentDownloadRegistry> self(this);
    std::optional<QString> result;
    try {
        result = co_await _runDownload(fileName, key, folder, url);
    } catch (...) {
        result = std::nullopt; // _runDownload reports its own failures
    }
    // If the registry was destroyed meanwhile, pending, its child, went with it, so neither may be
    // touched.
    if (!self)
        co_return result;
    // Removed before the waiters are told: one that asks again at once then starts afresh instead
    // of finding a finished entry.
    m_inFlight.remove(key);
    pending->finish(result);
    pending->deleteLater();
    co_return result;
}

// Failures are thrown as DownloadError and meet in one handler, which removes the partial file and
// calls _fail(). The caller sees just a path or none.
QCoro::Task<std::optional<QString>> AttachmentDownloadRegistry::_runDownload(QString fileName, QString key,
                                                                             QString folder, QString url)
{
    QPointer<AttachmentDownloadRegistry> self(this);
    QString partPath;
    try {
        if (!makeDownloadFolder(folder))
            throw DownloadError(QStringLiteral("cannot create folder %1").arg(folder));
        const QString target = _resolveTargetPath(folder, fileName, key);
        // A file at the target is this attachment's, except when every " (n)" name was taken and
        // the plain name (another file) is to be overwritten.
        if (QFileInfo::exists(target) && !m_overwriteKeys.contains(key))
            co_return _complete(key, target);

        // A leftover from an interrupted download is dropped; the transfer starts from the first
        // byte and does not resume.
        partPath = target + QStringLiteral(".part");
        QFile::remove(partPath);

        AttachmentDownloadState downloading;
        downloading.status = AttachmentDownloadStatus::Downloading;
        setState(key, downloading);

        // Opened before the request, so an unwritable target fails without network traffic.
        QFile part(partPath);
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw DownloadError(QStringLiteral("cannot write %1: %2").arg(partPath, part.errorString()));

        QNetworkRequest request{QUrl(url)};
        // Redirects are followed, but not from https to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(m_limits.inactivityMs);
        HttpLimits limits = HttpLimits::download(m_limits.maxBytes);
        limits.inactivityMs = m_limits.inactivityMs;
        limits.readBufferBytes = m_limits.readBufferBytes;
        setHttpLimits(request, limits);
        QNetworkReply* reply = m_nam->get(request);
        // Bounded: when the file cannot keep up, the client stops reading from the network.
        reply->setReadBufferSize(m_limits.readBufferBytes);
        // Releases the reply on each way out, returns and exceptions alike. deleteLater() is used
        // because the coroutine may be resumed from one of the reply's own signals, where deleting
        // it directly would be unsafe.
        struct ReplyGuard {
            QPointer<QNetworkReply> reply;
            ~ReplyGuard()
            {
                if (reply)
                    reply->deleteLater();
            }
        } replyGuard{reply};
        // Written to the file as it arrives, every byte counted against the size limit.
        streamHttpBody(reply, &part);
        // With this as context object, the connection ends with the registry. 300 of 1200 bytes
        // gives 0.25; a total of 0 or less means the size is unknown and gives no progress.
        QObject::connect(reply, &QNetworkReply::downloadProgress, this, [this, key](qint64 received, qint64 total) {
            std::optional<double> progress;
            if (total > 0)
                progress = std::clamp(double(received) / double(total), 0.0, 1.0);
            _updateDownloading(key, progress);
        });

        co_await reply;
        // The registry may have been destroyed during the wait, so this test must come before any
        // use of its members.
        if (!self)
            co_return std::nullopt;

        // Write errors and limits are tested before reply->error(), so their specific text wins
        // over a general network message.
        if (const auto writeError = httpWriteError(reply))
            throw DownloadError(QStringLiteral("cannot write %1: %2").arg(partPath, *writeError));
        if (const auto hit = httpLimitHit(reply))
            throw DownloadError(*hit);
        // 0 stands for no HTTP status, as when the connection failed before a response; the error
        // text is then reported without a code.
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
        // Besides the limits above, only the transfer time-out cancels a download (a write error was reported above).
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw DownloadError(QStringLiteral("no data received for %1 s")
                                    .arg(QString::number(double(m_limits.inactivityMs) / 1000.0, 'g', 4)));
        if (reply->error() != QNetworkReply::NoError) {
            if (status != 0)
                throw DownloadError(QStringLiteral("HTTP %1: %2").arg(QString::number(status), reply->errorString()));
            throw DownloadError(reply->errorString());
        }
        // Qt does not report each such status as an error: a 304, for example, gets this far.
        if (status != 0 && (status < 200 || status > 299))
            throw DownloadError(QStringLiteral("HTTP %1").arg(status));
        // Checked only when the server announced a length: 900 bytes on disk of 1000 announced is
        // a failure.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && part.size() != length.toLongLong())
            throw DownloadError(QStringLiteral("incomplete transfer: %1 of %2 bytes")
                                    .arg(QString::number(part.size()), QString::number(length.toLongLong())));
        // QFile buffers writes, so a full disk may show only here. The file is then closed because
        // some platforms refuse to rename an open one.
        if (!part.flush())
            throw DownloadError(QStringLiteral("cannot write %1: %2").arg(partPath, part.errorString()));
        part.close();

        // QFile::rename() does not replace an existing file, so the old one has to go first.
        if (QFileInfo::exists(target))
            QFile::remove(target); // every " (n)" name was taken: the plain name is overwritten
        if (!QFile::rename(partPath, target))
            throw DownloadError(QStringLiteral("cannot rename %1 to %2").arg(partPath, target));
        settleDownloadedFileMode(target);
        m_overwriteKeys.remove(key); // the file at the target is now this attachment's
        co_return _complete(key, target);
    } catch (const std::exception& e) {
        if (!self)
            co_return std::nullopt;
        // Leaving the try block has already closed the file, which some platforms require before
        // removal. The path is empty if the failure came before a target was chosen.
        if (!partPath.isEmpty() && QFileInfo::exists(partPath))
            QFile::remove(partPath);
        _fail(key, QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// Publishes the completed state, then runs the hooks in the order they were left. A hook that
// throws is logged and neither stops the others nor turns the download into a failure.
QString AttachmentDownloadRegistry::_complete(const QString& key, const QString& path)
{
    AttachmentDownloadState state;
    state.status = AttachmentDownloadStatus::Completed;
    state.localPath = path;
    // Taken out of the map before anything is published, so code run by changed() or by a hook
    // cannot make these hooks run a second time.
    const QList<CompletionHook> hooks = m_hooks.take(key);
    setState(key, state);
    for (const CompletionHook& hook : hooks) {
        try {
            hook(path);
        } catch (const std::exception& e) {
            log().warning(QStringLiteral("completion hook failed for %1: %2").arg(key, QString::fromUtf8(e.what())));
        } catch (...) {
            log().warning(QStringLiteral("completion hook failed for %1: unknown error").arg(key));
        }
    }
    console(QStringLiteral("[AttachmentDL] Downloaded: %1 → %2").arg(key, path));
    return path;
}

// Drops the waiting hooks uncalled. The chosen target is kept, so a retry aims at the same name.
void AttachmentDownloadRegistry::_fail(const QString& key, const QString& error)
{
    m_hooks.remove(key);
    AttachmentDownloadState state;
    state.status = AttachmentDownloadStatus::Failed;
    state.error = error;
    setState(key, state);
    log().warning(QStringLiteral("Download failed for %1: %2").arg(key, error));
    console(QStringLiteral("[AttachmentDL] FAILED: key=%1, error=%2").arg(key, error));
}

// Going from 0.371 to 0.374 stays at 37 percent and is only stored, so stateOf() is exact while
// listeners hear nothing; 0.376 makes it 38 and is published.
void AttachmentDownloadRegistry::_updateDownloading(const QString& key, std::optional<double> progress)
{
    const AttachmentDownloadState current = m_states.value(key);
    const bool wasDownloading = current.status == AttachmentDownloadStatus::Downloading;
    AttachmentDownloadState next;
    next.status = AttachmentDownloadStatus::Downloading;
    next.progress = progress;
    if (wasDownloading && wholePercent(current.progress) == wholePercent(progress)) {
        m_states.insert(key, next); // stored, not published
        return;
    }
    setState(key, next);
}

QString AttachmentDownloadRegistry::_resolveTargetPath(const QString& folder, const QString& fileName, const QString& key)
{
    // A name once chosen is reused, so a retry or a repeated download does not move on to another
    // " (n)".
    if (const auto it = m_targetByKey.constFind(key); it != m_targetByKey.cend())
        return *it;
    const QString name = _deduplicateFileName(folder, _sanitizeFileName(fileName), key);
    const QString path = folder + u'/' + name;
    // A name that belongs to another key, or is unclaimed but on disk, can come back only when the
    // numbered names ran out. This must be decided before the insert below makes the path this
    // key's own.
    const auto claimed = m_keyByPath.constFind(path);
    if (claimed != m_keyByPath.cend() ? *claimed != key : QFileInfo::exists(path))
        m_overwriteKeys.insert(key); // no free name was left
    m_keyByPath.insert(path, key);
    m_targetByKey.insert(key, path);
    return path;
}

// With "photo.jpg" taken, tries "photo (1).jpg", "photo (2).jpg" and so on up to 999, then returns
// the plain name although it is taken; _resolveTargetPath() detects that case.
QString AttachmentDownloadRegistry::_deduplicateFileName(const QString& folder, const QString& name, const QString& key)
{
    const auto isFree = [&](const QString& candidate) {
        const QString path = folder + u'/' + candidate;
        const auto claimed = m_keyByPath.constFind(path);
        // A claim counts even with no file at the path yet, since a running download has only its
        // ".part" file there.
        if (claimed != m_keyByPath.cend())
            return *claimed == key;
        return !QFileInfo::exists(path);
    };
    if (isFree(name))
        return name;

    // The number goes before the last dot: "a.tar.gz" becomes "a.tar (1).gz". A dot in first place
    // starts no extension, so ".env" becomes ".env (1)".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n <= 999; ++n) {
        // One multi-argument call: a "%1" inside the name itself is left alone.
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), extension);
        if (isFree(candidate))
            return candidate;
    }
    log().warning(QStringLiteral("Dedup exhausted for %1 in %2").arg(name, folder));
    return name;
}

} // namespace lv

#include "attachment_download_registry.moc"
