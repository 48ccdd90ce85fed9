/*
 * Holds the selected tab and weak pointers to the tabs' navigators. setIndex() either changes
 * currentIndex, whose change signal makes the shell rebuild, or pops the tab already selected. The
 * shell must keep wideLayout current, since the clamp depends on it.
 */
#include "ui/base/main_tab_shell_controller.h"

#include "core/util/log.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/navigation_service.h"
#include "ui/base/navigator.h"

#include <fmt/format.h>

#include <algorithm>

namespace tallyhorn {

MainTabShellController::MainTabShellController() = default;

void MainTabShellController::setIndex(int index) {
    // In the narrow layout index 4 becomes 3, so asking for it while tab 3 is selected pops that
    // tab.
    const int clamped = std::clamp(index, 0, wideLayout ? 4 : 3);
    if (clamped == currentIndex.value()) {
        Log::debug(fmt::format("Tab {} already active - popping to root", clamped));
        popToRootForTab(clamped);
        return;
    }
    Log::debug(fmt::format("Switching to tab {}", clamped));
    currentIndex.set(clamped);
}

void MainTabShellController::popToRootForTab(int index) {
    const int id = index + 1;
    Navigator* nav = navigator(id);
    if (!nav) {
        Log::warning(fmt::format("Cannot pop to root: Navigator {} not found", id));
        return;
    }
    // The lock holds back only the pop; setIndex() can still switch to another tab.
    if (NavigationService::rosterViewLocked()) {
        Log::info("View roster screen is locked - blocking pop to root");
        AppSnackbar::plain(QStringLiteral("Screen Locked"), QStringLiteral("Unlock to navigate back."), std::chrono::seconds(1));
        return;
    }
    const int popped = nav->popToFirst();
    if (popped > 0) Log::info(fmt::format("Popped {} route(s) to return to tab root", popped));
    else Log::debug("Already at tab root");
}

Navigator* MainTabShellController::navigator(int id) const {
    if (id < 1 || id > tabCount) return nullptr;
    return navigators_[static_cast<std::size_t>(id - 1)].data();
}

void MainTabShellController::setNavigator(int id, Navigator* navigator) {
    if (id >= 1 && id <= tabCount) navigators_[static_cast<std::size_t>(id - 1)] = navigator;
}

}  // namespace tallyhorn
