#pragma once

#include "core/gamedata/profile.h"
#include "core/roster/selection.h"

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The upload service knows four profile types; every other profile is carried over as an
// ability so that its text is not lost.
class YellowScribeProfileAdapter {
public:
    // The profile as an "Abilities" profile with one "Description", or nothing when all its
    // values are blank.
    static std::optional<Profile> asAbility(const Profile& profile, const std::string& selectionName);
    // Adapts every profile of the selections and their descendants in place; gives the new names.
    static std::vector<std::string> adapt(SelectionList& selections);
};

}  // namespace tallyhorn
