#pragma once

#include "app/gamedata/game_data_ui_hooks.h"
#include "app/base/snackbar_requests.h"

namespace tallyhorn {

// Game-data installation's requests for snackbars, passed on as snackbar requests that the user
// interface shows. The screen wake lock stays with the user interface.
class SnackbarUiHooks : public GameDataUiHooks {
public:
    explicit SnackbarUiHooks(SnackbarRequests& requests) : requests_(requests) {}
    void showErrorSnackbar(const std::string& title, const std::string& text) override {
        requests_.error(QString::fromStdString(title), QString::fromStdString(text));
    }

private:
    SnackbarRequests& requests_;
};

}  // namespace tallyhorn
