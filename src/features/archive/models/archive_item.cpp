/*
 * Classifies archived attachments and supplies the texts and icons they are shown with. A message
 * is first tested as a candidate; its MIME type and file name are then matched against an ordered
 * rule table to get a kind, which in turn selects the icon style and the name. The functions keep
 * no state apart from constant tables.
 */
#include "features/archive/models/archive_item.h"

#include "services/download_layout.h"

#include <QStringList>

namespace lv {

QString ArchiveItem::fileName() const { return resolveAttachmentFileName(message); }

bool isArchiveCandidate(const MessageModel& message)
{
    // Type 2 qualifies on its own, while type 3 must also pass isFile(). Either one still needs a
    // non-empty media URL below.
    if (message.contentType != 2 && !(message.contentType == 3 && message.isFile()))
        return false;
    return message.mediaUrl && !message.mediaUrl->isEmpty();
}

namespace {

// One row of the table: any one of its extensions, MIME fragments or its MIME prefix is enough for
// a match. Entries must be lower case, since they are compared with lowered input, and an empty
// prefix means there is no prefix test.
struct KindRule {
    ArchiveFileKind kind;
    QStringList extensions;
    QStringList mimeContains;
    QString mimePrefix;
};

const QList<KindRule>& kindRules()
{
    auto l = [](std::initializer_list<const char*> words) {
        QStringList out;
        for (const char* w : words)
            out.append(QString::fromLatin1(w));
        return out;
    };
    // Built once, on the first call. The order matters: "text/csv" contains "csv" and is taken by
    // the excel rule, and "text/markdown" by the markdown rule, before the text rule's "text/"
    // prefix could claim them.
    static const QList<KindRule> rules = {
        {ArchiveFileKind::pdf, l({"pdf"}), l({"pdf"}), {}},
        {ArchiveFileKind::word, l({"doc", "docx", "docm", "dot", "dotx", "dotm", "rtf", "odt", "wps"}),
         l({"word", "rtf", "opendocument.text"}), {}},
        {ArchiveFileKind::excel, l({"xls", "xlsx", "xlsm", "xlsb", "xlt", "xltx", "xltm", "csv", "tsv", "ods", "et"}),
         l({"excel", "spreadsheet", "csv"}), {}},
        {ArchiveFileKind::ppt, l({"ppt", "pptx", "pptm", "pot", "potx", "potm", "pps", "ppsx", "ppsm", "odp", "dps"}),
         l({"powerpoint", "presentation"}), {}},
        {ArchiveFileKind::zip, l({"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst"}),
         l({"zip", "compressed", "gzip", "x-tar"}), {}},
        {ArchiveFileKind::markdown, l({"md", "markdown"}), l({"markdown"}), {}},
        {ArchiveFileKind::text, l({"txt", "log"}), {}, QStringLiteral("text/")},
        {ArchiveFileKind::audio,
         l({"mp3", "wav", "m4a", "aac", "ogg", "oga", "flac", "opus", "wma", "amr", "ape", "aiff", "aif"}), {},
         QStringLiteral("audio/")},
        {ArchiveFileKind::video, l({"mp4", "mov", "avi", "mkv", "flv", "wmv", "webm", "m4v", "mpg", "mpeg", "3gp"}), {},
         QStringLiteral("video/")},
        {ArchiveFileKind::apk, l({"apk"}), l({"android.package"}), {}},
    };
    return rules;
}

} // namespace

ArchiveFileKind resolveArchiveFileKind(const QString& mime, const QString& fileName)
{
    const QString m = mime.toLower();
    const QString name = fileName.toLower();
    const int dot = name.lastIndexOf(u'.');
    // Takes what follows the last dot: "a.tar.gz" gives "gz", while "readme" and "report." give no
    // extension and leave the decision to the MIME type.
    const QString ext = (dot < 0 || dot == name.size() - 1) ? QString() : name.mid(dot + 1);
    for (const KindRule& rule : kindRules()) {
        // Extension and MIME type are tested together rule by rule, so an earlier rule's MIME
        // match beats a later rule's extension: "a.txt" sent as "application/pdf" is pdf. Likewise
        // "a.docx" sent as "application/zip" is word, because the word rule comes before zip.
        if (!ext.isEmpty() && rule.extensions.contains(ext))
            return rule.kind;
        if (!m.isEmpty()) {
            for (const QString& word : rule.mimeContains)
                if (m.contains(word))
                    return rule.kind;
            if (!rule.mimePrefix.isEmpty() && m.startsWith(rule.mimePrefix))
                return rule.kind;
        }
    }
    return ArchiveFileKind::unknown;
}

ArchiveFileTypeStyle fileTypeStyleOf(ArchiveFileKind kind)
{
    // A null color produces a default QColor, which is invalid; the unknown kind relies on this.
    auto s = [](const char* asset, const char* symbol, const char* color) {
        return ArchiveFileTypeStyle{QStringLiteral("assets/archive_icons/") + QString::fromLatin1(asset),
                                    QString::fromLatin1(symbol),
                                    color ? QColor(QString::fromLatin1(color)) : QColor()};
    };
    switch (kind) {
    case ArchiveFileKind::pdf: return s("pdf.png", "picture_as_pdf", "#E53935");
    case ArchiveFileKind::word: return s("doc.png", "description", "#2B579A");
    case ArchiveFileKind::excel: return s("excel.png", "table_chart", "#217346");
    case ArchiveFileKind::ppt: return s("ppt.png", "slideshow", "#D24726");
    case ArchiveFileKind::zip: return s("zip.png", "folder_zip", "#8D6E63");
    case ArchiveFileKind::markdown: return s("md.png", "article", "#3B82F6");
    case ArchiveFileKind::text: return s("txt.png", "article", "#607D8B");
    case ArchiveFileKind::audio: return s("mp3.png", "audiotrack", "#00897B");
    case ArchiveFileKind::video: return s("mp4.png", "videocam", "#7B1FA2");
    case ArchiveFileKind::apk: return s("apk.png", "android", "#3DDC84");
    // Leaves the switch for the fallback style below. Without a default label, compilers can warn
    // when a new kind has no case.
    case ArchiveFileKind::unknown: break;
    }
    return s("unknow.png", "insert_drive_file", nullptr);
}

QString archiveFileKindName(ArchiveFileKind kind)
{
    // Indexed by the enumerator's value, so the order must match ArchiveFileKind: excel is 2 and
    // names[2] is "excel". A kind added to the enum needs its name at the same position here.
    static const char* names[] = {"pdf", "word", "excel", "ppt", "zip", "markdown",
                                  "text", "audio", "video", "apk", "unknown"};
    return QString::fromLatin1(names[int(kind)]);
}

QString archiveSizeText(std::optional<qint64> bytes)
{
    if (!bytes || *bytes <= 0)
        return {};
    const qint64 b = *bytes;
    // The unit is chosen before rounding: 1023 gives "1023 B", 1536 gives "1.5 KB", and 1048575
    // still counts as KB and prints "1024.0 KB". MB is the largest unit, so 5 GiB reads "5120.0
    // MB".
    if (b < 1024)
        return QString::number(b) + QStringLiteral(" B");
    if (b < 1024 * 1024)
        return QString::number(double(b) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(b) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

} // namespace lv
