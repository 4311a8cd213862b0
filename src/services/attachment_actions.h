#pragma once
// What the user can do with a received or sent attachment, shared by the chat and the archive:
// make sure it is on disk (through the one download registry, with the download snack bars and the
// progress dialog), open it (text previews in the app, the system's default application, or, when
// no application takes it, a copy into the Downloads folder), view an image, save it into the
// Downloads folder or elsewhere (save dialog), and copy it to the clipboard as a file.
//
// The service decides and reports; the views show: short messages (message), the "无法打开文件"
// dialog (dialogRequested), the image viewer (imageViewerRequested), the previews
// (textPreviewRequested, once at a time until previewClosed()) and the progress dialog
// (progressVisible / progressText). No action throws; each failure ends in a message or dialog.

#include "platform/file_opener.h"
#include "services/attachment_download_registry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace lv {

class Clipboard;

// One attachment as the actions see it.
struct AttachmentRef {
    QString messageId;
    int index = 0;          // 0: the message's own attachment; else the item's position
    QString localPath;      // the path recorded for it (may be empty)
    QString fileName;       // the name it is downloaded under
    QString url;            // the media URL as the message has it (relative or absolute; may be empty)
    QString folder;         // the agent download folder it goes to
    AttachmentDownloadRegistry::CompletionHook onCompleted; // records the path when a download ends
};

struct AttachmentActionsDependencies {
    AttachmentDownloadRegistry* registry = nullptr;
    FileOpener* opener = nullptr;
    Clipboard* clipboard = nullptr;
    // The server origin relative media URLs are joined to.
    std::function<QString()> origin;
    // The platform's Downloads folder (none when the platform has none).
    std::function<std::optional<QString>()> platformDownloadsDir;
    // The save dialog: the chosen path, none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)> pickSavePath;
    // Milliseconds since the epoch (names of the form "file_{millis}").
    std::function<qint64()> nowMillis;
};

class AttachmentActions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOpeningFile READ isOpeningFile NOTIFY openingChanged)
    // The download dialog that cannot be dismissed: shown while an action waits for a download.
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // 0..1, or -1 while the size is not known.
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)
public:
    enum class Preview { None, Plain, Markdown };

    // Text files larger than this open with the system instead of the in-app preview.
    static constexpr qint64 kMaxPreviewBytes = 8 * 1024 * 1024;
    // Image bytes larger than this are not offered to the clipboard as image data.
    static constexpr qint64 kMaxClipboardImageBytes = 64 * 1024 * 1024;

    explicit AttachmentActions(AttachmentActionsDependencies deps, QObject* parent = nullptr);
    ~AttachmentActions() override;

    // ---- rules ----
    // The lower-cased text after the last "." of a name (empty without a dot).
    static QString extensionOf(const QString& fileName);
    // Which in-app preview a file gets: the text extensions a plain preview, "md" and "markdown"
    // the Markdown viewer, anything else none (the system opens it).
    static Preview previewOf(const QString& fileName);
    // "{dir}/{name}", or the first free "{dir}/{base}_{n}{extension}" (n = 1, 2, ...).
    static QString freeTargetPath(const QString& dir, const QString& fileName);
    // The Downloads folder to save into: a phone's private ".../Android/data/..." folder maps to
    // its public "Download" folder; none gives "/storage/emulated/0/Download".
    static QString resolveDownloadsPath(const std::optional<QString>& platformDir);
    // The name a saved copy gets: name unless empty or "voice:..."; then the last segment of url,
    // else "file_{millis}"; the nine unsafe characters become "_" and a name of dots is neutralised.
    static QString saveNameFor(const QString& name, const QString& url, qint64 millis);
    // The media URL joined to the origin (absolute URLs unchanged; empty stays empty). A trailing
    // "/" of the origin is dropped so that both "x" and "/x" give "{origin}/x".
    static QString joinMediaUrl(const QString& origin, const QString& url);

    bool isOpeningFile() const { return m_isOpeningFile; }
    bool progressVisible() const { return !m_progressKey.isEmpty(); }
    QString progressText() const;
    double progressValue() const;

    // ---- actions ----
    struct EnsureOptions {
        bool showProgressDialog = false;
        QString failureText = QStringLiteral("下载失败，请重试");
        int failureMs = 4000;
    };
    // The local path of the attachment, downloading it when needed; none (after a message) when
    // it is being downloaded elsewhere, has no URL or cannot be had.
    QCoro::Task<std::optional<QString>> ensureLocalAttachment(AttachmentRef ref, EnsureOptions options);
    QCoro::Task<std::optional<QString>> ensureLocalAttachment(AttachmentRef ref)
    {
        return ensureLocalAttachment(std::move(ref), EnsureOptions{});
    }

    // Opens a file attachment (guarded by isOpeningFile). content: the text shown in the
    // "文件地址为空" dialog when there is no URL.
    QCoro::Task<> openFile(AttachmentRef ref, QString content);
    // Makes sure the image is on disk and asks for the image viewer.
    QCoro::Task<> openImage(AttachmentRef ref);
    // A file already on disk: preview, system application or the copy into Downloads.
    QCoro::Task<> openLocalFile(QString path, QString fileName);
    QCoro::Task<> fallbackOpenOrSave(QString path, QString fileName);
    // "保存": a copy in the Downloads folder named saveName (an existing file is replaced).
    QCoro::Task<> saveToDownloads(AttachmentRef ref, QString saveName);
    // "另存为": a copy where the save dialog says.
    QCoro::Task<> saveAs(AttachmentRef ref, QString saveName);
    // "复制": the file as a file URI plus its name, and its bytes as PNG data for an image.
    QCoro::Task<> copyToClipboard(AttachmentRef ref, bool isImage);

    // The view closed the preview it was asked for.
    Q_INVOKABLE void previewClosed() { m_isPreviewOpen = false; }
    bool isPreviewOpen() const { return m_isPreviewOpen; }

signals:
    void openingChanged();
    void progressChanged();
    void message(const QString& text, int durationMs);
    void dialogRequested(const QString& title, const QString& text);
    void imageViewerRequested(const QString& fileUrl);
    // markdown: the Markdown viewer; else the plain text viewer.
    void textPreviewRequested(const QString& title, const QString& text, bool markdown);

private:
    void showTextPreview(const QString& text, const QString& fileName);
    void setOpening(bool on);
    void showProgress(const QString& key, const QString& fileName);
    void hideProgress(const QString& key);
    QString downloadsPath() const;
    static QString registryKey(const AttachmentRef& ref);

    AttachmentActionsDependencies m_deps;
    bool m_isOpeningFile = false;
    bool m_isPreviewOpen = false;
    QString m_progressKey;
    QString m_progressName;
};

} // namespace lv
