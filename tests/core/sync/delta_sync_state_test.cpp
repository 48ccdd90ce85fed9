/*
 * Exercises the state that decides whether the next sync asks for changes since a cursor or for
 * everything. Each recorded answer stores or clears the cursor, and a full answer also restarts a
 * six-hour limit. Failed uploads and deletions are remembered separately until they succeed. The
 * clock is a function reading the fixture's `now`, so tests move time by assigning to it.
 */
#include "core/sync/delta_sync_state.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Times are in microseconds. One hour is 3,600,000,000, which does not fit in 32 bits, hence the
// 64-bit type.
constexpr std::int64_t minute = std::int64_t{60} * 1000 * 1000;
constexpr std::int64_t hour = 60 * minute;

struct DeltaSyncStateTest : ::testing::Test {
    // Declared before `state`, so it already has its value should the clock be read during
    // construction.
    std::int64_t now = 1'700'000'000'000'000;
    DeltaSyncState state{[this] { return now; }};
};

TEST_F(DeltaSyncStateTest, CursorChainAndTheSixHourFullRefresh) {
    // An empty optional means there is no cursor and a full fetch is due.
    EXPECT_EQ(state.since(), std::nullopt);

    state.recordResponse(false, "T1");
    EXPECT_EQ(state.since(), "T1");
    const auto fullAt = state.lastFullFetch();

    now += hour;
    state.recordResponse(true, "T2");
    EXPECT_EQ(state.since(), "T2");
    EXPECT_EQ(state.lastFullFetch(), fullAt) << "a delta answer leaves the full-fetch time alone";

    // The limit counts from the full answer, not from the delta an hour later; otherwise T2 would
    // remain usable at the six-hour mark.
    now = *fullAt + 6 * hour - minute;
    EXPECT_EQ(state.since(), "T2") << "5 h 59 min after the full answer";
    now = *fullAt + 6 * hour;
    EXPECT_EQ(state.since(), std::nullopt) << "exactly six hours: full fetch";

    state.recordResponse(false, "T3");
    EXPECT_EQ(state.since(), "T3") << "the full answer starts a new chain";
}

TEST_F(DeltaSyncStateTest, ADeltaOnANewStateOrAnEmptyServerTimeLeavesNoCursor) {
    // The first argument marks a delta. With no full answer before it there is no base to build
    // on, so T1 is not kept.
    state.recordResponse(true, "T1");
    EXPECT_EQ(state.since(), std::nullopt);
    state.recordResponse(false, "T2");
    // A missing server time clears the existing cursor instead of leaving T2 in use.
    state.recordResponse(false, "");
    EXPECT_EQ(state.since(), std::nullopt);
    state.recordResponse(false, "T4");
    state.recordResponse(true, std::nullopt);
    EXPECT_EQ(state.since(), std::nullopt);
}

TEST_F(DeltaSyncStateTest, PendingSetsAndReset) {
    state.upsertResult("a", false);
    state.upsertResult("b", false);
    // A later success removes the id that the failure had added.
    state.upsertResult("b", true);
    EXPECT_EQ(state.pendingUpserts(), (std::set<std::string>{"a"}));

    state.deleteResult("a", false);
    EXPECT_TRUE(state.pendingUpserts().empty()) << "a deleted item needs no upload";
    EXPECT_EQ(state.pendingDeletes(), (std::set<std::string>{"a"}));
    state.deleteResult("a", true);
    EXPECT_TRUE(state.pendingDeletes().empty());

    state.recordResponse(false, "T");
    state.upsertResult("c", false);
    state.deleteResult("d", false);
    state.reset();
    EXPECT_TRUE(state.pendingUpserts().empty());
    EXPECT_TRUE(state.pendingDeletes().empty());
    EXPECT_EQ(state.since(), std::nullopt);
    EXPECT_EQ(state.lastFullFetch(), std::nullopt);
}

}  // namespace
}  // namespace tallyhorn
