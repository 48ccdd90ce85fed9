#pragma once

#include "core/reference/reference_unit.h"

#include <string>
#include <vector>

namespace tallyhorn {

// What an enhancement grants beyond its text: the units its bearer may join, by kind of
// group, and the weapons it gives with their profiles. Data without these tables gives none.
class EnhancementReferenceDetails {
public:
    // Maps of "type" (the group kind, "leader" by default) and "names", kinds with names only.
    static std::vector<ReferenceJson> attachGroups(const ReferenceJson& tables, const std::string& enhancementId);
    // Weapon maps of "id", "name", "wargearType", "profiles" and "ruleText" (when the item has one).
    static std::vector<ReferenceJson> weapons(const ReferenceJson& tables, const std::string& enhancementId);
};

}  // namespace tallyhorn
