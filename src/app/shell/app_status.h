#pragma once

#include "app/base/rx_value_cell.h"

#include <QtCore/QString>

#include <optional>

namespace tallyhorn {

// The program's status as the screens show it: the game data is ready, a load or install runs,
// the last error. The controller holds it and is found under it in the registry.
struct AppStatus {
    RxValueCell<bool> isDataReady{false};
    RxValueCell<bool> isLoading{false};
    RxValueCell<std::optional<QString>> errorMessage;
};

}  // namespace tallyhorn
