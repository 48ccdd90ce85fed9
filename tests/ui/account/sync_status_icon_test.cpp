#include "ui/account/sync_status_icon.h"

#include "app/account/auth_session_state.h"
#include "app/shell/rx_value_cell.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(SyncStatusIconTest, ColoursFollowTheObservedValues) {
    AuthSessionState session;
    RxValueCell<bool> initialised{false};
    RxValueCell<bool> success{false};
    SyncStatusIcon icon({&session, &initialised, nullptr, &success});
    EXPECT_EQ(icon.state(), SyncIconState::invisible);
    EXPECT_EQ(icon.colour().alpha(), 0) << "keeps its place, shows nothing";

    initialised.set(true);
    EXPECT_EQ(icon.state(), SyncIconState::idle);
    EXPECT_EQ(icon.colour().alpha(), 0);

    success.set(true);
    EXPECT_EQ(icon.state(), SyncIconState::succeeded);
    EXPECT_EQ(icon.colour(), SyncStatusIcon::kSucceeded);

    session.markExpired("TOKEN_EXPIRED");
    EXPECT_EQ(icon.state(), SyncIconState::sessionExpired);
    EXPECT_EQ(icon.toolTip(), "Session expired. Tap to sign in again.");
    EXPECT_NE(icon.colour().alpha(), 0);
    EXPECT_EQ(icon.size(), QSize(SyncStatusIcon::kSize + 8, SyncStatusIcon::kSize + 8));
}

}  // namespace
}  // namespace tallyhorn
