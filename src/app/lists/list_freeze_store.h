#pragma once

#include "app/util/future.h"

#include <string>

namespace tallyhorn {

class AppController;

// Stores a list's frozen state: reads the whole list, stamps or clears it, saves it through the
// controller (so the save waits for any game-data update) and brings the saved-list summary and
// the open list up to date.
class ListFreezeStore {
public:
    // Uses the controller registered in the service registry.
    static Future<void> setFrozen(std::string listId, bool frozen);
    static Future<void> setFrozen(AppController& controller, std::string listId, bool frozen);
};

}  // namespace tallyhorn
