// Players' own list texts, as they pasted them at tournaments, through the import screen's service
// on the installed 11th-edition data: every list imports or is refused with the import's own
// message, nothing the data has goes unmatched, and what imports comes back from our own text
// layouts as the same units, wargear and points.
#include "app/gamedata/catalogue_service.h"
#include "app/reference/detachment_dispositions.h"
#include "app/reference/reference_hooks.h"
#include "app/reference/vuvi40v_reference_service.h"
#include "app/shell/app_controller.h"
#include "app/shell/controller_fixture.h"
#include "app/textimport/text_import_11e_service.h"
#include "core/building/association_slots.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/structure/detachment_reference.h"
#include "core/textimport/import_exact_support.h"
#include "core/textimport/text_format_registry.h"
#include "core/util/format_error.h"
#include "support/test_data.h"
#include "ui/support/installed_game_data.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using test::exactUnitsOf;

// The index decides whether the corpus is there. A folder without it counts as absent, so the
// tests skip instead of failing on the missing file.
std::optional<std::filesystem::path> listTextsDir() {
    const auto data = test::testDataDir();
    if (!data || !std::filesystem::exists(*data / "listtexts" / "INDEX.tsv")) return std::nullopt;
    return *data / "listtexts";
}

// One line of the corpus index: the file and what its text states.
struct IndexedText {
    std::string file, form;
    // Empty when the index has no total for the text, which is different from a stated total of 0.
    std::optional<std::int64_t> stated;
    std::vector<std::int64_t> unitPoints;  // in text order
};

// Empty parts in the middle are kept, so a blank cell does not shift the cells after it. An empty
// text gives no parts at all.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at)) out.push_back(part);
    // std::getline gives nothing for an empty part after the last separator. Without this, a row
    // whose last cell is blank would come out one cell short, and reading that cell would throw.
    if (!text.empty() && text.back() == at) out.emplace_back();
    return out;
}

// Reads the whole index up front, one entry for each line that is not blank, in the order of the
// file. A malformed row throws, which fails the test rather than leaving a list out quietly.
std::vector<IndexedText> readIndex(const std::filesystem::path& dir) {
    std::vector<IndexedText> out;
    std::istringstream in(test::readFile(dir / "INDEX.tsv"));
    std::string line;
    std::getline(in, line);
    const auto header = split(line, '\t');
    // Columns are found by their heading, so they may be reordered or added to freely. For a
    // heading that does not exist this gives the number of headings, an index past the last cell
    // of a normal row.
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t file = column("file"), form = column("form"), stated = column("stated"), units = column("units");
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto cells = split(line, '\t');
        // The checked at() turns a row that is too short, or a missing column, into an exception
        // instead of a read past the end.
        IndexedText t{cells.at(file), cells.at(form), std::nullopt, {}};
        if (!cells.at(stated).empty()) t.stated = std::stoll(cells.at(stated));
        // The cell holds "name:points" entries with semicolons between them: "Boyz:75;Gretchin:45"
        // gives 75 and 45. The last colon is the one that counts, so a name may contain a colon
        // itself. An entry with no colon, or with nothing after it, is passed over.
        for (const auto& unit : split(cells.at(units), ';')) {
            const auto colon = unit.rfind(':');
            if (colon != std::string::npos && colon + 1 < unit.size()) t.unitPoints.push_back(std::stoll(unit.substr(colon + 1)));
        }
        out.push_back(std::move(t));
    }
    return out;
}

// A warning that says the import could not use a name or count of the text: what the corpus
// must not show where the data has the name. (Dispositions are the reference data's, which a
// fresh offline install does not have.)
bool isUnmatched(const std::string& message) {
    // Pieces of the import's own messages, matched case and all. When the wording of such a
    // message changes, or a new one of this kind is added, this list has to follow, or the corpus
    // test will let the warning pass. Broken limits count as well, through "requires ".
    static const char* const kParts[] = {"No matching datasheet", "not found", "Could not", "requires ",
                                         "Several datasheets match", "Several catalogues match", "Unrecognized bullet"};
    return std::any_of(std::begin(kParts), std::end(kParts),
                       [&](const char* p) { return message.find(p) != std::string::npos; });
}

// What a list really has that the installed data does not (or that no text form of the import
// reads): the file, the warning's unit ("" for the list's own), a part of its message, and why.
struct KnownGap {
    const char* file;
    // Compared whole with the warning's unit name, unlike the message, which only has to occur
    // somewhere in the warning.
    const char* unit;
    const char* message;
    const char* why;
};

// A row covers one message of one unit in one file, so a text with two gaps needs two rows, such
// as one for its detachment and one for an enhancement. The message is compared character by
// character, including accents, typographic apostrophes and the double space in "Brigade taktik
// !".
const std::vector<KnownGap>& knownGaps() {
    static const std::vector<KnownGap> gaps = {
        {"individual--fwc-warhammer-40000-n78-solo-1000-points-2026-07-12--14.txt", "Daemon Prince of Chaos", "Enhancement \"Slaughterthirst (Aura)\" not found",
         "not a name of the installed data (the text is of another data version)"},
        {"individual--fwc-warhammer-40000-n79-solo-2000-points-2026-07-26--4.txt", "", "Detachment \"Machines d’Airain\" not found",
         "French detachment name; the data names detachments in English"},
        {"individual--fwc-warhammer-40000-n79-solo-2000-points-2026-07-26--5.txt", "", "Detachment \"Puissance des Moritoi\" not found",
         "French detachment name; the data names detachments in English"},
        {"individual--fwc-warhammer-40000-n79-solo-2000-points-2026-07-26--22.txt", "", "Detachment \"Seigneurs de la Forge\" not found",
         "French detachment name; the data names detachments in English"},
        {"individual--fwc-warhammer-40000-n79-solo-2000-points-2026-07-26--24.txt", "Cultist Mob", "No matching datasheet",
         "Chaos Space Marines unit: that catalogue is not installed"},
        {"individual--larene-de-lalliance-solo-1ere-edition-2026-07-18--2.txt", "", "Detachment \"Fer de Lance Linceul Céleste\" not found",
         "French detachment name; the data names detachments in English"},
        {"individual--larene-de-lalliance-solo-1ere-edition-2026-07-18--3.txt", "Sorcerer in Terminator Armour", "Enhancement \"Malédiction de la Vie\" not found",
         "French enhancement name; the data names enhancements in English"},
        {"individual--larene-de-lalliance-solo-1ere-edition-2026-07-18--7.txt", "", "Detachment \"Puissance des Moritoi\" not found",
         "French detachment name; the data names detachments in English"},
        {"individual--larene-de-lalliance-solo-1ere-edition-2026-07-18--7.txt", "Telemon Heavy Dreadnought", "Enhancement \"Expertise Inhumée\" not found",
         "French enhancement name; the data names enhancements in English"},
        {"individual--larene-de-lalliance-solo-1ere-edition-2026-07-18--11.txt", "", "Detachment \"Brigade taktik  !\" not found",
         "French detachment name; the data names detachments in English"},
        {"individual--les-ducs-dete-v11-2026-08-08--3.txt", "Chaos Lord with Jump Pack", "No matching datasheet",
         "Chaos Space Marines unit: that catalogue is not installed"},
        {"individual--les-ducs-dete-v11-2026-08-08--3.txt", "Cultist Mob", "No matching datasheet",
         "Chaos Space Marines unit: that catalogue is not installed"},
        {"individual--les-ducs-dete-v11-2026-08-08--3.txt", "Raptors", "No matching datasheet",
         "Chaos Space Marines unit: that catalogue is not installed"},
        {"individual--les-ducs-dete-v11-2026-08-08--11.txt", "Celestian Sacresants", "Enhancement \"Ordonnance de Componction\" not found",
         "French enhancement name; the data names enhancements in English"},
        {"individual--namur-en-force-xxi-2026-07-05--1.txt", "", "Detachment \"Mort Kiroule\" not found",
         "French detachment name; the data names detachments in English"},
        {"individual--namur-en-force-xxi-2026-07-05--16.txt", "", "Detachment \"Seigneurs de la Forge\" not found",
         "French detachment name; the data names detachments in English"},
        {"individual--occi-bash-2026-07-18--5.txt", "Prosecutors", "Option \"executioner great blade\" not found",
         "not a name of the installed data (the text is of another data version)"},
        {"individual--occi-bash-2026-07-18--13.txt", "Tyranid Prime with Lash Whip", "Enhancement \"Adaptation Oculaire\" not found",
         "French enhancement name; the data names enhancements in English"},
        {"individual--tournoi-de-warhammer-40k-en-1v1-2000pts-le-vieux-monde-110726-2026-07-11--3.txt", "Knight Castellan", "Enhancement \"Autochargeurs Archéotechnologiques\" not found",
         "French enhancement name; the data names enhancements in English"},
        {"individual--wartroll_party-2026-07-11--6.txt", "", "Detachment \"Massacre Spectaculaire\" not found",
         "French detachment name; the data names detachments in English"},
        {"individual--wartroll_party-2026-07-11--6.txt", "Flawless Blades", "Enhancement \"Avide de Faire ses Preuves\" not found",
         "French enhancement name; the data names enhancements in English"},
        {"individual--wartroll_party-2026-07-11--17.txt", "", "Detachment \"Championnes Sacrées\" not found",
         "French detachment name; the data names detachments in English"},
        {"individual--wartroll_party-2026-07-11--17.txt", "Celestian Sacresants", "Enhancement \"Ordonnance de Componction\" not found",
         "French enhancement name; the data names enhancements in English"},
        {"individual--occi-bash-2026-07-18--5.txt", "Prosecutors", "Option \"vigilator\" not found",
         "the text's data had Vigilators in the Prosecutors datasheet; the installed data has them only as a datasheet of "
         "their own (\"Vigilators\"), and the Prosecutors' models carry boltguns alone"},
    };
    return gaps;
}

// Texts that stay refused, and why.
struct KnownRefusal {
    const char* file;
    // Has to occur in the text of the exception, so a listed file that is refused for some other
    // reason still fails the test.
    const char* message;
    const char* why;
};

// The table is held to in both directions: a refused file that is not listed fails, and so does a
// listed file that imports. When the import learns to read one of these forms, its rows have to
// go.
const std::vector<KnownRefusal>& knownRefusals() {
    static const std::vector<KnownRefusal> refusals = {
        {"individual--fwc-warhammer-40000-n78-solo-1000-points-2026-07-12--2.txt", "Unrecognized list text format",
         "the French tournament form, which the import does not read"},
        {"individual--fwc-warhammer-40000-n79-solo-2000-points-2026-07-26--3.txt", "Unrecognized list text format",
         "the French tournament form, which the import does not read"},
        {"individual--larene-de-lalliance-solo-1ere-edition-2026-07-18--1.txt", "Unrecognized list text format",
         "the French tournament form, which the import does not read"},
        {"individual--occi-bash-2026-07-18--12.txt", "Unrecognized list text format",
         "the French tournament form, which the import does not read"},
        {"individual--occi-bash-2026-07-18--23.txt", "Unrecognized list text format",
         "the French tournament form, which the import does not read"},
        {"individual--wartroll_party-2026-07-11--10.txt", "Unrecognized list text format",
         "the French tournament form, which the import does not read"},
        {"individual--fwc-warhammer-40000-n78-solo-1000-points-2026-07-12--12.txt", "Unrecognized list text format",
         "a player's own \"Char1 :\" template, no form the import reads"},
        {"individual--fwc-warhammer-40000-n79-solo-2000-points-2026-07-26--16.txt", "Unrecognized list text format",
         "a player's own \"Char1 :\" template, no form the import reads"},
        {"individual--wartroll_party-2026-07-11--16.txt", "Unrecognized list text format",
         "\"--- HQ ---\" headings and \"Name : 100 pts\" lines, no form the import reads"},
    };
    return refusals;
}

class ListTextCorpus : public test::ControllerFixture {
protected:
    void SetUp() override {
        // Both the corpus and the game data are needed. If either is missing, setup stops here
        // with the other members null, and the tests skip on the same condition.
        texts = listTextsDir();
        dir = test::gameDataDir("wh40k-11e");
        if (!texts || !dir) return;
        test::installGameSystem(*dir, QStringLiteral("wh40k-11e_main"));
        controller = makeController();
        // What main registers, offline: no reference data downloaded.
        Vuvi40vReferenceService::shared()->setCachedData(nullptr);
        installDetachmentReferenceSeam();
        service = std::make_unique<TextImport11eService>(
            TextImport11eService::Dependencies{.gate = &gate,
                                               .catalogues = std::make_shared<CatalogueService>(),
                                               .dispositions = std::make_shared<DetachmentDispositions>()});
        // The export screen's categories: the data's own, allies included, as the app writes them.
        RosterTextExporter::Providers p;
        // The two functions below keep this plain pointer, so they may run only while the
        // controller lives. The exporter that holds them is declared after the controller and is
        // therefore destroyed first.
        AppController* app = controller.get();
        // The categories are asked for at each export and for the list being exported, so nothing
        // from an earlier list of the corpus is reused.
        p.categoriesProvider = [app](const ArmyList& l) {
            std::vector<std::string> names;
            for (const auto& c : app->pipeline().displayCategoriesFor(&l)) names.push_back(c.name);
            return names;
        };
        // The rules state is fetched when an export runs and not when the fixture is set up, so
        // the preparation works with the state the pipeline has at that moment.
        p.exportPreparer = [app](const ArmyList& l) { return AssociationService(app->pipeline().rulesState()).prepareForExport(l); };
        exporter = std::make_unique<RosterTextExporter>(std::move(p));
    }
    // These providers are set through free functions and are not members, so they would not go
    // away with the fixture. Emptying them keeps them from reaching the next test in the same
    // program. This also runs when setup returned early.
    void TearDown() override {
        setActiveReferenceProvider({});
        setEditionReferenceProvider({});
    }

    std::optional<std::filesystem::path> texts, dir;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<TextImport11eService> service;
    std::unique_ptr<RosterTextExporter> exporter;
};

TEST_F(ListTextCorpus, EveryListImportsWithWhatTheDataHasOrIsRefusedPlainly) {
    if (!texts || !dir) TALLYHORN_SKIP_WITHOUT_DATA() << "list texts or game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    // These counters feed only the summary printed at the end. A list or unit that misses its
    // stated points lowers a count but does not fail this test; unexpected refusals and unmatched
    // names do.
    std::size_t lists = 0, imported = 0, exact = 0, units = 0, unitsAtPoints = 0, unmatchedUnits = 0;
    for (const IndexedText& entry : readIndex(*texts)) {
        SCOPED_TRACE(entry.file);
        ++lists;
        const std::string text = test::readFile(*texts / entry.file);
        // The result is compared with end() several times below. That works because
        // knownRefusals() returns a reference to one static table, so all the iterators belong to
        // the same vector.
        const auto refusal = std::find_if(knownRefusals().begin(), knownRefusals().end(),
                                          [&](const KnownRefusal& r) { return entry.file == r.file; });
        ImportResult result;
        // Only the import itself is inside the try, so an exception from the checks further down
        // is not mistaken for a refusal.
        try {
            result = awaitFuture(service->importText(text));
        } catch (const std::exception& e) {
            std::cout << "  [" << entry.file << "] refused: " << e.what() << "\n";
            if (refusal == knownRefusals().end()) ADD_FAILURE() << "refused: " << e.what();
            else EXPECT_NE(std::string(e.what()).find(refusal->message), std::string::npos) << e.what();
            // A refused text has no list to look at. It counts among the lists but not among the
            // imported ones.
            continue;
        }
        EXPECT_EQ(refusal, knownRefusals().end()) << "imported, though the table says it is refused";
        ASSERT_TRUE(result.list);
        ++imported;
        // Lists without a stated total are left out of this count, so it can stay below the number
        // imported even when no total is wrong.
        if (entry.stated && result.list->points == *entry.stated) ++exact;

        // Built units against the stated points, in text order.
        std::vector<std::int64_t> built;
        // As the units of a text are its datasheets, other types of selection in the force are
        // passed over. The points are worked out for each unit anew, in the cost names of this
        // list.
        for (const auto& s : result.list->forces().front()->selections)
            if (s->type == "unit" || s->type == "model")
                built.push_back(CostService::calculateSelectionPoints(*s, CostNames::ofList(*result.list)));
        units += entry.unitPoints.size();
        // Sorted because std::set_intersection requires it of both ranges.
        std::vector<std::int64_t> stated = entry.unitPoints, have = built;
        std::sort(stated.begin(), stated.end());
        std::sort(have.begin(), have.end());
        std::vector<std::int64_t> common;
        // Equal values are paired off one for one: stated 75, 75, 150 against built 75, 100, 150
        // leaves 75 and 150 in common, so two of three units are at their points. Names play no
        // part, as the index entry keeps only the points.
        std::set_intersection(stated.begin(), stated.end(), have.begin(), have.end(), std::back_inserter(common));
        unitsAtPoints += common.size();

        // What was not matched, unit by unit; each must be a gap of the data the table names.
        std::set<std::string> unmatchedHere;
        for (const auto& w : result.warnings) {
            const std::string message = toString(w);
            // Printed for every warning, including those the tables allow, so the output of a
            // passing run still shows all that the import reported.
            std::cout << "  [" << entry.file << "] " << message << "\n";
            // The bare message is tested here, as in the table lookup below; the rendered text is
            // for printing.
            if (!isUnmatched(w.message)) continue;
            // A warning about the list as a whole has no unit, and becomes the "" that the gap
            // table uses for it.
            const std::string unit = w.unitName.value_or("");
            // A set, so a unit name counts once for each file however many warnings it has: the
            // two Prosecutors gaps of one text add 1 to the total. Known gaps are counted too, and
            // the warnings of the list itself count together as one.
            unmatchedHere.insert(unit);
            const bool known = std::any_of(knownGaps().begin(), knownGaps().end(), [&](const KnownGap& g) {
                return entry.file == g.file && unit == g.unit && w.message.find(g.message) != std::string::npos;
            });
            // The failure text is laid out like the unit and message of a table row, so a gap that
            // proves real can be carried over to knownGaps(). The file name comes from the trace
            // above.
            EXPECT_TRUE(known) << "not matched: {\"" << unit << "\", \"" << w.message << "\"}";
        }
        unmatchedUnits += unmatchedHere.size();
    }
    std::cout << "Lists: " << lists << ", imported " << imported << ", exact at their stated total " << exact
              << "; units " << units << ", at their stated points " << unitsAtPoints << ", with something unmatched "
              << unmatchedUnits << "\n";
}

// Lists whose units do not all come back alike from our layouts, and why. Where the list's total
// still comes back, that is checked.
struct NotComingBack {
    const char* file;
    // True keeps the check of the total for a listed text and drops only the unit comparison;
    // false drops both.
    bool sameTotal;
    const char* why;
};

// Empty, so at present every list has to come back in full. A row added here loosens the checks
// for that file in all the layouts, not just in one.
const std::vector<NotComingBack>& notComingBack() {
    static const std::vector<NotComingBack> lists = {};
    return lists;
}

// Every list that imports comes back from each of our text layouts as itself.
TEST_F(ListTextCorpus, EveryImportedListComesBackFromOurLayouts) {
    if (!texts || !dir) TALLYHORN_SKIP_WITHOUT_DATA() << "list texts or game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    // The name labels failures and the layout is the exporter's key, since "detailed" is exported
    // with two different sets of options.
    struct Layout {
        const char* name;
        const char* layout;
        TextExportOptions options;
    };
    const std::vector<Layout> layouts = {
        {"detailed", "detailed", {.skipWebLink = true}},
        {"wtc", "wtc", {.listLink = std::string("https://example.org/lists/abc")}},
        {"full", "detailed", {.includeUndeployed = true}},
    };
    std::size_t imported = 0, alike = 0;
    for (const IndexedText& entry : readIndex(*texts)) {
        SCOPED_TRACE(entry.file);
        ImportResult first;
        try {
            first = awaitFuture(service->importText(test::readFile(*texts / entry.file)));
        } catch (const std::exception&) {
            // Passing over refusals here does not hide them.
            continue;  // the test above accounts for refusals
        }
        ASSERT_TRUE(first.list);
        ++imported;
        // Taken before any export, so that the three layouts are compared with one and the same
        // baseline.
        const auto units = exactUnitsOf(*first.list);
        bool same = true;
        // One generation for each layout, always exported from the first import and not from the
        // list that came back, so the layouts are tested independently of one another.
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(layout.name);
            first.list->gameSystemId = "wh40k-11e";
            const std::string text = exporter->generateTextExport(*first.list, layout.layout, layout.options);
            ImportResult again;
            // There is no table of excuses for a refusal at this point: the import has to read
            // what our own exporter writes. The failure is recorded and the next layout is still
            // tried.
            try {
                again = awaitFuture(service->importText(text));
            } catch (const std::exception& e) {
                ADD_FAILURE() << "refused: " << e.what() << "\n" << text;
                continue;
            }
            ASSERT_TRUE(again.list) << text;
            // Worked out before the table is looked at, so an excused list that comes back
            // different is not counted as alike.
            same = same && exactUnitsOf(*again.list) == units && again.list->points == first.list->points;
            const auto known = std::find_if(notComingBack().begin(), notComingBack().end(),
                                            [&](const NotComingBack& n) { return entry.file == n.file; });
            if (known != notComingBack().end()) {
                if (known->sameTotal) {
                    EXPECT_EQ(again.list->points, first.list->points) << known->why << "\n" << text;
                }
                // Skips the strict comparisons below, which a listed text is expected not to pass.
                continue;
            }
            // The same two comparisons as above, now as expectations, so the failure shows which
            // of the two differs, along with the exported text.
            EXPECT_EQ(exactUnitsOf(*again.list), units) << text;
            EXPECT_EQ(again.list->points, first.list->points) << text;
        }
        if (same) ++alike;
    }
    // For the reader of the test output only; the expectations above decide whether the test
    // passes.
    std::cout << "Lists imported " << imported << ", alike from all three layouts " << alike << "\n";
}

}  // namespace
}  // namespace tallyhorn
