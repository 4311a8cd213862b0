#pragma once
// The archive's records: one archived attachment (ArchiveItem), one agent's row of the overview
// (ArchiveAgentSummary), the kinds of files, the sort modes and the direction filter, and the rules
// that classify a message (isArchiveCandidate, resolveArchiveFileKind).

#include "models/message.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

namespace lv {

struct ArchiveItem {
    MessageModel message;     // localPath filled in when a local copy is known
    QString downloadDirPath;  // the agent download folder; empty when it was not resolved

    bool isFromUser() const { return message.senderType == 0; }
    bool isImage() const { return message.contentType == 2; }
    // The attachment's file name (as the conversation names its download).
    QString fileName() const;
};

struct ArchiveAgentSummary {
    QString agentId;
    QString agentName;
    int count = 0;
    std::optional<QDateTime> newestAt;
    bool hasMore = false;

    bool operator==(const ArchiveAgentSummary&) const = default;
};

enum class ArchiveFileKind { pdf, word, excel, ppt, zip, markdown, text, audio, video, apk, unknown };
enum class ArchiveSortMode { newest, oldest, largest, name };
enum class ArchiveDirectionFilter { all, sent, received };

// An image (contentType 2) or a file (contentType 3, not audio) with a media URL.
bool isArchiveCandidate(const MessageModel& message);

// The kind of a file from its MIME type (may be empty) and its name; the first matching rule wins.
ArchiveFileKind resolveArchiveFileKind(const QString& mime, const QString& fileName);

// How a kind is drawn (_FileTypeStyle): the icon asset, the stand-by symbol and the colour (an
// invalid colour for unknown: the theme's primary colour).
struct ArchiveFileTypeStyle {
    QString asset;   // "assets/archive_icons/pdf.png" ...
    QString symbol;  // the Material symbol's name ("picture_as_pdf" ...)
    QColor color;
};
ArchiveFileTypeStyle fileTypeStyleOf(ArchiveFileKind kind);
QString archiveFileKindName(ArchiveFileKind kind);

// "{n} B", "{x.y} KB", "{x.y} MB"; empty for a missing or non-positive size.
QString archiveSizeText(std::optional<qint64> bytes);

} // namespace lv
