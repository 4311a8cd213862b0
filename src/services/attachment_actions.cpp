/*
 * Turns an action on an attachment into a local file first, and then into a preview, a system
 * open, a saved copy or a clipboard write. Actions that start from an AttachmentRef go through
 * ensureLocalAttachment(), which reuses a file on disk or waits for the registry's download.
 * Opening goes on to openLocalFile() and, when no preview can be shown, to fallbackOpenOrSave().
 * File reads and copies run on QtConcurrent threads and report errors as text, empty meaning
 * success. The object may be destroyed while a coroutine waits, so a QPointer is tested after a
 * co_await before members are used again.
 */
#include "services/attachment_actions.h"

#include "platform/clipboard.h"
#include "platform/file_modes.h"
#include "services/download_layout.h"
#include "shared/logger.h"
#include "shared/log_categories.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace lv {

namespace {

// Entries are lower case and without the dot, because previewOf() compares them with the result of
// extensionOf().
const QStringList& textExtensions()
{
    static const QStringList list = {
        QStringLiteral("txt"),  QStringLiteral("md"),   QStringLiteral("json"),       QStringLiteral("csv"),
        QStringLiteral("xml"),  QStringLiteral("yaml"), QStringLiteral("yml"),        QStringLiteral("log"),
        QStringLiteral("ini"),  QStringLiteral("conf"), QStringLiteral("cfg"),        QStringLiteral("sh"),
        QStringLiteral("bat"),  QStringLiteral("ps1"),  QStringLiteral("py"),         QStringLiteral("js"),
        QStringLiteral("ts"),   QStringLiteral("html"), QStringLiteral("css"),        QStringLiteral("sql"),
        QStringLiteral("toml"), QStringLiteral("properties"), QStringLiteral("env"), QStringLiteral("gitignore"),
        // Markdown under its long extension previews like "md" (the archive opens it so too).
        QStringLiteral("markdown")};
    return list;
}

// An empty error means success, so an empty file gives empty bytes and no error. The bytes count
// only when error is empty.
struct ReadResult {
    QByteArray bytes;
    QString error;
};

// Reads a whole file off the UI thread; at most maxBytes (a larger file is an error).
QFuture<ReadResult> readFileAsync(const QString& path, qint64 maxBytes)
{
    return QtConcurrent::run([path, maxBytes]() -> ReadResult {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {{}, file.errorString()};
        // Checked before readAll() so that an oversized file is not loaded into memory; a file of
        // exactly maxBytes still passes.
        if (file.size() > maxBytes)
            return {{}, QStringLiteral("file too large (%1 bytes)").arg(file.size())};
        ReadResult r{file.readAll(), {}};
        // readAll() returns whatever it got before a failure, so the error state has to be asked
        // for separately.
        if (file.error() != QFileDevice::NoError)
            r.error = file.errorString();
        return r;
    });
}

// Copies src to dst off the UI thread (dst replaced when overwrite); the error text or empty.
QFuture<QString> copyFileAsync(const QString& src, const QString& dst, bool overwrite)
{
    return QtConcurrent::run([src, dst, overwrite]() -> QString {
        if (!QFileInfo(src).isFile())
            return QStringLiteral("file not found: ") + src;
        // The data goes to a side file first, so a copy that fails halfway leaves an existing dst
        // untouched. QFile::copy() does not overwrite, hence a leftover ".part" file is removed
        // beforehand.
        const QString temp = dst + QStringLiteral(".part");
        QFile::remove(temp);
        QFile in(src);
        if (!in.copy(temp))
            return in.errorString();
        // Asked after the copy, when a name that freeTargetPath() found free may have been taken
        // meanwhile. Without overwrite the new data is then dropped and dst stays as it is.
        if (QFileInfo::exists(dst)) {
            if (!overwrite) {
                QFile::remove(temp);
                return QStringLiteral("file exists: ") + dst;
            }
            // QFile::rename() does not replace an existing file, so dst has to go first.
            if (!QFile::remove(dst)) {
                QFile::remove(temp);
                return QStringLiteral("cannot replace ") + dst;
            }
        }
        if (!QFile::rename(temp, dst)) {
            QFile::remove(temp);
            return QStringLiteral("cannot write ") + dst;
        }
        FileModes::setUserFileMode(dst); // a copy for the user: the user's own mode
        return {};
    });
}

QString lastPathSegment(const QString& url)
{
    const QUrl u(url);
    if (!u.isValid() || url.isEmpty())
        return {};
    // path() leaves out the query and decodes percent escapes: "/media/a%20b.pdf?v=1" gives "a
    // b.pdf". A path ending in "/" gives an empty text; without any "/" lastIndexOf() is -1 and
    // the whole path is returned.
    const QString path = u.path(QUrl::FullyDecoded);
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

AttachmentActions::AttachmentActions(AttachmentActionsDependencies deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps))
{
    if (!m_deps.nowMillis)
        m_deps.nowMillis = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (m_deps.registry) {
        // Passing this as the context ends the connection with this object. Changes of other
        // downloads are filtered out, since the progress properties describe only the one under
        // m_progressKey.
        connect(m_deps.registry, &AttachmentDownloadRegistry::changed, this, [this](const QString& key) {
            if (key == m_progressKey)
                emit progressChanged();
        });
    }
}

AttachmentActions::~AttachmentActions() = default;

// ---- rules ----

QString AttachmentActions::extensionOf(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

AttachmentActions::Preview AttachmentActions::previewOf(const QString& fileName)
{
    const QString ext = extensionOf(fileName);
    // "README" has no extension and so no preview, while ".gitignore" has the extension
    // "gitignore" and gets the plain one.
    if (ext.isEmpty() || !textExtensions().contains(ext))
        return Preview::None;
    return ext == QLatin1String("md") || ext == QLatin1String("markdown") ? Preview::Markdown : Preview::Plain;
}

QString AttachmentActions::freeTargetPath(const QString& dir, const QString& fileName)
{
    QString name = replaceUnsafeNameChars(fileName).trimmed();
    // A name such as ".." would mean a folder and not a file, so it gets a fixed name, as an empty
    // one does.
    if (name.isEmpty() || isDotsOnlyName(name))
        name = QStringLiteral("attachment");
    QString candidate = dir + u'/' + name;
    if (!QFileInfo::exists(candidate))
        return candidate;
    // The extension keeps its dot and starts at the last one: if "a.tar.gz" is taken, the next
    // candidates are "a.tar_1.gz" and "a.tar_2.gz". A name without a dot gets the number at its
    // end.
    const int dot = name.lastIndexOf(u'.');
    const QString base = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    for (int n = 1;; ++n) {
        candidate = dir + u'/' + base + u'_' + QString::number(n) + extension;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString AttachmentActions::resolveDownloadsPath(const std::optional<QString>& platformDir)
{
    if (!platformDir || platformDir->isEmpty())
        return QStringLiteral("/storage/emulated/0/Download");
    const QString& dir = *platformDir;
    // Cutting at "/Android/" keeps the storage root: "/storage/emulated/0/Android/data/app/files"
    // becomes "/storage/emulated/0/Download".
    if (dir.contains(QLatin1String("/Android/data/"))) {
        const int at = dir.indexOf(QLatin1String("/Android/"));
        return dir.left(at) + QStringLiteral("/Download");
    }
    return dir;
}

QString AttachmentActions::saveNameFor(const QString& name, const QString& url, qint64 millis)
{
    QString result = name;
    // With the name "voice:5" and the URL "/media/a.ogg" the result is "a.ogg"; with the URL
    // "/media/" there is no last segment and millis 1700 gives "file_1700".
    if (result.isEmpty() || result.startsWith(QLatin1String("voice:"))) {
        result = lastPathSegment(url);
        if (result.isEmpty())
            result = QStringLiteral("file_") + QString::number(millis);
    }
    result = replaceUnsafeNameChars(result);
    // Tested on the trimmed text, but the result itself keeps its outer spaces, unlike in
    // freeTargetPath().
    if (result.trimmed().isEmpty() || isDotsOnlyName(result.trimmed()))
        result = QStringLiteral("file_") + QString::number(millis);
    return result;
}

QString AttachmentActions::joinMediaUrl(const QString& origin, const QString& url)
{
    QString base = origin;
    while (base.endsWith(u'/'))
        base.chop(1);
    return resolveMediaUrl(base, url);
}

QString AttachmentActions::registryKey(const AttachmentRef& ref)
{
    return AttachmentDownloadRegistry::keyOf(ref.messageId, ref.index);
}

QString AttachmentActions::downloadsPath() const
{
    std::optional<QString> dir;
    if (m_deps.platformDownloadsDir)
        dir = m_deps.platformDownloadsDir();
    return resolveDownloadsPath(dir);
}

// ---- progress dialog ----

void AttachmentActions::showProgress(const QString& key, const QString& fileName)
{
    // There is one dialog: a second action that shows its progress takes over the key and name
    // from the first.
    m_progressKey = key;
    m_progressName = fileName;
    emit progressChanged();
}

void AttachmentActions::hideProgress(const QString& key)
{
    // An action that ends after another took over the dialog must not close it: with "m2#0" shown,
    // hiding "m1#0" does nothing.
    if (m_progressKey != key)
        return;
    m_progressKey.clear();
    m_progressName.clear();
    emit progressChanged();
}

QString AttachmentActions::progressText() const
{
    if (m_progressKey.isEmpty())
        return {};
    const double p = progressValue();
    if (p < 0)
        return QStringLiteral("正在下载: ") + m_progressName;
    // Both values go in with a single arg() call, so a "%2" inside the file name is not taken for
    // a placeholder. A progress of 0.426 shows as 43.
    return QStringLiteral("正在下载: %1（%2%）").arg(m_progressName, QString::number(std::lround(p * 100)));
}

double AttachmentActions::progressValue() const
{
    if (m_progressKey.isEmpty() || !m_deps.registry)
        return -1;
    // Takes the key apart again into message id and index: "m1#2" gives "m1" and 2. Splitting at
    // the last "#" keeps an id that contains "#" whole.
    const int hash = m_progressKey.lastIndexOf(u'#');
    const auto state = m_deps.registry->stateOf(m_progressKey.left(hash), m_progressKey.mid(hash + 1).toInt());
    return state.status == AttachmentDownloadStatus::Downloading && state.progress ? *state.progress : -1;
}

void AttachmentActions::setOpening(bool on)
{
    if (m_isOpeningFile == on)
        return;
    m_isOpeningFile = on;
    emit openingChanged();
}

// ---- making sure it is on disk ----

QCoro::Task<std::optional<QString>> AttachmentActions::ensureLocalAttachment(AttachmentRef ref, EnsureOptions options)
{
    // A recorded path counts only while its file exists; when the file is gone, the registry is
    // asked and the attachment may be downloaded again.
    if (!ref.localPath.isEmpty() && QFileInfo(ref.localPath).isFile())
        co_return ref.localPath;
    if (!m_deps.registry)
        co_return std::nullopt;
    const auto state = m_deps.registry->stateOf(ref.messageId, ref.index);
    // A download that is already running is not joined: the user is told to wait, and the action
    // ends without a path.
    if (state.status == AttachmentDownloadStatus::Downloading) {
        emit message(state.progress ? QStringLiteral("下载中 %1%，请稍候").arg(std::lround(*state.progress * 100))
                                    : QStringLiteral("下载中，请稍候"),
                     2000);
        co_return std::nullopt;
    }
    if (state.status == AttachmentDownloadStatus::Completed && state.localPath && QFileInfo(*state.localPath).isFile())
        co_return *state.localPath;
    // Ends without a message here; openFile(), saveToDownloads(), saveAs() and copyToClipboard()
    // report an empty URL before they call.
    if (ref.url.isEmpty())
        co_return std::nullopt;
    const QString url = joinMediaUrl(m_deps.origin ? m_deps.origin() : QString(), ref.url);
    const QString key = registryKey(ref);
    if (options.showProgressDialog)
        showProgress(key, ref.fileName);
    QPointer<AttachmentActions> self(this);
    QPointer<AttachmentDownloadRegistry> registry(m_deps.registry);
    const auto path = co_await registry->ensureDownloaded(ref.localPath, ref.fileName, ref.index, ref.messageId,
                                                          ref.folder, url, ref.onCompleted);
    // The path is a plain value and can still be handed back when the object is gone; the dialog
    // and the signals cannot be touched any more.
    if (!self)
        co_return path;
    if (options.showProgressDialog)
        hideProgress(key);
    if (path)
        co_return path;
    emit message(options.failureText, options.failureMs);
    co_return std::nullopt;
}

// ---- opening ----

QCoro::Task<> AttachmentActions::openFile(AttachmentRef ref, QString content)
{
    // A second open is ignored while the first one waits. Every exit below that still has the
    // object must call setOpening(false), or no further file could be opened.
    if (m_isOpeningFile)
        co_return;
    setOpening(true);
    QPointer<AttachmentActions> self(this);
    if (ref.url.isEmpty()) {
        emit dialogRequested(QStringLiteral("无法打开文件"),
                             QStringLiteral("文件地址为空，无法打开。\n\n文件名: ") + content);
        setOpening(false);
        co_return;
    }
    // Copied before ref is moved from. The preview is chosen by this name and not by the name of
    // the local file.
    const QString fileName = ref.fileName;
    const auto path = co_await ensureLocalAttachment(std::move(ref), EnsureOptions{.showProgressDialog = true});
    if (!self)
        co_return;
    if (path)
        co_await openLocalFile(*path, fileName);
    if (self)
        setOpening(false);
}

QCoro::Task<> AttachmentActions::openImage(AttachmentRef ref)
{
    // An image already on disk can be viewed without a URL. With neither file nor URL the request
    // ends quietly.
    if (ref.url.isEmpty() && (ref.localPath.isEmpty() || !QFileInfo(ref.localPath).isFile()))
        co_return;
    QPointer<AttachmentActions> self(this);
    const auto path = co_await ensureLocalAttachment(std::move(ref));
    if (self && path)
        emit imageViewerRequested(QUrl::fromLocalFile(*path).toString());
}

QCoro::Task<> AttachmentActions::openLocalFile(QString path, QString fileName)
{
    QPointer<AttachmentActions> self(this);
    if (previewOf(fileName) != Preview::None) {
        // An unreadable or oversized file is no dead end: the error is logged below and the file
        // goes to the system instead.
        const ReadResult read = co_await readFileAsync(path, kMaxPreviewBytes);
        if (!self)
            co_return;
        QString error = read.error;
        QString text;
        if (error.isEmpty()) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            // The decoder converts when its result is assigned to text, so hasError() has a
            // meaning only after this line.
            text = decoder.decode(read.bytes);
            if (decoder.hasError())
                error = QStringLiteral("not valid UTF-8 text");
        }
        if (error.isEmpty()) {
            showTextPreview(text, fileName);
            co_return;
        }
        console(QStringLiteral("[_openLocalFile] Text preview read failed: ") + error);
    }
    co_await fallbackOpenOrSave(path, fileName);
}

void AttachmentActions::showTextPreview(const QString& text, const QString& fileName)
{
    // A request made while a preview is open is dropped, not queued. The flag stays set until the
    // view calls previewClosed(), so each view that shows a preview has to call it.
    if (m_isPreviewOpen)
        return;
    m_isPreviewOpen = true;
    emit textPreviewRequested(fileName, text, previewOf(fileName) == Preview::Markdown);
}

QCoro::Task<> AttachmentActions::fallbackOpenOrSave(QString path, QString fileName)
{
    QPointer<AttachmentActions> self(this);
    // Starts as a failure, so a missing opener takes the same way into the Downloads folder as a
    // failed open.
    OpenFileResult result{OpenFileResult::Type::Error, QStringLiteral("no file opener")};
    if (m_deps.opener)
        result = co_await m_deps.opener->openFile(path);
    if (!self || result.ok())
        co_return;
    qCDebug(lcChat).noquote() << "open with the system failed:" << OpenFileResult::typeName(result.type)
                              << result.message;
    const QString downloads = downloadsPath();
    QString error;
    if (!FileModes::makeUserFolder(downloads)) {
        error = QStringLiteral("cannot create ") + downloads;
    } else {
        // Picks a free name and copies without overwrite, since the user did not ask for this copy
        // and a file of the same name must survive.
        const QString target = freeTargetPath(downloads, fileName);
        error = co_await copyFileAsync(path, target, false);
        // The copy on the worker thread is not cancelled when the object goes; only the report is
        // dropped.
        if (!self)
            co_return;
    }
    if (error.isEmpty()) {
        emit message(QStringLiteral("文件已保存到下载目录：") + fileName, 4000);
        co_return;
    }
    console(QStringLiteral("[_fallbackOpenOrSave] Save to downloads failed: ") + error);
    emit message(QStringLiteral("无法打开文件，且保存到下载目录失败。请安装对应的应用后重试。"), 4000);
}

// ---- saving and copying ----

QCoro::Task<> AttachmentActions::saveToDownloads(AttachmentRef ref, QString saveName)
{
    // Checked ahead of the local path, so without a URL nothing is saved even when a file is on
    // disk.
    if (ref.url.isEmpty()) {
        emit message(QStringLiteral("文件地址为空，无法保存"), 4000);
        co_return;
    }
    QPointer<AttachmentActions> self(this);
    // A download started from here is stored under the chosen name. saveName also goes into the
    // target path unchanged, so it must already be a plain file name, such as saveNameFor() gives.
    ref.fileName = saveName;
    const auto path = co_await ensureLocalAttachment(std::move(ref), EnsureOptions{.showProgressDialog = true});
    // No message is needed for a missing path, as ensureLocalAttachment() has already reported a
    // running or failed download.
    if (!self || !path)
        co_return;
    const QString downloads = downloadsPath();
    QString error;
    // When the local file already is the target, nothing is copied and the save counts as done.
    // Otherwise an existing file of that name is replaced.
    if (!FileModes::makeUserFolder(downloads))
        error = QStringLiteral("cannot create ") + downloads;
    else if (QFileInfo(*path).absoluteFilePath() != QFileInfo(downloads + u'/' + saveName).absoluteFilePath())
        error = co_await copyFileAsync(*path, downloads + u'/' + saveName, true);
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        console(QStringLiteral("[_saveToPhone] error: ") + error);
        emit message(QStringLiteral("保存失败: ") + error, 4000);
        co_return;
    }
    emit message(QStringLiteral("已保存到: Download/") + saveName, 3000);
}

QCoro::Task<> AttachmentActions::saveAs(AttachmentRef ref, QString saveName)
{
    if (ref.url.isEmpty()) {
        emit message(QStringLiteral("文件地址为空，无法保存"), 4000);
        co_return;
    }
    QPointer<AttachmentActions> self(this);
    std::optional<QString> chosen;
    // The dialog comes before the download, so cancelling it costs no transfer. A missing picker
    // and an empty path count as cancelled.
    if (m_deps.pickSavePath)
        chosen = co_await m_deps.pickSavePath(saveName);
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    const auto path = co_await ensureLocalAttachment(std::move(ref), EnsureOptions{.showProgressDialog = true});
    if (!self || !path)
        co_return;
    QString error;
    if (QFileInfo(*path).absoluteFilePath() != QFileInfo(*chosen).absoluteFilePath())
        error = co_await copyFileAsync(*path, *chosen, true);
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        console(QStringLiteral("[_saveAs] error: ") + error);
        emit message(QStringLiteral("保存失败: ") + error, 4000);
        co_return;
    }
    // Shows only the file name and accepts both separators: for "/home/a/x.pdf" cut is 7 and the
    // text "x.pdf". Without a separator cut is -1 and the whole text is shown.
    const qsizetype cut = std::max(chosen->lastIndexOf(u'/'), chosen->lastIndexOf(u'\\'));
    emit message(QStringLiteral("已保存到: ") + chosen->mid(cut + 1), 3000);
}

QCoro::Task<> AttachmentActions::copyToClipboard(AttachmentRef ref, bool isImage)
{
    if (ref.url.isEmpty()) {
        emit message(QStringLiteral("文件地址为空，无法复制"), 4000);
        co_return;
    }
    QPointer<AttachmentActions> self(this);
    const QString fileName = ref.fileName;
    const auto path = co_await ensureLocalAttachment(std::move(ref), EnsureOptions{.showProgressDialog = true});
    if (!self || !path)
        co_return;
    QString error;
    QByteArray png;
    // For other files png stays empty, and the clipboard gets just the path and the name.
    if (isImage) {
        const ReadResult read = co_await readFileAsync(*path, kMaxClipboardImageBytes);
        if (!self)
            co_return;
        error = read.error;
        png = read.bytes;
    }
    if (error.isEmpty() && !m_deps.clipboard)
        error = QStringLiteral("no clipboard");
    // The last test runs after writeFile(), which may have filled error: its own text is kept, and
    // the general one is used only when it failed without giving any.
    if (error.isEmpty() && !m_deps.clipboard->writeFile(*path, fileName, png, &error) && error.isEmpty())
        error = QStringLiteral("clipboard unavailable");
    if (!error.isEmpty()) {
        console(QStringLiteral("[_copyAttachment] error: ") + error);
        emit message(QStringLiteral("复制失败: ") + error, 4000);
        co_return;
    }
    emit message(QStringLiteral("已复制到剪贴板"), 2000);
}

} // namespace lv
