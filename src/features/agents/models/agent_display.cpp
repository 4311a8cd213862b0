/*
 * Turns the fields of an agent into the texts, colours and images that views show. The functions
 * keep no state and take plain values, so a caller such as AgentListModel can ask again on each
 * read. Missing or unusable input yields a fallback (a placeholder text, "?" or a null image)
 * instead of an error.
 */
#include "features/agents/models/agent_display.h"

#include <QByteArray>

namespace lv::AgentDisplay {

QString unreadBadgeText(int count)
{
    if (count <= 0)
        return QString();
    if (count >= 100)
        return QStringLiteral("99+");
    return QString::number(count);
}

bool unreadBadgeWide(int count) { return count >= 10; }

QColor onlineColor() { return QColor(0x06, 0xD6, 0xA0); }
QColor graceColor() { return QColor(0xF5, 0x9E, 0x0B); }
QColor offlineColor() { return QColor(0x9C, 0xA3, 0xAF); }

AgentPresence presence(bool isOnline, bool isInGracePeriod)
{
    // Tested before isOnline, because an agent in its grace period may still count as online and
    // would otherwise show the plain online line.
    if (isInGracePeriod)
        return {QStringLiteral("重新连接中"), isOnline ? graceColor() : offlineColor()};
    if (isOnline)
        return {QStringLiteral("在线"), onlineColor()};
    return {QStringLiteral("离线"), offlineColor()};
}

QString avatarLetter(const QString& name)
{
    // For "  bob" the index stops at 2 and the result is "B"; a name of nothing but spaces runs to
    // the end and gives "?".
    qsizetype i = 0;
    while (i < name.size() && name.at(i).isSpace())
        ++i;
    if (i >= name.size())
        return QStringLiteral("?");
    // One whole character: a surrogate pair stays together.
    const qsizetype len = (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return name.mid(i, len).toUpper();
}

QImage decodeAvatar(const std::optional<QString>& base64)
{
    if (!base64 || base64->isEmpty())
        return QImage();
    const auto decoded = QByteArray::fromBase64Encoding(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1() turns characters outside Latin-1 into "?", which the strict decoder refuses.
    if (!decoded || decoded.decoded.isEmpty())
        return QImage();
    QImage image;
    // No format is named, so Qt recognises it from the bytes themselves.
    if (!image.loadFromData(decoded.decoded))
        return QImage();
    return image;
}

QString descriptionText(const std::optional<QString>& description)
{
    // Trimming serves only the test; a description with text is returned with its outer white
    // space intact.
    if (!description || description->trimmed().isEmpty())
        return QStringLiteral("暂无描述");
    return *description;
}

bool hasApiKey(const std::optional<QString>& apiKey) { return apiKey && !apiKey->isEmpty(); }

QString apiKeyText(const std::optional<QString>& apiKey, bool shown)
{
    if (!shown)
        return QStringLiteral("********");
    return hasApiKey(apiKey) ? *apiKey : QStringLiteral("暂无");
}

QString createdAtText(const QDateTime& createdAt)
{
    return createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace lv::AgentDisplay
