// Through the import screen's service on the installed 11th-edition data: units whose models come
// in option bundles or squad sizes, of several factions and both sizes, as the official app and
// the tournament format write them, come in once at the text's points; exported in every layout
// and imported again, twice over, they keep their models, wargear and points (nothing doubles
// from one generation to the next). Every whole real list goes through the same two generations.
#include "app/gamedata/catalogue_service.h"
#include "app/reference/no_dispositions.h"
#include "app/shell/app_controller.h"
#include "app/shell/controller_fixture.h"
#include "app/textimport/text_import_11e_service.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/textimport/import_exact_support.h"
#include "core/textimport/pasted_list_texts.h"
#include "core/textimport/real_list_texts.h"
#include "app/export/round_trip_list_texts.h"
#include "core/textimport/text_format_registry.h"
#include "support/test_data.h"
#include "ui/support/installed_game_data.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;

using test::exactUnitsOf;

// The case tables are compared with this element by element, so a new case must list its models in
// plain string order. There a space comes before a colon and capitals come before small letters:
// "Jakhals > Jakhal Pack Leader: 1" stands before "Jakhals > Jakhal: 8", and "Veteran w/
// Deathwatch thunder hammer" before "Veteran w/ boltgun and power weapon".
std::vector<std::string> sortedModelsOf(const ArmyList& list) {
    auto models = test::modelsOf(list);
    std::sort(models.begin(), models.end());
    return models;
}

// Searches the rendered text of each warning, case and all, for the part. A result without
// warnings gives false.
bool exactWarningHas(const ImportResult& result, const std::string& part) {
    return std::any_of(result.warnings.begin(), result.warnings.end(),
                       [&](const ImportWarning& w) { return toString(w).find(part) != std::string::npos; });
}

// Streamed behind the expectations, so that a wrong count or total is shown together with what the
// import had to say about the text. One warning to a line, and empty when there are none.
std::string exactWarningsOf(const ImportResult& result) {
    std::string out;
    for (const auto& w : result.warnings) out += toString(w) + "\n";
    return out;
}

class ImportExactRoundTrip : public test::ControllerFixture {
protected:
    // Without the game data this returns early and leaves the controller, the service and the
    // exporter null. GoogleTest still runs the test body after that, so each test has to check dir
    // and skip before it touches any of them.
    void SetUp() override {
        dir = test::gameDataDir("wh40k-11e");
        if (!dir) return;
        test::installGameSystem(*dir, QStringLiteral("wh40k-11e_main"));
        controller = makeController();
        // The service is given a pointer to the fixture's gate, not a gate of its own, so it must
        // not be used after the fixture is gone.
        service = std::make_unique<TextImport11eService>(
            TextImport11eService::Dependencies{.gate = &gate,
                                               .catalogues = std::make_shared<CatalogueService>(),
                                               .dispositions = std::make_shared<test::NoDispositions>()});
        // The exporter is given the address of the controller's rules state, so the controller has
        // to exist first and must not be replaced while the exporter is in use.
        exporter = std::make_unique<RosterTextExporter>(test::realDataTextExporter(&controller->pipeline().rulesState()));
    }

    // Waits for the import to finish, so the tests read as plain sequential code. A refused import
    // throws from here; nothing in this fixture catches it, so it ends the running test as a
    // failure.
    ImportResult importText(const std::string& text) { return awaitFuture(service->importText(text)); }

    // The name only labels a failure, while the layout is the key handed to the exporter. They are
    // separate because one layout is tried with two sets of options: "detailed" and "full" both
    // export as "detailed".
    struct Layout {
        const char* name;
        const char* layout;
        TextExportOptions options;
    };
    // Built once and shared by the tests. Each row sets one option and leaves the others at their
    // defaults, so a failure under one label points to that layout and option. A row added here is
    // run for every list of both tests.
    static const std::vector<Layout>& layouts() {
        static const std::vector<Layout> all = {
            {"detailed", "detailed", {.skipWebLink = true}},
            {"wtc", "wtc", {.listLink = std::string("https://example.org/lists/abc")}},
            {"full", "detailed", {.includeUndeployed = true}},
        };
        return all;
    }

    // The broken limits an import reported ("requires min of 1, but has 0").
    static std::vector<std::string> brokenLimits(const ImportResult& result) {
        // The texts stay in the order the import reported them. Comparing two results therefore
        // compares the order and the number of broken limits as well as their wording.
        std::vector<std::string> out;
        for (const auto& w : result.warnings)
            if (const std::string text = toString(w); text.find("requires") != std::string::npos) out.push_back(text);
        return out;
    }

    // Exported in the layout and imported again, twice: each generation is the first one, and
    // breaks no limit the first did not.
    void expectTwoGenerationsAlike(const ImportResult& imported) {
        // The baseline is taken once, from the first import, and every later generation is held
        // against it rather than against the one before. Small changes thus cannot add up
        // unnoticed.
        const std::shared_ptr<ArmyList>& first = imported.list;
        const auto units = exactUnitsOf(*first);
        const auto limits = brokenLimits(imported);
        for (const Layout& layout : layouts()) {
            SCOPED_TRACE(layout.name);
            // Each layout starts again from the first import, so a loss in one layout does not
            // carry over into the next. Only the pointer is copied: what is set on this list is
            // set on the caller's list too.
            std::shared_ptr<ArmyList> from = first;
            // Generation 1 is the import the caller made. Generation 2 comes from exporting that,
            // and generation 3 from exporting generation 2, which catches what only goes wrong
            // once the source is itself a re-imported list.
            for (int generation = 2; generation <= 3; ++generation) {
                SCOPED_TRACE("generation " + std::to_string(generation));
                // Set in every round and not once before the loop, because from points to the
                // newly imported list after each round.
                from->gameSystemId = "wh40k-11e";
                const std::string text = exporter->generateTextExport(*from, layout.layout, layout.options);
                const ImportResult again = importText(text);
                // A fatal assertion leaves only this helper, not the test that called it. The
                // remaining layouts of this list are dropped and the caller goes on with its next
                // list.
                ASSERT_TRUE(again.list) << text;
                // Units and points are checked separately, since either can change alone. The
                // exported text goes with each failure, which shows whether the export wrote
                // something wrong or the import misread it.
                EXPECT_EQ(exactUnitsOf(*again.list), units) << text;
                EXPECT_EQ(again.list->points, first->points) << text;
                EXPECT_EQ(brokenLimits(again), limits) << text;
                // Without this step generation 3 would only repeat generation 2.
                from = again.list;
            }
        }
    }

    // Empty when the game data is not there, which is the tests' signal to skip.
    std::optional<std::filesystem::path> dir;
    // Declared before the exporter, so it is destroyed after it. The exporter was built on this
    // controller's rules state, and the order of these members should stay as it is.
    std::unique_ptr<AppController> controller;
    std::unique_ptr<TextImport11eService> service;
    std::unique_ptr<RosterTextExporter> exporter;
};

// Builds a list of one unit, so the army total passed here must equal the points written in the
// unit's own heading. The unit text must end with a line break: the one added after it then leaves
// a blank line before the closing line.
std::string appList(const std::string& faction, const std::string& detachment, int points, const std::string& unit) {
    return "Bundles (" + std::to_string(points) + " Points)\n" + faction + "\n" + detachment +
           "\nStrike Force (2000 Points)\n\nOTHER DATASHEETS\n\n" + unit + "\nExported with App Version: v1.0.0 (1)\n";
}

// The same list in the tournament form. The faction takes its group in front ("Chaos - World
// Eaters", where the app form has "World Eaters"), and the cases give the detachment without its
// points in brackets.
std::string tournamentList(const std::string& faction, const std::string& detachment, int points, const std::string& unit) {
    return "+++++++++++++++++++++++++++++++++++++++++++++++\n+ FACTION KEYWORD: " + faction + "\n+ DETACHMENT: " +
           detachment + "\n+ TOTAL ARMY POINTS: " + std::to_string(points) +
           "pts\n+++++++++++++++++++++++++++++++++++++++++++++++\n\n" + unit + "\nCreated with newrecruit.eu\n";
}

TEST_F(ImportExactRoundTrip, BundleUnitsOfSeveralFactionsComeInOnceAndStaySo) {
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    // Opens each model line. In the app form the wargear lines below carry no bullet, so a wargear
    // line belongs to the last bulleted model above it.
    const std::string b = "\xE2\x80\xA2 ";
    const auto worldEaters = [](int points, const std::string& unit) {
        return appList("World Eaters", "Berzerker Warband (2 Detachment Points)", points, unit);
    };
    const auto orks = [](int points, const std::string& unit) {
        return appList("Orks", "War Horde (3 Detachment Points)", points, unit);
    };
    const auto tyranids = [](int points, const std::string& unit) {
        return appList("Tyranids", "Invasion Fleet (2 Detachment Points)", points, unit);
    };
    const auto agents = [](int points, const std::string& unit) {
        return appList("Imperial Agents", "Ordo Xenos, Alien Hunters (3 Detachment Points)", points, unit);
    };
    // The points here are what the built list must cost. They repeat the total in the text, so
    // both have to change together when the data's points change.
    struct Case {
        std::string what, text;
        int points;
        std::vector<std::string> models;  // "unit > model: count"
    };
    // The counts in each case add up to the unit's size: twenty Jakhals are 1 + 16 + 1 + 1 + 1.
    // Some texts name the models differently from the data and must still land on its names, as
    // "8x Jakhals" becomes "Jakhal: 8". In the Kill Team of ten a single "9x Deathwatch Veteran"
    // line is divided by wargear into three kinds of model, 5 + 2 + 2, and the sergeant makes ten.
    const std::vector<Case> cases = {
        {"Jakhals of ten, official app",
         worldEaters(65, "Jakhals (65 Points)\n" + b + "1x Jakhal Pack Leader\n1x Autopistol\n1x Chainblades\n" + b +
                             "8x Jakhal\n8x Autopistol\n8x Chainblades\n" + b +
                             "1x Dishonoured w/ paired manglers\n1x Paired manglers\n"),
         65,
         {"Jakhals > Dishonoured w/ paired manglers: 1", "Jakhals > Jakhal Pack Leader: 1", "Jakhals > Jakhal: 8"}},
        {"Jakhals of twenty, tournament",
         tournamentList("Chaos - World Eaters", "Berzerker Warband", 130,
                        "20x Jakhals (130 pts)\n" + b + "1x Jakhal Pack Leader: Autopistol, Chainblades\n" + b +
                            "16x Jakhal: 16 with Autopistol, Chainblades\n" + b +
                            "1x Jakhal w/ mauler chainblade: Autopistol, Mauler chainblade\n" + b +
                            "1x Dishonoured w/ skullsmasher and mangler: Skullsmasher and mangler\n" + b +
                            "1x Dishonoured w/ paired manglers: Paired manglers\n"),
         130,
         {"Jakhals > Dishonoured w/ paired manglers: 1", "Jakhals > Dishonoured w/ skullsmasher and mangler: 1",
          "Jakhals > Jakhal Pack Leader: 1", "Jakhals > Jakhal w/ mauler chainblade: 1", "Jakhals > Jakhal: 16"}},
        {"Jakhals of ten, tournament, the models named as the unit",
         tournamentList("Chaos - World Eaters", "Berzerker Warband", 65,
                        "10x Jakhals (65 pts)\n" + b + "1x Jakhal Pack Leader: Autopistol, Chainblades\n" + b +
                            "8x Jakhals: 8 with Autopistol, Chainblades\n" + b +
                            "1x Dishonoured w/ paired manglers: Paired manglers\n"),
         65,
         {"Jakhals > Dishonoured w/ paired manglers: 1", "Jakhals > Jakhal Pack Leader: 1", "Jakhals > Jakhal: 8"}},
        {"Gretchin of eleven, official app",
         orks(45, "Gretchin (45 Points)\n" + b + "1x Runtherd\n1x Grot-smacka\n1x Slugga\n" + b +
                      "10x Gretchin\n10x Close combat weapon\n10x Grot blasta\n"),
         45,
         {"Gretchin > Gretchin: 10", "Gretchin > Runtherd: 1"}},
        {"Gretchin of twenty-two, tournament",
         tournamentList("Xenos - Orks", "War Horde", 80,
                        "22x Gretchin (80 pts)\n" + b + "2x Runtherd: 2 with Grot-smacka, Slugga\n" + b +
                            "20x Gretchin: 20 with Close combat weapon, Grot blasta\n"),
         80,
         {"Gretchin > Gretchin: 20", "Gretchin > Runtherd: 2"}},
        {"Boyz of ten, tournament",
         tournamentList("Xenos - Orks", "War Horde", 75,
                        "10x Boyz (75 pts)\n" + b + "1x Boss Nob: Power klaw and slugga\n" + b +
                            "9x Boy w/ Slugga and choppa: 9 with Choppa, Slugga\n"),
         75,
         {"Boyz > Boss Nob: 1", "Boyz > Boy w/ Slugga and choppa: 9"}},
        {"Boyz of ten, tournament, the models named as the unit",
         tournamentList("Xenos - Orks", "War Horde", 75,
                        "10x Boyz (75 pts)\n" + b + "1x Boss Nob: Power klaw and slugga\n" + b +
                            "9x Boyz: 9 with Choppa, Slugga\n"),
         75,
         {"Boyz > Boss Nob: 1", "Boyz > Boy w/ Slugga and choppa: 9"}},
        {"Boyz of twenty, official app",
         orks(150, "Boyz (150 Points)\n" + b + "1x Boss Nob\n1x Big choppa and slugga\n" + b +
                       "17x Boy w/ Slugga and choppa\n17x Choppa\n17x Slugga\n" + b +
                       "2x Boy w/ Rokkit launcha and close combat weapon\n2x Close combat weapon\n2x Rokkit launcha\n"),
         150,
         {"Boyz > Boss Nob: 1", "Boyz > Boy w/ Rokkit launcha and close combat weapon: 2",
          "Boyz > Boy w/ Slugga and choppa: 17"}},
        {"Termagants of ten, official app",
         tyranids(60, "Termagants (60 Points)\n" + b + "10x Termagants\n10x Chitinous claws and teeth\n10x Fleshborer\n"),
         60,
         {"Termagants > Termagants: 10"}},
        {"Termagants of twenty, tournament",
         tournamentList("Xenos - Tyranids", "Invasion Fleet", 110,
                        "20x Termagants (110 pts)\n" + b + "18x Termagants: 18 with Chitinous claws and teeth, Fleshborer\n" +
                            b + "2x Termagant w/ Shardlauncher: 2 with Chitinous claws and teeth, Shardlauncher\n"),
         110,
         {"Termagants > Termagant w/ Shardlauncher: 2", "Termagants > Termagants: 18"}},
        {"Termagants of ten, tournament, one model's name",
         tournamentList("Xenos - Tyranids", "Invasion Fleet", 60,
                        "10x Termagants (60 pts)\n" + b + "10x Termagant: 10 with Chitinous claws and teeth, Fleshborer\n"),
         60,
         {"Termagants > Termagants: 10"}},
        {"a Kill Team of five, official app",
         agents(100, "Deathwatch Kill Team (100 Points)\n" + b + "1x Watch Sergeant\n1x Boltgun\n1x Power weapon\n" + b +
                         "3x Veteran w/ boltgun and power weapon\n3x Boltgun\n3x Power weapon\n" + b +
                         "1x Veteran w/ Deathwatch thunder hammer\n1x Deathwatch thunder hammer\n"),
         100,
         {"Deathwatch Kill Team > Veteran w/ Deathwatch thunder hammer: 1",
          "Deathwatch Kill Team > Veteran w/ boltgun and power weapon: 3", "Deathwatch Kill Team > Watch Sergeant: 1"}},
        {"a Kill Team of ten, tournament, the veterans named with the unit's word",
         tournamentList("Imperium - Imperial Agents", "Ordo Xenos, Alien Hunters", 190,
                        "10x Deathwatch Kill Team (190 pts)\n" + b + "1x Watch Sergeant: Boltgun, Power weapon\n" + b +
                            "9x Deathwatch Veteran: 5 with Boltgun, Power weapon\n2 with Close combat weapon, Frag cannon\n"
                            "2 with Deathwatch thunder hammer\n"),
         190,
         {"Deathwatch Kill Team > Veteran w/ Deathwatch thunder hammer: 2",
          "Deathwatch Kill Team > Veteran w/ boltgun and power weapon: 5",
          "Deathwatch Kill Team > Veteran w/ frag cannon and CCW: 2", "Deathwatch Kill Team > Watch Sergeant: 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportResult first = importText(c.text);
        // Ends the whole test, so the cases after this one do not run. The checks below only
        // record a failure and go on.
        ASSERT_TRUE(first.list) << c.text;
        // Points follow the unit's size, 65 for ten Jakhals and 130 for twenty, so a unit taken at
        // the wrong size shows here even if its model names are right.
        EXPECT_EQ(first.list->points, c.points) << exactWarningsOf(first);
        EXPECT_EQ(sortedModelsOf(*first.list), c.models) << exactWarningsOf(first);
        // Only broken limits and unmatched names are ruled out. A warning of another kind does not
        // fail the case.
        EXPECT_FALSE(exactWarningHas(first, "requires")) << exactWarningsOf(first);
        EXPECT_FALSE(exactWarningHas(first, "not found")) << exactWarningsOf(first);
        expectTwoGenerationsAlike(first);
    }
}

// The whole real lists, the lists of the export round trip and the pasted one-unit texts.
TEST_F(ImportExactRoundTrip, EveryRealListStaysItselfOverTwoGenerations) {
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    // The three sources have types of their own, so their label and text are copied into one shape
    // and share the loop below.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& real : test::realLists()) texts.emplace_back(real.what, real.text);
    for (const auto& extra : test::roundTripExtraLists()) texts.emplace_back(extra.what, extra.text);
    for (const auto& pasted : test::pastedTexts()) texts.emplace_back(pasted.what, pasted.text);
    for (const auto& [what, text] : texts) {
        SCOPED_TRACE(what);
        const ImportResult first = importText(text);
        ASSERT_TRUE(first.list);
        // The text is parsed a second time, apart from the import, so that the expected points
        // come from the text itself and not from the list being checked.
        const auto parsed = parseTextFormat(text);
        ASSERT_TRUE(parsed);
        // Every unit at the text's points: the texts are written at the data's points.
        std::map<std::string, std::vector<std::int64_t>> stated, built;
        // Grouped by name, with one entry for each unit of that name. Two units of Boyz at 75 and
        // 150 become "Boyz" with both values, so a missing or doubled unit changes the length of
        // the vector.
        for (const auto& u : parsed->first.units) stated[u.name].push_back(u.points);
        // Only the top selections of the first force are taken, and of these only units and single
        // models; a selection of any other type has no counterpart among the text's units. The
        // list must have at least one force.
        for (const auto& s : first.list->forces().front()->selections)
            if (s->type == "unit" || s->type == "model") built[s->name].push_back(CostService::calculateSelectionPoints(*s, CostNames::ofList(*first.list)));
        // Units of one name may stand in another order in the built list than in the text. Sorting
        // both sides makes 150, 75 equal to 75, 150.
        for (auto* m : {&stated, &built})
            for (auto& [name, points] : *m) std::sort(points.begin(), points.end());
        EXPECT_EQ(built, stated) << exactWarningsOf(first);
        // A text need not state a total; without one, the comparison unit by unit above has to do.
        if (parsed->first.claimedPoints) {
            EXPECT_EQ(first.list->points, *parsed->first.claimedPoints);
        }
        expectTwoGenerationsAlike(first);
    }
}

}  // namespace
}  // namespace tallyhorn
