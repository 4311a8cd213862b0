#include "shared/theme.h"

namespace lv {

const AppTheme& AppTheme::light()
{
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
    };
    return t;
}

const AppTheme& AppTheme::dark()
{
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
    };
    return t;
}

} // namespace lv
