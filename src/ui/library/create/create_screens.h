#pragma once

namespace tallyhorn {

// Registers the create-roster screen for its route ("/create-roster") in the route tables.
void registerCreateRosterScreens();

}  // namespace tallyhorn
