#pragma once

namespace tallyhorn {

// Sets the content of the settings screen's "Player Information", "List Building", "Homebrew
// Data", "Game Tracking", "Hobby Tracking" and "Admin Tools" sections.
void registerGeneralSettings();

}  // namespace tallyhorn
