#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <string>

class QAbstractButton;
class QWidget;

// Looks shared by the calculator's controls.
namespace tallyhorn::mathhammer_style {

inline QString q(const std::string& s) { return QString::fromStdString(s); }

// A rounded pill filled with `fill` and outlined with `border`, its text bold when `bold`.
void pill(QAbstractButton* button, const QColor& fill, const QColor& border, const QColor& text, bool bold);
// A rounded card on the card background with the card outline.
void card(QWidget* widget);
// The faint tint of odd rows and cards: the primary text colour at 4% over `base`.
QColor oddTint(const QColor& base);

}  // namespace tallyhorn::mathhammer_style
