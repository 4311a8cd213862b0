#pragma once
// The user's theme choice ("light", "dark" or "system", preference theme_mode) and the colours of
// the theme in force, for the views.

#include "shared/theme.h"

#include <QObject>
#include <optional>

namespace lv {

enum class ThemeModeOption { light, dark, system };

QString themeModeName(ThemeModeOption option);
// The option named name, or none when the name is none of the three.
std::optional<ThemeModeOption> themeModeFromName(const QString& name);

class ThemeNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mode READ modeName NOTIFY changed)
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    Q_PROPERTY(bool systemDark READ systemDark WRITE setSystemDark NOTIFY changed)
    Q_PROPERTY(int animationMs READ animationMs CONSTANT)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY changed)
    Q_PROPERTY(QColor gradientStart READ gradientStart CONSTANT)
    Q_PROPERTY(QColor gradientEnd READ gradientEnd CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor successText READ successText NOTIFY changed)
    Q_PROPERTY(QColor warningText READ warningText NOTIFY changed)
    Q_PROPERTY(QColor errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QColor cautionText READ cautionText NOTIFY changed)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY changed)
    Q_PROPERTY(QColor neutralText READ neutralText NOTIFY changed)
    Q_PROPERTY(QColor tooltipBackground READ tooltipBackground NOTIFY changed)
    Q_PROPERTY(QColor tooltipText READ tooltipText NOTIFY changed)
    Q_PROPERTY(QColor caution READ caution CONSTANT)
    Q_PROPERTY(QColor neutral READ neutral CONSTANT)
    Q_PROPERTY(int readableWidth READ readableWidth CONSTANT)
public:
    static constexpr const char* kThemeModeKey = "theme_mode";
    static constexpr int kAnimationMs = 200;
    // The widest a list or form column of a tab grows on a wide window; the rest stays page.
    static constexpr int kReadableWidth = 860;

    // Starts as light and then takes the stored choice. When watchSystem is true the holder follows
    // the application palette for the system option.
    explicit ThemeNotifier(QObject* parent = nullptr, bool watchSystem = true);

    ThemeModeOption themeMode() const { return m_mode; }
    QString modeName() const { return themeModeName(m_mode); }
    // Makes option current at once, then stores its name.
    void setThemeMode(ThemeModeOption option);
    // From the views: "light", "dark" or "system"; any other name is ignored.
    Q_INVOKABLE void setThemeModeName(const QString& name);
    // Shows option for this run only, leaving the stored choice as it is (screenshots, previews).
    void previewThemeMode(ThemeModeOption option);

    // Whether the operating system asks for a dark appearance (read from the application palette).
    bool systemDark() const { return m_systemDark; }
    void setSystemDark(bool dark);

    bool isDark() const;
    const AppTheme& theme() const { return isDark() ? AppTheme::dark() : AppTheme::light(); }

    int animationMs() const { return kAnimationMs; }
    QColor primary() const { return theme().primary; }
    QColor secondary() const { return theme().secondary; }
    QColor tertiary() const { return theme().tertiary; }
    QColor error() const { return theme().error; }
    QColor background() const { return theme().background; }
    QColor surface() const { return theme().surface; }
    QColor onSurface() const { return theme().onSurface; }
    QColor secondaryText() const { return theme().secondaryText; }
    QColor gradientStart() const { return AppColors::gradientStart(); }
    QColor gradientEnd() const { return AppColors::gradientEnd(); }
    QColor success() const { return AppColors::success(); }
    QColor warning() const { return AppColors::warning(); }
    // The shade behind modal dialogs and sheets: it always darkens the page (a light shade over a
    // dark page would lighten it).
    QColor scrim() const { return isDark() ? QColor(0, 0, 0, 0x99) : QColor(0, 0, 0, 0x66); }
    QColor onPrimary() const { return theme().onPrimary; }
    QColor outline() const { return theme().outline; }
    QColor successText() const { return theme().successText; }
    QColor warningText() const { return theme().warningText; }
    QColor errorText() const { return theme().errorText; }
    QColor cautionText() const { return theme().cautionText; }
    QColor accentText() const { return theme().accentText; }
    QColor neutralText() const { return theme().neutralText; }
    QColor tooltipBackground() const { return theme().tooltipBackground; }
    QColor tooltipText() const { return theme().tooltipText; }
    QColor caution() const { return AppColors::caution(); }
    QColor neutral() const { return AppColors::neutral(); }
    int readableWidth() const { return kReadableWidth; }

    // The colour in which to write text of a status tone (a colour a model hands out for a badge,
    // a status line or a control) in the dark or light theme: the theme's text variant of a known
    // tone, else the tone with its lightness moved until it reads on the surface and on its own
    // tinted band. The views pass isDark, so that their binding follows a change of theme.
    Q_INVOKABLE QColor textTone(const QColor& tone, bool dark) const;

signals:
    // Just before the colours change from light to dark or back (the window keeps a picture of
    // the old look to fade it out over the new one).
    void aboutToChange();
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _load();
    // Makes mode and systemDark current, announcing a change of look first.
    void apply(ThemeModeOption mode, bool systemDark);
    void readSystemPalette();

    ThemeModeOption m_mode = ThemeModeOption::light;
    bool m_systemDark = false;
};

} // namespace lv
