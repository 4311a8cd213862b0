/*
 * Stateless helpers for the composer: command suggestions, file names and types, progress texts
 * and the attachment limit. Each result depends on the arguments, except that mimeTypeFor() may
 * also read the file on disk.
 */
#include "features/chat/services/composer_rules.h"

#include <QVariantMap>

#include <QFileInfo>
#include <QMimeDatabase>
#include <QtMath>
#include <algorithm>

namespace lv::composer {

QVariantList commandSuggestions(const QString& text)
{
    static const QList<std::pair<QString, QString>> commands{
        {kStopCommand, QStringLiteral("/stop  紧急停止")},
        {kNewCommand, QStringLiteral("/new  新会话")},
    };
    QVariantList out;
    if (!text.startsWith(QLatin1Char('/')))
        return out;
    // The typed text must be a case-sensitive prefix of the command, so anything typed after a
    // complete command ends the suggestions.
    for (const auto& [command, label] : commands)
        if (command.startsWith(text))
            out.append(QVariantMap{{QStringLiteral("command"), command}, {QStringLiteral("label"), label}});
    return out;
}


QString shortFileName(const QString& name)
{
    if (name.size() < 15)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // Without a dot, with only a leading one, or with an extension over six characters counting
    // its dot, the name is simply cut to twelve. Otherwise the extension survives:
    // "holiday-photo.png" becomes "holida….png".
    if (dot <= 0 || name.size() - dot > 6)
        return name.left(12) + QStringLiteral("…");
    return name.left(std::min<qsizetype>(dot, 6)) + QStringLiteral("…") + name.mid(dot);
}

QString fileNameOfPath(const QString& path, const QString& fallback)
{
    // With neither separator both searches give -1, so the whole path is the name; a trailing
    // separator leaves nothing and yields the fallback.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(cut + 1);
    return name.isEmpty() ? fallback : name;
}

QString clipboardImageName(qint64 millis)
{
    return QStringLiteral("clipboard_%1.png").arg(millis);
}

bool isImageName(const QString& name)
{
    static const QStringList suffixes{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && suffixes.contains(name.mid(dot + 1).toLower());
}

QString mimeTypeFor(const QString& name, const QString& localPath)
{
    static const QMimeDatabase db;
    // The extension is tried first because it needs no file access; the content is read only when
    // that gives no specific type and a path is known.
    QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if ((!type.isValid() || type.isDefault()) && !localPath.isEmpty())
        type = db.mimeTypeForFile(localPath, QMimeDatabase::MatchContent);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

QString uploadPillText(int done, int total)
{
    return QStringLiteral("上传中 %1/%2").arg(done).arg(total);
}

QString percentText(double progress)
{
    return QStringLiteral("%1%").arg(qRound(std::clamp(progress, 0.0, 1.0) * 100));
}

int acceptedCount(int pending, int count)
{
    // Takes as many as still fit: with two places left, five offered files give 2. A pending count
    // over the limit gives 0, and count must not be negative, since std::clamp needs ordered
    // bounds.
    return std::clamp(kMaxAttachments - pending, 0, count);
}

} // namespace lv::composer
