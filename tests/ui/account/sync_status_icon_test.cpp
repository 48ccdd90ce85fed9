/*
 * Checks how the sync icon turns the values it observes into a state, a colour and a tooltip. One
 * test feeds it plain value cells, the other a real sync service that is created, replaced and
 * destroyed while the icon lives. Values are set directly and the state is read straight
 * afterwards, with no event loop between, so the icon has to react within the call that sets them.
 */
#include "ui/account/sync_status_icon.h"

#include "app/account/auth_session_state.h"
#include "app/base/rx_value_cell.h"
#include "app/sync/list_sync_service.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(SyncStatusIconTest, ColoursFollowTheObservedValues) {
    AuthSessionState session;
    RxValueCell<bool> initialised{false};
    RxValueCell<bool> success{false};
    SyncStatusIcon icon({&session, &initialised, nullptr, &success, {}});
    EXPECT_EQ(icon.state(), SyncIconState::invisible);
    EXPECT_EQ(icon.colour().alpha(), 0) << "keeps its place, shows nothing";

    initialised.set(true);
    EXPECT_EQ(icon.state(), SyncIconState::idle);
    // Idle is as transparent as invisible, so only the state tells the two apart.
    EXPECT_EQ(icon.colour().alpha(), 0);

    success.set(true);
    EXPECT_EQ(icon.state(), SyncIconState::succeeded);
    EXPECT_EQ(icon.colour(), SyncStatusIcon::kSucceeded);

    // The success flag is still true here, so this also shows that an expired session takes
    // precedence over it.
    session.markExpired("TOKEN_EXPIRED");
    EXPECT_EQ(icon.state(), SyncIconState::sessionExpired);
    EXPECT_EQ(icon.toolTip(), "Session expired. Tap to sign in again.");
    EXPECT_NE(icon.colour().alpha(), 0);
    EXPECT_EQ(icon.size(), QSize(SyncStatusIcon::kSize + 8, SyncStatusIcon::kSize + 8));
}

// The sync service is made at sign-in and dropped at sign-out: the icon follows whichever one is
// current, and a dropped one leaves nothing behind.
TEST(SyncStatusIconTest, FollowsWhicheverSyncServiceIsCurrent) {
    AuthSessionState session;
    RxValueCell<bool> initialised{false};
    std::unique_ptr<ListSyncService> sync;
    SyncStatusIcon::Sources sources;
    sources.session = &session;
    sources.syncInitialised = &initialised;
    // Captures by reference, so each call returns the service that is current at that moment, or
    // null.
    sources.currentSync = [&] { return sync.get(); };
    SyncStatusIcon icon(sources);
    EXPECT_EQ(icon.state(), SyncIconState::invisible);

    sync = std::make_unique<ListSyncService>(ListSyncService::Dependencies{});
    initialised.set(true);  // as the controller does once its service exists
    EXPECT_EQ(icon.state(), SyncIconState::idle);
    sync->isSyncingRx().set(true);
    EXPECT_EQ(icon.state(), SyncIconState::syncing) << "the new service's flag is followed";
    EXPECT_EQ(icon.colour(), SyncStatusIcon::kSyncing);
    sync->isSyncingRx().set(false);
    EXPECT_EQ(icon.state(), SyncIconState::idle);

    auto second = std::make_unique<ListSyncService>(ListSyncService::Dependencies{});
    sync.swap(second);
    // Destroys the old service while the icon is alive and the replacement is already in place.
    second.reset();
    // The flag goes through false so that setting it to true is a real change, which gives the
    // icon an occasion to look up the new service.
    initialised.set(false);
    initialised.set(true);
    sync->isSyncingRx().set(true);
    EXPECT_EQ(icon.state(), SyncIconState::syncing) << "a replacement is followed too";
    // The service goes before the flag falls, so the icon has to cope with a source that no longer
    // exists.
    sync.reset();
    initialised.set(false);
    EXPECT_EQ(icon.state(), SyncIconState::invisible);
}

}  // namespace
}  // namespace tallyhorn
