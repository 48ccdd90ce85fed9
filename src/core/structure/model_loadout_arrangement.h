#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/roster/selection.h"
#include "core/structure/model_loadout_slot.h"

namespace tallyhorn {

class ArmyList;

// The pooled children of a stack by slot key, slots in order of their first child.
using LoadoutPools = InsertionOrderedMap<std::vector<const Selection*>>;
// One model's items by slot key, as captured elsewhere (the text import) and given to applyRows.
using LoadoutModelRow = std::map<std::string, std::vector<std::string>>;

// Which model of a stack carries what. A model stack is one selection of type "model" standing
// for several models; its children hold totals for the whole stack. A child whose total does not
// divide by the model count leaves a choice open, settled here and kept in the stack's `loadout`
// text. Every read derives the slots afresh from the current children, so a stored arrangement
// is honoured as far as it still fits and new or surplus items are balanced in.
//
// All operations are static, synchronous, and change only the given stack.
class ModelLoadoutArrangement {
public:
    // Type "model" and number above 1.
    static bool isStack(const Selection& s);
    // A stored arrangement exists (the stack is "Arranged" rather than "Automatic").
    static bool isArranged(const Selection& s);
    // A stack with at least one option pool.
    static bool hasChoices(const Selection& s);
    // The kind of an item: the last non-empty segment of its entry id, else its name.
    static std::string itemKey(const Selection& s);
    // The children that leave a choice open, grouped by slot key; empty for a non-stack.
    static LoadoutPools pools(const Selection& s);
    // One slot per option pool, in pool order, with the rows of the stored arrangement reflowed
    // onto the current counts; empty for a selection that is not a stack. Not called `slots`: Qt defines that word.
    static std::vector<LoadoutSlot> loadoutSlots(const Selection& s);

    // Sets the arrangement from one map per model (slot key to item keys). False, storing
    // nothing, unless there is one map per model and the maps account for every pooled item
    // exactly, with nothing under keys that are not pools.
    static bool applyRows(Selection& s, const std::vector<LoadoutModelRow>& rows);
    // Exchanges the rows of models i and j in the slot with that key; bad keys or indexes are
    // ignored.
    static void swap(Selection& s, std::string_view key, std::int64_t i, std::int64_t j);
    // Puts the unusual rows of every slot on the first models, rarest first.
    static void concentrate(Selection& s);
    // Spreads the unusual rows of all slots over different models.
    static void spread(Selection& s);
    // Forgets the stored arrangement; the stack goes back to the automatic distribution.
    static void resetToAutomatic(Selection& s);

    // For export: the same list when no selection at any depth is arranged; otherwise a copy in
    // which every arranged stack is split into one selection per distinct loadout and no
    // selection keeps a `loadout` text. The list passed in is never changed.
    static std::shared_ptr<ArmyList> materializeList(const std::shared_ptr<ArmyList>& list);
    // The same for a list held by value: without arrangements a plain copy over the very same
    // forces (no selection is copied), else the rewritten copy.
    static ArmyList materializeList(const ArmyList& list);
    // The parts of one arranged stack, one per distinct loadout in order of its first model,
    // each with the number of models of that loadout and exactly the children they carry; the
    // first keeps the stack's id. None when the stack is not split (not an arranged stack, or
    // no slots).
    static std::optional<SelectionList> materialize(const Selection& stack);

private:
    static LoadoutRows reflow(const std::vector<const Selection*>& pool, std::int64_t modelCount,
                              const LoadoutRows* stored);
    static void store(Selection& s, const std::vector<LoadoutSlot>& slots);
    // The models whose rows differ from the slot's usual row, rarest rows first.
    static std::vector<std::size_t> specials(const LoadoutSlot& slot);
};

}  // namespace tallyhorn
