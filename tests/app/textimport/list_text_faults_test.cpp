// Small texts cut from players' lists, each read as it lies in the shared data folder, through the
// import screen's service on the installed 11th-edition data: bundle units and option groups
// built as written, detachment lines and faction lines that name something the data lacks, the
// other builder's tournament text with section lines, and every name the import drops named.
#include "app/gamedata/catalogue_service.h"
#include "app/reference/no_dispositions.h"
#include "app/shell/app_controller.h"
#include "app/shell/controller_fixture.h"
#include "app/textimport/text_import_11e_service.h"
#include "core/building/association_slots.h"
#include "core/roster/army_list.h"
#include "core/roster/detachment_names.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/textimport/import_exact_support.h"
#include "core/textimport/real_list_texts.h"
#include "core/util/format_error.h"
#include "support/test_data.h"
#include "ui/support/installed_game_data.h"

#include <QtCore/QTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;

std::optional<std::filesystem::path> faultTextsDir() {
    const auto data = test::testDataDir();
    if (!data || !std::filesystem::exists(*data / "listtexts" / "faults")) return std::nullopt;
    return *data / "listtexts" / "faults";
}

std::string faultWarnings(const ImportResult& result) {
    std::string out;
    for (const auto& w : result.warnings) out += toString(w) + "\n";
    return out;
}

bool faultWarns(const ImportResult& result, const std::string& part) {
    return std::any_of(result.warnings.begin(), result.warnings.end(),
                       [&](const ImportWarning& w) { return toString(w).find(part) != std::string::npos; });
}

std::vector<std::string> modelsInOrder(const ArmyList& list) {
    auto models = test::modelsOf(list);
    std::sort(models.begin(), models.end());
    return models;
}

// Every selection name below the units, as "unit > ... > name".
bool holdsSelection(const ArmyList& list, const std::string& name) {
    std::vector<const Selection*> todo;
    for (const auto& s : list.forces().front()->selections) todo.push_back(s.get());
    while (!todo.empty()) {
        const Selection* s = todo.back();
        todo.pop_back();
        if (s->name == name) return true;
        for (const auto& c : s->children()) todo.push_back(c.get());
    }
    return false;
}

class ListTextFaults : public test::ControllerFixture {
protected:
    void SetUp() override {
        texts = faultTextsDir();
        dir = test::gameDataDir("wh40k-11e");
        if (!texts || !dir) return;
        test::installGameSystem(*dir, QStringLiteral("wh40k-11e_main"));
        controller = makeController();
        service = std::make_unique<TextImport11eService>(
            TextImport11eService::Dependencies{.gate = &gate,
                                               .catalogues = std::make_shared<CatalogueService>(),
                                               .dispositions = std::make_shared<test::NoDispositions>()});
    }
    ImportResult importFile(const std::string& name) {
        return awaitFuture(service->importText(test::readFile(*texts / name)));
    }

    std::optional<std::filesystem::path> texts, dir;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<TextImport11eService> service;
};

#define TALLYHORN_REQUIRE_FAULT_TEXTS()                                                             \
    if (!texts || !dir)                                                                             \
    TALLYHORN_SKIP_WITHOUT_DATA() << "list texts or game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA"

// Models as the official app and the tournament text write them: a model's wargear bullet is no
// second model, and one model of a run carrying another weapon is no second bundle.
TEST_F(ListTextFaults, BundleUnitsAndOptionGroupsComeInAsWritten) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    struct Case {
        const char* file;
        std::int64_t points;
        std::vector<std::string> models;  // "unit > model: count", sorted; empty: not checked
        std::vector<std::pair<std::string, std::int64_t>> options = {};  // summed below the units
    };
    const Case cases[] = {
        {"gretchin-runtherd-tools.txt", 45, {"Gretchin > Gretchin: 10", "Gretchin > Runtherd: 1"}},
        {"jakhals-one-with-icon.txt",
         65,
         {"Jakhals > Dishonoured w/ skullsmasher and mangler: 1", "Jakhals > Jakhal Pack Leader: 1",
          "Jakhals > Jakhal w/ mauler chainblade: 1", "Jakhals > Jakhal: 7"}},
        // The installed data prices each Despoiler battle cannon at 15 points (the text's data did
        // not): 380 and two cannons.
        {"knight-despoiler-two-cannons.txt", 410, {}, {{"Battle cannon and heavy stubber", 2}, {"Despoiler battle cannon", 2}, {"Diabolus heavy stubber", 3}}},
        // Runs of the "4x Tormentor" line, the first with a bullet of its own, the others without.
        {"tormentors-bulleted-runs.txt",
         80,
         {"Tormentors > Obsessionist: 1", "Tormentors > Tormentor w/ meltagun: 1", "Tormentors > Tormentor w/ plasma gun: 1",
          "Tormentors > Tormentor: 2"},
         {{"Boltgun", 2}, {"Meltagun", 1}, {"Plasma gun", 1}, {"Icon of Excess", 1}}},
        // One line per model kind, each with its count and gear.
        {"jakhals-one-model-a-line.txt",
         65,
         {"Jakhals > Dishonoured w/ skullsmasher and mangler: 1", "Jakhals > Jakhal Pack Leader: 1",
          "Jakhals > Jakhal w/ mauler chainblade: 1", "Jakhals > Jakhal: 7"},
         {{"Icon of Khorne", 1}, {"Mauler chainblade", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ImportResult result = importFile(c.file);
        ASSERT_TRUE(result.list);
        EXPECT_EQ(result.list->points, c.points) << faultWarnings(result) << ::testing::PrintToString(test::exactUnitsOf(*result.list));
        if (!c.models.empty()) {
            EXPECT_EQ(modelsInOrder(*result.list), c.models) << faultWarnings(result);
        }
        for (const auto& [name, number] : c.options)
            EXPECT_EQ(test::numberBelowUnits(*result.list, name), number) << name;
        EXPECT_FALSE(faultWarns(result, "requires")) << faultWarnings(result);
    }
}

// What those units import as comes back from each of our text layouts as the same units and
// points: the WTC layout writes each run of models with its gear, which must not add up again.
TEST_F(ListTextFaults, ModelsWrittenRunByRunComeBackFromOurLayouts) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    RosterTextExporter::Providers p;
    AppController* app = controller.get();
    p.categoriesProvider = [app](const ArmyList& l) {
        std::vector<std::string> names;
        for (const auto& c : app->pipeline().displayCategoriesFor(&l)) names.push_back(c.name);
        return names;
    };
    p.exportPreparer = [app](const ArmyList& l) { return AssociationService(app->pipeline().rulesState()).prepareForExport(l); };
    const RosterTextExporter exporter(std::move(p));
    struct Layout {
        const char* layout;
        TextExportOptions options;
    };
    const Layout layouts[] = {{"detailed", {.skipWebLink = true}},
                              {"wtc", {.listLink = std::string("https://example.org/lists/abc")}},
                              {"detailed", {.includeUndeployed = true}}};
    for (const char* file : {"tormentors-bulleted-runs.txt", "jakhals-one-model-a-line.txt", "jakhals-one-with-icon.txt"}) {
        SCOPED_TRACE(file);
        const ImportResult first = importFile(file);
        ASSERT_TRUE(first.list);
        first.list->gameSystemId = "wh40k-11e";
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(layout.layout);
            const std::string text = exporter.generateTextExport(*first.list, layout.layout, layout.options);
            const ImportResult again = awaitFuture(service->importText(text));
            ASSERT_TRUE(again.list) << text;
            EXPECT_EQ(modelsInOrder(*again.list), modelsInOrder(*first.list)) << text << faultWarnings(again);
            EXPECT_EQ(test::exactUnitsOf(*again.list), test::exactUnitsOf(*first.list)) << text;
            EXPECT_EQ(again.list->points, first.list->points) << text << faultWarnings(again);
        }
    }
}

// A unit whose datasheet is in a library the installed data lacks is said to be so and built as
// nothing else: not as the datasheet of the installed data whose name only begins with its name.
TEST_F(ListTextFaults, AUnitOfAMissingLibraryIsNamedAndNotBuiltAsAnother) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const ImportResult result = importFile("missing-library-unit-taken-for-another.txt");
    ASSERT_TRUE(result.list);
    EXPECT_EQ(result.list->catalogue, "Imperium - Dark Angels");
    std::vector<std::string> units;
    for (const auto& s : result.list->forces().front()->selections)
        if (s->type == "unit" || s->type == "model") units.push_back(s->name);
    EXPECT_EQ(units, std::vector<std::string>{}) << faultWarnings(result);
    EXPECT_EQ(result.list->points, 0) << faultWarnings(result);
    EXPECT_TRUE(std::any_of(result.warnings.begin(), result.warnings.end(), [](const ImportWarning& w) {
        return w.unitName == std::optional<std::string>("Land Speeder") &&
               w.message.find("\"Imperium - Space Marines\"") != std::string::npos &&
               w.message.find("not installed") != std::string::npos;
    })) << faultWarnings(result);
    EXPECT_FALSE(faultWarns(result, "Land Speeder: Option")) << faultWarnings(result);
}

// A megabyte of words drawn from a real list, bullets and points among them, pasted as one line
// before the list's footer: the line has no unit's or model's form, so it brings no unit, and
// the list imports as it does without it.
TEST_F(ListTextFaults, ALineOfRandomWordsIsNoUnit) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const std::string list = test::readFile(*texts / ".." / "individual--fwc-warhammer-40000-n78-solo-1000-points-2026-07-12--9.txt");
    std::vector<std::string> words;
    {
        std::string word;
        for (const char c : list + " ") {
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                if (!word.empty()) words.push_back(std::exchange(word, {}));
            } else {
                word.push_back(c);
            }
        }
    }
    ASSERT_GT(words.size(), 100u);
    std::string line = "Kroot";
    std::uint32_t seed = 12345;
    while (line.size() < 1000000) {
        seed = seed * 1664525u + 1013904223u;
        line += " " + words[(seed >> 8) % words.size()];
    }
    const std::size_t footer = list.find("Export\xC3\xA9 avec");
    ASSERT_NE(footer, std::string::npos);
    const std::string pasted = list.substr(0, footer) + line + "\n\n" + list.substr(footer);
    const auto unitsOf = [](const ImportResult& result) {
        std::vector<std::string> units;
        for (const auto& s : result.list->forces().front()->selections)
            if (s->type == "unit" || s->type == "model") units.push_back(s->name);
        return units;
    };
    const ImportResult alone = awaitFuture(service->importText(list));
    ASSERT_TRUE(alone.list);
    const ImportResult withLine = awaitFuture(service->importText(pasted));
    ASSERT_TRUE(withLine.list);
    EXPECT_EQ(unitsOf(withLine), unitsOf(alone));
    EXPECT_EQ(withLine.list->points, alone.list->points);
}

// The same shape on models: two model entries of one name and one each take a count of two
// between them. (Their wargear lines still go to the first; not yet shared.)
TEST_F(ListTextFaults, ACountOverModelsOfOneNameIsSharedBetweenThem) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const std::string text =
        "Necrons (50 points)\n\nNecrons\nAwakened Dynasty (3 Detachment Points)\nTake and Hold\nStrike Force (2000 "
        "points)\n\nOTHER DATASHEETS\n\nCanoptek Tomb Crawlers (50 points)\n\xE2\x80\xA2 2x Tomb Crawler w/ twin gauss "
        "reaper\n\xE2\x80\xA2 2x Claws\n2x Twin gauss reaper\n\nExported with App Version: v2.5.0 (140), Data Version: v931\n";
    const ImportResult result = awaitFuture(service->importText(text));
    ASSERT_TRUE(result.list);
    EXPECT_EQ(modelsInOrder(*result.list),
              (std::vector<std::string>{"Canoptek Tomb Crawlers > Tomb Crawler w/ twin gauss reaper: 1",
                                        "Canoptek Tomb Crawlers > Tomb Crawler w/ twin gauss reaper: 1"}))
        << faultWarnings(result);
    EXPECT_EQ(result.list->points, 50) << faultWarnings(result);
    EXPECT_FALSE(faultWarns(result, "Tomb Crawler w/ twin gauss reaper: requires")) << faultWarnings(result);
}

// A detachment line of one name the data has and one it lacks keeps the one, names the other, and
// never brings a detachment the text does not name.
TEST_F(ListTextFaults, ADetachmentLineKeepsTheNamesTheDataHas) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    struct Case {
        const char* file;
        std::string catalogue;
        std::vector<std::string> detachments;
        std::string missing;      // named in a warning
        std::string enhancement;  // kept on its unit; empty: none
        std::int64_t points;
    };
    const Case cases[] = {
        {"detachment-pair-one-unknown-orks.txt", "Orks", {"Freebooter Krew"}, "\"Plus de Dakka !\"", "Da Kaptin", 105},
        {"detachment-pair-one-unknown-fr.txt", "Necrons", {"Cursed Legion"},
         "\"Fer de Lance Linceul C\xC3\xA9leste\"", "", 160},
        {"faction-line-unmatched.txt", "Imperium - Imperial Knights", {"Gate Warden Lance"},
         "\"Liges \xC3\x89" "claireurs\"", "", 140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ImportResult result = importFile(c.file);
        ASSERT_TRUE(result.list);
        EXPECT_EQ(result.list->catalogue, c.catalogue);
        EXPECT_EQ(selectedDetachmentNames(*result.list), c.detachments) << faultWarnings(result);
        EXPECT_TRUE(faultWarns(result, "Detachment " + c.missing + " not found")) << faultWarnings(result);
        if (!c.enhancement.empty()) {
            EXPECT_TRUE(holdsSelection(*result.list, c.enhancement)) << faultWarnings(result);
        }
        EXPECT_EQ(result.list->points, c.points) << faultWarnings(result);
    }
}

// A detachment line that names nothing the data has brings no detachment at all: not the
// catalogue's first, which the text never named. The list then says plainly that it wants one.
TEST_F(ListTextFaults, ADetachmentLineNamingNothingTheDataHasChoosesNone) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    struct Case {
        const char* what;
        std::string text;
        std::string line;  // as the warning quotes it
        std::string unit;  // still imported
    };
    std::string orks = test::readFile(*texts / "detachment-pair-one-unknown-orks.txt");
    const std::string pair = "Freebooter Krew et Plus de Dakka !";
    ASSERT_NE(orks.find(pair), std::string::npos);
    orks.replace(orks.find(pair), pair.size(), "Plus de Dakka !");
    const Case cases[] = {
        {"a French name alone", orks, "Plus de Dakka !", "Beastboss on Squigosaur"},
        {"an app header over a chapter's catalogue",
         "+++++++++++++++++++++++++++++++++++++++++++++++\n+ FACTION KEYWORD: Imperium - Dark Angels\n"
         "+ DETACHMENT: Wings of the Lion Host\n+ TOTAL ARMY POINTS: 110pts\n"
         "+++++++++++++++++++++++++++++++++++++++++++++++\n\nCHARACTERS\n\nAzrael (110 points)\n",
         "Wings of the Lion Host", "Azrael"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportResult result = awaitFuture(service->importText(c.text));
        ASSERT_TRUE(result.list);
        EXPECT_EQ(selectedDetachmentNames(*result.list), std::vector<std::string>{}) << faultWarnings(result);
        EXPECT_TRUE(faultWarns(result, "Could not match detachment line \"" + c.line + "\"")) << faultWarnings(result);
        EXPECT_TRUE(holdsSelection(*result.list, c.unit)) << faultWarnings(result);
        EXPECT_TRUE(faultWarns(result, "Constraint: Detachment")) << faultWarnings(result);
    }
}

// Detachment lines as players type them into the other builder's header: two names joined by "&",
// a remark in brackets after a name, a plural the data does not write.
TEST_F(ListTextFaults, ADetachmentLineWrittenByHandFindsItsNames) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    struct Case {
        const char* line;
        std::vector<std::string> detachments;
    };
    const Case cases[] = {
        {"Scintillating Legion (Fates in Flux) & Lord of the warp", {"Scintillating Legion", "Lords of the Warp"}},
        {"Shadow Legion & Scintillating Legion", {"Shadow Legion", "Scintillating Legion"}},
        {"Scintillating Legion (Fates in Flux)", {"Scintillating Legion"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("+++++++++++++++++++++++++++++++++++++++++++++++\n"
                                             "+ FACTION KEYWORD: Chaos - Chaos Daemons\n+ DETACHMENT: ") +
                                 c.line +
                                 "\n+ TOTAL ARMY POINTS: 90pts\n"
                                 "+++++++++++++++++++++++++++++++++++++++++++++++\n\n"
                                 "10x Daemonettes (90 pts)\n\xE2\x80\xA2 1x Alluress\n\xE2\x80\xA2 9x Daemonette\n";
        const ImportResult result = awaitFuture(service->importText(text));
        ASSERT_TRUE(result.list);
        EXPECT_EQ(selectedDetachmentNames(*result.list), c.detachments) << faultWarnings(result);
        EXPECT_FALSE(faultWarns(result, "not found in the catalogue")) << faultWarnings(result);
        EXPECT_FALSE(faultWarns(result, "Could not match detachment")) << faultWarnings(result);
    }
}

// The app's layout without its export line, the player's own unit names after "//": each such line
// is still its unit, nothing refused.
TEST_F(ListTextFaults, AUnitLineWithThePlayersOwnNameIsStillItsUnit) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const std::string text =
        "Leagues of Votann\nHearthguard Covenant (2 Detachment Points)\nPriority Assets\nStrike Force (2 000 Points)\n\n"
        "BATTLELINE\n\nHearthkyn Warriors (100 Points) // Granite Squad\n\xE2\x80\xA2 1x Theyn\n"
        "\xE2\x97\xA6 1x Autoch-pattern bolt pistol\n\xE2\x97\xA6 1x Close combat weapon\n"
        "\xE2\x80\xA2 9x Hearthkyn Warrior\n\xE2\x97\xA6 9x Autoch-pattern bolt pistol\n\xE2\x97\xA6 9x Close combat weapon\n\n"
        "Hernkyn Yaegirs (90 Points) // Starseeker Squad\n";
    const ImportResult result = awaitFuture(service->importText(text));
    ASSERT_TRUE(result.list);
    std::vector<std::string> units;
    for (const auto& s : result.list->forces().front()->selections)
        if (s->type == "unit" || s->type == "model") units.push_back(s->name);
    EXPECT_EQ(units, (std::vector<std::string>{"Hearthkyn Warriors", "Hernkyn Yaegirs"})) << faultWarnings(result);
    EXPECT_EQ(result.list->points, 190) << faultWarnings(result);
}

// A player's remark inside a unit line's brackets, after its points, leaves the line its unit's:
// the lines below it are that unit's, not the unit's before.
TEST_F(ListTextFaults, AUnitLineWithThePlayersRemarkInItsPointsIsStillItsUnit) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const std::string text =
        "blood (335 points)\n\nLegiones Daemonica\nIncursion (1000 points)\nBlood Legion (2 Points de D\xC3\xA9tachement)\n\n"
        "PERSONNAGES\n\nRendmaster on Blood Throne (150 points)\n\xE2\x80\xA2 1x Attendants\xE2\x80\x99 hellblades\n"
        "1x Blade of blood\n\nSkullmaster (100 points, leader dans l'unit\xC3\xA9 de bloodcrushers)\n\xE2\x80\xA2 1x Blade of blood\n"
        "1x Juggernaut\xE2\x80\x99s bladed horn\n\nSkulltaker (85 points, leader dans la premi\xC3\xA8re unit\xC3\xA9 de bloodletters)\n"
        "\xE2\x80\xA2 1x The Slayer Sword\n";
    const ImportResult result = awaitFuture(service->importText(text));
    ASSERT_TRUE(result.list);
    std::vector<std::string> units;
    for (const auto& s : result.list->forces().front()->selections)
        if (s->type == "unit" || s->type == "model") units.push_back(s->name);
    EXPECT_EQ(units, (std::vector<std::string>{"Rendmaster on Blood Throne", "Skullmaster", "Skulltaker"})) << faultWarnings(result);
    EXPECT_FALSE(faultWarns(result, "not found")) << faultWarnings(result);
    EXPECT_FALSE(faultWarns(result, "requires")) << faultWarnings(result);
}

// Our tournament layout names the army's faction first and its allies after it; where the ally's
// catalogue does not field the detachments, the catalogue that does is the list's, though they
// stand in a library the ally's catalogue owns.
TEST_F(ListTextFaults, TheFirstOfTheFactionsUsedIsTheArmys) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const std::string text =
        "+++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\nList Name: Stargods\n"
        "Factions Used: Genestealer Cults, Tyranids\nArmy Points: 60\n"
        "Battle Size: 2. Strike Force (2000 Point limit)\nDetachment(s): Xenocult Masses\n"
        "+++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n\nCHARACTERS:\nNexos (60 pts)\n"
        "  \xE2\x80\xA2 Autopistol\n  \xE2\x80\xA2 Close combat weapon\n";
    const ImportResult result = awaitFuture(service->importText(text));
    ASSERT_TRUE(result.list);
    EXPECT_EQ(result.list->catalogue, "Genestealer Cults") << faultWarnings(result);
    EXPECT_EQ(selectedDetachmentNames(*result.list), std::vector<std::string>{"Xenocult Masses"}) << faultWarnings(result);
    EXPECT_EQ(result.list->points, 60) << faultWarnings(result);
}

// Our layouts mark a character's priced wargear as "E:" beside its enhancement: each comes back,
// two weapons of a group with room for two side by side.
TEST_F(ListTextFaults, PricedWargearWrittenAsEnhancementsComesBackWhole) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const std::string text =
        "Knights - Grey Knights - Sanctic Spearhead (260 Points)\nBattle Size: 2. Strike Force (2000 Point limit)\n\n\n"
        "Character:\nGrand Master in Nemesis Dreadknight (260 pts)\n  \xE2\x80\xA2 Fragstorm grenade launcher\n"
        "  \xE2\x80\xA2 E: Heavy psycannon\n  \xE2\x80\xA2 Nemesis daemon greathammer\n  \xE2\x80\xA2 E: Sublimator\n"
        "  \xE2\x80\xA2 E: Sigil of Exigence\n";
    const ImportResult result = awaitFuture(service->importText(text));
    ASSERT_TRUE(result.list);
    for (const char* name : {"Heavy psycannon", "Sublimator", "Sigil of Exigence", "Nemesis daemon greathammer"})
        EXPECT_TRUE(holdsSelection(*result.list, name)) << name << "\n" << faultWarnings(result);
    EXPECT_EQ(result.list->points, 260) << faultWarnings(result);
}

// The other builder's header over the app's units, with one unit pasted in the other builder's
// own form: the app's units are read as the app writes them, and the pasted one as its builder does.
TEST_F(ListTextFaults, TheOtherBuildersUnitAmongTheAppsIsReadAsItsBuilderWritesIt) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const std::string text =
        "+++++++++++++++++++++++++++++++++++++++++++++++\n+ FACTION KEYWORD: Imperium - Adeptus Mechanicus\n"
        "+ DETACHMENT: Cohort Cybernetica (1 Detachment Points)\n+ TOTAL ARMY POINTS: 205pts\n+\n"
        "+ WARLORD: Tech-Priest Enginseer\n+++++++++++++++++++++++++++++++++++++++++++++++\n\nCHARACTERS\n\n"
        "Tech-Priest Enginseer (55 points)\n\xE2\x80\xA2 Warlord\n\xE2\x80\xA2 1x Mechanicus pistol\n1x Omnissian axe\n"
        "1x Servo-arm\n\nOTHER DATASHEETS\n\nSkitarii Rangers (85 points)\n\xE2\x80\xA2 1x Skitarii Ranger Alpha\n"
        "\xE2\x80\xA2 1x Close combat weapon\n1x Galvanic rifle\n\xE2\x80\xA2 9x Skitarii Ranger\n\xE2\x80\xA2 9x Close combat weapon\n"
        "9x Galvanic rifle\n\n3x Serberys Raiders (60 pts)\n\xE2\x80\xA2 2x Serberys Raider\n"
        "1 with Cavalry sabre & clawed limbs, Galvanic carbine\n"
        "1 with Enhanced data-tether, Cavalry sabre & clawed limbs, Galvanic carbine\n"
        "\xE2\x80\xA2 1x Serberys Raider Alpha: Cavalry sabre & clawed limbs, Galvanic carbine, Mechanicus pistol\n";
    const ImportResult result = awaitFuture(service->importText(text));
    ASSERT_TRUE(result.list);
    EXPECT_EQ(modelsInOrder(*result.list),
              (std::vector<std::string>{"Serberys Raiders > Serberys Raider Alpha: 1", "Serberys Raiders > Serberys Raider w/ data-tether: 1",
                                        "Serberys Raiders > Serberys Raider: 1", "Skitarii Rangers > Skitarii Ranger Alpha: 1",
                                        "Skitarii Rangers > Skitarii Ranger w/ galvanic rifle: 9"}))
        << faultWarnings(result);
    EXPECT_EQ(result.list->points, 200) << faultWarnings(result);
    EXPECT_FALSE(faultWarns(result, "Unrecognized")) << faultWarnings(result);
    EXPECT_FALSE(faultWarns(result, "not found")) << faultWarnings(result);
}

// A faction line that names no catalogue is said to be so, with the catalogue the detachment
// found; a name that only shares "Imperium - " with catalogues picks none of them.
TEST_F(ListTextFaults, AFactionLineNamingNoCatalogueIsNeverGuessed) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    {
        const ImportResult result = importFile("faction-line-unmatched.txt");
        ASSERT_TRUE(result.list);
        EXPECT_TRUE(faultWarns(result, "No catalogue matches the faction \"Chevaliers Imp\xC3\xA9riaux\"; imported as "
                                  "Imperium - Imperial Knights because it fields the detachment \"Gate Warden Lance\""))
            << faultWarnings(result);
        EXPECT_FALSE(faultWarns(result, "does not state a faction")) << faultWarnings(result);
    }
    try {
        const ImportResult result = importFile("faction-keyword-wrong-catalogue.txt");
        ASSERT_TRUE(result.list);
        EXPECT_EQ(result.list->catalogue, "Imperium - Imperial Knights") << faultWarnings(result);
    } catch (const StateError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("No catalogue matches ")) << e.what();
    }
}

// A faction line naming no catalogue sends the import through every catalogue's file for the one
// that fields the detachment: the files are read and scanned while the event loop goes on
// turning (they were read one after another within the turn that had read the game system, the
// window frozen for a quarter of a second on the 11th-edition data), and the catalogue found is
// the same.
TEST_F(ListTextFaults, TheScanForTheDetachmentsCatalogueLetsTheEventLoopTurn) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    int turns = 0;
    QTimer turning;
    QObject::connect(&turning, &QTimer::timeout, [&] { ++turns; });
    turning.start(0);
    // The turns counted at the line logged before the scan's answer, and at the answer.
    int turnsBefore = -1, turnsAtAnswer = -1, turnsAtLast = 0;
    const ScopedLogSink sink([&](LogLevel, std::string_view line) {
        if (line.find("[textImport] detachment rescan for") != std::string_view::npos && turnsAtAnswer < 0) {
            turnsBefore = turnsAtLast;
            turnsAtAnswer = turns;
        }
        turnsAtLast = turns;
    });
    const ImportResult result = importFile("faction-line-unmatched.txt");
    ASSERT_TRUE(result.list);
    EXPECT_EQ(result.list->catalogue, "Imperium - Imperial Knights") << faultWarnings(result);
    ASSERT_GE(turnsAtAnswer, 0) << "no scan of the catalogues";
    EXPECT_GT(turnsAtAnswer, turnsBefore) << "the catalogues were read and scanned in one turn of the event loop";
}

TEST_F(ListTextFaults, TheOtherBuildersTournamentTextWithSectionLinesIsItsOwn) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const ImportResult result = importFile("newrecruit-allcaps-sections.txt");
    ASSERT_TRUE(result.list);
    EXPECT_EQ(result.list->catalogue, "Chaos - Chaos Daemons");
    std::vector<std::string> units;
    for (const auto& s : result.list->forces().front()->selections)
        if (s->type == "unit" || s->type == "model") units.push_back(s->name);
    EXPECT_EQ(units, (std::vector<std::string>{"Be'lakor", "Daemonettes"})) << faultWarnings(result);
    EXPECT_EQ(result.list->points, 480) << faultWarnings(result);
    EXPECT_FALSE(faultWarns(result, "Unrecognized line")) << faultWarnings(result);
}

// What the import cannot match it names.
TEST_F(ListTextFaults, WhatTheImportDropsItNames) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const ImportResult result = importFile("enhancement-name-unmatched.txt");
    ASSERT_TRUE(result.list);
    EXPECT_TRUE(faultWarns(result, "Tomb Blades: Enhancement \"R\xC3\xA9" "animation R\xC3\xA9" "cursive\" not found"))
        << faultWarnings(result);
}

// A Warlord chosen through a datasheet's own link carries that link's categories as well as its
// target's: Belisarius Cawl as Warlord is the army's Supreme Commander, so Thulia Ghuld, who must
// be Warlord only where no Supreme Commander leads, need not be.
TEST_F(ListTextFaults, AWarlordTakenThroughALinkCarriesTheLinksCategories) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const std::string text =
        "Cawl and Thulia (400 points)\n\nAdeptus Mechanicus\nStrike Force (2000 points)\n"
        "Eradication Cohort (3 Detachment Points)\n\nCHARACTERS\n\nBelisarius Cawl (220 points)\n\xE2\x80\xA2 Warlord\n"
        "\xE2\x80\xA2 1x Arc scourge\n1x Cawl\xE2\x80\x99s Omnissian axe\n1x Mechadendrite hive\n1x Solar atomiser\n\n"
        "Thulia Ghuld (180 points)\n\xE2\x80\xA2 1x Jericho\xE2\x80\x91" "class conversion resonator\n1x Rod of the War Forge\n\n"
        "Exported with App Version: v2.5.0 (140), Data Version: v931\n";
    const ImportResult result = awaitFuture(service->importText(text));
    ASSERT_TRUE(result.list);
    std::vector<std::string> categories;
    for (const auto& s : result.list->forces().front()->selections)
        if (s->name == "Belisarius Cawl")
            for (const auto& c : s->children())
                if (c->name == "Warlord" && c->categories)
                    for (const auto& category : *c->categories) categories.push_back(category.name);
    std::sort(categories.begin(), categories.end());
    EXPECT_EQ(categories, (std::vector<std::string>{"Supreme Commander", "Warlord"})) << faultWarnings(result);
    EXPECT_FALSE(faultWarns(result, "Thulia Ghuld > Warlord")) << faultWarnings(result);
    EXPECT_FALSE(faultWarns(result, "Warlord, but has")) << faultWarnings(result);
}

// The lines of one unit cut from players' lists, each with what the unit must hold ("unit > ... >
// name: count" below the unit) and the warnings it must not give. A weapon the data has in two
// places goes where the unit's other lines leave it; gear joined by "and" over several lines of
// one model adds up; a count shared by variants of at most one each is spread over them.
TEST_F(ListTextFaults, WargearTheDataOffersInSeveralPlacesGoesWhereTheOtherLinesLeaveIt) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const std::string bullet = "\xE2\x80\xA2 ";
    const std::string knights = "tank you (2000 points)\n\nChevaliers Imp\xC3\xA9riaux\nForce de Frappe (2000 points)\n"
                                "Freeblade Company (3 Points de D\xC3\xA9tachement)\n\n\nPERSONNAGES\n\n";
    const std::string sororitas = "sacro (2000 points)\n\nAdepta Sororitas\nForce de Frappe (2000 points)\n"
                                  "Army of Faith (3 Points de D\xC3\xA9tachement)\n\n\nLIGNE\n\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> holds;   // each a line of the list's selection tree
        std::vector<std::string> absent;  // neither warned nor held
    };
    const std::vector<Case> cases = {
        {"a heavy stubber the Knight carries fixed, beside the meltagun of its one-choice slot",
         knights + "Knight Paladin (375 points)\n" + bullet + "1x Meltagun\n1x Questoris heavy stubber\n1x Rapid-fire battle cannon\n"
                   "1x Stormspear rocket pod\n1x Thunderstrike gauntlet\n",
         {"Knight Paladin > Meltagun: 1", "Knight Paladin > Questoris heavy stubber: 1"},
         {"requires max of 1", "Knight Paladin > Questoris heavy stubber: 2"}},
        {"a Sister Superior's bolt pistol, fixed, leaving her ranged slot to the hand flamer",
         "Imperial Knights\nDominus Foebreakers (3 Detachment Points)\nStrike Force (2 000 Points)\n\nALLIED UNITS\n\n"
         "Sisters of Battle Squad (110 Points)\n" + bullet + "1x Sister Superior\n" + bullet +
             "1x Bolt pistol\n1x Close combat weapon\n1x Ministorum hand flamer\n1x Power weapon\n" + bullet + "9x Battle Sister\n" +
             bullet + "9x Bolt pistol\n7x Boltgun\n9x Close combat weapon\n1x Ministorum flamer\n1x Ministorum heavy flamer\n"
             "1x Simulacrum Imperialis\n",
         {"Sisters of Battle Squad > Sister Superior > Ministorum hand flamer: 1", "Sisters of Battle Squad > Sister Superior > Bolt pistol: 1"},
         {"not found"}},
        {"two meltaguns over the two special-weapon Sisters, one each",
         sororitas + "Battle Sisters Squad (100 points)\n" + bullet + "1x Sister Superior\n" + bullet +
             "1x Bolt pistol\n1x Close combat weapon\n1x Plasma pistol\n1x Power weapon\n" + bullet + "9x Battle Sister\n" + bullet +
             "9x Bolt pistol\n7x Boltgun\n9x Close combat weapon\n2x Meltagun\n1x Simulacrum Imperialis\n",
         {"Battle Sisters Squad > Battle Sister w/ Special Weapon > Meltagun: 1",
          "Battle Sisters Squad > Battle Sister w/ Special or Heavy Weapon > Meltagun: 1"},
         {"requires max of 1"}},
        {"crushing claws in one talon slot, the Stranglethorn cannon in the other",
         "yormungandr  [2000 points]\nTyranids\nBattle Size: Strike Force (2000 point limit)\n\n"
         "Detachments: Subterranean Assault (3/3 Detachment Points)\n\nMonster\n\nCarnifexes (90 points)\n" +
             bullet + "Bio-plasma, Carnifex crushing claws, Chitinous claws & teeth, Spine banks and Stranglethorn cannon\n",
         {"Carnifexes > Carnifex > Stranglethorn cannon: 1", "Carnifexes > Carnifex > Carnifex crushing claws: 1"},
         {"not found"}},
        {"Pink Horrors' gear joined by \"and\" over three lines of one model",
         "+++++++++++++++++++++++++++++++++++++++++++++++\n+ FACTION KEYWORD: Legiones Daemonica\n"
         "+ DETACHMENT: Scintillating Legion\n+ TOTAL ARMY POINTS: 280pts\n+++++++++++++++++++++++++++++++++++++++++++++++\n\n"
         "BATTLELINE\n\n10x Pink Horrors (150 points)\n" + bullet + "8x Pink Horrors: Coruscating pink flames and Pink claws\n" + bullet +
             "1x Pink Horrors: Coruscating pink flames, Instrument of chaos and Pink claws\n" + bullet +
             "1x Pink Horrors: Coruscating pink flames, Daemonic icon and Pink claws\n10x Plaguebearers (130 points)\n" + bullet +
             "1x Plagueridden: plaguesword\n" + bullet + "7x Plaguebearers: plaguesword\n" + bullet +
             "1x Plaguebearers: Instrument of chaos and Plaguesword\n" + bullet + "1x Plaguebearers: Daemonic icon and Plaguesword\n",
         {"Pink Horrors > Pink Horror > Coruscating Pink flames: 10", "Pink Horrors > Pink Horror > Pink claws: 10",
          "Plaguebearers > Plaguebearer > Plaguesword: 9"},
         {"requires min of"}},
        {"a Recon drone's burst cannon written twice where the data fixes one",
         "+++++++++++++++++++++++++++++++++++++++++++++\n+ FACTION KEYWORD: Xenos - T'au Empire\n+ DETACHMENT: Mont'ka\n"
         "+ TOTAL ARMY POINTS: 90pts\n+++++++++++++++++++++++++++++++++++++++++++++++\n\nBATTLELINE\n\n10x Pathfinder Team (90 pts)\n" +
             bullet + "9x Pathfinders\n5 with Close combat weapon, Pulse carbine, Pulse pistol\n"
                      "1 with Close combat weapon, Pulse carbine, Pulse pistol, Semi-automatic grenade launcher\n"
                      "2 with Close combat weapon, Ion rifle, Pulse pistol\n1 with Close combat weapon, Pulse pistol, Rail rifle\n" +
             bullet + "1x Pathfinder Shas'ui: 2x Shield Drone, Recon drone, Drone burst cannon, Close combat weapon, Pulse carbine, "
                      "Pulse pistol, Drone burst cannon\n",
         {"Pathfinder Team > Pathfinder Shas'ui > Recon drone > Drone burst cannon: 1"},
         {"requires max of 1", "Drone burst cannon: 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportResult result = awaitFuture(service->importText(c.text));
        ASSERT_TRUE(result.list);
        std::vector<std::string> tree;
        std::vector<std::pair<const Selection*, std::string>> todo;
        for (const auto& s : result.list->forces().front()->selections) todo.emplace_back(s.get(), s->name);
        while (!todo.empty()) {
            const auto [s, path] = todo.back();
            todo.pop_back();
            for (const auto& child : s->children()) {
                tree.push_back(path + " > " + child->name + ": " + std::to_string(child->number));
                todo.emplace_back(child.get(), path + " > " + child->name);
            }
        }
        const std::string held = ::testing::PrintToString(tree);
        for (const auto& line : c.holds)
            EXPECT_NE(std::find(tree.begin(), tree.end(), line), tree.end()) << line << "\n" << held << "\n" << faultWarnings(result);
        for (const auto& part : c.absent) {
            EXPECT_FALSE(faultWarns(result, part)) << part << "\n" << faultWarnings(result);
            EXPECT_EQ(held.find(part), std::string::npos) << part << "\n" << held;
        }
    }
}

// The data asks 15 points more for a second Celestian Sacresants. Our own layouts write units by
// section and name, so the unit the roster had second may come first: each unit keeps the points
// the text states for it, whichever the text writes first.
TEST_F(ListTextFaults, UnitsPricedByTheirPlaceKeepThePointsTheTextGivesEach) {
    TALLYHORN_REQUIRE_FAULT_TEXTS();
    const auto unit = [](const std::string& weapon, int points) {
        return "Celestian Sacresants (" + std::to_string(points) + " pts)\n  \xE2\x80\xA2 Sacresant Superior\n" +
               "    \xE2\x80\xA2 Inferno pistol\n    \xE2\x80\xA2 Spear of the Faithful\n  \xE2\x80\xA2 9x Celestian Sacresant (" + weapon +
               ")\n    \xE2\x80\xA2 9x " + weapon + "\n    \xE2\x80\xA2 9x Bolt pistol\n\n";
    };
    const std::string head = "Sacresants - Adepta Sororitas - Penitent Host (315 Points)\n"
                             "Battle Size: 2. Strike Force (2000 Point limit)\n\n\nBattleline:\n";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"the second unit written first", head + unit("Hallowed Mace", 165) + unit("Anointed Halberd", 150)},
        {"the second unit written second", head + unit("Anointed Halberd", 150) + unit("Hallowed Mace", 165)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportResult result = awaitFuture(service->importText(c.text));
        ASSERT_TRUE(result.list);
        std::vector<std::string> units;
        for (const auto& line : test::exactUnitsOf(*result.list))
            if (line.starts_with("Celestian Sacresants")) units.push_back(line.substr(0, line.find(" x9") + 3));
        EXPECT_EQ(units, (std::vector<std::string>{"Celestian Sacresants (150) /Celestian Sacresant (Anointed Halberd) x9",
                                                   "Celestian Sacresants (165) /Celestian Sacresant (Hallowed Mace) x9"}))
            << faultWarnings(result);
        EXPECT_EQ(result.list->points, 315) << faultWarnings(result);
    }
}

}  // namespace
}  // namespace tallyhorn
