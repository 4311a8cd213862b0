/*
 * Decides whether the light or the dark theme is in force from two inputs, the user's option and
 * the system's appearance. Every change of either goes through apply(), which emits the signals
 * the views rely on. The stored choice is read once at construction and written only by
 * setThemeMode(); the system side is refreshed from the application palette.
 */
#include "providers/theme_provider.h"

#include "shared/contrast.h"
#include "shared/preferences.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <utility>

namespace lv {

QString themeModeName(ThemeModeOption option)
{
    switch (option) {
    case ThemeModeOption::light:
        return QStringLiteral("light");
    case ThemeModeOption::dark:
        return QStringLiteral("dark");
    case ThemeModeOption::system:
        return QStringLiteral("system");
    }
    // Reached only by a value outside the enum; isDark() likewise falls back to light.
    return QStringLiteral("light");
}

std::optional<ThemeModeOption> themeModeFromName(const QString& name)
{
    // Searching through themeModeName() keeps the two functions inverse to each other. The match
    // is exact, so "Dark" gives none.
    for (auto o : {ThemeModeOption::light, ThemeModeOption::dark, ThemeModeOption::system})
        if (themeModeName(o) == name)
            return o;
    return std::nullopt;
}

ThemeNotifier::ThemeNotifier(QObject* parent, bool watchSystem) : QObject(parent)
{
    if (watchSystem && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Read before _load(), so that a stored "system" gets the right look at once.
        readSystemPalette();
        QCoreApplication::instance()->installEventFilter(this);
    }
    _load();
}

void ThemeNotifier::_load()
{
    // Only one of the three names is taken; anything else leaves the current option.
    const auto stored = Preferences::getString(QString::fromLatin1(kThemeModeKey));
    if (!stored)
        return;
    // apply() rather than setThemeMode(), so that loading does not write the preference back.
    if (const auto option = themeModeFromName(*stored))
        apply(*option, m_systemDark);
}

void ThemeNotifier::apply(ThemeModeOption mode, bool systemDark)
{
    if (mode == m_mode && systemDark == m_systemDark)
        return;
    // Both looks are compared, not the options: going from light to system on a light desktop
    // emits changed() alone. aboutToChange() has to come before the members are set, while
    // isDark() and the colours still give the old look.
    const bool wasDark = isDark();
    const bool willBeDark = mode == ThemeModeOption::system ? systemDark : mode == ThemeModeOption::dark;
    if (wasDark != willBeDark)
        emit aboutToChange();
    m_mode = mode;
    m_systemDark = systemDark;
    emit changed();
}

void ThemeNotifier::setThemeMode(ThemeModeOption option)
{
    apply(option, m_systemDark);
    // Stored even when apply() found nothing to change, so choosing an option that is already
    // being previewed still saves it.
    Preferences::setString(QString::fromLatin1(kThemeModeKey), themeModeName(option));
}

void ThemeNotifier::previewThemeMode(ThemeModeOption option)
{
    apply(option, m_systemDark);
}

void ThemeNotifier::setThemeModeName(const QString& name)
{
    if (const auto option = themeModeFromName(name))
        setThemeMode(*option);
}

void ThemeNotifier::setSystemDark(bool dark)
{
    apply(m_mode, dark);
}

QColor ThemeNotifier::textTone(const QColor& tone, bool dark) const
{
    const AppTheme& t = dark ? AppTheme::dark() : AppTheme::light();
    // rgb() leaves out the alpha, so a translucent version of a known tone matches too.
    const QRgb rgb = tone.rgb();
    // The light theme's primary is listed beside the current one, so that a tone taken from it
    // still maps to the accent text in the dark theme.
    const std::pair<QColor, QColor> known[] = {
        {AppColors::success(), t.successText}, {AppColors::warning(), t.warningText},
        {t.error, t.errorText},                {AppColors::caution(), t.cautionText},
        {AppColors::neutral(), t.neutralText}, {AppTheme::light().primary, t.accentText},
        {t.primary, t.accentText},
    };
    for (const auto& [base, text] : known)
        if (base.rgb() == rgb)
            return text;
    return contrast::readableOn(tone, {t.surface, t.background, contrast::over(tone, 0.22, t.surface)});
}

bool ThemeNotifier::isDark() const
{
    switch (m_mode) {
    case ThemeModeOption::light:
        return false;
    case ThemeModeOption::dark:
        return true;
    case ThemeModeOption::system:
        return m_systemDark;
    }
    return false;
}

bool ThemeNotifier::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of all objects in its thread, hence the
    // test of watched. The event is passed on, not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        readSystemPalette();
    return QObject::eventFilter(watched, event);
}

void ThemeNotifier::readSystemPalette()
{
    // Qt 6.4 has no colour-scheme query; a dark window colour is what the platform theme reports
    // for a dark appearance.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255: #202020 gives 32 and counts as dark, #f0f0f0 gives 240 and
    // counts as light.
    setSystemDark(window.lightness() < 128);
}

} // namespace lv
