#pragma once

#include <QtCore/QString>

class QWidget;

namespace tallyhorn {

// What a player can see of a widget tree, as text: each widget's kind, name, shown or hidden,
// enabled or not, tip, style, font and what it reads (label, button, field and progress texts,
// picture sizes). Two trees built alike from the same data print alike, so a screen that draws
// itself again on every change of its sources can keep the tree it shows (with its scroll, hover,
// half-typed text and the press under the pointer) when the new one would look the same.
QString shownPrint(const QWidget* root);
// A widget whose actions use data it does not show (a card's tap opens the list it was built
// for) sets that data, as text, in this property: the print holds it too.
inline constexpr char kShownPrintData[] = "shownPrintData";

}  // namespace tallyhorn
