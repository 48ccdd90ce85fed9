/*
 * Maps the raw error text of a manual sync to a user notice, and four status flags to one icon
 * state; in both, the first test that holds decides.
 */
#include "core/sync/sync_feedback.h"

namespace tallyhorn {

SyncNotice manualSyncFailureNotice(std::string_view error) {
    const auto has = [error](std::string_view part) { return error.find(part) != std::string_view::npos; };
    // The search is case-sensitive and ordered: "403 on connection" gives the permission notice,
    // because that test comes before the network one.
    if (has("Authentication failed")) return {"Authentication Error", "Please sign in again to continue syncing."};
    if (has("permission") || has("403")) return {"Permission Error", "You don't have permission to access synced lists."};
    if (has("network") || has("connection"))
        return {"Network Error", "Unable to connect to sync server. Please check your internet connection."};
    return {"Sync Error", "An unexpected error occurred during sync. Please try again."};
}

SyncIconState syncIconState(bool sessionExpired, bool syncInitialised, bool successFlag, bool syncing) {
    // An expired session outranks everything, even a sync that was never initialised.
    if (sessionExpired) return SyncIconState::sessionExpired;
    if (!syncInitialised) return SyncIconState::invisible;
    if (successFlag) return SyncIconState::succeeded;
    if (syncing) return SyncIconState::syncing;
    return SyncIconState::idle;
}

}  // namespace tallyhorn
