#pragma once

#include <QtWidgets/QPushButton>

class QLabel;

namespace tallyhorn {

// A rounded card holding one list row: an optional kind icon, the title, an optional subtitle
// and a chevron. A click, Enter or Space runs it.
class ReferenceCard : public QPushButton {
    Q_OBJECT
public:
    ReferenceCard(const QString& title, const QString& icon = {}, const QString& subtitle = {}, int titleSize = 16,
                  int iconSize = 24, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString iconName() const { return icon_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
    QString icon_;
};

namespace referenceui {

// The style sheet of a list of cards, set once on their container.
QString cardListStyle();
// Gives the label its text colour. The secondary colour is the sheet's, on a label made a
// SecondaryLabel or SecondaryWrapLabel (as plainLabel and richLabel make it).
void tone(QLabel* label, const QColor& colour);

// A label that never reads its text as markup: reference texts can hold a real "<".
QLabel* plainLabel(const QString& text, int size, int weight, const QColor& colour, QWidget* parent = nullptr);
// A plain label on the list-item colour (a light row or tile), in the ink that reads on it; the
// secondary one in its secondary ink. Drawn so by the reference pages' sheet.
QLabel* listItemLabel(const QString& text, int size, int weight, QWidget* parent = nullptr, bool secondary = false);
// Rich text from the game data's light markup, every run escaped (see UIUtils::ruleDialogHtml).
QLabel* richLabel(const QString& text, int size, const QColor& colour, QWidget* parent = nullptr);
// A section header: the title (secondary text colour, 14, weight 600) with an optional control
// at the far end; 16 above, 8 below.
QWidget* sectionHeader(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
// The child at most `maxWidth` wide, centred; unlike ReadableWidth it takes the child's height in a layout.
QWidget* readable(QWidget* child, int maxWidth, QWidget* parent = nullptr);
// A centred progress indicator.
QWidget* spinner(const QColor& colour, QWidget* parent = nullptr);

}  // namespace referenceui
}  // namespace tallyhorn
