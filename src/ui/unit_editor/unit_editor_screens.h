#pragma once

namespace tallyhorn {

// Puts the unit editor on the route "/edit-selection" of the route tables.
void registerUnitEditorScreens();

}  // namespace tallyhorn
