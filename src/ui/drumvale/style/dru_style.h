#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <optional>
#include <string_view>

class QWidget;

namespace tallyhorn {

// Whether a game system is drawn in the Drumvale look: its game profile is Drumvale's (any
// letter case, any data branch after "_"). Every view with a Drumvale and a plain form asks this.
bool druStyled(std::string_view gameSystemId);

// The Drumvale palette. Fully opaque ARGB values; each one's role is fixed.
namespace DruPalette {
inline constexpr QRgb ground = 0xFF060D14;       // page background, framed pictures, secondary buttons
inline constexpr QRgb panel = 0xFF0A121B;        // panels, row groups, faction banners
inline constexpr QRgb ink = 0xFFE6F4F7;          // names, values, body text, chips
inline constexpr QRgb mutedInk = 0xFFA9C8D1;     // small capital labels, lore, section labels
inline constexpr QRgb line = 0xFF5FD4E0;         // hairlines, the default accent and frame borders
inline constexpr QRgb iconCyan = 0xFF56D2E6;     // default glow, stat icons, timing facts
inline constexpr QRgb amber = 0xFFF5A524;        // section diamonds, highlighted panels, primary buttons
inline constexpr QRgb onAmber = 0xFF1A1203;      // labels of primary buttons
inline constexpr QRgb violet = 0xFFAA78FF;       // essence facts of abilities
inline constexpr QRgb emblemDisc = 0xFF16151C;   // disc behind bright faction emblems
}  // namespace DruPalette

// One text style of the look. Unset parts (no family, no line height) inherit the surrounding
// style; sizes are logical and follow the application's text scale when turned into a font.
struct DruTextStyle {
    QStringList families;              // empty: the ambient family
    double size = 14;
    std::optional<int> weight;         // QFont weight (400, 600, 700); unset: inherited
    std::optional<double> lineHeight;  // multiple of the size
    double letterSpacing = 0;          // absolute, in logical pixels
    bool italic = false;
    QColor color;

    // The font of the style, scaled; `base` gives what the style inherits.
    QFont font(const QFont& base = QFont()) const;
    // Gives `widget` the style's font and text colour.
    void applyTo(QWidget* widget) const;

    DruTextStyle withColor(QColor c) const;
    DruTextStyle withSize(double s) const;
    DruTextStyle withWeight(int w) const;
    DruTextStyle withLetterSpacing(double spacing) const;
};

// The type scale of the look: a display face for names and numbers, small spaced monospace
// capitals for labels.
struct DruType {
    static DruTextStyle name(double size, QColor color = QColor::fromRgba(DruPalette::ink), int weight = 600);
    static DruTextStyle value(double size, QColor color = QColor::fromRgba(DruPalette::ink));
    static DruTextStyle micro(QColor color = QColor::fromRgba(DruPalette::mutedInk), double size = 10.5, int weight = 400);
    // An invalid colour stands for none: the primary ink at alpha 0.92.
    static DruTextStyle body(QColor color = QColor(), double size = 14);
    static DruTextStyle lore(QColor color = QColor::fromRgba(DruPalette::mutedInk), double size = 13.5);
    // Labels drawn in `micro` are shown in capitals.
    static QString caps(const QString& text) { return text.toUpper(); }
    // The display family of names and values (the bundled Chakra Petch).
    static QString displayFamily();
};

struct DruColors {
    // The line cyan with the given alpha (0 to 1).
    static QColor hairline(double alpha = 0.24);
    // An ARGB value as a colour; none gives the line cyan.
    static QColor accent(std::optional<quint32> argb);
};

}  // namespace tallyhorn
