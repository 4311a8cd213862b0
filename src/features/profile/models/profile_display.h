#pragma once
// What the profile screen shows of the user and of the theme choice.

#include "providers/theme_provider.h"

#include <QDateTime>
#include <QString>

namespace lv {

// The header circle: the first character of the display name in upper case; for an empty display
// name the username's, and "?" when both are empty.
QString profileInitial(const QString& displayName, const QString& username);
// createdAt in local time as "yyyy-MM-dd HH:mm:ss" (no fraction of a second); "" when invalid.
QString profileCreatedAtText(const QDateTime& createdAt);
// "浅色", "深色", "跟随系统".
QString themeOptionLabel(ThemeModeOption option);
// The icon of the picker's row ("light_mode", "dark_mode", "brightness_auto").
QString themeOptionIcon(ThemeModeOption option);

} // namespace lv
