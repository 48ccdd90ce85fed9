#pragma once

namespace tallyhorn {

// Registers the reference screens with the route tables (the Reference tab home, unit, faction,
// detachment and rule-book pages) and
// gives the side pane the Reference tab's word for its rules.
void registerReferenceScreens();

}  // namespace tallyhorn
