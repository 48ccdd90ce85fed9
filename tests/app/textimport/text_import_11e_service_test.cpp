// The text import over installed 11th-edition data: catalogue choice from the header's names and
// from the detachment, the header replay, the failures that reach the caller, and a controller
// that keeps its own list, selection, game system and catalogue whatever the import does.
#include "app/textimport/text_import_11e_service.h"

#include "app/gamedata/catalogue_service.h"
#include "app/reference/detachment_dispositions.h"
#include "app/reference/reference_hooks.h"
#include "app/reference/vuvi40v_reference_service.h"
#include "core/structure/detachment_reference.h"
#include "app/shell/controller_fixture.h"
#include "app/shell/list_document.h"
#include "core/roster/detachment_names.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/textimport/real_list_texts.h"
#include "core/textimport/text_format_registry.h"
#include "core/util/format_error.h"
#include "support/test_data.h"
#include "ui/support/installed_game_data.h"
#include "app/shell/edit_session.h"
#include "core/roster/army_list.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "core/rules/rules_state.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// Dispositions from a table, as the reference data would give them.
class TableDispositions : public DetachmentDispositions {
public:
    std::map<std::string, std::vector<std::string>> byName;
    std::vector<std::string> asked;
    std::function<void()> onAsk;  // sees the import from inside
    std::optional<std::string> failure;  // every answer fails with it, as an unreadable reference does
    Future<std::vector<std::string>> dispositionsForDetachment(std::string name, DispositionQuery) override {
        asked.push_back(name);
        if (onAsk) onAsk();
        if (failure) return Future<std::vector<std::string>>::failed(std::make_exception_ptr(std::runtime_error(*failure)));
        const auto it = byName.find(name);
        return Future<std::vector<std::string>>::ready(it == byName.end() ? std::vector<std::string>{} : it->second);
    }
};

std::vector<std::string> messages(const std::vector<ImportWarning>& warnings) {
    std::vector<std::string> out;
    for (const auto& w : warnings) out.push_back(toString(w));
    return out;
}

class TextImportServiceTest : public test::ControllerFixture {
protected:
    void SetUp() override {
        controller = makeController();
        // What the editor has open: a list of another game system with a selected unit.
        editorList = std::make_shared<ArmyList>("open-list", "Open List", "wh40k-10e");
        Force& force = editorList->addForce(std::make_shared<Force>("f", "Army Roster", "c", "Orks", "1"));
        force.selections.push_back(std::make_unique<Selection>("unit-1", "Boyz", "e1", 1));
        controller->pipeline().documents().editorSession().setList(editorList);
        controller->pipeline().documents().editorSession().select(force.selections.front().get());
        editorSystem = std::make_shared<const GameSystem>();
        editorCatalogue = std::make_shared<const Catalogue>();
        controller->gameData().gameSystemCell.set(editorSystem);
        controller->gameData().catalogueCell.set(editorCatalogue);
        dispositions = std::make_shared<TableDispositions>();
    }

    TextImport11eService makeService() {
        return TextImport11eService({.gate = &gate, .catalogues = std::make_shared<CatalogueService>(), .dispositions = dispositions});
    }

    // The controller's state is what it was before the import.
    void expectControllerUntouched() {
        EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), editorList);
        ASSERT_NE(controller->pipeline().rulesState().selectedSelection(), nullptr);
        EXPECT_EQ(controller->pipeline().rulesState().selectedSelection()->id, "unit-1");
        EXPECT_EQ(controller->gameData().gameSystemCell.value(), editorSystem);
        EXPECT_EQ(controller->gameData().catalogueCell.value(), editorCatalogue);
        EXPECT_EQ(gate.consumerCount(), 0);
    }

    std::unique_ptr<AppController> controller;
    std::shared_ptr<ArmyList> editorList;
    std::shared_ptr<const GameSystem> editorSystem;
    std::shared_ptr<const Catalogue> editorCatalogue;
    std::shared_ptr<TableDispositions> dispositions;
};

TEST_F(TextImportServiceTest, AnUnknownTextFailsAsAFormatError) {
    auto service = makeService();
    const auto future = service.importText("Shopping list\nEggs\nMilk");
    try {
        awaitFuture(future);
        FAIL() << "the import succeeded";
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Unrecognized list text format");
    }
    expectControllerUntouched();
}

TEST_F(TextImportServiceTest, WithoutTheGameSystemInstalledTheImportFails) {
    auto service = makeService();
    ImportRecipe recipe;
    recipe.factionNames = {"Orks"};
    try {
        awaitFuture(service.importRecipe(recipe));
        FAIL() << "the import succeeded";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Game system wh40k-11e_main is not available");
    }
    expectControllerUntouched();
}

class TextImportRealDataTest : public TextImportServiceTest {
protected:
    bool install() {
        const auto dir = test::gameDataDir("wh40k-11e");
        if (!dir) return false;
        test::installGameSystem(*dir, QStringLiteral("wh40k-11e_main"));
        return true;
    }
};

TEST_F(TextImportRealDataTest, NoMatchingCatalogueFailsAndNamesWhatIsThere) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    auto service = makeService();
    ImportRecipe recipe;
    recipe.factionNames = {"Qwxz Vrbl"};
    try {
        awaitFuture(service.importRecipe(recipe));
        FAIL() << "the import succeeded";
    } catch (const StateError& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with("No catalogue matches \"Qwxz Vrbl\". ")) << message;
        EXPECT_NE(message.find("11th-edition list texts"), std::string::npos) << message;
        // Not the name of every catalogue.
        EXPECT_EQ(message.find("T'au Empire"), std::string::npos) << message;
    }
    expectControllerUntouched();
}

TEST_F(TextImportRealDataTest, HeadersPickTheirCatalogueAndReplay) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    dispositions->byName = {{"Kauyon", {"Hunting Grounds"}},
                            {"Retaliation Cadre", {"Hunting Grounds", "Spearhead"}},
                            {"Berzerker Warband", {"Blood Tide"}}};
    auto service = makeService();
    struct Case {
        const char* what;
        std::vector<std::string> factions;
        std::string detachmentLine;
        std::optional<int> claimedDp;
        std::optional<std::string> disposition;
        std::string catalogue;
        std::vector<std::string> detachments;
        std::optional<std::string> chosenDisposition;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"typographic apostrophe, two detachments joined by and", {"T\xE2\x80\x99" "au Empire"},
         "Kauyon and Retaliation Cadre", 4, "Hunting Grounds", "T'au Empire", {"Kauyon", "Retaliation Cadre"},
         "Hunting Grounds", {}},
        {"keyword chain", {"Chaos", "Khorne", "World Eaters"}, "Berzerker Warband", 3, std::nullopt,
         "Chaos - World Eaters", {"Berzerker Warband"}, "Blood Tide", {}},
        {"Spanish alias", {" Ligas de los Votann "}, "Hearthband", std::nullopt, std::nullopt, "Leagues of Votann",
         {"Hearthband"}, std::nullopt, {}},
        {"only a detachment line", {}, "Berzerker Warband", 2, std::nullopt, "Chaos - World Eaters",
         {"Berzerker Warband"}, "Blood Tide",
         {"The text does not state a faction; imported as Chaos - World Eaters because it fields the detachment "
          "\"Berzerker Warband\"",
          "Detachment Points are 3, the text claims 2"}},
        {"the detachment belongs to another faction than the header's", {"T'au Empire"}, "Berzerker Warband", 3,
         std::nullopt, "Chaos - World Eaters", {"Berzerker Warband"}, "Blood Tide",
         {"Imported as Chaos - World Eaters: the list header suggested T'au Empire, but the detachment "
          "\"Berzerker Warband\" belongs to Chaos - World Eaters"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImportRecipe recipe;
        recipe.listName = "Imported";
        recipe.factionNames = c.factions;
        recipe.detachmentLine = c.detachmentLine;
        recipe.claimedDetachmentPoints = c.claimedDp;
        recipe.disposition = c.disposition;
        recipe.battleSize = "Strike Force";
        const ImportResult result = awaitFuture(service.importRecipe(recipe));
        ASSERT_TRUE(result.list);
        EXPECT_EQ(result.list->catalogue, c.catalogue);
        EXPECT_EQ(result.list->name, "Imported");
        EXPECT_EQ(result.list->gameSystemName, "wh40k-11e_main");
        EXPECT_EQ(selectedDetachmentNames(*result.list), c.detachments);
        EXPECT_EQ(result.list->disposition, c.chosenDisposition);
        // The header's warnings; a roster without units then breaks its rules, which the
        // finalisation lists after them.
        std::vector<ImportWarning> header;
        for (const auto& w : result.warnings)
            if (w.stage == ImportStage::finalize) EXPECT_EQ(w.message.rfind("Constraint: ", 0), 0u) << w.message;
            else header.push_back(w);
        EXPECT_EQ(messages(header), c.warnings);
        expectControllerUntouched();
    }
}

// The lookup and the reference seams the program installs at start-up, offline (no reference
// data downloaded), with the editor holding a 10th-edition list: the imported list's own
// edition and game data grant its disposition.
TEST_F(TextImportRealDataTest, TheProgramsLookupReadsTheImportedListNotTheOneInTheEditor) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    Vuvi40vReferenceService::shared()->setCachedData(nullptr);  // offline: none downloaded
    installDetachmentReferenceSeam();
    struct Uninstall {
        ~Uninstall() {
            setActiveReferenceProvider({});
            setEditionReferenceProvider({});
        }
    } uninstall;
    TextImport11eService service({.gate = &gate, .catalogues = std::make_shared<CatalogueService>(),
                                  .dispositions = std::make_shared<DetachmentDispositions>()});
    ImportRecipe recipe;
    recipe.factionNames = {"Chaos", "Khorne", "World Eaters"};
    recipe.detachmentLine = "Berzerker Warband";
    recipe.disposition = "Purge the Foe";
    const ImportResult result = awaitFuture(service.importRecipe(recipe));
    ASSERT_TRUE(result.list);
    EXPECT_EQ(result.list->disposition, std::optional<std::string>("Purge the Foe"));
    for (const auto& w : result.warnings) EXPECT_EQ(w.message.find("Disposition"), std::string::npos) << w.message;
    expectControllerUntouched();
}

// A lookup that fails grants nothing: the warning names why, not the detachments.
TEST_F(TextImportRealDataTest, AFailedLookupIsNamedAsTheCause) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    dispositions->failure = "the 11th edition reference data is not on this device yet";
    auto service = makeService();
    ImportRecipe recipe;
    recipe.factionNames = {"World Eaters"};
    recipe.detachmentLine = "Berzerker Warband";
    recipe.disposition = "Purge the Foe";
    const ImportResult result = awaitFuture(service.importRecipe(recipe));
    ASSERT_TRUE(result.list);
    EXPECT_EQ(result.list->disposition, std::nullopt);
    std::vector<std::string> about;
    for (const auto& m : messages(result.warnings))
        if (m.find("Disposition") != std::string::npos) about.push_back(m);
    EXPECT_EQ(about, (std::vector<std::string>{
                         "Disposition \"Purge the Foe\" could not be checked: the 11th edition reference data is not on "
                         "this device yet",
                         "Disposition left unset; choose one in the list editor"}));
}

TEST_F(TextImportRealDataTest, AnOfficialAppTextIsBuiltWithItsUnits) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    dispositions->byName = {{"Kauyon", {"Hunting Grounds"}}};
    // While the import runs it holds the game-data gate as a consumer, and the controller is
    // still the host with its own list.
    std::vector<int> consumers;
    dispositions->onAsk = [&] {
        consumers.push_back(gate.consumerCount());
        EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), editorList);
    };
    auto service = makeService();
    const std::string text =
        "Patient Hunters (50 Points)\n"
        "T\xE2\x80\x99" "au Empire\n"
        "Kauyon (2 Detachment Points)\n"
        "Incursion (1000 Points)\n"
        "\n"
        "CHARACTERS\n"
        "\n"
        "Cadre Fireblade (50 Points)\n"
        "\xE2\x80\xA2 Warlord\n"
        "\xE2\x80\xA2 1x Fireblade pulse rifle\n"
        "\xE2\x80\xA2 1x Close combat weapon\n"
        "\n"
        "Exported with App Version: v1.0.0 (1)\n";
    const ImportResult result = awaitFuture(service.importText(text));
    ASSERT_TRUE(result.list);
    EXPECT_EQ(result.list->name, "Patient Hunters");
    EXPECT_EQ(result.list->catalogue, "T'au Empire");
    EXPECT_EQ(selectedDetachmentNames(*result.list), std::vector<std::string>{"Kauyon"});
    EXPECT_EQ(result.list->disposition, "Hunting Grounds");
    EXPECT_EQ(messages(result.warnings), std::vector<std::string>{});
    // The unit is built, with the Warlord the text gives it.
    const auto& built = result.list->forces().front()->selections;
    const auto fireblade = std::find_if(built.begin(), built.end(), [](const auto& s) { return s->name == "Cadre Fireblade"; });
    ASSERT_NE(fireblade, built.end());
    EXPECT_TRUE(std::any_of((*fireblade)->children().begin(), (*fireblade)->children().end(),
                            [](const auto& c) { return c->name == "Warlord"; }));
    EXPECT_EQ(consumers, std::vector<int>{1});
    expectControllerUntouched();
}

// A one-unit T'au list, and the installed T'au catalogue rewritten with its unit at 65 points.
const std::string kFirebladeText =
    "Patient Hunters (50 Points)\n"
    "T'au Empire\n"
    "Kauyon (2 Detachment Points)\n"
    "Incursion (1000 Points)\n"
    "\n"
    "CHARACTERS\n"
    "\n"
    "Cadre Fireblade (50 Points)\n"
    "\xE2\x80\xA2 1x Fireblade pulse rifle\n"
    "\n"
    "Exported with App Version: v1.0.0 (1)\n";

std::filesystem::path installedTauCatalogue() {
    return (systemDirPath(QStringLiteral("wh40k-11e_main")) + "/T'au Empire.json").toStdString();
}

// A file of the same name and size, as a data update may write it.
void repriceInstalledFireblade() {
    const std::filesystem::path installed = installedTauCatalogue();
    nlohmann::json catalogue;
    {
        std::ifstream in(installed);
        catalogue = nlohmann::json::parse(in);
    }
    int changed = 0;
    for (auto& entry : catalogue["catalogue"]["sharedSelectionEntries"])
        if (entry["name"] == "Cadre Fireblade")
            for (auto& cost : entry["costs"])
                if (cost["name"] == "pts" && cost["value"] == 50) cost["value"] = 65, ++changed;
    ASSERT_EQ(changed, 1);
    std::filesystem::remove(installed);
    std::ofstream(installed) << catalogue.dump();
}

std::int64_t pointsOf(const ImportResult& result) {
    EXPECT_TRUE(result.list);
    return result.list ? result.list->points : -1;
}

// The import builds in working states of its own: it needs no host installed around it, and
// leaves none behind.
TEST_F(TextImportRealDataTest, TheImportNeedsNoInstalledRulesHost) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    dispositions->byName = {{"Kauyon", {"Hunting Grounds"}}};
    auto service = makeService();
    EXPECT_EQ(pointsOf(awaitFuture(service.importText(kFirebladeText))), 50);
    expectControllerUntouched();
}

// One service imports again and again, as the import screen's does: what it loaded for one import
// serves the next only while the installed files are those it read.
TEST_F(TextImportRealDataTest, AChangeOfTheInstalledDataReachesTheNextImport) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    dispositions->byName = {{"Kauyon", {"Hunting Grounds"}}};
    auto service = makeService();
    const ImportResult first = awaitFuture(service.importText(kFirebladeText));
    EXPECT_EQ(pointsOf(first), 50);
    const ImportResult again = awaitFuture(service.importText(kFirebladeText));
    EXPECT_EQ(pointsOf(again), 50);
    EXPECT_EQ(messages(again.warnings), messages(first.warnings));

    repriceInstalledFireblade();
    const ImportResult repriced = awaitFuture(service.importText(kFirebladeText));
    EXPECT_EQ(pointsOf(repriced), 65);

    // The catalogue removed: the text's faction is no longer installed.
    std::filesystem::remove(installedTauCatalogue());
    EXPECT_THROW(awaitFuture(service.importText(kFirebladeText)), StateError);
    expectControllerUntouched();
}

// A header that names no installed catalogue is imported as the catalogue that fields its
// detachment. Each catalogue is scanned for that once while the installed files keep their names,
// sizes and times of change; a change of them is scanned anew.
TEST_F(TextImportRealDataTest, TheDetachmentScanReadsTheCataloguesOnceWhileTheDataStaysTheSame) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    auto service = makeService();
    ImportRecipe recipe;
    recipe.listName = "Imported";
    recipe.detachmentLine = "Berzerker Warband";
    recipe.battleSize = "Strike Force";
    auto importedAs = [&]() -> std::string {
        try {
            const ImportResult result = awaitFuture(service.importRecipe(recipe));
            return result.list ? result.list->catalogue : "(no list)";
        } catch (const StateError& e) {
            return std::string("failed: ") + e.what();
        }
    };
    ASSERT_EQ(importedAs(), "Chaos - World Eaters");

    // The detachment renamed in the file, which keeps its size and time of change: not read again.
    const std::filesystem::path file =
        (systemDirPath(QStringLiteral("wh40k-11e_main")) + "/Chaos - World Eaters.json").toStdString();
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto changed = std::filesystem::last_write_time(file);
    int renamed = 0;
    for (std::size_t at = 0; (at = text.find("Berzerker Warband", at)) != std::string::npos; ++renamed)
        text.replace(at, 17, "Berzerker Warbanx");
    ASSERT_GT(renamed, 0);
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary) << text;
    std::filesystem::last_write_time(file, changed);
    EXPECT_EQ(importedAs(), "Chaos - World Eaters");

    // Once its time of change moves on, the file is scanned anew and no longer fields the line.
    std::filesystem::last_write_time(file, changed + std::chrono::seconds(5));
    EXPECT_NE(importedAs(), "Chaos - World Eaters");
    expectControllerUntouched();
}

// ---- Loading ahead --------------------------------------------------------------------------------

// The catalogue files the loader parses while it runs, by file name.
class ParsedFiles {
public:
    ParsedFiles()
        : sink_([this](LogLevel, std::string_view line) {
              constexpr std::string_view kParsing = "Parsing: ";
              if (!line.starts_with(kParsing)) return;
              const std::lock_guard lock(mutex_);
              files_.push_back(std::filesystem::path(std::string(line.substr(kParsing.size()))).filename().string());
          }) {}
    std::vector<std::string> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(files_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> files_;
    ScopedLogSink sink_;
};

// What the import screen does while the player pastes: the catalogue the text names is loaded
// before the click, the import reads no file, and the import waits for a load still running.
TEST_F(TextImportRealDataTest, LoadingAheadServesTheImportThatFollows) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    dispositions->byName = {{"Kauyon", {"Hunting Grounds"}}};
    ParsedFiles parsed;
    {
        auto service = makeService();
        awaitFuture(service.loadAheadFor(kFirebladeText));
        EXPECT_EQ(parsed.take(), std::vector<std::string>{"T'au Empire.json"});
        EXPECT_EQ(gate.consumerCount(), 0);
        const ImportResult result = awaitFuture(service.importText(kFirebladeText));
        EXPECT_EQ(pointsOf(result), 50);
        EXPECT_EQ(parsed.take(), std::vector<std::string>{});
    }
    {
        // The click comes while the load is still running.
        auto service = makeService();
        Future<void> ahead = service.loadAheadFor(kFirebladeText);
        const ImportResult result = awaitFuture(service.importText(kFirebladeText));
        EXPECT_TRUE(ahead.isReady());
        EXPECT_EQ(pointsOf(result), 50);
        EXPECT_EQ(parsed.take(), std::vector<std::string>{"T'au Empire.json"});
    }
    {
        // A text of no known format or faction loads no catalogue, and its import fails as before.
        auto service = makeService();
        awaitFuture(service.loadAheadFor("Qwxz Vrbl\n"));
        EXPECT_EQ(parsed.take(), std::vector<std::string>{});
        EXPECT_THROW(awaitFuture(service.importText("Qwxz Vrbl\n")), FormatError);
    }
    expectControllerUntouched();
}

// A faction line the catalogue names do not match (a French one) is found by its detachment line,
// and the screen's look-ahead finds it the same way: the catalogue is loaded before the click and
// the import that follows reads no file of its own.
TEST_F(TextImportRealDataTest, LoadingAheadFindsTheCatalogueTheWayTheImportDoes) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    const auto data = test::testDataDir();
    const auto file = *data / "listtexts" / "faults" / "french-faction-line-slow-first-import.txt";
    if (!std::filesystem::exists(file)) TALLYHORN_SKIP_WITHOUT_DATA() << "list texts not found; set TALLYHORN_TEST_DATA";
    const std::string text = test::readFile(file);
    ParsedFiles parsed;
    auto service = makeService();
    awaitFuture(service.loadAheadFor(text));
    const std::vector<std::string> ahead = parsed.take();
    EXPECT_NE(std::find(ahead.begin(), ahead.end(), "Chaos - Chaos Knights.json"), ahead.end())
        << ::testing::PrintToString(ahead);
    const ImportResult result = awaitFuture(service.importText(text));
    ASSERT_TRUE(result.list);
    EXPECT_EQ(result.list->catalogue, "Chaos - Chaos Knights");
    EXPECT_EQ(parsed.take(), std::vector<std::string>{});
    expectControllerUntouched();
}

// What was loaded ahead is not used once the installed files changed under it.
TEST_F(TextImportRealDataTest, LoadingAheadGivesWayToAChangeOfTheInstalledData) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    dispositions->byName = {{"Kauyon", {"Hunting Grounds"}}};
    auto service = makeService();
    awaitFuture(service.loadAheadFor(kFirebladeText));
    repriceInstalledFireblade();
    EXPECT_EQ(pointsOf(awaitFuture(service.importText(kFirebladeText))), 65);
    std::filesystem::remove(installedTauCatalogue());
    awaitFuture(service.loadAheadFor(kFirebladeText));
    EXPECT_THROW(awaitFuture(service.importText(kFirebladeText)), StateError);
    expectControllerUntouched();
}

// What an import built, unit by unit with its whole tree (names, numbers, costs), then the
// list's points and warnings, a line each, so that a failure shows the lines that differ. The
// children of a selection in the order of their texts: two imports of one text may place the
// same children in another order.
std::string fingerprint(const ImportResult& result) {
    if (!result.list) return "(no list)";
    std::function<std::string(const Selection&, const std::string&)> tree = [&](const Selection& s,
                                                                                const std::string& indent) {
        std::string line = indent + s.name + " x" + std::to_string(s.number);
        if (s.costs)
            for (const auto& c : *s.costs) line += " " + c.value + c.name;
        std::vector<std::string> children;
        for (const auto& c : s.children()) children.push_back(tree(*c, indent + "  "));
        std::sort(children.begin(), children.end());
        for (const auto& c : children) line += "\n" + c;
        return line;
    };
    std::string out;
    for (const auto& force : result.list->forces())
        for (const auto& s : force->selections) out += tree(*s, "") + "\n";
    out += "points " + std::to_string(result.list->points) + "\n";
    for (const auto& w : messages(result.warnings)) out += "warning " + w + "\n";
    return out;
}

// The working state one import leaves behind serves the next: lists imported after others, and
// two imports at once, come out as a new service builds them.
TEST_F(TextImportRealDataTest, AKeptWorkingStateBuildsWhatANewOneBuilds) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    dispositions->byName = {{"Kauyon", {"Hunting Grounds"}},
                            {"Cult of Blood", {"Bloodshed"}},
                            {"Annihilation Legion", {"Eternal Legions"}},
                            {"War Horde", {"Purge the Foe"}},
                            {"Alien Hunters (Ordo Xenos)", {"Purge the Foe"}}};
    std::map<std::string, std::string> fresh;
    for (const auto& list : test::realLists()) {
        auto service = makeService();
        fresh[list.what] = fingerprint(awaitFuture(service.importText(list.text)));
    }
    auto service = makeService();
    for (int round = 0; round < 2; ++round)
        for (const auto& list : test::realLists()) {
            SCOPED_TRACE(list.what + ", round " + std::to_string(round));
            EXPECT_EQ(fingerprint(awaitFuture(service.importText(list.text))), fresh[list.what]);
        }
    for (const auto& list : test::realLists()) {
        SCOPED_TRACE(list.what + ", two at once");
        Future<ImportResult> one = service.importText(list.text);
        Future<ImportResult> other = service.importText(list.text);
        EXPECT_EQ(fingerprint(awaitFuture(one)), fresh[list.what]);
        EXPECT_EQ(fingerprint(awaitFuture(other)), fresh[list.what]);
    }
    EXPECT_EQ(gate.consumerCount(), 0);
    expectControllerUntouched();
}

// ---- Whole lists of the real catalogues -----------------------------------------------------------

// A unit's own warnings (stage unit) and the list's totals and violations, one line each.
std::vector<std::string> unitStageWarnings(const ImportResult& result) {
    std::vector<std::string> out;
    for (const auto& w : result.warnings)
        if (w.stage == ImportStage::unit) out.push_back(toString(w));
    return out;
}

TEST_F(TextImportRealDataTest, WholeListsOfTheThreeLayoutsImportAsWritten) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    dispositions->byName = {{"Kauyon", {"Hunting Grounds"}},
                            {"Cult of Blood", {"Bloodshed"}},
                            {"Annihilation Legion", {"Eternal Legions"}},
                            {"War Horde", {"Purge the Foe"}},
                            {"Alien Hunters (Ordo Xenos)", {"Purge the Foe"}}};
    auto service = makeService();
    std::size_t units = 0, clean = 0;
    for (const auto& list : test::realLists()) {
        SCOPED_TRACE(list.what);
        const ImportResult result = awaitFuture(service.importText(list.text));
        ASSERT_TRUE(result.list);
        EXPECT_EQ(result.list->catalogue, list.catalogue);
        const auto parsed = parseTextFormat(list.text);
        ASSERT_TRUE(parsed);
        const ImportRecipe& recipe = parsed->first;
        const auto& built = result.list->forces().front()->selections;
        std::vector<std::string> all = messages(result.warnings);
        for (const auto& w : all) {
            EXPECT_EQ(w.find("No matching datasheet"), std::string::npos) << w;
            EXPECT_EQ(w.find("List total is"), std::string::npos) << w;
            EXPECT_EQ(w.find("Constraint: "), std::string::npos) << w;
        }
        // Every recipe unit was built: the force holds them beside its battle size and detachment.
        std::size_t unitCount = 0;
        for (const auto& s : built)
            if (s->type == "unit" || s->type == "model") ++unitCount;
        EXPECT_EQ(unitCount, recipe.units.size());
        EXPECT_EQ(result.list->points, recipe.claimedPoints.value_or(-1));

        std::vector<std::string> attached;
        for (const auto& s : built)
            if (s->attached)
                for (const auto& host : built)
                    if (host->id == *s->attached) attached.push_back(s->name + " -> " + host->name);
        EXPECT_EQ(attached, list.attached);
        std::string warlord;
        for (const auto& s : built) {
            std::vector<const Selection*> stack{s.get()};
            while (!stack.empty()) {
                const Selection* x = stack.back();
                stack.pop_back();
                for (const auto& c : x->children()) {
                    if (c->name == "Warlord") warlord = s->name;
                    stack.push_back(c.get());
                }
            }
        }
        EXPECT_EQ(warlord, list.warlord);
        EXPECT_EQ(test::arrangementsOf(*result.list), list.arranged);

        // The match rate: units that came across without a warning of their own.
        const auto unitWarnings = unitStageWarnings(result);
        std::set<std::string> warned;
        for (const auto& w : result.warnings)
            if (w.stage == ImportStage::unit && w.unitName) warned.insert(*w.unitName);
        units += recipe.units.size();
        for (const auto& u : recipe.units)
            if (!warned.count(u.name)) ++clean;
        for (const auto& w : unitWarnings) std::cout << "  [" << list.what << "] " << w << "\n";
        EXPECT_EQ(gate.consumerCount(), 0);
        expectControllerUntouched();
    }
    std::cout << "Units matched without a warning: " << clean << " of " << units << "\n";
}



TEST_F(TextImportRealDataTest, ACatalogueWhoseLibraryIsMissingSaysSoPlainly) {
    if (!install()) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    // The snapshot lacks "Imperium - Space Marines", which the Blood Angels link.
    auto service = makeService();
    const std::string text =
        "+++++++++++++++++++++++++++++++++++++++++++++++\n"
        "+ FACTION KEYWORD: Imperium - Blood Angels\n"
        "+ DETACHMENT: Liberator Assault Group\n"
        "+ TOTAL ARMY POINTS: 500pts\n"
        "+++++++++++++++++++++++++++++++++++++++++++++++\n"
        "\n"
        "5x Death Company Marines (85 pts)\n"
        "5x Intercessor Squad (80 pts)\n"
        "\n"
        "Created with newrecruit.eu\n";
    const ImportResult result = awaitFuture(service.importText(text));
    ASSERT_TRUE(result.list);
    EXPECT_EQ(result.list->catalogue, "Imperium - Blood Angels");
    const auto all = messages(result.warnings);
    EXPECT_NE(std::find(all.begin(), all.end(),
                        "Library \"Imperium - Space Marines\" is not in the installed game data; its units cannot be "
                        "imported"),
              all.end())
        << ::testing::PrintToString(all);
    EXPECT_NE(std::find(all.begin(), all.end(), "Intercessor Squad: No matching datasheet in the catalogue"), all.end());
    const auto& built = result.list->forces().front()->selections;
    EXPECT_TRUE(std::any_of(built.begin(), built.end(), [](const auto& s) { return s->name == "Death Company Marines"; }));
    expectControllerUntouched();
}

}  // namespace
}  // namespace tallyhorn
