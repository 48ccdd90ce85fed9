// Real 11th-edition lists imported, exported as "detailed", "wtc" and "full", and imported again: the
// same units, numbers, wargear leaves, enhancements, unit points and total come back. The whole lists and the
// one-unit texts the import tests read all go round.
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/data_version_reconcile.h"
#include "app/reference/detachment_dispositions.h"
#include "app/reference/no_dispositions.h"
#include "app/lists/list_store.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "app/shell/controller_fixture.h"
#include "app/textimport/text_import_11e_service.h"
#include "core/export/roster_text_exporter.h"
#include "core/roster/roster_utils.h"
#include "core/building/association_slots.h"
#include "core/structure/display_categories.h"
#include "core/textimport/pasted_list_texts.h"
#include "core/textimport/real_list_texts.h"
#include "app/export/round_trip_list_texts.h"
#include "support/test_data.h"
#include "ui/support/installed_game_data.h"
#include "core/roster/army_list.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "core/textimport/text_format_registry.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;


// What a round trip keeps: per unit its name, number, wargear leaves and enhancements.
std::vector<std::string> contentOf(const ArmyList& list) {
    // One text line for each unit, for example "Boyz x1 | Choppa x9 Slugga x9 | E:" for a unit
    // without an enhancement. Lines and their parts are sorted, so two lists compare equal
    // whatever the order of their units or wargear, while duplicates stay and still count.
    std::vector<std::string> units;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) {
            // Other top-level selections are not units and are left out of the comparison.
            if (s->type != "unit" && s->type != "model") continue;
            std::vector<std::string> leaves, enhancements;
            // A walk with an explicit stack over everything below the unit. The visiting order
            // does not matter because the results are sorted afterwards, and the unit itself is
            // not taken for a leaf since only children are looked at.
            std::vector<const Selection*> todo{s.get()};
            // Decided once for the top unit and used for all its descendants, because the
            // enhancement test depends on whose selection it is.
            const bool character = RosterUtils::isCharacterUnit(*s);
            while (!todo.empty()) {
                const Selection* x = todo.back();
                todo.pop_back();
                for (const auto& c : x->children()) {
                    // The two tests are independent: an enhancement without children is listed
                    // both here and among the leaves.
                    if (RosterUtils::isEnhancementSelection(*c, character)) enhancements.push_back(c->name);
                    if (c->children().empty()) leaves.push_back(c->name + " x" + std::to_string(c->number));
                    todo.push_back(c.get());
                }
            }
            std::sort(leaves.begin(), leaves.end());
            std::sort(enhancements.begin(), enhancements.end());
            std::string line = s->name + " x" + std::to_string(s->number) + " |";
            for (const auto& l : leaves) line += " " + l;
            line += " | E:";
            for (const auto& e : enhancements) line += " " + e;
            units.push_back(line);
        }
    std::sort(units.begin(), units.end());
    return units;
}

// Per unit name the points of each unit of that name, in order: what the list's units cost.
std::map<std::string, std::vector<std::int64_t>> unitPointsOf(const ArmyList& list) {
    // Units that share a name are told apart by points alone. Two units of Boyz at 150 and 75
    // become the entry 75, 150, so their order in the list has no effect.
    std::map<std::string, std::vector<std::int64_t>> out;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections)
            if (s->type == "unit" || s->type == "model") out[s->name].push_back(CostService::calculateSelectionPoints(*s, CostNames::ofList(list)));
    for (auto& [name, points] : out) std::sort(points.begin(), points.end());
    return out;
}

// The same as the text states them.
std::map<std::string, std::vector<std::int64_t>> unitPointsOf(const ImportRecipe& recipe) {
    // Gives the same shape as the overload for a list, so what the text claims can be compared
    // directly with what the import built.
    std::map<std::string, std::vector<std::int64_t>> out;
    for (const auto& u : recipe.units) out[u.name].push_back(u.points);
    for (auto& [name, points] : out) std::sort(points.begin(), points.end());
    return out;
}

class TextRoundTrip : public test::ControllerFixture {};

TEST_F(TextRoundTrip, DetailedAndWtcImportBackTheSameList) {
    const auto dir = test::gameDataDir("wh40k-11e");
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    test::installGameSystem(*dir, QStringLiteral("wh40k-11e_main"));
    auto controller = makeController();
    TextImport11eService service({.gate = &gate,
                                  .catalogues = std::make_shared<CatalogueService>(),
                                  .dispositions = std::make_shared<test::NoDispositions>()});
    RosterTextExporter::Providers p;
    // The exporter gets the fixed system categories here, whatever list it is given.
    p.categoriesProvider = [](const ArmyList&) {
        std::vector<std::string> names;
        for (const auto& c : kSystemCategories) names.emplace_back(c.name);
        return names;
    };
    // The controller is captured by reference; it is declared before the exporter and therefore
    // outlives it.
    p.exportPreparer = [&controller](const ArmyList& l) { return AssociationService(controller->pipeline().rulesState()).prepareForExport(l); };
    const RosterTextExporter exporter(p);
    struct Trip {
        std::string what, text;
        // True only for the two added lists, which must show an attached leader and an enhancement
        // after the import.
        bool leaderWithEnhancement;
        bool wholeList;  // a list of several units, not a one-unit text
    };
    std::vector<Trip> lists;
    for (const auto& real : test::realLists()) lists.push_back({real.what, real.text, false, true});
    for (const auto& extra : test::roundTripExtraLists()) lists.push_back({extra.what, extra.text, true, true});
    for (const auto& pasted : test::pastedTexts()) lists.push_back({pasted.what, pasted.text, false, false});
    // Keeps the test from passing on a collection that has been emptied or cut down by mistake.
    ASSERT_GE(lists.size(), 10u);
    int trips = 0;
    for (const auto& real : lists) {
        SCOPED_TRACE(real.what);
        const ImportResult first = awaitFuture(service.importText(real.text));
        ASSERT_TRUE(first.list);
        first.list->gameSystemId = "wh40k-11e";
        const auto content = contentOf(*first.list);
        // Every unit at the points the text gives it (the texts are written at the data's points).
        const auto parsed = parseTextFormat(real.text);
        ASSERT_TRUE(parsed);
        // Compares the points worked out from the game data with those the parser read from the
        // text, before any export takes place.
        EXPECT_EQ(unitPointsOf(*first.list), unitPointsOf(parsed->first));
        // Two empty lists would compare equal after every trip, so a minimum number of units is
        // required first.
        ASSERT_GE(content.size(), real.wholeList ? 3u : 1u);
        if (real.wholeList) {
            // Looks for a line with a count of 1 before a bar and at least one further count. "Nob
            // x1 | Slugga x1 | E:" passes, while "Nob x1 | | E:" has a single count and does not,
            // so the import must have brought wargear along.
            EXPECT_TRUE(std::any_of(content.begin(), content.end(),
                                    [](const std::string& u) { return u.find(" x1 |") != std::string::npos && u.find(" x") != u.rfind(" x"); }));
        }
        if (real.leaderWithEnhancement) {
            // The added lists are there for their leader: it must come in with its enhancement.
            EXPECT_TRUE(std::any_of(content.begin(), content.end(),
                                    [](const std::string& u) { return u.substr(u.find(" | E:")) != " | E:"; }))
                << ::testing::PrintToString(content);
            // Only the first force is searched for the attachment.
            const auto& units = first.list->forces().front()->selections;
            EXPECT_TRUE(std::any_of(units.begin(), units.end(), [](const auto& u) { return u->attached.has_value(); }))
                << "the leader is not attached";
        }
        struct Layout {
            const char* name;
            const char* layout;
            TextExportOptions options;
        };
        // The name is only for the failure trace. The first and third entries use the same layout
        // and differ in their options.
        const Layout layouts[] = {
            {"detailed", "detailed", {.skipWebLink = true}},
            {"wtc", "wtc", {.skipWebLink = true}},
            {"full", "detailed", {.includeUndeployed = true}},
        };
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(layout.name);
            // Every layout starts from the first import and not from the result of the layout
            // before it, so a loss in one does not carry over into the next.
            const std::string text = exporter.generateTextExport(*first.list, layout.layout, layout.options);
            const ImportResult again = awaitFuture(service.importText(text));
            ASSERT_TRUE(again.list) << text;
            EXPECT_EQ(contentOf(*again.list), contentOf(*first.list)) << text;
            EXPECT_EQ(unitPointsOf(*again.list), unitPointsOf(*first.list)) << text;
            // The total is compared separately, as the unit points leave out selections that are
            // neither units nor models.
            EXPECT_EQ(again.list->points, first.list->points);
            EXPECT_EQ(again.list->catalogue, first.list->catalogue);
            ++trips;
        }
    }
    // Three layouts for each list, so ten lists must make thirty trips.
    EXPECT_EQ(trips, static_cast<int>(lists.size()) * 3);
}

// The import screen's road to the editor: the imported list stored, then opened as the editor
// opens it (game system, catalogue, the list read from its file, recalculated and re-fitted to
// the installed data). Units whose models come in bundles keep one bundle, at the text's points,
// there and through every layout's round trip from the opened list.
TEST_F(TextRoundTrip, BundleUnitsStayWholeWhenTheImportedListIsOpened) {
    const auto dir = test::gameDataDir("wh40k-11e");
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    test::installGameSystem(*dir, QStringLiteral("wh40k-11e_main"));
    auto controller = makeController();
    TextImport11eService service({.gate = &gate,
                                  .catalogues = std::make_shared<CatalogueService>(),
                                  .dispositions = std::make_shared<test::NoDispositions>()});
    RosterTextExporter::Providers p;
    p.categoriesProvider = [](const ArmyList&) {
        std::vector<std::string> names;
        for (const auto& c : kSystemCategories) names.emplace_back(c.name);
        return names;
    };
    p.exportPreparer = [&controller](const ArmyList& l) { return AssociationService(controller->pipeline().rulesState()).prepareForExport(l); };
    const RosterTextExporter exporter(p);
    // Sorted on both sides of each comparison, so the order of the models does not count.
    const auto sortedModels = [](const ArmyList& list) {
        auto models = test::modelsOf(list);
        std::sort(models.begin(), models.end());
        return models;
    };
    int opened = 0;
    for (const auto& real : test::realLists()) {
        // Only the texts that state their expected models are of use here; the count at the end
        // makes sure that enough of them remain.
        if (real.models.empty()) continue;
        SCOPED_TRACE(real.what);
        // A copy, because the shared lists are const and cannot be sorted in place.
        auto want = real.models;
        std::sort(want.begin(), want.end());
        const auto parsed = parseTextFormat(real.text);
        ASSERT_TRUE(parsed);
        const ImportResult imported = awaitFuture(service.importText(real.text));
        ASSERT_TRUE(imported.list);
        // From here on the stored list is used, since its id is what the list is read back by.
        const std::shared_ptr<ArmyList> stored = awaitFuture(controller->library().importArmyList(imported.list));
        ASSERT_TRUE(stored);
        controller->pipeline().loadArmyList(stored);
        const QString system = QString::fromStdString(stored->gameSystemName);
        awaitFuture(controller->gameData().loadGameSystem(system));
        awaitFuture(controller->gameData().loadCatalogue(system, QString::fromStdString(stored->catalogue)));
        // Done after the system and the catalogue are loaded and before the list is opened, so
        // that their shared entries can be found during the recalculation.
        controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
        // A fresh object read by id; the steps below work on this one and not on the object
        // returned by the import.
        const std::shared_ptr<ArmyList> loaded = awaitFuture(controller->listStore().loadFullArmyList(stored->id));
        ASSERT_TRUE(loaded);
        EditPipeline::UpdateOptions options;
        options.recalculate = true;
        options.reassessHidden = true;
        options.isReload = true;
        awaitFuture(controller->pipeline().openForEdit(loaded, options));
        // Follows the opening because this step fits the list to the installed data, and the
        // checks below must see the result of both.
        awaitFuture(controller->pipeline().reconcileDataVersion(loaded));
        // The expected models come from the test data, so a bundle that was split or doubled on
        // the way shows up here.
        EXPECT_EQ(sortedModels(*loaded), want);
        EXPECT_EQ(unitPointsOf(*loaded), unitPointsOf(parsed->first));
        // A text that states no total gives -1 and fails, so each text used here has to state one.
        EXPECT_EQ(loaded->points, parsed->first.claimedPoints.value_or(-1));

        loaded->gameSystemId = "wh40k-11e";
        const struct {
            const char* name;
            const char* layout;
            TextExportOptions options;
        } layouts[] = {
            {"detailed", "detailed", {.skipWebLink = true}},
            {"wtc", "wtc", {.listLink = std::string("https://example.org/lists/abc")}},
            {"full", "detailed", {.includeUndeployed = true}},
        };
        // This time the wtc text carries a link to the list, which the import must read past
        // without taking it for a unit.
        for (const auto& layout : layouts) {
            SCOPED_TRACE(layout.name);
            const std::string text = exporter.generateTextExport(*loaded, layout.layout, layout.options);
            const ImportResult again = awaitFuture(service.importText(text));
            ASSERT_TRUE(again.list) << text;
            // Compared with the original text's models and points and not with the opened list, so
            // a change made while opening cannot hide behind an equal change in the export.
            EXPECT_EQ(sortedModels(*again.list), want) << text;
            EXPECT_EQ(unitPointsOf(*again.list), unitPointsOf(parsed->first)) << text;
        }
        ++opened;
    }
    // The loop skips lists without expected models, so without this check it could pass having
    // opened none.
    EXPECT_GE(opened, 4);
}

}  // namespace
}  // namespace tallyhorn
