// Official units of every complete 11th-edition catalogue turned into pack units and compiled
// back: a unit built with its defaults costs what the official one costs, or the round trip warns
// of what it left out. A price that changes without a word is a wrong result.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../../roster/building/building_world.h"
#include "core/building/update_passes.h"
#include "core/gamedata/game_data_file.h"
#include "core/homebrew/compile/homebrew_compiler.h"
#include "core/homebrew/compile/homebrew_ids.h"
#include "core/homebrew/decompile/homebrew_decompiler.h"
#include "core/rules/cost_service.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// The points of a fresh list's one unit made from the root entry of that id; none when the
// entry is not a root entry or the data hides it.
std::optional<std::int64_t> defaultBuildPoints(BuildingWorld& world, const std::string& entryId) {
    for (const auto& root : world.state.sharedData().selectionEntriesFromLinks.toVector()) {
        if (root.id != entryId) continue;
        auto [list, force] = world.freshList();
        Selection& unit = addSelectionFromEntry(*force, root);
        runUpdatePasses(world.state.rules(), *list);
        if (unit.hidden) return std::nullopt;
        return CostService::calculateSelectionPoints(unit);
    }
    return std::nullopt;
}

TEST(HomebrewRoundTripRealData, DefaultBuildsKeepTheirPriceOrWarnOfWhatWasLeftOut) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    int catalogues = 0, units = 0, changed = 0;
    std::vector<std::string> silent;
    // Units whose price the pack form holds: a surcharge outside the unit's own army, and a
    // priced choice that every default build takes. Each must come back at its price.
    const std::set<std::string> carried = {"Eversor Assassin", "Exaction Squad", "Tidewall Shieldline"};
    std::map<std::string, int> carriedSeen;
    std::vector<std::string> carriedChanged;
    for (const auto& [id, catalogue] : data.byId) {
        if (catalogue->library) continue;
        const std::string baseName = std::filesystem::path(data.fileOfId.at(id)).stem().string();
        std::shared_ptr<const HomebrewCompileContext> context;
        try {
            context = HomebrewCompileContext::build(dir, baseName);
        } catch (const std::exception&) {
            continue;  // not a catalogue a pack can be based on
        }
        ++catalogues;
        HomebrewPack pack;
        pack.id = "roundtrip";
        pack.name = "Round Trip";
        pack.gameSystemId = context->gameSystemId;
        pack.baseCatalogueName = baseName;
        std::vector<std::pair<HbBaseEntry, std::vector<std::string>>> decompiled;
        for (const HbBaseEntry& base : context->baseEntries) {
            HomebrewDecompiler decompiler(*context);
            DecompileResult result = decompiler.decompile(base.id);
            pack.units.push_back(result.unit);
            decompiled.emplace_back(base, std::move(result.warnings));
        }
        const HomebrewCompileResult compiled = HomebrewCompiler(pack, *context).compile();
        ASSERT_TRUE(compiled.ok()) << baseName << ": " << compiled.errors.front();
        auto compiledCatalogue =
            std::make_shared<Catalogue>(GameDataFile::catalogueFromText(compiled.catalogue.dump(), true));
        BuildingWorld official(data, catalogue);
        BuildingWorld roundTrip(data, compiledCatalogue);
        for (std::size_t i = 0; i < decompiled.size(); ++i) {
            const auto& [base, warnings] = decompiled[i];
            const auto before = defaultBuildPoints(official, base.id);
            if (!before) continue;
            ++units;
            const auto after = defaultBuildPoints(roundTrip, HomebrewIds::unit(pack.id, pack.units[i].id));
            if (carried.count(base.name)) {
                ++carriedSeen[base.name];
                if (after != before)
                    carriedChanged.push_back(fmt::format("{} / {}: {} pts became {}", baseName, base.name, *before,
                                                         after ? std::to_string(*after) : std::string("nothing")));
            }
            if (after == before) continue;
            ++changed;
            if (warnings.empty())
                silent.push_back(fmt::format("{} / {}: {} pts became {}", baseName, base.name, *before,
                                             after ? std::to_string(*after) : std::string("nothing")));
        }
    }
    std::cout << "[wh40k-11e] catalogues " << catalogues << ", units " << units << ", price changed " << changed
              << ", without a warning " << silent.size() << "\n";
    for (std::size_t i = 0; i < silent.size() && i < 40; ++i) std::cout << "  " << silent[i] << "\n";
    EXPECT_GT(units, 1000);
    EXPECT_TRUE(silent.empty()) << silent.size() << "; first: " << silent.front();
    EXPECT_EQ(carriedSeen.size(), carried.size());
    EXPECT_GE(carriedSeen["Eversor Assassin"], 6) << "the assassin of every catalogue that takes the Agents";
    EXPECT_TRUE(carriedChanged.empty()) << carriedChanged.size() << "; first: " << carriedChanged.front();
}

}  // namespace
}  // namespace tallyhorn::test
