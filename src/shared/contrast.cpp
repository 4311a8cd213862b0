/*
 * Measures how legible a colour is on others and finds a readable shade of it. Luminance feeds
 * ratio(), worstRatio() takes the lowest ratio over the backgrounds, and readableOn() steps the
 * lightness until that lowest one is high enough. Alpha is ignored in the measuring, so a
 * translucent colour has to go through over() first.
 */
#include "shared/contrast.h"

#include <algorithm>
#include <cmath>

namespace lv::contrast {

namespace {

double channel(double c)
{
    // Undoes the sRGB encoding, which is linear near black and a power curve above.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double worstRatio(const QColor& c, const QList<QColor>& backgrounds)
{
    // The largest ratio there is, white on black: 1.05 / 0.05.
    double worst = 21.0;
    for (const QColor& b : backgrounds)
        worst = std::min(worst, ratio(c, b));
    return worst;
}

} // namespace

double relativeLuminance(const QColor& colour)
{
    const QColor c = colour.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double ratio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& top, double alpha, const QColor& under)
{
    const QColor t = top.toRgb();
    const QColor u = under.toRgb();
    const double a = std::clamp(alpha, 0.0, 1.0);
    const auto mix = [a](double x, double y) { return x * a + y * (1.0 - a); };
    return QColor::fromRgbF(float(mix(t.redF(), u.redF())), float(mix(t.greenF(), u.greenF())),
                            float(mix(t.blueF(), u.blueF())));
}

QColor readableOn(const QColor& tone, const QList<QColor>& backgrounds, double minimum)
{
    if (backgrounds.isEmpty() || worstRatio(tone, backgrounds) >= minimum)
        return tone;
    double mean = 0;
    for (const QColor& b : backgrounds)
        mean += relativeLuminance(b);
    mean /= double(backgrounds.size());
    // The direction is chosen once, from the mean luminance; a tone exactly at the mean goes
    // darker.
    const bool darken = relativeLuminance(tone) <= mean;
    const QColor hsl = tone.toHsl();
    for (double l = hsl.lightnessF(); l >= 0.0 && l <= 1.0;
         l += darken ? -0.005 : 0.005) {
        const QColor candidate = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), float(l)).toRgb();
        if (worstRatio(candidate, backgrounds) >= minimum)
            return candidate;
    }
    // Reached when the steps run out; on backgrounds both dark and light this colour may also stay
    // below the minimum.
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace lv::contrast
