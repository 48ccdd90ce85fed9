// Acceptance on real data: every root entry of every loadable faction catalogue, one unit per
// fresh list, built, updated and validated, its points checked against a fresh sum of the
// tree's costs and its roster file read back and written again unchanged.

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <iostream>

#include "building_world.h"
#include "core/building/update_passes.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Failures are gathered as text instead of being asserted on the spot, so one bad entry does not
// end the sweep and the report can list them all.
struct Tally {
    int catalogues = 0;
    int tried = 0;
    std::vector<std::string> failures;
};

// Builds every root entry of one game system and notes the results in the tally. It returns void
// because ASSERT_TRUE leaves the function with a plain return; a caller therefore has to check for
// itself whether the run was cut short.
void runSystem(const std::string& repository, Tally& tally) {
    auto dir = gameDataDir(repository);
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data '" << repository << "' not found";
    const RealGameData& data = realGameData(*dir);
    ASSERT_TRUE(data.gameSystem);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    for (const auto& [id, catalogue] : data.byId) {
        // Libraries are passed over before counting, so the catalogue figure is that of the
        // faction catalogues alone.
        if (catalogue->library) continue;
        ++tally.catalogues;
        // One world serves all entries of a catalogue; what is new for each entry is the list, so
        // no unit is counted into another's points.
        BuildingWorld world(data, catalogue);
        const auto roots = world.state.sharedData().selectionEntriesFromLinks.toVector();
        for (const auto& root : roots) {
            ++tally.tried;
            const std::string label = data.fileOfId.at(id) + " / " + root.name;
            // The checks below throw to leave the current entry; the catch adds its label and the
            // loop goes on with the next.
            try {
                auto [list, force] = world.freshList();
                Selection& unit = addSelectionFromEntry(world.state, *force, root);
                if (unit.name != root.name) throw std::runtime_error("unit named " + unit.name);
                const std::int64_t points = runUpdatePasses(world.state.rules(), *list);
                const double expected = independentPoints(*list, pointsCostNameOf(*data.gameSystem));
                // Three figures must agree: the points the passes return, those stored in the list
                // and the separate sum over the tree. The sum is a double and is rounded first, so
                // 94.9999999 still equals 95.
                if (std::llround(expected) != points || list->points != points)
                    throw std::runtime_error(fmt::format("points {} but the tree's costs sum to {}", points, expected));
                // Asks only that validation has run. A lone unit may well break list rules, and
                // such violations are no failure here.
                if (!world.state.rules().modifierPass().lastViolations) throw std::runtime_error("no validation result");
                const std::string xml = ArmyListParser::generateXml(*list);
                // Comparing the two texts covers whatever the writer puts out, but a value it
                // never writes would go unnoticed.
                const std::string again = ArmyListParser::generateXml(ArmyListParser::parseArmyList(xml));
                if (xml != again) {
                    std::size_t at = 0;
                    while (at < xml.size() && at < again.size() && xml[at] == again[at]) ++at;
                    // The excerpt starts up to 80 characters before the first difference: at 200
                    // it shows 120 to 279, at 50 it starts at 0. As the start is never past the
                    // difference, substr stays within both texts.
                    const std::size_t from = at > 80 ? at - 80 : 0;
                    throw std::runtime_error("roster file changed on the round trip near: " + xml.substr(from, 160) +
                                             " | read back: " + again.substr(from, 160));
                }
            } catch (const std::exception& e) {
                tally.failures.push_back(label + ": " + e.what());
            }
        }
    }
}

void report(const std::string& system, const Tally& t) {
    std::cout << "[" << system << "] catalogues " << t.catalogues << ", entries tried " << t.tried << ", failed "
              << t.failures.size() << "\n";
    for (const auto& f : t.failures) std::cout << "  " << f << "\n";
}

class RosterBuildingAcceptance : public ::testing::TestWithParam<std::string> {};

TEST_P(RosterBuildingAcceptance, EveryRootEntryBuildsUpdatesAndRoundTrips) {
    Tally tally;
    runSystem(GetParam(), tally);
    // A skip inside runSystem leaves only that function. Without this return the empty tally would
    // fail the check on entries tried.
    if (IsSkipped()) return;
    report(GetParam(), tally);
    // If no entry was tried the failure list is empty too, and the next check alone would pass.
    EXPECT_GT(tally.tried, 0);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " entries failed; first: " << tally.failures.front();
}

INSTANTIATE_TEST_SUITE_P(RosterBuildingRealData, RosterBuildingAcceptance, ::testing::Values("wh40k-10e", "wh40k-11e", "gaslands"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "wh40k-10e" becomes "wh40k_10e".
                             std::string n = info.param;
                             for (auto& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace tallyhorn::test
