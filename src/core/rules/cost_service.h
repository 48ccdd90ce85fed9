#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

class ArmyList;
struct CategoryEntry;
struct CostNames;
struct Force;
struct Selection;
struct SelectionEntry;

// Points totals and cost texts of selections, lists and catalogue entries. Stateless; one
// instance is kept for callers that want an object. Which cost lines are points is the caller's
// `CostNames`, made from the list's own game system (core/rules/cost_names.h).
//
// Cost values are read as decimal numbers and summed unrounded; whole points are taken only from
// the finished sum, so a divided cost ("12.5") counts for what it is and rounding happens once.
class CostService {
public:
    static CostService& instance();

    // The selection's points cost lines (by name) times its number when above 1, plus the same of
    // every child (children are not multiplied by the parent's number); rounded once at the end.
    static std::int64_t calculateSelectionPoints(const Selection& selection, const CostNames& names);
    // The same sum, unrounded.
    static double selectionPointsExact(const Selection& selection, const CostNames& names);
    // The points of every top-level selection of every force, rounded once.
    static std::int64_t calculateTotalPoints(const ArmyList& list, const CostNames& names);
    static std::int64_t calculateSelectionCrusadePoints(const Selection& selection);
    static std::int64_t calculateTotalCrusadePoints(const ArmyList& list);
    static std::int64_t calculateSelectionDetachmentPoints(const Selection& selection);
    static std::int64_t calculateTotalDetachmentPoints(const ArmyList& list);
    static std::int64_t calculateDeployedSelectionPoints(const Selection& selection, const CostNames& names);
    static std::int64_t calculateDeployedPoints(const ArmyList& list, const CostNames& names);
    static std::int64_t calculateDeployedSelectionCrusadePoints(const Selection& selection);
    static std::int64_t calculateDeployedCrusadePoints(const ArmyList& list);
    static bool isCrusadeForce(const ArmyList& list);
    // Points of the force's top-level selections whose primary category is the entry.
    static std::int64_t calculateCategoryPoints(const CategoryEntry& category, const Force& force, const CostNames& names);
    static std::int64_t calculateCategoryCrusadePoints(const CategoryEntry& category, const Force& force,
                                                       const ArmyList& list);

    // "120 pts", "120 pts, 3 CrPts", "2 DP"; empty when there is nothing to show. The names'
    // game system adds its other cost types ("120 pts, 9 Power").
    static std::string getSelectionCostText(const Selection& selection, const ArmyList& list, const CostNames& names,
                                            bool includeDetachmentPoints = false);
    static std::string getSelectionEntryCostText(const SelectionEntry& entry, const ArmyList& list,
                                                 const CostNames& names);
    static std::string getCategoryCostText(const CategoryEntry& category, const Force& force, const ArmyList& list,
                                           const CostNames& names);
    static std::string getTotalCostText(const ArmyList& list, const CostNames& names,
                                        bool includeDetachmentPoints = false);

    // Whether the cost name is "Detachment Points" or "DP" (trimmed, any letter case).
    static bool isDetachmentPointsCostName(std::optional<std::string_view> name);
};

}  // namespace tallyhorn
