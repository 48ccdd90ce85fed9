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

constexpr const char* kNrHeader = "+++++++++++++++++++++++++++++++++++++++++++++++\n"
                                  "+ FACTION KEYWORD: Xenos - T'au Empire\n"
                                  "+ DETACHMENT: Kauyon\n"
                                  "+++++++++++++++++++++++++++++++++++++++++++++++\n\n";

TEST(PastedTextsRealData, TournamentRunCountsArePerModel) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = test::realGameData(dir);
    const Imported crisis = importOnto(data,
                                       std::string(kNrHeader) +
                                           "3x Crisis Fireknife Battlesuits (100 pts)\n"
                                           "\xE2\x80\xA2 1x Crisis Fireknife Shas\xE2\x80\x99vre: Battlesuit fists, 2x Plasma rifle\n"
                                           "\xE2\x80\xA2 2x Crisis Fireknife Shas\xE2\x80\x99ui: 2 with Battlesuit fists, 2x Plasma rifle\n",
                                       "T'au Empire");
    ASSERT_TRUE(crisis.list);
    EXPECT_EQ(carried(*crisis.list, "Plasma rifle"), 6);
    EXPECT_FALSE(anyWarningHas(crisis, "requires")) << ::testing::PrintToString(crisis.warnings);
    EXPECT_EQ(crisis.total, 100);
}

TEST(PastedTextsRealData, OfficialAppDronesAndASupportSystem) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = test::realGameData(dir);
    const Imported broadside = importOnto(data,
                                          "Gunline (75 Points)\n"
                                          "T'au Empire\n"
                                          "Kauyon (2 Detachment Points)\n"
                                          "Incursion (1000 Points)\n"
                                          "\n"
                                          "OTHER DATASHEETS\n"
                                          "\n"
                                          "Broadside Battlesuits (75 Points)\n"
                                          "\xE2\x80\xA2 1x Broadside Shas\xE2\x80\x99vre\n"
                                          "1x Crushing bulk\n"
                                          "1x Heavy rail rifle\n"
                                          "\xE2\x80\xA2 2x Missile Drone, Weapon support system\n"
                                          "\n"
                                          "Exported with App Version: v1.0.0 (1)\n",
                                          "T'au Empire");
    ASSERT_TRUE(broadside.list);
    // The drones and the support system are two items, not one counted item that reads as the
    // nearest name.
    EXPECT_EQ(carried(*broadside.list, "Missile Drone"), 2);
    EXPECT_EQ(carried(*broadside.list, "Weapon support system"), 1);
}

// Jakhals: their models come with the bundle option of the unit's size ("8 chainblades" brings
// eight Jakhal). Our own layouts of such a list read back as the same unit at the same points.
TEST(PastedTextsRealData, JakhalsComeBackFromOurOwnLayouts) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = test::realGameData(dir);
    const std::string text = "+++++++++++++++++++++++++++++++++++++++++++++++\n"
                             "+ FACTION KEYWORD: Chaos - World Eaters\n"
                             "+ DETACHMENT: Berzerker Warband\n"
                             "+ TOTAL ARMY POINTS: 65pts\n"
                             "+++++++++++++++++++++++++++++++++++++++++++++++\n\n"
                             "10x Jakhals (65 pts)\n"
                             "\xE2\x80\xA2 1x Jakhal Pack Leader: Autopistol, Chainblades\n"
                             "\xE2\x80\xA2 8x Jakhal: 8 with Autopistol, Chainblades\n"
                             "\xE2\x80\xA2 1x Dishonoured w/ paired manglers: Paired manglers\n";
    const Imported first = importOnto(data, text, "Chaos - World Eaters");
    ASSERT_TRUE(first.list);
    EXPECT_EQ(first.total, 65);
    EXPECT_EQ(carried(*first.list, "Jakhal"), 8);
    EXPECT_EQ(carried(*first.list, "Dishonoured w/ skullsmasher and mangler"), 0);
    first.list->gameSystemId = "wh40k-11e";
    RosterTextExporter::Providers p;
    p.categoriesProvider = [](const ArmyList&) {
        std::vector<std::string> names;
        for (const auto& c : kSystemCategories) names.emplace_back(c.name);
        return names;
    };
    p.exportPreparer = [](const ArmyList& l) { return AssociationService::prepareForExport(l); };
    const RosterTextExporter exporter(p);
    for (const char* layout : {"detailed", "wtc"}) {
        SCOPED_TRACE(layout);
        const std::string exported = exporter.generateTextExport(*first.list, layout, {.skipWebLink = true});
        const Imported again = importOnto(data, exported, "Chaos - World Eaters");
        ASSERT_TRUE(again.list) << exported;
        EXPECT_EQ(again.total, 65) << exported;
        EXPECT_EQ(carried(*again.list, "Jakhal"), 8) << exported;
        EXPECT_EQ(carried(*again.list, "Dishonoured w/ paired manglers"), 1) << exported;
        EXPECT_FALSE(anyWarningHas(again, "requires")) << ::testing::PrintToString(again.warnings);
        EXPECT_FALSE(anyWarningHas(again, "not found")) << ::testing::PrintToString(again.warnings);
    }
}

}  // namespace
}  // namespace tallyhorn
