#pragma once

namespace tallyhorn {

// Puts every screen of the program on its route and joins the screens to the dialogs and
// services they open: the home screen's hooks (add game system, import, freeze) and the
// controller's snackbar requests. Called once, before the start-up sequence runs.
void registerScreens();

}  // namespace tallyhorn
