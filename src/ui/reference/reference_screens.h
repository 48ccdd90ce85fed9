#pragma once

namespace tallyhorn {

// Registers the reference screens with the route tables ("/reference", "/reference-unit") and
// gives the side pane the Reference tab's word for its rules.
void registerReferenceScreens();

}  // namespace tallyhorn
