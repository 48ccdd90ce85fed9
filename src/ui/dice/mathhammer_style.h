#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <string>

class QAbstractButton;
class QWidget;

// Looks shared by the calculator's controls.
namespace tallyhorn::mathhammer_style {

// A rounded pill filled with `fill` and outlined with `border`, its text bold when `bold` and
// moved as far as needed to be readable on the fill.
void pill(QAbstractButton* button, const QColor& fill, const QColor& border, const QColor& text, bool bold);
// The text on a chip of the chip background, readable on it in every palette.
QColor chipText();
// A rounded card on the card background with the card outline.
void card(QWidget* widget);
// What the calculation's expected kills and the simulation's models killed each count (the
// two differ for the same case).
QString expectedKillsNote();
QString simulatedKillsNote();
// What the "≈" before a figure means.
QString estimateNote();
// The faint tint of odd rows and cards: the primary text colour at 4% over `base`.
QColor oddTint(const QColor& base);

}  // namespace tallyhorn::mathhammer_style
