#include "core/homebrew/decompile/homebrew_decompiler.h"

#include "core/homebrew/compile/homebrew_compiler.h"
#include "core/homebrew/compile/homebrew_ids.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

namespace tallyhorn {
namespace {

// The "Unit" profiles below a compiled entry as "T/Sv/W/OC" texts.
std::set<std::string> unitProfiles(const HbJson& node) {
    // A set, because model types with equal characteristics give the same text and only presence
    // matters.
    std::set<std::string> out;
    // Held in a std::function because the lambda calls itself. It goes on into the members of a
    // matching node too, so profiles on nested model entries are found at whatever depth they sit.
    std::function<void(const HbJson&)> walk = [&](const HbJson& n) {
        if (n.is_object()) {
            if (n.value("typeName", "") == "Unit" && n.contains("characteristics")) {
                std::map<std::string, std::string> values;
                for (const HbJson& c : n["characteristics"])
                    values[c.value("name", "")] = c.contains("$text") && c["$text"].is_string() ? c["$text"].get<std::string>() : "";
                out.insert(values["T"] + "/" + values["Sv"] + "/" + values["W"] + "/" + values["OC"]);
            }
            for (const auto& item : n.items()) walk(item.value());
        } else if (n.is_array()) {
            for (const HbJson& child : n) walk(child);
        }
    };
    walk(node);
    return out;
}

// Separates "no numeric pts cost" from a cost of 0 by returning nullopt for the former.
std::optional<std::int64_t> ptsOf(const HbJson& entry) {
    if (!entry.contains("costs")) return std::nullopt;
    for (const HbJson& cost : entry["costs"]) {
        if (cost.value("name", "") == "pts" && cost["value"].is_number()) return cost["value"].get<std::int64_t>();
    }
    return std::nullopt;
}

// Official units turned into pack units and compiled back keep their points and profiles.
TEST(HomebrewDecompilerRealDataTest, OfficialUnitsCompileBackWithTheirPointsAndProfiles) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto context = HomebrewCompileContext::build(dir, "Tyranids");
    ASSERT_GT(context->baseEntries.size(), 10u);
    int checked = 0;
    for (const HbBaseEntry& base : context->baseEntries) {
        const HbJson* official = context->rawEntry(base.id);
        ASSERT_TRUE(official);
        const auto officialPts = ptsOf(*official);
        // Entries without a positive price are passed over and do not count towards the 25.
        if (!officialPts || *officialPts <= 0) continue;
        HomebrewDecompiler decompiler(*context);
        const DecompileResult result = decompiler.decompile(base.id);
        const HbUnit& unit = result.unit;
        EXPECT_EQ(unit.basePoints, *officialPts) << base.name;
        EXPECT_FALSE(unit.models.empty()) << base.name;

        HomebrewPack pack;
        pack.id = "roundtrip";
        pack.name = "Round Trip";
        pack.gameSystemId = "wh40k-11e_main";
        pack.baseCatalogueName = "Tyranids";
        pack.units = {unit};
        const HomebrewCompileResult compiled = HomebrewCompiler(pack, *context).compile();
        ASSERT_TRUE(compiled.ok()) << base.name << ": " << compiled.errors.front();
        // Stays null unless the id matches; it points into compiled, which lives until the end of
        // this loop pass.
        const HbJson* entry = nullptr;
        for (const HbJson& e : compiled.catalogue["catalogue"]["sharedSelectionEntries"]) {
            if (e["id"] == HomebrewIds::unit("roundtrip", unit.id)) entry = &e;
        }
        ASSERT_TRUE(entry) << base.name;
        EXPECT_EQ(ptsOf(*entry), officialPts) << base.name;
        // Every model type's characteristics reach a compiled unit profile.
        const std::set<std::string> profiles = unitProfiles(*entry);
        // Checks one direction only: a compiled profile that matches no model type is not an
        // error.
        for (const HbModelType& model : unit.models) {
            const std::string stats = *model.stats.find("T") + "/" + *model.stats.find("Sv") + "/" +
                                      *model.stats.find("W") + "/" + *model.stats.find("OC");
            EXPECT_TRUE(profiles.count(stats)) << base.name << " " << model.name << " " << stats;
        }
        // Limits the run to 25 priced units; the check after the loop fails if the data offers
        // fewer.
        if (++checked == 25) break;
    }
    EXPECT_EQ(checked, 25);
}

}  // namespace
}  // namespace tallyhorn
