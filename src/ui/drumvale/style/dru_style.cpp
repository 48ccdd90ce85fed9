/*
 * Turns the look's text styles and colours into what Qt widgets understand. The type functions
 * fill a plain style value, the with... functions derive changed copies from it, and applying it
 * sets the widget's font, palette and style sheet together. Sizes stay logical until the font is
 * made, which is where the text scale comes in.
 */
#include "ui/drumvale/style/dru_style.h"

#include "core/gamedata/game_profiles.h"
#include "ui/theme/app_fonts.h"
#include "ui/theme/text_style.h"

#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tallyhorn {

bool druStyled(std::string_view gameSystemId) {
    // An empty id is settled here, without asking the game profiles.
    if (gameSystemId.empty()) return false;
    return GameProfiles::forSystemId(gameSystemId).isDrumvale();
}

// Families, weight and letter spacing fall back to `base` when unset. Size and italic are written
// in each case, so an italic base becomes upright under a style that is not italic.
QFont DruTextStyle::font(const QFont& base) const {
    QFont f = base;
    if (!families.isEmpty()) f.setFamilies(families);
    f.setPointSizeF(TextStyle::scaledFontSize(size));
    if (weight) f.setWeight(static_cast<QFont::Weight>(*weight));
    f.setItalic(italic);
    // The spacing is scaled like the size, so the proportions of a label hold at larger text
    // scales.
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, TextStyle::scaledFontSize(letterSpacing));
    return f;
}

// A null widget is passed over. The widget's own style sheet is replaced as a whole, so rules set
// on it earlier are lost and further ones have to include the colour.
void DruTextStyle::applyTo(QWidget* widget) const {
    if (!widget) return;
    widget->setFont(font(widget->font()));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
    // The application's style sheet colours every label; a sheet of the widget's own wins over it.
    widget->setStyleSheet(QStringLiteral("color: rgba(%1,%2,%3,%4);")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue())
                              .arg(color.alphaF(), 0, 'f', 3));
}

// Works on a copy, as the other three do, so calls can be chained:
// micro().withSize(10).withLetterSpacing(2.4) leaves no shared style changed.
DruTextStyle DruTextStyle::withColor(QColor c) const {
    DruTextStyle s = *this;
    s.color = c;
    return s;
}

DruTextStyle DruTextStyle::withSize(double newSize) const {
    DruTextStyle s = *this;
    s.size = newSize;
    return s;
}

DruTextStyle DruTextStyle::withWeight(int w) const {
    DruTextStyle s = *this;
    s.weight = w;
    return s;
}

DruTextStyle DruTextStyle::withLetterSpacing(double spacing) const {
    DruTextStyle s = *this;
    s.letterSpacing = spacing;
    return s;
}

QString DruType::displayFamily() {
    // The asset is bundled as "Chakra Petch"; without it the ambient family stands in.
    return QString::fromLatin1(AppFonts::headingFamily());
}

namespace {

// No family gives an empty list rather than a list with an empty name, because font() takes an
// empty list as the sign to keep the base's families.
QStringList displayFamilies() {
    const QString family = DruType::displayFamily();
    return family.isEmpty() ? QStringList() : QStringList{family};
}

}  // namespace

DruTextStyle DruType::name(double size, QColor color, int weight) {
    DruTextStyle s;
    s.families = displayFamilies();
    s.size = size;
    s.weight = weight;
    s.lineHeight = 1.15;
    s.color = color;
    return s;
}

DruTextStyle DruType::value(double size, QColor color) {
    DruTextStyle s;
    s.families = displayFamilies();
    s.size = size;
    s.weight = 700;
    s.lineHeight = 1.1;
    s.color = color;
    return s;
}

DruTextStyle DruType::micro(QColor color, double size, int weight) {
    DruTextStyle s;
    // Qt tries the families in this order, so the later names only matter where the earlier ones
    // are not found.
    s.families = {QStringLiteral("monospace"), QStringLiteral("Menlo"), QStringLiteral("Consolas"),
                  QStringLiteral("Roboto Mono"), QStringLiteral("Courier New")};
    s.size = size;
    s.weight = weight;
    s.letterSpacing = 1.5;
    s.color = color;
    return s;
}

DruTextStyle DruType::body(QColor color, double size) {
    DruTextStyle s;
    s.size = size;
    s.lineHeight = 1.45;
    // Only a missing colour gets the softened ink; a colour passed in keeps its own alpha.
    if (!color.isValid()) {
        color = QColor::fromRgba(DruPalette::ink);
        color.setAlphaF(0.92f);
    }
    s.color = color;
    return s;
}

DruTextStyle DruType::lore(QColor color, double size) {
    DruTextStyle s;
    s.size = size;
    s.lineHeight = 1.45;
    s.italic = true;
    s.color = color;
    return s;
}

QColor DruColors::hairline(double alpha) {
    QColor c = QColor::fromRgba(DruPalette::line);
    // Clamped because setAlphaF expects 0 to 1; an alpha of 1.4 is taken as 1.
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QColor DruColors::accent(std::optional<quint32> argb) {
    if (!argb) return QColor::fromRgba(DruPalette::line);
    // The alpha byte counts: a value with 00 on top gives a fully transparent colour.
    return QColor::fromRgba(*argb);
}

}  // namespace tallyhorn
