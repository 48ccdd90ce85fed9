#include "core/roster/detachment_names.h"

#include <algorithm>

#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"

namespace tallyhorn {

std::vector<std::string> selectedDetachmentNames(const ArmyList& list) {
    std::vector<std::string> names;
    const GameProfile profile = GameProfiles::forSystemId(list.gameSystemId);
    // The name of the top-level selection holding the chosen detachments ("Force Options" in
    // Drumvale, whose subfaction word names no selection).
    const std::string term(profile.subfactionHostName);
    if (term.empty()) return names;
    for (const auto& force : list.forces()) {
        if (!force) continue;
        for (const auto& top : force->selections) {
            if (top->name.find(term) == std::string::npos) continue;
            for (const auto& child : top->children()) {
                if (child->name.empty()) continue;
                if (std::find(names.begin(), names.end(), child->name) == names.end())
                    names.push_back(child->name);
            }
        }
    }
    return names;
}

}  // namespace tallyhorn
