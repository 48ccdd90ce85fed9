// Small texts as players paste them, replayed onto the real 11th-edition catalogues: what each
// line means to the program that wrote it is what the roster gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../rules/rules_real_data.h"
#include "core/export/roster_text_exporter.h"
#include "core/rules/rules_state.h"
#include "core/building/association_slots.h"
#include "core/structure/display_categories.h"
#include "core/textimport/import_exact_support.h"
#include "core/textimport/pasted_list_texts.h"
#include "core/textimport/roster_replay_engine.h"
#include "core/textimport/text_format_registry.h"
#include "core/textimport/text_import_pipeline.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

using Imported = test::ExactImport;

Imported importOnto(const test::RealGameData& data, const std::string& text, const std::string& catalogueFile) {
    return test::importExactly(data, text, catalogueFile);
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

// The same below the units only (a unit may be named as its models are).
std::int64_t carriedInUnits(const ArmyList& list, const std::string& name) { return test::numberBelowUnits(list, name); }

bool anyWarningHas(const Imported& imported, const std::string& part) {
    for (const auto& w : imported.warnings)
        if (w.find(part) != std::string::npos) return true;
    return false;
}

// "N with ..." states each model's gear: "2 with ..., 2x Plasma rifle" is four rifles,
// "1 with ..., Homing beacon" one beacon, and no line with a beacon none.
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
        // The datasheet's default beacon goes when no model's gear names one.
        {"Stealth suits without a homing beacon", "Homing beacon", 0, 100},
    };
    const RosterTextExporter exporter = test::realDataTextExporter(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::PastedText& pasted = test::pastedText(c.what);
        const Imported imported = importOnto(data, pasted.text, pasted.catalogue);
        ASSERT_TRUE(imported.list);
        EXPECT_EQ(carried(*imported.list, c.item), c.carried);
        EXPECT_FALSE(anyWarningHas(imported, "requires")) << ::testing::PrintToString(imported.warnings);
        EXPECT_EQ(imported.total, c.total);
        // Our own layouts bring the same back, not one more.
        imported.list->gameSystemId = "wh40k-11e";
        for (const char* layout : {"detailed", "wtc"}) {
            SCOPED_TRACE(layout);
            const std::string exported = exporter.generateTextExport(*imported.list, layout, {.skipWebLink = true});
            const Imported again = importOnto(data, exported, pasted.catalogue);
            ASSERT_TRUE(again.list) << exported;
            EXPECT_EQ(carried(*again.list, c.item), c.carried) << exported;
            EXPECT_EQ(again.total, c.total) << exported;
        }
    }
}

// Two copies of one weapon in the two weapon slots of a model (a Carnifex's two pairs of
// crushing claws) fill both slots, from the app's text and back from our own layouts, where the
// two slots are two lines of one name.
TEST(PastedTextsRealData, OneWeaponInTwoSlotsFillsBothSlots) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = test::realGameData(dir);
    const test::PastedText& pasted = test::pastedText("Carnifexes of two pairs of crushing claws each");
    const RosterTextExporter exporter = test::realDataTextExporter(nullptr);
    const Imported first = importOnto(data, pasted.text, pasted.catalogue);
    ASSERT_TRUE(first.list);
    // Per slot: one pair of claws on each of the two models.
    const auto perSlot = [](const ArmyList& list) {
        std::vector<std::int64_t> out;
        std::function<void(const Selection&)> walk = [&](const Selection& s) {
            if (s.name == "Carnifex crushing claws") out.push_back(s.number);
            for (const auto& c : s.children()) walk(*c);
        };
        for (const auto& s : list.forces().front()->selections) walk(*s);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(carried(*first.list, "Carnifex crushing claws"), 4);
    EXPECT_EQ(perSlot(*first.list), (std::vector<std::int64_t>{2, 2}));
    EXPECT_EQ(first.total, 180);
    EXPECT_FALSE(anyWarningHas(first, "requires")) << ::testing::PrintToString(first.warnings);
    first.list->gameSystemId = "wh40k-11e";
    for (const char* layout : {"detailed", "wtc"}) {
        SCOPED_TRACE(layout);
        const std::string exported = exporter.generateTextExport(*first.list, layout, {.skipWebLink = true});
        const Imported again = importOnto(data, exported, pasted.catalogue);
        ASSERT_TRUE(again.list) << exported;
        EXPECT_EQ(perSlot(*again.list), (std::vector<std::int64_t>{2, 2})) << exported;
        EXPECT_EQ(again.total, 180) << exported;
        EXPECT_FALSE(anyWarningHas(again, "requires")) << ::testing::PrintToString(again.warnings) << exported;
    }
}

// Our layouts write a character's priced wargear as an enhancement; read back, both the real
// enhancement and the wargear come in, at the same points.
TEST(PastedTextsRealData, PricedWargearWrittenAsAnEnhancementComesBack) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = test::realGameData(dir);
    const test::PastedText& pasted = test::pastedText("a Knight Crusader with an enhancement and priced wargear");
    const RosterTextExporter exporter = test::realDataTextExporter(nullptr);
    const Imported first = importOnto(data, pasted.text, pasted.catalogue);
    ASSERT_TRUE(first.list);
    EXPECT_EQ(carried(*first.list, "Hunter's Eye"), 1) << ::testing::PrintToString(first.warnings);
    EXPECT_EQ(carried(*first.list, "Rapid-fire battlecannon and Questoris heavy stubber"), 1);
    EXPECT_EQ(first.total, 435);
    first.list->gameSystemId = "wh40k-11e";
    for (const char* layout : {"detailed", "wtc"}) {
        SCOPED_TRACE(layout);
        const std::string exported = exporter.generateTextExport(*first.list, layout, {.skipWebLink = true});
        const Imported again = importOnto(data, exported, pasted.catalogue);
        ASSERT_TRUE(again.list) << exported;
        EXPECT_EQ(carried(*again.list, "Hunter's Eye"), 1) << exported << ::testing::PrintToString(again.warnings);
        EXPECT_EQ(carried(*again.list, "Rapid-fire battlecannon and Questoris heavy stubber"), 1) << exported;
        EXPECT_EQ(again.total, 435) << exported;
        EXPECT_FALSE(anyWarningHas(again, "not found")) << ::testing::PrintToString(again.warnings);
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
    const RosterTextExporter exporter = test::realDataTextExporter(nullptr);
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

// Units whose models come in option bundles ("1 Runtherd and 10 Gretchin", "8 chainblades"),
// of both sizes, as the official app writes them: each comes in with the text's models at the
// text's points, once, and our own layouts ("full" is the detailed one with every unit) bring it
// back the same.
TEST(PastedTextsRealData, BundleUnitsOfBothSizesComeBackFromEveryLayout) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = test::realGameData(dir);
    struct Case {
        const char* what;
        const char* catalogue;
        const char* header;  // faction and detachment lines
        const char* unit;
        std::int64_t points;
        std::vector<std::pair<std::string, std::int64_t>> models;
    };
    const char* worldEaters = "World Eaters\nBerzerker Warband (2 Detachment Points)\n";
    const char* orks = "Orks\nWar Horde (3 Detachment Points)\n";
    const std::vector<Case> cases = {
        {"Jakhals of ten", "Chaos - World Eaters", worldEaters,
         "Jakhals (65 Points)\n\xE2\x80\xA2 1x Jakhal Pack Leader\n1x Autopistol\n1x Chainblades\n"
         "\xE2\x80\xA2 8x Jakhal\n8x Autopistol\n8x Chainblades\n"
         "\xE2\x80\xA2 1x Dishonoured w/ paired manglers\n1x Paired manglers\n",
         65, {{"Jakhal Pack Leader", 1}, {"Jakhal", 8}, {"Dishonoured w/ paired manglers", 1}}},
        {"Jakhals of twenty", "Chaos - World Eaters", worldEaters,
         "Jakhals (130 Points)\n\xE2\x80\xA2 1x Jakhal Pack Leader\n1x Autopistol\n1x Chainblades\n"
         "\xE2\x80\xA2 16x Jakhal\n16x Autopistol\n16x Chainblades\n"
         "\xE2\x80\xA2 1x Jakhal w/ mauler chainblade\n1x Autopistol\n1x Mauler chainblade\n"
         "\xE2\x80\xA2 1x Dishonoured w/ skullsmasher and mangler\n1x Skullsmasher and mangler\n"
         "\xE2\x80\xA2 1x Dishonoured w/ paired manglers\n1x Paired manglers\n",
         130, {{"Jakhal Pack Leader", 1}, {"Jakhal", 16}, {"Jakhal w/ mauler chainblade", 1},
               {"Dishonoured w/ skullsmasher and mangler", 1}, {"Dishonoured w/ paired manglers", 1}}},
        {"Deathwatch Kill Team of ten", "Imperium - Agents of the Imperium", "Imperial Agents\nOrdo Xenos, Alien Hunters (3 Detachment Points)\n",
         "Deathwatch Kill Team (190 Points)\n\xE2\x80\xA2 1x Watch Sergeant\n1x Boltgun\n1x Power weapon\n"
         "\xE2\x80\xA2 9x Veteran w/ boltgun and power weapon\n9x Boltgun\n9x Power weapon\n",
         190, {{"Watch Sergeant", 1}, {"Veteran w/ boltgun and power weapon", 9}}},
        {"Gretchin of eleven", "Orks", orks, "Gretchin (45 Points)\n\xE2\x80\xA2 1x Runtherd\n\xE2\x80\xA2 10x Gretchin\n",
         45, {{"Runtherd", 1}, {"Gretchin", 10}}},
        {"Gretchin of twenty-two", "Orks", orks, "Gretchin (80 Points)\n\xE2\x80\xA2 2x Runtherd\n\xE2\x80\xA2 20x Gretchin\n",
         80, {{"Runtherd", 2}, {"Gretchin", 20}}},
        {"Gretchin of eleven with their gear", "Orks", orks,
         "Gretchin (45 Points)\n\xE2\x80\xA2 1x Runtherd\n1x Grot-smacka\n1x Slugga\n"
         "\xE2\x80\xA2 10x Gretchin\n10x Close combat weapon\n10x Grot blasta\n",
         45, {{"Runtherd", 1}, {"Gretchin", 10}, {"Grot blasta", 10}}},
        // Not bundles, but the same fault seen from the other side: the datasheet's default
        // special-weapon Boy (a sub-group of the Boyz) is no model of a text that lists nine
        // Boyz with sluggas and choppas.
        {"Boyz of ten", "Orks", orks,
         "Boyz (75 Points)\n\xE2\x80\xA2 1x Boss Nob\n1x Power klaw and slugga\n"
         "\xE2\x80\xA2 9x Boy w/ Slugga and choppa\n9x Choppa\n9x Slugga\n",
         75, {{"Boss Nob", 1}, {"Boy w/ Slugga and choppa", 9}, {"Boy w/ Big shoota and close combat weapon", 0}}},
        {"Boyz of twenty", "Orks", orks,
         "Boyz (150 Points)\n\xE2\x80\xA2 1x Boss Nob\n1x Big choppa and slugga\n"
         "\xE2\x80\xA2 17x Boy w/ Slugga and choppa\n17x Choppa\n17x Slugga\n"
         "\xE2\x80\xA2 2x Boy w/ Rokkit launcha and close combat weapon\n2x Close combat weapon\n2x Rokkit launcha\n",
         150, {{"Boss Nob", 1}, {"Boy w/ Slugga and choppa", 17}, {"Boy w/ Rokkit launcha and close combat weapon", 2},
               {"Boy w/ Big shoota and close combat weapon", 0}}},
    };
    const RosterTextExporter exporter = test::realDataTextExporter(nullptr);
    const auto expectUnit = [&](const Imported& imported, const Case& c, const std::string& text) {
        ASSERT_TRUE(imported.list) << text;
        EXPECT_EQ(imported.total, c.points) << text;
        for (const auto& [model, count] : c.models)
            EXPECT_EQ(carriedInUnits(*imported.list, model), count) << model << "\n" << text;
        EXPECT_FALSE(anyWarningHas(imported, "requires")) << ::testing::PrintToString(imported.warnings);
        EXPECT_FALSE(anyWarningHas(imported, "not found")) << ::testing::PrintToString(imported.warnings);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "Bundles (" + std::to_string(c.points) + " Points)\n" + c.header +
                                 "Strike Force (2000 Points)\n\nOTHER DATASHEETS\n\n" + c.unit +
                                 "\nExported with App Version: v1.0.0 (1)\n";
        const Imported first = importOnto(data, text, c.catalogue);
        expectUnit(first, c, text);
        if (!first.list) continue;
        first.list->gameSystemId = "wh40k-11e";
        struct Layout {
            const char* name;
            const char* layout;
            TextExportOptions options;
        };
        const Layout layouts[] = {
            {"detailed", "detailed", {.skipWebLink = true}},
            {"wtc", "wtc", {.listLink = std::string("https://example.org/lists/abc")}},
            {"full", "detailed", {.includeUndeployed = true}},
        };
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(layout.name);
            const std::string exported = exporter.generateTextExport(*first.list, layout.layout, layout.options);
            expectUnit(importOnto(data, exported, c.catalogue), c, exported);
        }
    }
}

}  // namespace
}  // namespace tallyhorn
