#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster/army_list.h"
#include "core/textimport/import_recipe.h"
#include "core/textimport/roster_replay_engine.h"

namespace tallyhorn {

class RulesState;

// The installed game system every text import builds against.
inline constexpr const char* kTextImportGameSystem = "wh40k-11e_main";

// What a successful import hands back: the new roster, not yet stored, and every warning.
struct ImportResult {
    std::shared_ptr<ArmyList> list;
    std::vector<ImportWarning> warnings;  // the parser's first, then the later steps' in order
    // The libraries the list's catalogue links to that the installed data lacks: the list editor
    // does not open such a list until they are installed.
    std::vector<std::string> missingLibraries;
};

// One header replay: the roster and the engine that built it.
struct ReplayAttempt {
    std::shared_ptr<ArmyList> list;
    std::shared_ptr<RosterReplayEngine> engine;  // shared: attempts are handed on by value
};

// The steps of the import that need no file or reference lookup. The service that drives an
// import loads the game data into its own working state, then calls these in order.
namespace textimport {

// The catalogue-name candidates of a recipe: its detachment line (when not empty), then its
// faction names in order.
std::vector<std::string> catalogueCandidates(const ImportRecipe& recipe);
// The names of the recipe's units, the evidence of the detachment scan.
std::vector<std::string> unitNames(const ImportRecipe& recipe);

// "[textImport] Importing "name" as catalogue (n units)".
std::string importingLogLine(const ImportRecipe& recipe, std::string_view catalogueName);

// Starts a header replay in a working state that holds the game system and the catalogue:
// a fresh roster named after the list (or the faction), its force from the game system's force
// entry, then the battle size and the detachments. The disposition is the caller's next step.
// Throws StateError when the game system has no force entries.
ReplayAttempt beginHeaderReplay(RulesState& state, const ImportRecipe& recipe, const std::string& catalogueName);

// Failure messages and header warnings of the pipeline.
// No installed catalogue matches the text's names: most often a list of another edition, so the
// message says which texts the import reads rather than listing every catalogue.
std::string noCatalogueMessage(const std::vector<std::string>& candidates);
std::string inferredDetachmentUnresolvedMessage(const std::vector<std::string>& candidates, std::string_view detachmentLine,
                                                std::string_view catalogueName);
// The catalogue was found from the detachment: the faction names the text states (none, or names
// no catalogue has) are said as they stand.
ImportWarning factionInferredWarning(std::string_view catalogueName, std::string_view detachment,
                                     const std::vector<std::string>& factionNames = {});
ImportWarning severalCataloguesWarning(std::string_view catalogueName);
ImportWarning importedAsWarning(std::string_view otherCatalogue, std::string_view firstCatalogue,
                                std::string_view detachmentLine);

}  // namespace textimport
}  // namespace tallyhorn
