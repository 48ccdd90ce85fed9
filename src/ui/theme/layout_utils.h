#pragma once

#include <QtCore/QMargins>

class QWidget;

namespace tallyhorn {

// The one switch between the wide layouts (side-by-side screens, navigation rail) and the narrow
// phone layout everywhere: the device setting "wideLayoutsEnabled".
class WideLayoutPreference {
public:
    static bool enabled();
    // Reads the stored switch (start-up, before the interface is shown).
    static void load();
    // Sets the switch at once, then stores it.
    static void set(bool value);
    // Sets the in-memory switch only (tests).
    static void setForTests(bool value);
};

// The window width from which layouts are wide.
inline constexpr int kWideLayoutWidth = 900;

// The width that `widget` sees as its screen: the width of the nearest split-pane side around it,
// else the width of its window.
double screenWidthAt(const QWidget* widget);

// The wide forms apply: the switch is on and the width seen at `widget` is at least 900.
bool isWideLayout(const QWidget* widget);

// The switch is on and `width` is finite and at least `minWidth`.
bool hasWideRoom(double width, double minWidth);

// Marks `widget` as a split-pane side whose children see `width` as their screen width.
void setPaneMediaWidth(QWidget* widget, double width);
// Removes the mark: the widget sees its window's width again.
void clearPaneMediaWidth(QWidget* widget);

// Insets that centre content of at most `maxWidth` in `available`, added to `base`.
QMargins readableInsetsFor(double available, double maxWidth, QMargins base = {});

// Columns of a card grid: floor((width + spacing) / (minItemWidth + spacing)) in 1..maxColumns.
int responsiveColumnsFor(double width, double minItemWidth, int maxColumns = 6, double spacing = 0);

}  // namespace tallyhorn
