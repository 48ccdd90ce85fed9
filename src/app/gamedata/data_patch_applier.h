#pragma once

#include "app/gamedata/data_patch.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tallyhorn {

// Applies the patches of one repository to one freshly parsed game system or catalogue, in
// place. A value changes only where the data still holds the value the patch expects; where it
// holds neither that nor the new value the item is counted as expired (a newer community release
// overtook it). Already patched values count nothing, so applying twice changes nothing.
// Used for one file, then dropped.
class DataPatchApplier {
public:
    explicit DataPatchApplier(const std::vector<DataPatch>& patches);

    bool isEmpty() const;
    void applyToGameSystem(GameSystem& gameSystem);
    void applyToCatalogue(Catalogue& catalogue);

    int applied() const { return applied_; }
    int expired() const { return expired_; }

    // Whether a modifier is the program's form of a duplicate tax on the entry.
    static bool isDuplicateTaxModifier(const Modifier& modifier, const std::string& entryId);
    // Whether a modifier's conditions, condition groups or repeats name the child id.
    static bool modifierReferencesChildId(const Modifier& modifier, const std::string& childId);
    // The duplicate-tax modifier: further copies of the entry (past `threshold` before them under
    // the same parent) cost `amount` more in `field`.
    static Modifier buildStepperTaxModifier(const std::string& amount, const std::string& field,
                                            const std::string& entryId, std::int64_t threshold);

private:
    struct Node;
    bool visitEntry(SelectionEntry& entry);
    bool visitGroup(SelectionEntryGroup& group);
    bool visitLink(EntryLink& link);
    bool applyAt(Node& node);
    bool addStepperTaxes(SelectionEntry& entry);
    bool patchThresholdInGroups(SharedList<ConditionGroup>& groups, const StepperThresholdPatchItem& item);

    std::unordered_map<std::string, std::vector<CostPatchItem>> costIndex_;
    std::unordered_map<std::string, std::vector<CostModifierPatchItem>> costModifierIndex_;
    std::unordered_map<std::string, std::vector<StepperThresholdPatchItem>> thresholdIndex_;
    std::unordered_map<std::string, std::vector<StepperTaxPatchItem>> taxIndex_;
    int applied_ = 0;
    int expired_ = 0;
};

}  // namespace tallyhorn
