/*
 * Builds the attacking side of a calculation: each attacker copies what it needs from a roster
 * selection, and the set merges the attackers' weapons and model counts by profile key. The merged
 * results are not stored but rebuilt on each call by walking the units in the order they were
 * added. That order therefore decides which of two equal-keyed profiles survives and which name
 * leads the title.
 */
#include "core/dice/mathhammer_attackers.h"

#include <algorithm>
#include <unordered_set>

#include "core/gamedata/game_data_ids.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"

namespace tallyhorn {

// The points are taken once, here, so later changes to the selection do not reach this object. The
// cast drops any fraction of the cost.
MathhammerAttacker::MathhammerAttacker(InsertionOrderedMap<int> profileCounts, const Selection& selection,
                                       std::vector<Profile> weaponProfiles, const CostNames& names)
    : selectionId_(selection.id),
      selectionName_(selection.name),
      weaponProfiles_(uniqueByKey(std::move(weaponProfiles))),
      profileCounts_(std::move(profileCounts)),
      points_(static_cast<int>(CostService::calculateSelectionPoints(selection, names))) {}

MathhammerAttacker MathhammerAttacker::fromGrouped(const Selection& selection, const std::vector<Profile>* weapons,
                                                   const InsertionOrderedMap<int>* counts, const CostNames& names) {
    return MathhammerAttacker(counts ? *counts : InsertionOrderedMap<int>{}, selection,
                              weapons ? *weapons : std::vector<Profile>{}, names);
}

std::vector<Profile> MathhammerAttacker::uniqueByKey(std::vector<Profile> profiles) {
    std::vector<Profile> out;
    std::unordered_set<std::string> seen;
    // The key is read before the profile is moved from, and the first profile with a key wins, so
    // the input order is kept.
    for (auto& p : profiles)
        if (seen.insert(profileKey(p)).second) out.push_back(std::move(p));
    return out;
}

bool MathhammerAttackers::add(MathhammerAttacker attacker) {
    // A second unit with the same id is refused because its models would otherwise be added twice
    // in profileCounts().
    if (units_.size() >= kMaxAttackers || contains(attacker.id())) return false;
    units_.push_back(std::move(attacker));
    return true;
}

bool MathhammerAttackers::remove(const std::string& selectionId) {
    // This also covers an empty set, so a removal never leaves the set without a unit.
    if (units_.size() <= 1) return false;
    auto it = std::find_if(units_.begin(), units_.end(), [&](const auto& a) { return a.id() == selectionId; });
    if (it == units_.end()) return false;
    units_.erase(it);
    return true;
}

bool MathhammerAttackers::contains(const std::string& selectionId) const {
    return std::any_of(units_.begin(), units_.end(), [&](const auto& a) { return a.id() == selectionId; });
}

std::string MathhammerAttackers::title() const {
    if (units_.empty()) return "";
    if (units_.size() == 1) return units_.front().name();
    return units_.front().name() + " + " + std::to_string(units_.size() - 1) + " more";
}

std::string MathhammerAttackers::allNames() const {
    std::string out;
    for (const auto& a : units_) out += (out.empty() ? "" : ", ") + a.name();
    return out;
}

std::vector<Profile> MathhammerAttackers::weaponProfiles() const {
    std::vector<Profile> out;
    std::unordered_set<std::string> seen;
    for (const auto& a : units_)
        for (const auto& p : a.weaponProfiles())
            if (seen.insert(profileKey(p)).second) out.push_back(p);
    return out;
}

InsertionOrderedMap<int> MathhammerAttackers::profileCounts() const {
    InsertionOrderedMap<int> out;
    for (const auto& a : units_)
        for (const auto& [key, count] : a.profileCounts()) {
            // A key not yet merged counts as 0: two units with 5 and 10 models under one key end
            // at 15.
            const int* existing = out.find(key);
            out.set(key, (existing ? *existing : 0) + count);
        }
    return out;
}

}  // namespace tallyhorn

namespace tallyhorn {

int MathhammerAttackers::points() const {
    int sum = 0;
    for (const MathhammerAttacker& a : units_) sum += a.points();
    return sum;
}

}  // namespace tallyhorn
