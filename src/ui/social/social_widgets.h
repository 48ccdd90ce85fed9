#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtCore/QString>

class QFrame;
class QLabel;
class QProgressBar;
class QWidget;

namespace tallyhorn {

// The small widgets the profile pages draw alike.

// A wrapping text in the given size, weight and colour on a transparent ground.
QLabel* socialLabel(const QString& text, double size, const QColor& colour, QWidget* parent, int weight = QFont::Normal);
// A card of the profile pages (card colours, rounded 20) named `name`.
QFrame* socialCard(const QString& name, QWidget* parent = nullptr);
// `inner` with 6 on its left and right, so that the side column and the sections keep 12 apart
// side by side and the same inset when stacked.
QWidget* socialColumnCell(QWidget* inner);
// The busy bar shown while a page or a list loads.
QProgressBar* socialBusyBar(QWidget* parent, int width = 120, int height = 6);

}  // namespace tallyhorn
