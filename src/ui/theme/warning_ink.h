#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

class QWidget;

namespace tallyhorn {

// A button's label in a warning hue (a red "Leave", an amber "End"): the hue moved just far
// enough to read on what the button is drawn on, its fill, or every surface for a flat button.
QColor warningInk(const QColor& hue, bool flat);
// Sets it as the button's own colour (with `rest`) and makes it again after every palette switch.
void followWarning(QWidget* button, const QColor& hue, const QString& rest = {});

}  // namespace tallyhorn
