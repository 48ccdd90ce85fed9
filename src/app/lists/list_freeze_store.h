#pragma once

#include "app/util/future.h"

#include <string>

namespace tallyhorn {

class ListEditing;
class ListLifecycle;

// Stores a list's frozen state: reads the whole list, stamps or clears it, saves it through the
// lists' lifecycle (so the save waits for any game-data update) and brings the saved-list summary
// and the list under edit up to date.
class ListFreezeStore {
public:
    // Uses the registered lifecycle and edit pipeline (the application controller's).
    static Future<void> setFrozen(std::string listId, bool frozen);
    static Future<void> setFrozen(ListLifecycle& lists, ListEditing& editing, std::string listId, bool frozen);
};

}  // namespace tallyhorn
