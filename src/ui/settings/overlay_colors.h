#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

namespace tallyhorn {

// The colour texts of the stream overlay's settings ("#RRGGBB", "#AARRGGBB", "rgba(r, g, b, a)",
// "rgb(r, g, b)"): the overlay pages use them as CSS, the settings screen shows and edits them.
class OverlayColors {
public:
    // The colour a text names; white for anything it cannot read (logged when a number in it
    // cannot be read). Each channel keeps its low 8 bits.
    static QColor parseColor(const QString& text);
    // "rgba(r, g, b, a)" with the opacity written with two decimals.
    static QString colorToRgbaString(const QColor& colour);
};

}  // namespace tallyhorn
