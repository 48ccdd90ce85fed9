#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

namespace tallyhorn {

// The look of the interface made from the active palette: one style sheet for the whole
// application, rebuilt on every palette switch.
class AppTheme {
public:
    static QString styleSheet();
    // Applies the style sheet to the application (every open page is restyled).
    static void apply();
    // A colour in style-sheet form (#AARRGGBB).
    static QString css(const QColor& colour);
};

}  // namespace tallyhorn
