/*
 * Supplies the light and dark palettes as two constant objects, each built on first call and
 * shared by reference afterwards. Both fill the same set of fields, so a view can swap one for the
 * other without special cases. Secondary, tertiary and error are equal in both; the page, surface
 * and text colours differ.
 */
#include "shared/theme.h"

namespace lv {

const AppTheme& AppTheme::light()
{
    // Designated initialisers must follow the declaration order in AppTheme. A colour left out
    // would be a default QColor, which is invalid, so a new field needs a value in both themes.
    // The text variants are darkened here: the green channel of successText is 0x75 against 0xD6
    // in tertiary.
    static const AppTheme t{
        .isDark = false,
        .primary = QColor(0x5E, 0x6F, 0xFF),
        .secondary = QColor(0x8C, 0x7B, 0xB8),
        .tertiary = QColor(0x06, 0xD6, 0xA0),
        .error = QColor(0xEF, 0x44, 0x44),
        .background = QColor(0xF8, 0xF9, 0xFE),
        .surface = QColor(0xFF, 0xFF, 0xFF),
        .onSurface = QColor(0x1A, 0x1A, 0x2E),
        .secondaryText = QColor(0x6B, 0x72, 0x80),
        .onPrimary = QColor(0xFF, 0xFF, 0xFF),
        .outline = QColor(0xE5, 0xE7, 0xEB),
        .successText = QColor(0x03, 0x75, 0x58),
        .warningText = QColor(0x8F, 0x5C, 0x06),
        .errorText = QColor(0xBD, 0x10, 0x10),
        .cautionText = QColor(0xA5, 0x46, 0x04),
        .accentText = QColor(0x2E, 0x44, 0xFF),
        .neutralText = QColor(0x5E, 0x67, 0x75),
        .tooltipBackground = QColor(0x3A, 0x3F, 0x4B),
        .tooltipText = QColor(0xFF, 0xFF, 0xFF),
    };
    return t;
}

const AppTheme& AppTheme::dark()
{
    // The accent is pale here, so onPrimary turns from white to a dark ink, and accentText can
    // simply equal primary.
    static const AppTheme t{
        .isDark = true,
        .primary = QColor(0xC5, 0xD0, 0xFF),
        .secondary = QColor(0x8C, 0x7B, 0xB8),
        .tertiary = QColor(0x06, 0xD6, 0xA0),
        .error = QColor(0xEF, 0x44, 0x44),
        .background = QColor(0x0D, 0x11, 0x17),
        .surface = QColor(0x16, 0x1B, 0x22),
        .onSurface = QColor(0xE6, 0xE6, 0xE6),
        // The dark theme keeps the style's muted text: the surface text at reduced contrast.
        .secondaryText = QColor(0x8B, 0x94, 0x9E),
        .onPrimary = QColor(0x1A, 0x1A, 0x2E),
        .outline = QColor(0x30, 0x36, 0x3D),
        // On the dark surfaces the status colours read as they are; red and orange need a
        // little more light.
        .successText = QColor(0x06, 0xD6, 0xA0),
        .warningText = QColor(0xF5, 0x9E, 0x0B),
        .errorText = QColor(0xF2, 0x6C, 0x6C),
        .cautionText = QColor(0xF9, 0x79, 0x20),
        .accentText = QColor(0xC5, 0xD0, 0xFF),
        .neutralText = QColor(0x9C, 0xA3, 0xAF),
        .tooltipBackground = QColor(0x3D, 0x44, 0x4D),
        .tooltipText = QColor(0xE6, 0xE6, 0xE6),
    };
    return t;
}

} // namespace lv
