/*
 * Lightens or darkens a faction accent until its text contrast against the panel colour is high
 * enough. Colours are unpacked into floating-point channels, measured by relative luminance and
 * packed into a QColor again only for the result.
 */
#include "ui/drumvale/style/dru_accent.h"

#include "ui/drumvale/style/dru_style.h"

#include <algorithm>
#include <cmath>

namespace tallyhorn {

namespace {

// Continuous channels, so that steps between colours are not rounded to 8 bits.
struct Channels {
    double a, r, g, b;
};

Channels channelsOf(const QColor& c) { return {c.alphaF(), c.redF(), c.greenF(), c.blueF()}; }

double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminanceOf(const Channels& c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

// The lighter luminance goes on top, so the ratio is at least 1 whichever of the two colours is
// brighter.
double contrastOf(const Channels& c) {
    const double l1 = luminanceOf(c);
    const double l2 = luminanceOf(channelsOf(QColor::fromRgba(DruPalette::panel)));
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

QColor colorOf(const Channels& c) {
    QColor color;
    color.setRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a));
    return color;
}

}  // namespace

double DruAccent::luminance(const QColor& color) { return luminanceOf(channelsOf(color)); }

double DruAccent::contrast(const QColor& color) { return contrastOf(channelsOf(color)); }

QColor DruAccent::readableOn(const QColor& color) {
    const Channels from = channelsOf(color);
    if (contrastOf(from) >= minimumContrast) return color;
    const bool lightPanel = luminance(QColor::fromRgba(DruPalette::panel)) > 0.5;
    const Channels to = lightPanel ? Channels{1, 0, 0, 0} : Channels{1, 1, 1, 1};
    // Each step moves a twentieth of the way. Black on the present panel passes at step 10, a
    // middle grey of about 4.7, since step 9 reaches only about 4.0. Alpha moves toward opaque
    // along with the colour.
    for (int i = 1; i <= 20; ++i) {
        const double t = i / 20.0;
        const Channels step{from.a + (to.a - from.a) * t, from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                            from.b + (to.b - from.b) * t};
        if (contrastOf(step) >= minimumContrast) return colorOf(step);
    }
    return colorOf(to);
}

QColor DruAccent::of(std::optional<quint32> argb, const QColor& fallback) {
    if (!argb) return fallback;
    return readableOn(DruColors::accent(argb));
}

}  // namespace tallyhorn
