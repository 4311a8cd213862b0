#pragma once
// How an agent is shown: the unread badge, the presence line with its colour, the letter avatar,
// the avatar image and the detail page's texts. Pure rules, shared by the list, the detail page
// and every other place that shows an agent.

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <optional>

namespace lv {

struct AgentPresence {
    QString text;
    QColor color;
    bool operator==(const AgentPresence&) const = default;
};

namespace AgentDisplay {

// The badge of an unread count: empty at 0 or below (no badge), "99+" from 100 on.
QString unreadBadgeText(int count);
// The badge is the wider pill from 10 on.
bool unreadBadgeWide(int count);

// Grace period first ("重新连接中", amber when online, grey when offline), else "在线" in green
// or "离线" in grey. The list's status line and the detail page's pill both follow it.
AgentPresence presence(bool isOnline, bool isInGracePeriod);
QColor onlineColor();
QColor graceColor();
QColor offlineColor();

// The letter of the letter avatar: the first character of the name (a whole character, also
// when it takes two UTF-16 units) in upper case, leading white space skipped; "?" when there is
// none.
QString avatarLetter(const QString& name);
// The avatar image: the base64 text decoded strictly (any character outside the alphabet fails)
// to at least one byte that is a readable image; a null image otherwise.
QImage decodeAvatar(const std::optional<QString>& base64);

// The description, or "暂无描述" when there is none or it is blank.
QString descriptionText(const std::optional<QString>& description);
// The API key row: "********" while hidden; shown, the key or "暂无" when there is none.
QString apiKeyText(const std::optional<QString>& apiKey, bool shown);
bool hasApiKey(const std::optional<QString>& apiKey);
// The creation time in local time, "yyyy-MM-dd HH:mm:ss".
QString createdAtText(const QDateTime& createdAt);

} // namespace AgentDisplay

} // namespace lv
