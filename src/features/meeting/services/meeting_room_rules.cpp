/*
 * Maps meeting models to the texts, kinds, counts and colours that the room's views show. The
 * functions keep no state and do not change their input, so they can be called in any order. Some
 * build on others: readyText() and busyText() format what preparingCounts() counted,
 * activityEntries() gathers the non-empty results of activityEntry(), and both preview checks go
 * through extensionOf(). Missing optional values lead to an empty result or a fallback text.
 */
#include "features/meeting/services/meeting_room_rules.h"

#include <QSet>

namespace lv::meetingroom {

// The comparison is strict: a width equal to kDesktopMinWidth is not yet desktop.
bool isDesktop(qreal width) { return width > kDesktopMinWidth; }

QString viewOf(MeetingStatus status)
{
    switch (status) {
    case MeetingStatus::Preparing:
        return QStringLiteral("preparing");
    case MeetingStatus::Active:
        return QStringLiteral("active");
    case MeetingStatus::Ended:
        return QStringLiteral("ended");
    }
    // Reached only by a value outside the three cases; leaving out a default lets the compiler
    // warn when a status is added.
    return QStringLiteral("preparing");
}

QString topicLine(const std::optional<QString>& currentTopicText)
{
    if (!currentTopicText || currentTopicText->isEmpty())
        return {};
    return QStringLiteral("议题：") + *currentTopicText;
}

PreparingCounts preparingCounts(const QList<MeetingParticipant>& participants)
{
    PreparingCounts c;
    c.total = int(participants.size());
    for (const MeetingParticipant& p : participants) {
        // A NotReady participant counts in total alone. With one Standby, one Processing and one
        // NotReady, the result is ready 1, busy 1, total 3, shown as "已就绪 1 / 3".
        c.ready += p.status == ParticipantStatus::Standby ? 1 : 0;
        c.busy += p.status == ParticipantStatus::Processing ? 1 : 0;
    }
    return c;
}

QString readyText(const PreparingCounts& c)
{
    return QStringLiteral("已就绪 %1 / %2").arg(c.ready).arg(c.total);
}

QString busyText(const PreparingCounts& c)
{
    return c.busy > 0 ? QStringLiteral("处理中: %1").arg(c.busy) : QString();
}

QString durationText(const QDateTime& createdAt, const std::optional<QDateTime>& endedAt)
{
    // No end time, or an end before the start, gives 0 minutes. Started minutes are dropped:
    // 5,399,999 ms is 89 minutes, shown as "1 小时 29 分钟".
    const qint64 ms = endedAt ? std::max<qint64>(0, createdAt.msecsTo(*endedAt)) : 0;
    const qint64 minutes = ms / 60'000;
    if (minutes < 60)
        return QStringLiteral("%1 分钟").arg(minutes);
    return QStringLiteral("%1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}

// When several participants are processing, the first in list order is returned; an empty string
// means that nobody is.
QString activeAgentId(const QList<MeetingParticipant>& participants)
{
    for (const MeetingParticipant& p : participants)
        if (p.status == ParticipantStatus::Processing)
            return p.agentId;
    return {};
}

QString activityEntry(const MeetingParticipant& p)
{
    // Both the status and a label are required, so a label left on a participant who is no longer
    // processing is not shown.
    return p.status == ParticipantStatus::Processing && p.activityLabel ? p.agentName + u' ' + *p.activityLabel
                                                                        : QString();
}

QStringList activityEntries(const QList<MeetingParticipant>& participants)
{
    QStringList entries;
    for (const MeetingParticipant& p : participants)
        if (const QString entry = activityEntry(p); !entry.isEmpty())
            entries << entry;
    return entries;
}

SpeechTile speechTile(const MeetingSpeech& speech, const QList<MeetingParticipant>& participants)
{
    // The first participant with the speaker's id decides. The avatar is used only if the name
    // matches too; a different name sets the flag and drops the avatar, and an unknown id gives
    // neither.
    for (const MeetingParticipant& p : participants) {
        if (p.agentId != speech.speakerId)
            continue;
        if (p.agentName == speech.speakerName)
            return {false, p.avatarBase64};
        return {true, std::nullopt};
    }
    return {false, std::nullopt};
}

QString bubbleKind(SpeechType type, bool isHost)
{
    // Tested before isHost, so a topic or system speech is drawn as "system" even when it comes
    // from the host.
    if (type == SpeechType::System || type == SpeechType::Topic)
        return QStringLiteral("system");
    return isHost ? QStringLiteral("user") : QStringLiteral("agent");
}

QString contentKind(std::optional<int> contentType)
{
    // A missing type counts as 0 and, like an unknown number, falls through to "text".
    switch (contentType.value_or(0)) {
    case 1:
        return QStringLiteral("markdown");
    case 2:
        return QStringLiteral("image");
    case 3:
        return QStringLiteral("file");
    case 4:
        return QStringLiteral("voice");
    default:
        return QStringLiteral("text");
    }
}

QString speechTime(const QDateTime& utc) { return utc.toLocalTime().toString(QStringLiteral("HH:mm")); }

QString fileCardName(const std::optional<QString>& fileName)
{
    // Only a missing name gets the fallback; a name that is present but empty is returned as it
    // is.
    return fileName ? *fileName : QStringLiteral("未知文件");
}

QString fileCardTitle(const QString& content, const std::optional<QString>& fileName)
{
    return content.isEmpty() ? fileCardName(fileName) : content;
}

QString fileSizeText(const std::optional<qint64>& bytes)
{
    if (!bytes)
        return {};
    // The unit stays KB at every size: 1536 bytes gives "1.5 KB" and 0 bytes gives "0.0 KB".
    return QString::number(double(*bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString attachmentCardName(const std::optional<QString>& fileName)
{
    return fileName ? *fileName : QStringLiteral("附件");
}

bool isImageMime(const std::optional<QString>& mime)
{
    return mime && mime->toLower().startsWith(QLatin1String("image/"));
}

namespace {

QString extensionOf(const QString& fileName)
{
    // The part after the last dot counts, so "a.tar.GZ" gives "gz" and ".gitignore" gives
    // "gitignore", which is how dot files match the list below.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

} // namespace

bool canPreviewAttachment(const QString& fileName, const std::optional<QString>& mime)
{
    static const QSet<QString> kText{
        QStringLiteral("txt"),  QStringLiteral("md"),   QStringLiteral("json"),      QStringLiteral("csv"),
        QStringLiteral("xml"),  QStringLiteral("yaml"), QStringLiteral("yml"),       QStringLiteral("log"),
        QStringLiteral("ini"),  QStringLiteral("conf"), QStringLiteral("cfg"),       QStringLiteral("sh"),
        QStringLiteral("bat"),  QStringLiteral("ps1"),  QStringLiteral("py"),        QStringLiteral("js"),
        QStringLiteral("ts"),   QStringLiteral("html"), QStringLiteral("css"),       QStringLiteral("sql"),
        QStringLiteral("toml"), QStringLiteral("properties"), QStringLiteral("env"), QStringLiteral("gitignore"),
    };
    const QString type = mime ? mime->toLower() : QString();
    // Either the extension or the type is enough, so a file without an extension can still be
    // previewed as text/plain.
    return kText.contains(extensionOf(fileName)) || type == QLatin1String("text/markdown")
           || type == QLatin1String("text/plain");
}

bool previewsAsMarkdown(const QString& fileName, const std::optional<QString>& mime)
{
    return extensionOf(fileName) == QLatin1String("md") || (mime && mime->toLower() == QLatin1String("text/markdown"));
}

QString downloadingText(std::optional<double> progress)
{
    if (!progress)
        return QStringLiteral("下载中，请稍候");
    // progress is a fraction: 0.456 becomes 45.6 and is shown as 46%.
    return QStringLiteral("下载中 %1%，请稍候").arg(qRound(*progress * 100));
}

bool canNominate(const MeetingParticipant& p, bool freeDiscussion)
{
    return !freeDiscussion && p.status == ParticipantStatus::Standby;
}

QString participantStatusText(const MeetingParticipant& p)
{
    switch (p.status) {
    case ParticipantStatus::Processing:
        // The participant's own activity label takes precedence; the general text stands in only
        // when there is none.
        return p.activityLabel.value_or(QStringLiteral("发言中"));
    case ParticipantStatus::Standby:
        return QStringLiteral("待命");
    case ParticipantStatus::NotReady:
        return QStringLiteral("未就绪");
    }
    return {};
}

QColor participantStatusColor(ParticipantStatus status)
{
    switch (status) {
    case ParticipantStatus::Processing:
        return QColor(0xF5, 0x9E, 0x0B);
    case ParticipantStatus::Standby:
        return QColor(0x06, 0xD6, 0xA0);
    case ParticipantStatus::NotReady:
        return QColor(0x9C, 0xA3, 0xAF);
    }
    // A default QColor is invalid, which callers can test with isValid().
    return {};
}

} // namespace lv::meetingroom
