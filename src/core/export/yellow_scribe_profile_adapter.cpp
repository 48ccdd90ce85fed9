/*
 * Turns profiles of types outside a fixed set of four into abilities, editing the selection tree
 * in place. `adapt` starts the walk, which asks `asAbility` for a replacement for each such
 * profile and erases the profile when there is none.
 */
#include "core/export/yellow_scribe_profile_adapter.h"

#include <algorithm>

namespace tallyhorn {
namespace {

bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

bool isKnownType(const std::string& typeName) {
    return typeName == "Unit" || typeName == "Abilities" || typeName == "Melee Weapons" || typeName == "Ranged Weapons";
}

void adaptInto(SelectionList& selections, std::vector<std::string>& names) {
    for (auto& s : selections) {
        if (s->profiles) {
            auto& profiles = *s->profiles;
            // Runs backwards so that an erase does not shift the profiles still to be visited; the
            // names of one selection are therefore collected last to first.
            for (std::size_t i = profiles.size(); i-- > 0;) {
                if (isKnownType(profiles[i].typeName)) continue;
                std::optional<Profile> ability = YellowScribeProfileAdapter::asAbility(profiles[i], s->name);
                if (!ability) {
                    profiles.erase(profiles.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                names.push_back(ability->name);
                profiles[i] = std::move(*ability);
            }
        }
        if (s->selections) adaptInto(*s->selections, names);
    }
}

}  // namespace

std::optional<Profile> YellowScribeProfileAdapter::asAbility(const Profile& profile, const std::string& selectionName) {
    // These point into `profile`, which stays unchanged while `out` is built from its copy.
    std::vector<const Characteristic*> kept;
    for (const auto& c : profile.characteristics)
        if (!isBlank(c.value)) kept.push_back(&c);
    if (kept.empty()) return std::nullopt;
    std::string description;
    // A lone value stands without its label; several become lines such as "Range: 6" and "Effect:
    // Heal".
    if (kept.size() == 1) {
        description = kept.front()->value;
    } else {
        for (const Characteristic* c : kept) description += (description.empty() ? "" : "\n") + c->name + ": " + c->value;
    }
    const bool modified = std::any_of(kept.begin(), kept.end(), [](const Characteristic* c) { return c->isModified; });
    Profile out = profile.deepCopy();
    // A name that only repeats the selection or the type adds nothing, so the type name stands
    // alone; otherwise type "Aura" and name "Dread" give "Aura: Dread".
    out.name = profile.name == selectionName || profile.name == profile.typeName ? profile.typeName
                                                                                 : profile.typeName + ": " + profile.name;
    out.typeName = "Abilities";
    out.characteristics = {Characteristic("Description", kept.front()->typeId, description, modified)};
    return out;
}

std::vector<std::string> YellowScribeProfileAdapter::adapt(SelectionList& selections) {
    std::vector<std::string> names;
    adaptInto(selections, names);
    return names;
}

}  // namespace tallyhorn
