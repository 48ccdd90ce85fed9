#pragma once

namespace tallyhorn {

// Puts the homebrew editors on their routes ("/homebrew-model", "/homebrew-detachment",
// "/homebrew-enhancement", ...).
void registerHomebrewScreens();

}  // namespace tallyhorn
