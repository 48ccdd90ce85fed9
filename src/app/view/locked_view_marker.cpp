/*
 * Keeps one list id in the key-value store and, separately, a flag in memory that allows a single
 * restore attempt per process. The two are independent: read(), save() and clear() do not look at
 * the flag, and takeRestoreAttempt() does not look at the store.
 */
#include "app/view/locked_view_marker.h"

#include "app/settings/key_value_store.h"
#include "core/util/log.h"

#include <exception>

namespace tallyhorn {
namespace {

KeyValueStore& storeOf(KeyValueStore* store) { return store ? *store : KeyValueStore::to(); }

// The function-local static is shared by the whole process and returned by reference, so callers
// both test and set it.
bool& restoreAttempted() {
    static bool attempted = false;
    return attempted;
}

}  // namespace

std::optional<std::string> LockedViewMarker::read(KeyValueStore* store) {
    try {
        auto value = storeOf(store).getString(key);
        // An empty stored id is reported as no marker, so callers need only one check.
        if (value && value->empty()) return std::nullopt;
        return value;
    } catch (const std::exception& e) {
        Log::warning(std::string("LockedViewMarker: read failed: ") + e.what());
        return std::nullopt;
    }
}

void LockedViewMarker::save(const std::string& listId, KeyValueStore* store) {
    // An empty id leaves an earlier marker in place; removing it takes clear().
    if (listId.empty()) return;
    try {
        storeOf(store).setString(key, listId);
    } catch (const std::exception& e) {
        Log::warning(std::string("LockedViewMarker: save failed: ") + e.what());
    }
}

void LockedViewMarker::clear(KeyValueStore* store) {
    try {
        storeOf(store).remove(key);
    } catch (const std::exception& e) {
        Log::warning(std::string("LockedViewMarker: clear failed: ") + e.what());
    }
}

// The attempt is used up by asking, whether or not a restore then succeeds.
bool LockedViewMarker::takeRestoreAttempt() {
    if (restoreAttempted()) return false;
    restoreAttempted() = true;
    return true;
}

void LockedViewMarker::resetRestoreAttemptForTests() { restoreAttempted() = false; }

}  // namespace tallyhorn
