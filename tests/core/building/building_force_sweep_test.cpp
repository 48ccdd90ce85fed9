// New forces on real data: a new Army Roster force of every faction catalogue holds each root
// entry that its data makes compulsory (a detachment, a faction's own rule), or the list reports
// the entry as missing. A compulsory entry that is neither held nor reported is a list that looks
// legal and is not.

#include <gtest/gtest.h>

#include <iostream>

#include "building_world.h"
#include "core/building/update_passes.h"
#include "core/roster/entry_path.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Builds a fresh list for each non-library catalogue of one game system, runs the update passes on
// it, then compares the force's top-level selections with the minimums in the root entries' data.
// An entry that falls short must be named in a violation left by those passes, so they have to run
// before anything is judged. Shortfalls are gathered as text and asserted once after the loop, so
// a single run shows them together.
class RosterBuildingNewForces : public ::testing::TestWithParam<std::string> {};

TEST_P(RosterBuildingNewForces, ANewArmyRosterHoldsOrReportsItsCompulsoryRootEntries) {
    auto dir = gameDataDir(GetParam());
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data '" << GetParam() << "' not found";
    const RealGameData& data = realGameData(*dir);
    ASSERT_TRUE(data.gameSystem);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    int forces = 0, compulsory = 0, held = 0;
    std::vector<std::string> failures;
    for (const auto& [id, catalogue] : data.byId) {
        if (catalogue->library) continue;
        BuildingWorld world(data, catalogue);
        RulesEngine& engine = world.state.rules();
        auto [list, force] = world.freshList();
        runUpdatePasses(engine, *list);
        ++forces;
        for (const auto& root : world.state.sharedData().selectionEntriesFromLinks) {
            // Entries that the rules hide for this list are dropped before counting, so they add
            // to neither the compulsory total nor the failures.
            if (engine.conditions().isEntryHidden(root, nullptr, false)) continue;
            std::int64_t wanted = 0;
            // The largest qualifying minimum wins: a force minimum of 1 beside a roster minimum of
            // 2 gives wanted = 2.
            for (const auto& c : root.constraints)
                if (c.type == "min" && c.field == "selections" && c.value > 0 && (c.scope == "force" || c.scope == "roster"))
                    wanted = std::max(wanted, c.value);
            if (wanted == 0) continue;
            ++compulsory;
            std::int64_t taken = 0;
            // Quantities are summed, so one selection with number 2 meets a minimum of 2 just as
            // two selections with number 1 do.
            for (const auto& s : force->selections)
                if (EntryPath::lastOf(s->entryId) == root.id) taken += s->number;
            if (taken >= wanted) {
                ++held;
                continue;
            }
            bool reported = false;
            for (const auto& v : engine.modifierPass().lastViolations.value_or(std::vector<ConstraintViolation>{}))
                if (v.message.find(root.name) != std::string::npos) reported = true;
            if (!reported)
                failures.push_back(data.fileOfId.at(id) + ": " + root.name + " (min " + std::to_string(wanted) + ", has " +
                                   std::to_string(taken) + ")");
        }
    }
    std::cout << "[" << GetParam() << "] new forces " << forces << ", compulsory root entries " << compulsory
              << ", held " << held << ", missing and unreported " << failures.size() << "\n";
    for (const auto& f : failures) std::cout << "  " << f << "\n";
    EXPECT_GT(forces, 20);
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // vector.
    EXPECT_TRUE(failures.empty()) << failures.size() << "; first: " << failures.front();
}

INSTANTIATE_TEST_SUITE_P(RosterBuildingRealData, RosterBuildingNewForces, ::testing::Values("wh40k-10e", "wh40k-11e"),
                         [](const auto& info) { return info.param == "wh40k-10e" ? std::string("Tenth") : std::string("Eleventh"); });

}  // namespace
}  // namespace tallyhorn::test
