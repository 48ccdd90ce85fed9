#pragma once

namespace tallyhorn {

// Puts the homebrew screens on their routes: the packs list ("/homebrew") and the editors
// ("/homebrew-pack", "/homebrew-unit", "/homebrew-model", ...).
void registerHomebrewScreens();

}  // namespace tallyhorn
