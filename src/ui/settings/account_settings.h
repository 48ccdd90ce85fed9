#pragma once

namespace tallyhorn {

// Sets the "Account" and "List Sync" sections' content builders of the settings screen.
void registerAccountSettings();

}  // namespace tallyhorn
