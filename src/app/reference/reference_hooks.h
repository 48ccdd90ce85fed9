#pragma once

namespace tallyhorn {

// Points the roster structure's detachment seam at the active game's reference: the 10th- or
// 11th-edition tables, or an empty catalogue-derived answer; none for other games. Asked anew
// on every use, so a change of the active game takes effect at once.
void installDetachmentReferenceSeam();

// Makes every 11th-edition version check start the registered layout service's update run first,
// without waiting for it.
void installLayoutUpdateHook();

}  // namespace tallyhorn
