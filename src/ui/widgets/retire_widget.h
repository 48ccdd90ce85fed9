#pragma once

class QWidget;

namespace tallyhorn {

// Hides a widget that is being replaced and deletes it on a later turn (it may hold the widget
// whose event led here). A widget deleted in its window marks the place it had there as needing
// paint: a frame of its own after the one that showed its replacement. Left with no place, it
// marks none.
void retireWidget(QWidget* widget);

}  // namespace tallyhorn
