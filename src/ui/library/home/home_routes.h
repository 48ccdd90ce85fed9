#pragma once

namespace tallyhorn {

// Puts the home screen on "/home" and its wrapper on the first tab's root route "/build-root".
// Without a registered application controller both show a placeholder page.
void registerHomeScreens();

}  // namespace tallyhorn
