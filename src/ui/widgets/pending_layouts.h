#pragma once

namespace tallyhorn {

// Delivers the layout requests that wait, and those they lead to, before the coming frame. A
// layout whose size changed asks its parent's layout on a posted request, one level of the
// widget tree per turn of the event loop: a frame painted between those turns shows the change
// half laid out and a second frame follows. With `alsoDeferredPaints`, the paints that widgets
// shown meanwhile ask for on a later turn are delivered too, so the frame paints them whole.
// Rounds are sent until one delivers nothing (bounded: a layout that asks again each time it
// is laid out would never end).
void deliverPendingLayouts(bool alsoDeferredPaints);

}  // namespace tallyhorn
