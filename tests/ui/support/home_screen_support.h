#pragma once

// The home screen in a window of its own, and its army-list tiles found the way a person
// scanning a section would find them.
#include "app/shell/app_controller.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/library/home/home_screen.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QString>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <memory>
#include <string>
#include <vector>

namespace tallyhorn::test {

// The home screen's services, as `controller` made them.
inline HomeScreen::Services homeServicesOf(AppController& controller) {
    return {&controller.library(), &controller.gameData(), &controller.syncLifecycle(), &controller.appPreferences(),
            &controller.pipeline(), &controller};
}

// A home screen over `controller`, alone in a new shown window 900 wide that `window` keeps,
// once the first frame is drawn (the set-up run starts 100 ms after it).
inline HomeScreen* showHomeScreen(std::unique_ptr<QWidget>& window, AppController& controller, int height) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* screen = new HomeScreen(homeServicesOf(controller), window.get());
    layout->addWidget(screen);
    window->resize(900, height);
    window->show();
    processEvents(150);
    return screen;
}

// The names of the lists in a section, top to bottom, with the section expanded.
inline std::vector<std::string> names(HomeScreen* screen, const QString& section) {
    screen->setSectionExpanded(section, true);
    screen->rebuildNow();
    processEvents();
    std::vector<std::string> out;
    for (ArmyListTile* tile : screen->tilesOf(section)) out.push_back(tile->list().name);
    return out;
}

// The tile of the named list in a section, with the section expanded; null when none.
inline ArmyListTile* tileNamed(HomeScreen* screen, const QString& section, const std::string& name) {
    screen->setSectionExpanded(section, true);
    screen->rebuildNow();
    for (ArmyListTile* tile : screen->tilesOf(section))
        if (tile->list().name == name) return tile;
    return nullptr;
}

}  // namespace tallyhorn::test
