/*
 * Checks the two mappings behind sync messages: an error text to the notice shown after a failed
 * manual sync, and four flags to the state of the sync icon.
 */
#include "core/sync/sync_feedback.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Rows are tried from top to bottom and the first match wins. The second text speaks of a network
// connection too, yet gives the authentication notice; "boom" matches no row and gets the general
// title.
TEST(SyncFeedbackTest, FailureNoticesInOrderOfTheRows) {
    struct Case {
        const char* error;
        const char* title;
    } cases[] = {
        {"Authentication failed: Unable to verify or refresh token", "Authentication Error"},
        {"Authentication failed over a network connection", "Authentication Error"},
        {"HTTP 403", "Permission Error"},
        {"no permission", "Permission Error"},
        {"Lost internet connection during sync preparation", "Network Error"},
        {"network unreachable", "Network Error"},
        {"boom", "Sync Error"},
    };
    for (const auto& c : cases) EXPECT_EQ(manualSyncFailureNotice(c.error).title, c.title) << c.error;
    EXPECT_EQ(manualSyncFailureNotice("Authentication failed").message, "Please sign in again to continue syncing.");
}

// The flags are ranked: an expired session beats an icon that would be hidden, hidden beats
// succeeded, and succeeded beats a running sync. Each call below switches off the flag that
// decided the one before it.
TEST(SyncFeedbackTest, IconStates) {
    EXPECT_EQ(syncIconState(true, true, true, true), SyncIconState::sessionExpired);
    EXPECT_EQ(syncIconState(false, false, true, true), SyncIconState::invisible);
    EXPECT_EQ(syncIconState(false, true, true, true), SyncIconState::succeeded) << "green even while a sync runs";
    EXPECT_EQ(syncIconState(false, true, false, true), SyncIconState::syncing);
    EXPECT_EQ(syncIconState(false, true, false, false), SyncIconState::idle);
}

}  // namespace
}  // namespace tallyhorn
