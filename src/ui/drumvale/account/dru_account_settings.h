#pragma once

namespace tallyhorn {

// Sets the settings screen's "Drumvale" section: the account link card in the ordinary look,
// always shown while the link service is registered, and left out when it is not.
void registerDruAccountSettings();

}  // namespace tallyhorn
