#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <QtCore/QMargins>

#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QLabel;
class QWidget;

namespace tallyhorn {

// One row of a stat-block table: its cells left to right and an optional note below them.
struct StatBlockRow {
    QStringList cells;
    QString note;                              // empty: no line below the cells
};

// The share cards of the program (army summary, calculator results, match results, hobby
// progress): their look, their capture as PNG and the clipboard with its confirmations.
namespace share_card {

// The "TALLYHORN" wordmark of a card.
QLabel* buildTallyhornLogo(QWidget* parent = nullptr);
// The fixed width of a card on a window of that width: 24 less, at most 400 (400 when unknown).
int shareCardWidth(std::optional<int> windowWidth);
// Fixes the card's width for the window it is shown in.
void applyShareCardConstraints(QWidget* card, const QWidget* window);
// The widget drawn at twice its size and encoded as PNG; nothing when there is none to draw.
std::optional<QByteArray> captureBoundaryPng(QWidget* boundary);
// The PNG bytes on the clipboard (as "image/png") with a "Copied" message; failures say so.
bool shareOrCopyImage(const QByteArray& png);
// The text on the clipboard with a "Copied" message; failures say so.
bool shareOrCopyText(const QString& text);
// Copies the card's PNG to the clipboard, or says "Export Failed" when it cannot be drawn.
bool copyCardImage(QWidget* card);

// An icon button of a share card's dialog.
struct CardDialogAction {
    QString glyph;
    QString tooltip;                           // also its accessible name
    QString objectName;
    std::function<void()> run;                 // none: the button closes the dialog
};
// Lays out a share card's dialog: the card that `buildCard` makes on the body it is given,
// centred in a scrolling body, then the icon buttons in a row at the right, none of which
// closes the dialog unless it has no action. The dialog is sized for the card and deletes
// itself when closed. Gives the card.
QWidget* layOutCardDialog(QDialog* dialog, const std::function<QWidget*(QWidget* body)>& buildCard,
                          const std::vector<CardDialogAction>& actions, std::optional<QMargins> margins = std::nullopt);

// A column weight as a whole flex factor: ten times the weight, halves up.
int flexFor(double weight);
// The compact table of share cards: a header row in the accent colour, then the rows with
// every second one shaded and their notes below them.
QWidget* buildStatBlockTable(const std::vector<double>& columnWeights, const QColor& accent, const QStringList& header,
                             const std::vector<StatBlockRow>& rows, QWidget* parent = nullptr);

}  // namespace share_card
}  // namespace tallyhorn
