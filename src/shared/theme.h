#pragma once
// The two fixed themes of the application. Only the colours below carry meaning for the views;
// everything else is the Material style's default.

#include <QColor>

namespace lv {

struct AppTheme {
    bool isDark = false;
    QColor primary;        // the accent: buttons, focused field border, selected navigation item
    QColor secondary;
    QColor tertiary;
    QColor error;          // error borders, destructive outlined buttons, error lines
    QColor background;     // page background
    QColor surface;
    QColor onSurface;      // text on surface
    QColor secondaryText;
    // Text and icons drawn on a primary fill (filled buttons, the floating add button).
    QColor onPrimary;
    // Card borders, dividers and the lines under app bars.
    QColor outline;
    // The fixed status colours below are too light to be read as text on a light page; these keep
    // each one's hue with the lightness moved until the text reads on the surface, the page and
    // the colour's own tinted band (up to 22 % of it over the surface).
    QColor successText;
    QColor warningText;
    QColor errorText;
    QColor cautionText;
    QColor accentText; // the accent as text on a light tint of the accent (pills, control buttons)
    QColor neutralText; // the grey of "not ready", "ended" and system notices, as text
    QColor tooltipBackground;
    QColor tooltipText;

    static const AppTheme& light();
    static const AppTheme& dark();
};

// Colours shared by both themes.
namespace AppColors {
inline QColor gradientStart() { return QColor(0x5E, 0x6F, 0xFF); }
inline QColor gradientEnd() { return QColor(0x8C, 0x7B, 0xB8); }
inline QColor success() { return QColor(0x06, 0xD6, 0xA0); }
inline QColor warning() { return QColor(0xF5, 0x9E, 0x0B); }
// Orange of the actions that stop agents (interrupt, "/stop").
inline QColor caution() { return QColor(0xF9, 0x73, 0x16); }
// Grey of what is not ready, ended or offline.
inline QColor neutral() { return QColor(0x9C, 0xA3, 0xAF); }
} // namespace AppColors

} // namespace lv
