/*
 * Holds the import steps that work from a recipe and an already loaded working state: the names to
 * look a catalogue up by, the start of a replay, and the wording of log lines, failures and
 * warnings. The replay creates a fresh roster, gives it one force and then hands it to an engine
 * that adds the battle size and detachments. The message builders keep no state and only format
 * what the caller has already decided.
 */
#include "core/textimport/text_import_pipeline.h"

#include "core/gamedata/game_system.h"
#include "core/roster/force.h"
#include "core/building/force_builder.h"
#include "core/roster/unique_id.h"
#include "core/rules/rules_state.h"
#include "core/textimport/catalogue_resolution.h"
#include "core/textimport/list_text_lines.h"
#include "core/util/format_error.h"

namespace tallyhorn::textimport {

namespace {

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The last field stays empty because a header warning belongs to no unit.
ImportWarning headerWarning(std::string message) { return {ImportStage::header, std::move(message), std::nullopt}; }

}  // namespace

// Repeated names are kept, and the result is empty when the recipe states neither a detachment nor
// a faction.
std::vector<std::string> catalogueCandidates(const ImportRecipe& recipe) {
    std::vector<std::string> out;
    if (recipe.detachmentLine && !recipe.detachmentLine->empty()) out.push_back(*recipe.detachmentLine);
    out.insert(out.end(), recipe.factionNames.begin(), recipe.factionNames.end());
    return out;
}

// Duplicates stay, so the result matches recipe.units index by index.
std::vector<std::string> unitNames(const ImportRecipe& recipe) {
    std::vector<std::string> out;
    out.reserve(recipe.units.size());
    for (const auto& u : recipe.units) out.push_back(u.name);
    return out;
}

std::string importingLogLine(const ImportRecipe& recipe, std::string_view catalogueName) {
    return "[textImport] Importing " + quoted(recipe.listName) + " as " + std::string(catalogueName) + " (" +
           std::to_string(recipe.units.size()) + " units)";
}

ReplayAttempt beginHeaderReplay(RulesState& state, const ImportRecipe& recipe, const std::string& catalogueName) {
    const GameSystem* system = state.gameSystem();
    // A state without a game system ends the replay here, before any roster is created.
    if (!system) throw StateError("Game system " + std::string(kTextImportGameSystem) + " is not available");
    const ForceEntry& forceEntry = resolveForceEntry(system->forceEntries.items());

    const std::string trimmedName = listtext::trimmed(recipe.listName);
    // A name made only of blanks counts as missing and gives the faction part plus " Import". Any
    // other name is taken as written, outer blanks included, since the trimmed copy serves only
    // for this test.
    const std::string name = trimmedName.empty() ? factionPartOf(catalogueName) + " Import" : recipe.listName;
    const std::string key = kTextImportGameSystem;
    // The third argument is the key up to its first underscore: "wh40k-11e_main" gives
    // "wh40k-11e". Without an underscore, find returns npos and substr keeps the whole key.
    auto list = std::make_shared<ArmyList>(generateUniqueId(), name, key.substr(0, key.find('_')));
    list->gameSystemName = key;
    list->catalogue = catalogueName;
    {
        // The scope must exist before the force is added, so that the force is built with this
        // roster as the state's list and without saved unit defaults. It ends with the block,
        // before the engine is made.
        ImportHostScope scope(state, list);
        // Whatever the state had selected cannot belong to the roster just created.
        state.setSelectedSelection(nullptr);
        Force& force = addForceFromEntry(state, *list, forceEntry, catalogueName);
        // The roster file names the force's catalogue by id and revision as well; the state holds
        // the catalogue loaded for this name.
        stampForceCatalogue(force, state.catalogue(), catalogueName, true);
    }
    // The engine keeps its own copy of the recipe but shares the list, so its later steps change
    // the same roster the attempt returns.
    auto engine = std::make_shared<RosterReplayEngine>(state, recipe, list);
    engine->applyBattleSizeAndDetachments();
    return {std::move(list), std::move(engine)};
}

std::string noCatalogueMessage(const std::vector<std::string>& candidates) {
    return "No catalogue matches " + quoted(listtext::join(candidates, ", ")) +
           ". The import reads Warhammer 40,000 11th-edition list texts; a list of another edition, or of a "
           "faction that is not installed, cannot be imported.";
}

std::string inferredDetachmentUnresolvedMessage(const std::vector<std::string>& candidates,
                                                std::string_view detachmentLine, std::string_view catalogueName) {
    return "No catalogue matches " + quoted(listtext::join(candidates, ", ")) + ", and the detachment " +
           quoted(detachmentLine) + " did not resolve under " + std::string(catalogueName);
}

ImportWarning factionInferredWarning(std::string_view catalogueName, std::string_view detachment,
                                     const std::vector<std::string>& factionNames) {
    // Both wordings end with this clause; only the opening depends on whether the text named a
    // faction.
    const std::string found = "imported as " + std::string(catalogueName) + " because it fields the detachment " + quoted(detachment);
    if (factionNames.empty()) return headerWarning("The text does not state a faction; " + found);
    return headerWarning("No catalogue matches the faction " + quoted(listtext::join(factionNames, ", ")) + "; " + found);
}

ImportWarning severalCataloguesWarning(std::string_view catalogueName) {
    return headerWarning("Several catalogues match; using " + quoted(catalogueName));
}

// The first argument is the catalogue used, the second the one the header suggested. Both have the
// same type, so swapped arguments would compile and reverse the message.
ImportWarning importedAsWarning(std::string_view otherCatalogue, std::string_view firstCatalogue,
                                std::string_view detachmentLine) {
    return headerWarning("Imported as " + std::string(otherCatalogue) + ": the list header suggested " +
                         std::string(firstCatalogue) + ", but the detachment " + quoted(detachmentLine) +
                         " belongs to " + std::string(otherCatalogue));
}

}  // namespace tallyhorn::textimport
