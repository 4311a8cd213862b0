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

    static const AppTheme& light();
    static const AppTheme& dark();
};

// Colours shared by both themes.
namespace AppColors {
inline QColor gradientStart() { return QColor(0x5E, 0x6F, 0xFF); }
inline QColor gradientEnd() { return QColor(0x8C, 0x7B, 0xB8); }
inline QColor success() { return QColor(0x06, 0xD6, 0xA0); }
inline QColor warning() { return QColor(0xF5, 0x9E, 0x0B); }
} // namespace AppColors

} // namespace lv
