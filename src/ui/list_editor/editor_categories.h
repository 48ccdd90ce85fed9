#pragma once

#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tallyhorn {

class EditPipeline;
class ArmyList;
class RulesState;
struct Force;

// Which categories the list editor shows per force, and which catalogue entries each category
// offers for adding. Reads the list's rules state (its document's: the game data it was opened
// with); changes nothing.
class EditorCategories {
public:
    // Remembers, per root entry, whether it is hidden, for callers that test many categories.
    using HiddenCache = std::unordered_map<const SelectionEntry*, bool>;

    // The categories the list displays, in display order. Warhammer 40,000 lists use a fixed
    // order followed by the data's "Allies:" categories; other games take the forces'
    // categories, then the primary categories of the root entries.
    static std::vector<CategoryEntry> displayCategories(EditPipeline& pipeline, const ArmyList& list);

    // The display categories that the force shows (offered entries or units of its own there).
    static std::vector<CategoryEntry> visibleCategoriesForForce(EditPipeline& pipeline, const ArmyList& list,
                                                                const Force& force, HiddenCache* cache = nullptr);

    // The root entries filed under the category, after their category modifiers, without
    // duplicate names, sorted by name in code-unit order.
    static std::vector<SelectionEntry> selectionEntriesForCategory(RulesState& state, const CategoryEntry& category,
                                                                   HiddenCache* cache = nullptr);
    // The same for each of the categories, in one look at the root entries.
    static std::vector<std::vector<SelectionEntry>> selectionEntriesForCategories(
        RulesState& state, const std::vector<const CategoryEntry*>& categories, HiddenCache* cache = nullptr);

    // The entry as its applicable "set-primary" category modifiers file it: the entry itself
    // when nothing changes, else the copy made in `holder`.
    static const SelectionEntry& modifyCategory(RulesState& state, const SelectionEntry& entry,
                                                std::optional<SelectionEntry>& holder);

    // The fixed category names of the Warhammer 40,000 editor, in order.
    static const std::vector<std::string>& fixedCategoryNames();

private:
    static bool entryHidden(RulesState& state, const SelectionEntry& entry, HiddenCache* cache);
};

}  // namespace tallyhorn
