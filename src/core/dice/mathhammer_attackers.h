#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/gamedata/profile.h"
#include "core/roster/insertion_ordered_map.h"

namespace tallyhorn {

struct CostNames;
struct Selection;

// One attacking unit: its weapon profiles (no two with the same profile key) and how many
// models carry each. The roster selection is kept by id and name: roster nodes are not held
// beyond a call.
class MathhammerAttacker {
public:
    // `names` tell which of the selection's cost lines are its points.
    MathhammerAttacker(InsertionOrderedMap<int> profileCounts, const Selection& selection,
                       std::vector<Profile> weaponProfiles, const CostNames& names);
    // From the roster panel's grouped profiles: "Weapons" (the weapon profiles) and "counts"
    // (profile key -> models); absent entries are empty.
    static MathhammerAttacker fromGrouped(const Selection& selection, const std::vector<Profile>* weapons,
                                          const InsertionOrderedMap<int>* counts, const CostNames& names);

    const std::string& id() const { return selectionId_; }
    const std::string& name() const { return selectionName_; }
    const std::vector<Profile>& weaponProfiles() const { return weaponProfiles_; }
    const InsertionOrderedMap<int>& profileCounts() const { return profileCounts_; }
    // The unit's points as the cost service counts its selection (0 for a selection rebuilt
    // without costs); the screen may set the points its opener counted.
    int points() const { return points_; }
    void setPoints(int points) { points_ = points; }

private:
    static std::vector<Profile> uniqueByKey(std::vector<Profile> profiles);

    std::string selectionId_;
    std::string selectionName_;
    std::vector<Profile> weaponProfiles_;
    InsertionOrderedMap<int> profileCounts_;
    int points_ = 0;
};

// The ordered set of one to five attackers whose weapons the calculator analyses together.
class MathhammerAttackers {
public:
    static constexpr std::size_t kMaxAttackers = 5;

    // False when five are present or one with the same selection id is.
    bool add(MathhammerAttacker attacker);
    // False for the last attacker and for an id that is not present.
    bool remove(const std::string& selectionId);
    bool contains(const std::string& selectionId) const;
    const std::vector<MathhammerAttacker>& units() const { return units_; }
    // "Intercessor Squad", or "Intercessor Squad + 2 more".
    std::string title() const;
    std::string allNames() const;
    // All attackers' weapons, each profile key once (the first attacker's profile).
    std::vector<Profile> weaponProfiles() const;
    // All attackers' counts added up by profile key.
    InsertionOrderedMap<int> profileCounts() const;
    // The attackers' points added up.
    int points() const;

private:
    std::vector<MathhammerAttacker> units_;
};

}  // namespace tallyhorn
