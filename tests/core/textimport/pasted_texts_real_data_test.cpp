// Small texts as players paste them, replayed onto the real 11th-edition catalogues: what each
// line means to the program that wrote it is what the roster gets.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../rules/rules_real_data.h"
#include "core/export/roster_text_exporter.h"
#include "core/rules/rules_state.h"
#include "core/building/association_slots.h"
#include "core/structure/display_categories.h"
#include "core/textimport/pasted_list_texts.h"
#include "core/textimport/roster_replay_engine.h"
#include "core/textimport/text_format_registry.h"
#include "core/textimport/text_import_pipeline.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

struct Imported {
    std::shared_ptr<ArmyList> list;
    std::vector<std::string> warnings;
    std::int64_t total = 0;
};

Imported importOnto(const test::RealGameData& data, const std::string& text, const std::string& catalogueFile) {
    const auto parsed = parseTextFormat(text);
    if (!parsed) {
        ADD_FAILURE() << "no reader takes the text";
        return {};
    }
    const std::shared_ptr<const Catalogue> catalogue = data.byFileName(catalogueFile + ".json");
    if (!catalogue) {
        ADD_FAILURE() << "no catalogue " << catalogueFile;
        return {};
    }
    std::set<std::string> missing;
    RulesState state;
    state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missing));
    {
        ScopedRulesHost host(&state);
        state.populateSharedSelectionEntries();
    }
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    ReplayAttempt attempt = textimport::beginHeaderReplay(state, parsed->first, catalogueFile);
    attempt.engine->applyUnits();
    Imported out;
    out.total = attempt.engine->finalizeList();
    out.list = attempt.list;
    for (const auto& w : parsed->first.warnings) out.warnings.push_back(toString(w));
    for (const auto& w : attempt.engine->warnings) out.warnings.push_back(toString(w));
    return out;
}

// How many of the selections named `name` the units carry, their numbers summed.
std::int64_t carried(const ArmyList& list, const std::string& name) {
    std::int64_t n = 0;
    std::function<void(const Selection&)> walk = [&](const Selection& s) {
        if (s.name == name) n += s.number;
        for (const auto& c : s.children()) walk(*c);
    };
    for (const auto& s : list.forces().front()->selections) walk(*s);
    return n;
}

bool anyWarningHas(const Imported& imported, const std::string& part) {
    for (const auto& w : imported.warnings)
        if (w.find(part) != std::string::npos) return true;
    return false;
}

// "N with ..." states each model's gear: "2 with ..., 2x Plasma rifle" is four rifles, and
// "1 with ..., Homing beacon" one beacon.
TEST(PastedTextsRealData, TournamentRunCountsArePerModel) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = test::realGameData(dir);
    struct Case {
        const char* what;
        const char* item;
        std::int64_t carried, total;
    };
    const Case cases[] = {
        {"Crisis suits of two plasma rifles each", "Plasma rifle", 6, 100},
        {"Stealth suits of one homing beacon", "Homing beacon", 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::PastedText& pasted = test::pastedText(c.what);
        const Imported imported = importOnto(data, pasted.text, pasted.catalogue);
        ASSERT_TRUE(imported.list);
        EXPECT_EQ(carried(*imported.list, c.item), c.carried);
        EXPECT_FALSE(anyWarningHas(imported, "requires")) << ::testing::PrintToString(imported.warnings);
        EXPECT_EQ(imported.total, c.total);
    }
}

TEST(PastedTextsRealData, OfficialAppDronesAndASupportSystem) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = test::realGameData(dir);
    const test::PastedText& pasted = test::pastedText("a Broadside with drones and a support system");
    const Imported broadside = importOnto(data, pasted.text, pasted.catalogue);
    ASSERT_TRUE(broadside.list);
    // The drones and the support system are two items, not one counted item that reads as the
    // nearest name; the support system chosen, the default twin smart missile system of the same
    // "Support Systems (0-2)" choice goes.
    EXPECT_EQ(carried(*broadside.list, "Missile Drone"), 2);
    EXPECT_EQ(carried(*broadside.list, "Weapon support system"), 1);
    EXPECT_EQ(carried(*broadside.list, "Twin smart missile system"), 0);
    EXPECT_EQ(carried(*broadside.list, "Seeker missile"), 0);
}

// Jakhals: their models come with the bundle option of the unit's size ("8 chainblades" brings
// eight Jakhal, "1 mauler chainblade, 7 chainblades" one with a mauler chainblade and seven).
// Our own layouts of such a list read back as the same unit at the same points.
TEST(PastedTextsRealData, JakhalsComeBackFromOurOwnLayouts) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = test::realGameData(dir);
    struct Case {
        const char* what;
        std::int64_t jakhals, maulers;
    };
    const Case cases[] = {
        {"Jakhals of eight chainblades", 8, 0},
        {"Jakhals of one mauler chainblade and seven chainblades", 7, 1},
    };
    RosterTextExporter::Providers p;
    p.categoriesProvider = [](const ArmyList&) {
        std::vector<std::string> names;
        for (const auto& c : kSystemCategories) names.emplace_back(c.name);
        return names;
    };
    p.exportPreparer = [](const ArmyList& l) { return AssociationService::prepareForExport(l); };
    const RosterTextExporter exporter(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::PastedText& pasted = test::pastedText(c.what);
        const Imported first = importOnto(data, pasted.text, pasted.catalogue);
        ASSERT_TRUE(first.list);
        EXPECT_EQ(first.total, 65);
        EXPECT_EQ(carried(*first.list, "Jakhal"), c.jakhals);
        EXPECT_EQ(carried(*first.list, "Jakhal w/ mauler chainblade"), c.maulers);
        EXPECT_EQ(carried(*first.list, "Mauler chainblade"), c.maulers);
        EXPECT_EQ(carried(*first.list, "Dishonoured w/ skullsmasher and mangler"), 0);
        EXPECT_FALSE(anyWarningHas(first, "requires")) << ::testing::PrintToString(first.warnings);
        first.list->gameSystemId = "wh40k-11e";
        for (const char* layout : {"detailed", "wtc"}) {
            SCOPED_TRACE(layout);
            const std::string exported = exporter.generateTextExport(*first.list, layout, {.skipWebLink = true});
            const Imported again = importOnto(data, exported, pasted.catalogue);
            ASSERT_TRUE(again.list) << exported;
            EXPECT_EQ(again.total, 65) << exported;
            EXPECT_EQ(carried(*again.list, "Jakhal"), c.jakhals) << exported;
            EXPECT_EQ(carried(*again.list, "Jakhal w/ mauler chainblade"), c.maulers) << exported;
            EXPECT_EQ(carried(*again.list, "Mauler chainblade"), c.maulers) << exported;
            EXPECT_EQ(carried(*again.list, "Dishonoured w/ paired manglers"), 1) << exported;
            EXPECT_FALSE(anyWarningHas(again, "requires")) << ::testing::PrintToString(again.warnings);
            EXPECT_FALSE(anyWarningHas(again, "not found")) << ::testing::PrintToString(again.warnings);
        }
    }
}

}  // namespace
}  // namespace tallyhorn
