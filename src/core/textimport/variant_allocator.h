#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/building/entry_candidate_finder.h"
#include "core/textimport/import_recipe.h"
#include "core/textimport/name_tokens.h"

namespace tallyhorn {

class UnitConvergence;
struct Selection;
struct UnitPlan;

// Decides how many of each model variant (model entries with their own required wargear) and
// each bundle (an option that brings models) a unit needs so that the text's model count and
// wargear counts all come out: the variants' catalogue trees give the wargear each instance
// brings, the text's lines the demand, and a small integer system ties them together. The
// solution becomes actions and wants in the unit's plan; lines it accounts for are consumed.
class VariantAllocator {
public:
    using GearCandidates = std::function<const std::vector<EntryCandidate>&(const SelectionEntry&)>;

    VariantAllocator(UnitConvergence& engine, GearCandidates gearCandidatesFor);

    // The candidate to treat as the line's model (a variant, or a bundle when there are no
    // variants); none, with the plan unchanged, when no allocation was found.
    std::optional<EntryCandidate> tryVariantAllocation(UnitPlan& plan, Selection& host, const ItemRecipe& modelLine,
                                                       const std::vector<EntryCandidate>& variants,
                                                       const std::vector<const ItemRecipe*>& evidence,
                                                       const std::vector<EntryCandidate>& bundles,
                                                       const std::string& unitName);

    // How many models an option brings by itself.
    std::int64_t bundleModelWeight(const SelectionEntry& entry);
    // The first per-parent maximum when it is positive; none otherwise.
    static std::optional<std::int64_t> rawMaxPerParent(const SelectionEntry& entry);

private:
    struct Tables;

    UnitConvergence& engine_;
    GearCandidates gearCandidatesFor_;
};

}  // namespace tallyhorn
