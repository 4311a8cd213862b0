#pragma once
// The composer's fixed rules: the attachment limits, the names shown on chips, the names given to
// picked and pasted attachments, the kind of a message with attachments and the texts shown.

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace lv::composer {

inline constexpr int kMaxAttachments = 9;
inline constexpr int kMaxConcurrentUploads = 3;
inline constexpr int kLimitMessageMs = 2000;

inline const QString kLimitText = QStringLiteral("最多一次发送 9 个附件");
inline const QString kSourceMissing = QStringLiteral("附件源不可用");
inline const QString kUrlMissing = QStringLiteral("服务端未返回文件地址");
inline const QString kFailedTitle = QStringLiteral("附件上传失败");
inline const QString kFailedDefault = QStringLiteral("上传失败，请重试");
inline const QString kStopCommand = QStringLiteral("/stop");
inline const QString kNewCommand = QStringLiteral("/new");

// The quick commands offered while the field holds the start of one ("/", "/s" ...): each as
// {command, label} ("/stop", "/stop  紧急停止"). Nothing once the text is no command's start.
QVariantList commandSuggestions(const QString& text);

// The name on a chip: whole under 15 characters; otherwise the start of the base name, "…" and
// the extension, or the first 12 characters and "…" when there is no usable extension.
QString shortFileName(const QString& name);

// The name of a picked file: the part of its path after the last separator ("/" or "\"), or
// fallback when that is empty.
QString fileNameOfPath(const QString& path, const QString& fallback);

// "clipboard_{millis}.png".
QString clipboardImageName(qint64 millis);

// Whether a file name looks like an image (by its extension, as the image picker offers them).
bool isImageName(const QString& name);

// The media type uploaded with a file: from its name, else from its first bytes, else
// application/octet-stream.
QString mimeTypeFor(const QString& name, const QString& localPath);

// "上传中 {done}/{total}".
QString uploadPillText(int done, int total);

// "{percent}%" for a fraction between 0 and 1.
QString percentText(double progress);

// How many of count newly chosen attachments fit when pending are already there.
int acceptedCount(int pending, int count);

} // namespace lv::composer
