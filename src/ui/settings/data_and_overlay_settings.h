#pragma once

namespace tallyhorn {

// Sets the "Game Systems", "Video Overlay" and "Delete Lists" content of the settings screen.
void registerDataAndOverlaySettings();

}  // namespace tallyhorn
