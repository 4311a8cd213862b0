/*
 * Turns the user's names, the creation time and a theme option into the strings the profile screen
 * shows. The functions hold no state, and an invalid date or an option outside the three cases
 * gives an empty string.
 */
#include "features/profile/models/profile_display.h"

namespace lv {

QString profileInitial(const QString& displayName, const QString& username)
{
    // Trimming comes before the emptiness test, so a display name of spaces only falls through: "
    // " with "bob" gives "B". The test also keeps at(0) in range.
    for (const QString& name : {displayName.trimmed(), username.trimmed()}) {
        if (name.isEmpty())
            continue;
        // One user-perceived character: a surrogate pair stays whole.
        const qsizetype n = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
        return name.left(n).toUpper();
    }
    return QStringLiteral("?");
}

QString profileCreatedAtText(const QDateTime& createdAt)
{
    if (!createdAt.isValid())
        return {};
    return createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString themeOptionLabel(ThemeModeOption option)
{
    switch (option) {
    case ThemeModeOption::light:
        return QStringLiteral("浅色");
    case ThemeModeOption::dark:
        return QStringLiteral("深色");
    case ThemeModeOption::system:
        return QStringLiteral("跟随系统");
    }
    return {};
}

QString themeOptionIcon(ThemeModeOption option)
{
    switch (option) {
    case ThemeModeOption::light:
        return QStringLiteral("light_mode");
    case ThemeModeOption::dark:
        return QStringLiteral("dark_mode");
    case ThemeModeOption::system:
        return QStringLiteral("brightness_auto");
    }
    return {};
}

} // namespace lv
