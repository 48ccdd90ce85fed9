#pragma once

namespace tallyhorn {

// Puts the home screen on "/home" and its wrapper on the first tab's root route "/build-root".
// Without the registered services of the home screen both show a placeholder page.
void registerHomeScreens();

}  // namespace tallyhorn
