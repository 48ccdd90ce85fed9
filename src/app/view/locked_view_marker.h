#pragma once

#include <optional>
#include <string>

namespace tallyhorn {

class KeyValueStore;

// The id of the list left open in a locked list view, kept in the key-value store so that the
// next start can reopen it locked. Failures are logged, never thrown.
class LockedViewMarker {
public:
    static constexpr const char* key = "locked_view_roster_list_id";

    // `store` null: the registered key-value store.
    static std::optional<std::string> read(KeyValueStore* store = nullptr);
    static void save(const std::string& listId, KeyValueStore* store = nullptr);
    static void clear(KeyValueStore* store = nullptr);

    // True the first time in a run: the home screen restores a locked view once per process.
    static bool takeRestoreAttempt();
    static void resetRestoreAttemptForTests();
};

}  // namespace tallyhorn
