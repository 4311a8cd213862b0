#pragma once
// Legibility of one colour on another: relative luminance and contrast ratio as the accessibility
// guidelines define them, the colour seen where a translucent tint lies on a background, and a
// colour of the same hue made just dark (or light) enough to be read on given backgrounds.

#include <QColor>
#include <QList>

namespace lv::contrast {

// Body text needs this ratio to its background; large text (24 px, or 19 px bold) and icons need
// kLargeMinimum.
inline constexpr double kTextMinimum = 4.5;
inline constexpr double kLargeMinimum = 3.0;

// Relative luminance of the opaque part of colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor& colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ratio(const QColor& a, const QColor& b);
// The colour seen where top, drawn at opacity alpha (0 to 1), covers the opaque under.
QColor over(const QColor& top, double alpha, const QColor& under);
// tone with its hue and saturation kept and its lightness moved away from the backgrounds (darker
// when they are light, lighter when they are dark) in small steps until it reaches minimum on
// every one of them; tone itself when it already does. Gives black or white when no lightness of
// the hue does.
QColor readableOn(const QColor& tone, const QList<QColor>& backgrounds, double minimum = kTextMinimum);

} // namespace lv::contrast
