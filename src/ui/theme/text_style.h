#pragma once

#include <QtGui/QFont>

class QWidget;

namespace tallyhorn {

// Font sizes that follow the application's text scale (the font-size setting). A widget styled
// here keeps its logical size and weight, and is re-scaled whenever the scale changes.
class TextStyle {
public:
    // The current text scale factor (1.0 until the application root sets one).
    static double scale();
    // Sets the factor and re-scales the application font and every styled widget.
    static void setScale(double factor);

    static double scaledFontSize(double size) { return size * scale(); }
    // A font of the logical `size` and `weight`, scaled.
    static QFont font(double size, int weight = QFont::Normal);
    // Gives `widget` a font of the logical size and weight and keeps it scaled.
    static void apply(QWidget* widget, double size, int weight = QFont::Normal);
    // Gives every styled widget its size again where it lost it: a new application style sheet
    // gives a widget that a sheet rule sets a font for (a default button's weight) back the font
    // it had when first styled, which may be that of an earlier scale.
    static void restoreSizes();
    // The application's base text size in logical pixels.
    static constexpr double baseSize = 14;
};

}  // namespace tallyhorn
