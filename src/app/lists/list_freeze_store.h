#pragma once

#include "app/util/future.h"

#include <string>

namespace tallyhorn {

class ListEditing;
class ListLifecycle;

// Stores a list's frozen state: one edit by list id (an open list's document, else its file)
// stamps or clears it, and the saved-list summary follows.
class ListFreezeStore {
public:
    // Uses the registered lifecycle and edit pipeline (the application controller's).
    static Future<void> setFrozen(std::string listId, bool frozen);
    static Future<void> setFrozen(ListLifecycle& lists, ListEditing& editing, std::string listId, bool frozen);
};

}  // namespace tallyhorn
