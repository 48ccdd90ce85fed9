#pragma once

#include <QtWidgets/QWidget>

namespace tallyhorn {

// Reference prose with the game data's inline markup, bullet lines ("* text") laid out as a list:
// 6 between blocks, 3 between two bullets. A leading label (markup-free HTML, such as a bold
// characteristic name) stands before the first block, or on a line of its own above a list.
class MarkupText : public QWidget {
    Q_OBJECT
public:
    MarkupText(const QString& text, int size, const QColor& colour, bool italic = false, const QString& leadingHtml = {},
               QWidget* parent = nullptr);
};

}  // namespace tallyhorn
