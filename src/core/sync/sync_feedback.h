#pragma once

#include <string>
#include <string_view>

// What the user is told about a sync: the closing notice of a manual sync that failed, and the
// look of the sync status icon.
namespace tallyhorn {

struct SyncNotice {
    std::string title;
    std::string message;
    bool operator==(const SyncNotice&) const = default;
};

// The notice for a failed manual sync, chosen by the error's text.
SyncNotice manualSyncFailureNotice(std::string_view errorText);

enum class SyncIconState {
    sessionExpired,  // the red sync-problem button that opens the settings
    invisible,       // sync not set up yet: the place is kept, nothing shows
    succeeded,       // green: the screen's success flag is up (even while a sync runs)
    syncing,         // orange
    idle,            // transparent
};
SyncIconState syncIconState(bool sessionExpired, bool syncInitialised, bool successFlag, bool syncing);

}  // namespace tallyhorn
