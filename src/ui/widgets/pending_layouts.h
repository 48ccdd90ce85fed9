#pragma once

class QWidget;

namespace tallyhorn {

// Delivers the layout requests that wait, and those they lead to, before the coming frame. A
// layout whose size changed asks its parent's layout on a posted request, one level of the
// widget tree per turn of the event loop: a frame painted between those turns shows the change
// half laid out and a second frame follows. With `alsoDeferredPaints`, the paints that widgets
// shown meanwhile ask for on a later turn are delivered too, so the frame paints them whole.
// Rounds are sent until one delivers nothing (bounded: a layout that asks again each time it
// is laid out would never end).
void deliverPendingLayouts(bool alsoDeferredPaints);

// Lays out a hidden widget tree where it stands, as its show would: polished, each layout
// activated and each move and resize it waits for delivered, top down (what a resize makes, such
// as cards made as a view reaches them, is laid out in its turn). Its show then has nothing left to
// measure or place. Hidden, a widget keeps its resize for its show and its layouts wait for it.
void layOutHidden(QWidget* root);

}  // namespace tallyhorn
