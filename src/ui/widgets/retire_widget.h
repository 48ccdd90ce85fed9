#pragma once

class QWidget;

namespace tallyhorn {

// Hides a widget that is being replaced, takes it out of its window and deletes it on a later
// turn (it may hold the widget whose event led here). Deleted in its window, a widget marks the
// place it had as needing paint: a frame of its own after the one that showed its replacement.
void retireWidget(QWidget* widget);

}  // namespace tallyhorn
