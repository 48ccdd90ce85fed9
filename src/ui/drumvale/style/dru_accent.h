#pragma once

#include <QtGui/QColor>

#include <optional>

namespace tallyhorn {

// Faction accents made readable on the look's panel colour (WCAG 2 contrast of at least 4.5).
struct DruAccent {
    static constexpr double minimumContrast = 4.5;

    // Relative luminance of the colour's red, green and blue; alpha is ignored.
    static double luminance(const QColor& color);
    // The contrast ratio of the colour against the panel colour.
    static double contrast(const QColor& color);
    // The colour itself when readable, else the first of twenty steps toward white (black on a
    // light panel) that is, else white.
    static QColor readableOn(const QColor& color);
    // The readable form of an ARGB accent; without one the fallback exactly as given.
    static QColor of(std::optional<quint32> argb, const QColor& fallback);
};

}  // namespace tallyhorn
