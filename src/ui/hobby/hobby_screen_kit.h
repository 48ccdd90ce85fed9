#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

class QLabel;
class QWidget;

namespace tallyhorn {

class MessageDialog;

namespace hobbyui {

// A word-wrapped label of the logical size and weight in that colour.
QLabel* label(const QString& text, QWidget* parent, double size, int weight, const QColor& colour);
// The child centred and at most `maxWidth` wide; the box takes the child's height.
QWidget* readable(QWidget* child, int maxWidth, QWidget* parent = nullptr);
// The centred icon, bold heading and text of an empty or failed screen.
QWidget* emptyState(const QString& icon, const QString& heading, const QString& text, const QString& objectName,
                    QWidget* parent = nullptr);
// Colours a message dialog's answer buttons: cancel muted, the answer in `colour`.
void colourAnswers(MessageDialog* dialog, const QString& cancel, const QString& answer, const QColor& colour);

}  // namespace hobbyui
}  // namespace tallyhorn
