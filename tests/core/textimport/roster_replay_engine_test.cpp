// The header replay on a small 11th-edition-shaped catalogue: battle size, detachment lines in
// their several forms, claimed detachment points and the disposition.
#include "core/textimport/roster_replay_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/roster/detachment_names.h"
#include "core/roster/unit_default_hook.h"
#include "core/textimport/text_import_pipeline.h"
#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

using namespace tallyhorn::test;

// The same id goes into each detachment's cost and into the cost type the game system declares, so
// the two must stay equal for a detachment's points to count as DP.
constexpr const char* kDp = "dp-type";

// Adds one cost in the DP type to a plain entry. The amount is stored as text, so 2 becomes "2".
SelectionEntry detachmentEntry(std::string id, std::string name, int dp) {
    SelectionEntry e = entry(std::move(id), std::move(name));
    e.costs = SharedList<Cost>({Cost{"DP", kDp, std::to_string(dp)}});
    return e;
}

// A game system whose force takes a "Detachment" and a "Battle Size" selection.
struct HeaderWorld : RulesWorld {
    // Builds the whole catalogue first and calls load() last. A test that replaces entries
    // afterwards, such as the one that empties the force entries, calls load() again before it
    // replays.
    HeaderWorld() {
        gameSystem->name = "Warhammer 40,000";
        gameSystem->costTypes = SharedList<CostType>({CostType{"51b2-306e-1021-d207", "pts", std::nullopt},
                                                      CostType{kDp, "DP", std::nullopt}});
        ForceEntry army;
        army.id = "army";
        army.name = "Army Roster";
        gameSystem->forceEntries = SharedList<ForceEntry>({army});
        catalogue->name = "Imperium - Space Marines";

        SelectionEntry detachment = entry("det", "Detachment");
        SelectionEntryGroup choices = group("det-choices", "Detachment Choice");
        SelectionEntry vanguard = detachmentEntry("vs", "Vanguard Spearhead", 1);
        // This rule is the sole link between the text "Lightning Assault" and Vanguard Spearhead;
        // the "by rule name" case below depends on it.
        vanguard.rules = SharedList<Rule>({Rule("r1", "Lightning Assault", "", false)});
        // The order matters: Gladius Task Force stands first, and the tests expect a new force to
        // start with it. The prices matter too: the one detachment at 2 DP is what the "claimed
        // points differ" case sets against a claim of 3.
        choices.selectionEntries = SharedList<SelectionEntry>(
            {detachmentEntry("gtf", "Gladius Task Force", 1), detachmentEntry("asf", "Anvil Siege Force", 1),
             detachmentEntry("faf", "Firestorm Assault Force", 2), vanguard,
             detachmentEntry("pf", "Purgation Force (Ordo Hereticus)", 1)});
        detachment.selectionEntryGroups = SharedList<SelectionEntryGroup>({choices});

        SelectionEntry size = entry("size", "Battle Size");
        SelectionEntryGroup sizes = group("sizes", "Size");
        // Incursion stands first, yet the "unknown size" case expects Strike Force to be kept, so
        // unlike the detachments the starting size is not simply the first entry.
        sizes.selectionEntries = SharedList<SelectionEntry>(
            {entry("inc", "Incursion (1000 Point limit)"), entry("sf", "Strike Force (2000 Point limit)")});
        size.selectionEntryGroups = SharedList<SelectionEntryGroup>({sizes});
        // Both configuration entries live in this one list, so emptying it takes away the battle
        // size and the detachment together, as MissingConfigurationSelectionsAreWarnings does.
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({detachment, size});
        load();
    }

    // Passes the catalogue's own name as the name it was loaded under. The test about file names
    // calls beginHeaderReplay directly, because there the two names must differ.
    ReplayAttempt replay(const ImportRecipe& recipe) {
        return textimport::beginHeaderReplay(state, recipe, catalogue->name);
    }
};

// Keeps the order of the warnings, so a comparison with an expected list also checks which one was
// raised first.
std::vector<std::string> messages(const std::vector<ImportWarning>& warnings) {
    std::vector<std::string> out;
    for (const auto& w : warnings) out.push_back(toString(w));
    return out;
}

// Collects the children of each selection in the first force whose name contains the given text.
// The list must have a force, since front() is called unchecked; when no selection matches, the
// result is empty.
std::vector<std::string> childNames(const ArmyList& list, const std::string& containing) {
    std::vector<std::string> out;
    for (const auto& s : list.forces().front()->selections)
        if (s->name.find(containing) != std::string::npos)
            for (const auto& c : s->children()) out.push_back(c->name);
    return out;
}

// A saved unit default that would change every unit it is asked about.
struct CountingDefaults : UnitDefaultHook {
    int calls = 0;
    bool applyUnitDefaultConfig(const SelectionEntry&, Selection& selection) override {
        ++calls;
        // An odd number on purpose: a selection changed by this hook could not pass for one with
        // its catalogue count.
        selection.number = 7;
        return true;
    }
};

TEST(HeaderReplay, MakesTheRosterWithItsForceAndName) {
    HeaderWorld world;
    // The editor's saved unit defaults are not the import's to apply.
    CountingDefaults defaults;
    // The hook is installed before the replay runs and stays until the end of the scope, so the
    // checks below see both whether it was called and whether it is still in place.
    ScopedUnitDefaultHook editorDefaults(&defaults);
    // Another working state (the editor's, say): the replay must leave it as it was.
    RulesState editor;
    ImportRecipe recipe;
    // Blank but not empty: a name of spaces counts as no name. The expected "Space Marines Import"
    // is then made from the part of "Imperium - Space Marines" after the dash.
    recipe.listName = "  ";
    const ReplayAttempt attempt = world.replay(recipe);
    EXPECT_EQ(editor.armyList(), nullptr);
    // The replay puts its new list into the state it was given, and the attempt shares that same
    // object rather than a copy.
    EXPECT_EQ(world.state.armyList(), attempt.list.get());
    EXPECT_EQ(defaults.calls, 0);
    // The replay may set the hook aside while it works, but it must be back when the call returns.
    EXPECT_EQ(unitDefaultHook(), &defaults);
    ASSERT_TRUE(attempt.list);
    EXPECT_EQ(attempt.list->name, "Space Marines Import");
    EXPECT_EQ(attempt.list->gameSystemId, "wh40k-11e");
    // The list carries the fixture's "wh40k-11e_main" here, not the display name "Warhammer
    // 40,000" that HeaderWorld sets on the game system.
    EXPECT_EQ(attempt.list->gameSystemName, "wh40k-11e_main");
    EXPECT_EQ(attempt.list->catalogue, "Imperium - Space Marines");
    ASSERT_EQ(attempt.list->forces().size(), 1u);
    EXPECT_EQ(attempt.list->forces().front()->name, "Army Roster");
    EXPECT_EQ(attempt.list->forces().front()->catalogueId, "cat");
    // The flag tells whether the text's detachment line was matched. Without such a line it stays
    // false, even though the force already holds its default detachment.
    EXPECT_FALSE(attempt.engine->detachmentResolved);
    EXPECT_TRUE(attempt.engine->warnings.empty());
}

// Catalogues are loaded by file name, which is often not the catalogue's own name: the force
// still names the loaded catalogue by id and revision.
TEST(HeaderReplay, ForceNamesTheCatalogueLoadedUnderItsFileName) {
    HeaderWorld world;
    world.catalogue->name = "Xenos - T'au Empire";
    // Name and revision are changed after load() and not loaded again, and the force is still
    // expected to carry revision 12.
    world.catalogue->revision = "12";
    const ReplayAttempt attempt = textimport::beginHeaderReplay(world.state, ImportRecipe{}, "T'au Empire");
    ASSERT_EQ(attempt.list->forces().size(), 1u);
    const Force& force = *attempt.list->forces().front();
    EXPECT_EQ(force.catalogueId, "cat");
    EXPECT_EQ(force.catalogueRevision, "12");
    // The list keeps the name it was passed, while the force's id and revision come from the
    // catalogue itself.
    EXPECT_EQ(attempt.list->catalogue, "T'au Empire");
}

TEST(HeaderReplay, WithoutForceEntriesFails) {
    HeaderWorld world;
    // Without a force entry there is nothing to build a force from. That ends the replay with a
    // StateError, in contrast to missing configuration selections, which leave a usable list with
    // warnings.
    world.gameSystem->forceEntries = SharedList<ForceEntry>::empty_list();
    world.load();
    EXPECT_THROW(world.replay(ImportRecipe{}), StateError);
}

// Each row gives the header fields of a recipe and the full outcome. Two failures differ: without
// a detachment line the default detachment stays and nothing is warned, but a line that matches
// nothing removes the default and adds a warning. In both, detachmentResolved is false.
TEST(HeaderReplay, BattleSizeAndDetachmentLines) {
    const std::string kDefault = "Gladius Task Force";
    struct Case {
        const char* what;
        std::optional<std::string> battleSize;
        std::optional<std::string> detachmentLine;
        // Compared with the sum of the detachments that were matched. Gladius Task Force and Anvil
        // Siege Force cost 1 + 1, so a claim of 2 passes silently; Firestorm Assault Force costs
        // 2, so a claim of 3 is warned about. An absent claim is not compared.
        std::optional<int> claimedDp;
        std::vector<std::string> sizes;
        std::vector<std::string> detachments;
        // One matched name is enough: with "Gladius Task Force, Nowhere Host" the flag is true and
        // the missing name becomes a warning.
        bool resolved;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        // A new force starts with the first detachment and the default size (Strike Force).
        {"prefix match of the size", "Incursion", std::nullopt, std::nullopt, {"Incursion (1000 Point limit)"}, {kDefault}, false, {}},
        {"unknown size", "Apocalypse", std::nullopt, std::nullopt, {"Strike Force (2000 Point limit)"}, {kDefault}, false,
         {"Battle size \"Apocalypse\" not found; keeping the default"}},
        {"exact name", std::nullopt, "Gladius Task Force", 1, {}, {"Gladius Task Force"}, true, {}},
        {"two by comma", std::nullopt, "Gladius Task Force, Anvil Siege Force", 2, {}, {"Gladius Task Force", "Anvil Siege Force"}, true, {}},
        {"one of two missing", std::nullopt, "Gladius Task Force, Nowhere Host", std::nullopt, {}, {"Gladius Task Force"}, true,
         {"Detachment \"Nowhere Host\" not found in the catalogue"}},
        {"joined by und", std::nullopt, "Gladius Task Force und Anvil Siege Force", std::nullopt, {}, {"Gladius Task Force", "Anvil Siege Force"}, true, {}},
        {"joined by et", std::nullopt, "Gladius Task Force et Anvil Siege Force", 2, {}, {"Gladius Task Force", "Anvil Siege Force"}, true, {}},
        {"joined by y", std::nullopt, "Gladius Task Force y Anvil Siege Force", 2, {}, {"Gladius Task Force", "Anvil Siege Force"}, true, {}},
        // The official app writes "Ordo Hereticus, Purgation Force" where the data has brackets.
        {"parts in the other order", std::nullopt, "Ordo Hereticus, Purgation Force", 1, {}, {"Purgation Force (Ordo Hereticus)"}, true, {}},
        {"parts in the data's order without brackets", std::nullopt, "Purgation Force, Ordo Hereticus", 1, {}, {"Purgation Force (Ordo Hereticus)"}, true, {}},
        {"bracketed parts beside another", std::nullopt, "Gladius Task Force and Ordo Hereticus, Purgation Force", 2, {},
         {"Gladius Task Force", "Purgation Force (Ordo Hereticus)"}, true, {}},
        {"joined by and", std::nullopt, "Firestorm Assault Force and Anvil Siege Force", std::nullopt, {}, {"Firestorm Assault Force", "Anvil Siege Force"}, true, {}},
        {"longest suffix after a prefix", std::nullopt, "Ultramarines Gladius Task Force", std::nullopt, {}, {"Gladius Task Force"}, true, {}},
        {"by rule name", std::nullopt, "Lightning Assault", std::nullopt, {}, {"Vanguard Spearhead"}, true, {}},
        {"the same one twice", std::nullopt, "Gladius Task Force, Gladius Task Force", std::nullopt, {}, {"Gladius Task Force"}, true, {}},
        {"claimed points differ", std::nullopt, "Firestorm Assault Force", 3, {}, {"Firestorm Assault Force"}, true,
         {"Detachment Points are 2, the text claims 3"}},
        // The force's first detachment is not one the text names: none stays.
        {"nothing matches", std::nullopt, "Wandering Host", std::nullopt, {}, {}, false,
         {"Could not match detachment line \"Wandering Host\" against the catalogue"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each row, because a replay writes its list into the state and a later
        // row must not start from it.
        HeaderWorld world;
        ImportRecipe recipe;
        recipe.listName = "List";
        recipe.battleSize = c.battleSize;
        recipe.detachmentLine = c.detachmentLine;
        recipe.claimedDetachmentPoints = c.claimedDp;
        const ReplayAttempt attempt = world.replay(recipe);
        EXPECT_EQ(attempt.engine->detachmentResolved, c.resolved);
        EXPECT_EQ(messages(attempt.engine->warnings), c.warnings);
        EXPECT_EQ(selectedDetachmentNames(*attempt.list), c.detachments);
        // Rows without a battle size leave the expected sizes empty although the force still has a
        // default size, so comparing them would fail for no reason.
        if (c.battleSize) {
            EXPECT_EQ(childNames(*attempt.list, "Battle Size"), c.sizes);
        }
    }
}

TEST(HeaderReplay, MissingConfigurationSelectionsAreWarnings) {
    HeaderWorld world;
    world.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>::empty_list();
    // load() must follow the change, so that the force is made from a catalogue without the two
    // selections. The replay is expected to go on and to report the battle size before the
    // detachment.
    world.load();
    ImportRecipe recipe;
    recipe.battleSize = "Strike Force";
    recipe.detachmentLine = "Gladius Task Force";
    const ReplayAttempt attempt = world.replay(recipe);
    EXPECT_EQ(messages(attempt.engine->warnings),
              (std::vector<std::string>{"Battle Size selection not found on the force",
                                        "Detachment selection not found on the force"}));
}

// The rules in the table: a wish is matched without regard to case and punctuation, so "anvil!"
// finds "Anvil". A wish that is not granted is warned about, and then a single granted name is
// taken. With none or several left the disposition stays unset, which brings a second warning only
// if the text had a wish.
TEST(HeaderReplay, Disposition) {
    struct Case {
        std::optional<std::string> wanted;
        // Repeated names count once: two detachments that both grant "Hammer" leave no choice, so
        // it is set.
        std::vector<std::string> granted;
        std::optional<std::string> disposition;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {std::nullopt, {"Hammer"}, "Hammer", {}},
        {std::nullopt, {"Hammer", "Hammer"}, "Hammer", {}},
        {std::nullopt, {"Hammer", "Anvil"}, std::nullopt, {}},
        {std::nullopt, {}, std::nullopt, {}},
        {"anvil!", {"Hammer", "Anvil"}, "Anvil", {}},
        {"Wall", {"Hammer"}, "Hammer", {"Disposition \"Wall\" is not granted by the imported detachments"}},
        {"Wall", {"Hammer", "Anvil"}, std::nullopt,
         {"Disposition \"Wall\" is not granted by the imported detachments",
          "Disposition left unset; choose one in the list editor"}},
        {"Wall", {}, std::nullopt,
         {"Disposition \"Wall\" is not granted by the imported detachments",
          "Disposition left unset; choose one in the list editor"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted.value_or("(none)"));
        HeaderWorld world;
        ImportRecipe recipe;
        recipe.disposition = c.wanted;
        ReplayAttempt attempt = world.replay(recipe);
        // The granted names are handed in directly, so the fixture's detachments need not grant
        // any and the roster built by the replay has no influence on the outcome.
        attempt.engine->applyDisposition(c.granted);
        EXPECT_EQ(attempt.list->disposition, c.disposition);
        EXPECT_EQ(messages(attempt.engine->warnings), c.warnings);
    }
}

TEST(TextImportPipeline, CandidatesMessagesAndWarnings) {
    ImportRecipe recipe;
    recipe.factionNames = {"Imperium", "Space Wolves"};
    recipe.detachmentLine = "Saga of the Hunter";
    recipe.units.resize(2);
    recipe.units[0].name = "Logan Grimnar";
    recipe.units[1].name = "Blood Claws";
    // The detachment line is tried before the faction names, which keep their order in the recipe.
    // An empty line adds no candidate, as the second call below shows.
    const auto candidates = textimport::catalogueCandidates(recipe);
    EXPECT_EQ(candidates, (std::vector<std::string>{"Saga of the Hunter", "Imperium", "Space Wolves"}));
    EXPECT_EQ(textimport::unitNames(recipe), (std::vector<std::string>{"Logan Grimnar", "Blood Claws"}));
    recipe.detachmentLine = "";
    EXPECT_EQ(textimport::catalogueCandidates(recipe), (std::vector<std::string>{"Imperium", "Space Wolves"}));
    recipe.listName = "Pack";
    EXPECT_EQ(textimport::importingLogLine(recipe, "Imperium - Space Wolves"),
              "[textImport] Importing \"Pack\" as Imperium - Space Wolves (2 units)");

    EXPECT_EQ(textimport::noCatalogueMessage({"Foo", "Bar"}),
              "No catalogue matches \"Foo, Bar\". The import reads Warhammer 40,000 11th-edition list texts; a list "
              "of another edition, or of a faction that is not installed, cannot be imported.");
    EXPECT_EQ(textimport::inferredDetachmentUnresolvedMessage({"Kauyon"}, "Kauyon", "T'au Empire"),
              "No catalogue matches \"Kauyon\", and the detachment \"Kauyon\" did not resolve under T'au Empire");
    EXPECT_EQ(toString(textimport::factionInferredWarning("T'au Empire", "Kauyon")),
              "The text does not state a faction; imported as T'au Empire because it fields the detachment \"Kauyon\"");
    // Faction names as a third argument change the first half of the message: the text did state a
    // faction, but none of its names fits a catalogue.
    EXPECT_EQ(toString(textimport::factionInferredWarning("T'au Empire", "Kauyon", {"Empire Tau", "Xenos"})),
              "No catalogue matches the faction \"Empire Tau, Xenos\"; imported as T'au Empire because it fields the "
              "detachment \"Kauyon\"");
    EXPECT_EQ(toString(textimport::severalCataloguesWarning("Orks")), "Several catalogues match; using \"Orks\"");
    // The argument order is easy to mix up, as all three are plain strings: the catalogue used,
    // the one the header suggested, then the detachment that decided between them.
    EXPECT_EQ(toString(textimport::importedAsWarning("Orks", "Necrons", "Waaagh")),
              "Imported as Orks: the list header suggested Necrons, but the detachment \"Waaagh\" belongs to Orks");
    // The stage is not part of the message text, so it needs a check of its own.
    EXPECT_EQ(textimport::importedAsWarning("Orks", "Necrons", "Waaagh").stage, ImportStage::header);
}

}  // namespace
}  // namespace tallyhorn
