// Official units of every complete 11th-edition catalogue turned into pack units and compiled
// back: a unit built with its defaults costs what the official one costs, or the round trip warns
// of what it left out. A price that changes without a word is a wrong result. One case per
// catalogue, so that ctest runs them side by side.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../../building/building_world.h"
#include "core/building/update_passes.h"
#include "core/gamedata/game_data_file.h"
#include "core/homebrew/compile/homebrew_compiler.h"
#include "core/homebrew/compile/homebrew_ids.h"
#include "core/homebrew/decompile/homebrew_decompiler.h"
#include "core/rules/cost_names.h"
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
        Selection& unit = addSelectionFromEntry(world.state, *force, root);
        runUpdatePasses(world.state.rules(), *list);
        if (unit.hidden) return std::nullopt;
        return CostService::calculateSelectionPoints(unit, CostNames::of(world.state.gameSystem()));
    }
    return std::nullopt;
}

// Units whose price the pack form holds: a surcharge outside the unit's own army, and a priced
// choice that every default build takes. Each must come back at its price.
const std::set<std::string>& carriedUnits() {
    static const std::set<std::string> names = {"Eversor Assassin", "Exaction Squad", "Tidewall Shieldline"};
    return names;
}

// The catalogue files of the 11th-edition data that are not libraries, read from the folder when
// the tests are listed, so that ctest runs one catalogue per process and all of them side by
// side. The few bytes that say whether a file is a library are read, not the file.
std::vector<std::string> catalogueFiles() {
    std::vector<std::string> names;
    const auto dir = gameDataDir("wh40k-11e");
    if (!dir) return names;
    for (const auto& item : std::filesystem::directory_iterator(*dir)) {
        const auto ext = item.path().extension();
        if (ext != ".json" && ext != ".cat") continue;
        if (item.path().stem() == "Warhammer 40,000") continue;
        // The XML form names it in its root element, the JSON form among the last keys.
        std::ifstream in(item.path(), std::ios::binary);
        const auto size = static_cast<std::streamoff>(std::filesystem::file_size(item.path()));
        std::string ends(2048, '\0');
        in.read(ends.data(), 1024);
        const auto headRead = static_cast<std::size_t>(in.gcount());
        in.clear();
        in.seekg(std::max<std::streamoff>(0, size - 1024));
        in.read(ends.data() + headRead, 1024);
        ends.resize(headRead + static_cast<std::size_t>(in.gcount()));
        if (std::regex_search(ends, std::regex(R"re(library"?\s*[:=]\s*"?true)re"))) continue;
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One catalogue's round trip: base entries decompiled into pack units, compiled back, and each
// unit's default build priced in both. Null when the catalogue is no base of a pack.
struct RoundTrip {
    std::string baseName;
    int units = 0, changed = 0;
    std::vector<std::string> silent;         // a price that changed without a warning
    std::map<std::string, int> carriedSeen;  // carried units with a default build
    std::vector<std::string> carriedChanged;
};

std::optional<RoundTrip> roundTrip(const std::filesystem::path& dir, const RealGameData& data, const std::string& id,
                                   bool compileBack) {
    const std::shared_ptr<Catalogue>& catalogue = data.byId.at(id);
    if (catalogue->library) return std::nullopt;
    RoundTrip out;
    out.baseName = std::filesystem::path(data.fileOfId.at(id)).stem().string();
    std::shared_ptr<const HomebrewCompileContext> context;
    try {
        context = HomebrewCompileContext::build(dir, out.baseName);
    } catch (const std::exception&) {
        return std::nullopt;  // not a catalogue a pack can be based on
    }
    HomebrewPack pack;
    pack.id = "roundtrip";
    pack.name = "Round Trip";
    pack.gameSystemId = context->gameSystemId;
    pack.baseCatalogueName = out.baseName;
    std::vector<std::pair<HbBaseEntry, std::vector<std::string>>> decompiled;
    for (const HbBaseEntry& base : context->baseEntries) {
        if (!compileBack) {
            decompiled.emplace_back(base, std::vector<std::string>{});
            continue;
        }
        HomebrewDecompiler decompiler(*context);
        DecompileResult result = decompiler.decompile(base.id);
        pack.units.push_back(result.unit);
        decompiled.emplace_back(base, std::move(result.warnings));
    }
    std::shared_ptr<Catalogue> compiledCatalogue;
    if (compileBack) {
        const HomebrewCompileResult compiled = HomebrewCompiler(pack, *context).compile();
        EXPECT_TRUE(compiled.ok()) << out.baseName << ": " << (compiled.errors.empty() ? "" : compiled.errors.front());
        if (!compiled.ok()) return out;
        compiledCatalogue = std::make_shared<Catalogue>(GameDataFile::catalogueFromText(compiled.catalogue.dump(), true));
    }
    BuildingWorld official(data, catalogue);
    std::optional<BuildingWorld> back;
    if (compileBack) back.emplace(data, compiledCatalogue);
    for (std::size_t i = 0; i < decompiled.size(); ++i) {
        const auto& [base, warnings] = decompiled[i];
        const auto before = defaultBuildPoints(official, base.id);
        if (!before) continue;
        ++out.units;
        if (carriedUnits().count(base.name)) ++out.carriedSeen[base.name];
        if (!back) continue;
        const auto after = defaultBuildPoints(*back, HomebrewIds::unit(pack.id, pack.units[i].id));
        const auto line = [&] {
            return fmt::format("{} / {}: {} pts became {}", out.baseName, base.name, *before,
                               after ? std::to_string(*after) : std::string("nothing"));
        };
        if (carriedUnits().count(base.name) && after != before) out.carriedChanged.push_back(line());
        if (after == before) continue;
        ++out.changed;
        if (warnings.empty()) out.silent.push_back(line());
    }
    return out;
}

class HomebrewRoundTripRealData : public ::testing::TestWithParam<std::string> {};

// One catalogue: a unit built with its defaults costs what the official one costs, or the round
// trip warns of what it left out, and the carried units keep their price.
TEST_P(HomebrewRoundTripRealData, DefaultBuildsKeepTheirPriceOrWarnOfWhatWasLeftOut) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    std::string id;
    for (const auto& [catalogueId, file] : data.fileOfId)
        if (file == GetParam()) id = catalogueId;
    ASSERT_FALSE(id.empty()) << GetParam() << " was not read";
    const std::optional<RoundTrip> trip = roundTrip(dir, data, id, true);
    if (!trip) GTEST_SKIP() << GetParam() << " is no base of a pack";
    std::cout << "[" << trip->baseName << "] units " << trip->units << ", price changed " << trip->changed
              << ", without a warning " << trip->silent.size() << "\n";
    for (std::size_t i = 0; i < trip->silent.size() && i < 40; ++i) std::cout << "  " << trip->silent[i] << "\n";
    EXPECT_TRUE(trip->silent.empty()) << trip->silent.size() << "; first: " << trip->silent.front();
    EXPECT_TRUE(trip->carriedChanged.empty()) << trip->carriedChanged.size() << "; first: " << trip->carriedChanged.front();
}

INSTANTIATE_TEST_SUITE_P(Catalogues, HomebrewRoundTripRealData, ::testing::ValuesIn(catalogueFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : std::filesystem::path(info.param).stem().string())
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });
// Without the data there is no catalogue to list; the test below fails then where data is required.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HomebrewRoundTripRealData);

// The whole data, official side only: over a thousand units with a default build, every carried
// unit among them, and the assassin in at least six catalogues (those that take the Agents).
TEST(HomebrewRoundTripRealDataTotals, OverAThousandUnitsAndEveryCarriedUnitAreChecked) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    int units = 0;
    std::map<std::string, int> carriedSeen;
    std::vector<std::string> notListed;  // a catalogue the cases above would leave out
    const std::vector<std::string> listed = catalogueFiles();
    for (const auto& [id, catalogue] : data.byId) {
        const std::optional<RoundTrip> trip = roundTrip(dir, data, id, false);
        if (!trip) continue;
        if (std::find(listed.begin(), listed.end(), data.fileOfId.at(id)) == listed.end()) notListed.push_back(data.fileOfId.at(id));
        units += trip->units;
        for (const auto& [name, count] : trip->carriedSeen) carriedSeen[name] += count;
    }
    EXPECT_EQ(notListed, std::vector<std::string>{});
    EXPECT_GT(units, 1000);
    EXPECT_EQ(carriedSeen.size(), carriedUnits().size());
    EXPECT_GE(carriedSeen["Eversor Assassin"], 6) << "the assassin of every catalogue that takes the Agents";
}

}  // namespace
}  // namespace tallyhorn::test
