#pragma once

#include "app/base/rx_value_cell.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace tallyhorn {

class ArmyList;

// Where a live-game join code that arrived by link waits for the tab shell: the live-game
// service installs its pending code and its join flow here; links stage codes through
// `stage`. Without an installed service codes are not taken up.
class LiveJoinHandoff {
public:
    using Join = std::function<void(const QString& code, std::shared_ptr<ArmyList> list, bool confirm)>;

    // The live-game service's pending code and join flow (null and empty to remove them).
    static void install(RxValueCell<std::optional<QString>>* pendingJoinCode, Join join);
    static RxValueCell<std::optional<QString>>* pendingJoinCode();
    static const Join& join();
    // The list of the roster view that is shown, when it is an 11th-edition list.
    static void setLiveGameListSource(std::function<std::shared_ptr<ArmyList>()> source);
    static std::shared_ptr<ArmyList> liveGameList();

    // A code from a link: it waits in the pending code when a service is installed.
    static void stage(const QString& code);
    static void resetForTests();
};

}  // namespace tallyhorn
