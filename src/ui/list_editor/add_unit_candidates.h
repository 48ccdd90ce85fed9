#pragma once

#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "ui/list_editor/editor_categories.h"
#include "ui/list_editor/roster_reach.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tallyhorn {

class AddedUnitPrices;
class EditPipeline;
class ArmyList;
class RulesState;
struct Force;

// One catalogue entry offered for adding to a force.
struct AddUnitCandidate {
    SelectionEntry entry;          // the entry to add
    std::string category;          // name of the category that offers it
    int categoryIndex = 0;         // position of that category among the force's visible ones
    std::int64_t points = 0;       // what adding it costs; 0 when unpriced
};

// What vetting and pricing found for the entries a force may add, kept from one refresh of the
// list under edit to the next: an answer stays until a change reaches what its entry reads.
class CandidateMemo {
public:
    // Drops every answer.
    void forget();
    // Drops the answers the change of the list reached. True when the categories a force shows
    // may differ (an entry's hiding or filing, or a category's hiding, was reached).
    bool follow(EditPipeline& pipeline, const ArmyList* list, const RosterTouch& touch);
    // Whether root entries are hidden, kept while `roots` is the data's list of them.
    EditorCategories::HiddenCache& hidden(const SharedList<SelectionEntry>& roots);
    // The points of one copy of the entry in the list's state, worked out when not known.
    std::int64_t points(RulesState& state, const SelectionEntry& entry);
    // How many prices were worked out since the memo was made (each is a modifier pass).
    std::uint64_t pricesWorkedOut() const { return priced_; }

private:
    const RosterReads& readsOf(const SelectionEntry& root);

    SharedList<SelectionEntry> roots_;  // held, so that the answers' keys stay its entries
    EditorCategories::HiddenCache hidden_;
    std::unordered_map<const SelectionEntry*, RosterReads> reads_;  // hiding and filing, per root
    struct Price {
        std::int64_t points = 0;
        RosterReads reads;
    };
    std::unordered_map<std::string, Price> prices_;  // by entry id
    std::uint64_t priced_ = 0;
};

// Gathers, prices and vets the entries a force can take as new units.
class AddUnitCandidates {
public:
    // Every entry of every visible category except "Configuration", category by category.
    // `shown`: the categories the force shows, when the caller has just found them. `prices`:
    // the added units' prices kept by the caller, used while they are of the list's game data.
    static std::vector<AddUnitCandidate> forForce(EditPipeline& pipeline, const ArmyList& list, const Force& force,
                                                  const std::vector<CategoryEntry>* shown = nullptr, CandidateMemo* memo = nullptr,
                                                  AddedUnitPrices* prices = nullptr);

    // What adding the entry to the force costs. Warhammer 40,000 prices the entry itself
    // (findCostRecursively, which its units carry); other games price units per model or per
    // option, so their price is that of the unit built with its defaults (AddedUnitPrices).
    static std::int64_t addingCost(EditPipeline& pipeline, const ArmyList& list, const Force& force, const SelectionEntry& entry,
                                   CandidateMemo* memo = nullptr, AddedUnitPrices* prices = nullptr);

    // The entry's points for one copy in the current list: its first non-zero "pts" cost (else
    // that of its first priced child entry, then of the entries of its direct groups), run
    // through the modifier pass on a throw-away selection. Value "0" when nothing is priced.
    static Cost findCostRecursively(RulesState& state, const SelectionEntry& entry);
    // What that price reads of the roster: the modifiers of the entries it looks at.
    static RosterReads costReads(RulesState& state, const SelectionEntry& entry);

    // Why the entry cannot be added now: "One per force" for a once-per-force entry already in
    // the list, outside Warhammer 40,000 (whose limits show up as violations instead).
    static std::optional<std::string> blockedReason(const ArmyList& list, const SelectionEntry& entry);

    // The list's points limit as its game profile takes it (battle size, stored limit, none).
    static std::optional<std::int64_t> pointsLimit(const ArmyList& list);
};

}  // namespace tallyhorn
