/*
 * Reads the dot-separated `affects` paths of modifiers to tell whether they reach across an
 * attachment, and rewrites such paths to act on the unit's own tree. Only segments before the
 * first ".profiles." are tested, so a word in a profile name is not mistaken for a scope. The
 * checks build on each other: an entry is judged by its modifiers, a modifier by its path first
 * and then by its conditions.
 */
#include "core/rules/association_affects.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/gamedata/modifier.h"
#include "core/gamedata/selection_entry.h"

namespace tallyhorn {
namespace {

constexpr std::string_view kAffectsProfilesMarker = ".profiles.";

// The parts are views into `text`, which must outlive them. Empty parts are kept: "a..b" gives
// "a", "" and "b".
std::vector<std::string_view> splitAffectsPath(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

bool affectsPathHasSegment(std::string_view path, std::string_view id) {
    const auto parts = splitAffectsPath(path, ".");
    // Whole segments are compared, so "groups" does not count as "group".
    return std::find(parts.begin(), parts.end(), id) != parts.end();
}

// The part of an affects path before the first ".profiles." (all of it without one).
std::string_view affectsHead(std::string_view affects) {
    const std::size_t at = affects.find(kAffectsProfilesMarker);
    return at == std::string_view::npos ? affects : affects.substr(0, at);
}

bool conditionsReadAssociations(const SharedList<Condition>& conditions,
                                const SharedList<ConditionGroup>& groups) {
    for (const auto& condition : conditions)
        if (condition.field == "associations") return true;
    // Condition groups can nest, and a match at any depth is enough, however the groups combine
    // their conditions.
    for (const auto& group : groups)
        if (conditionsReadAssociations(group.conditions, group.conditionGroups)) return true;
    return false;
}

}  // namespace

bool AssociationAffects::traversesAssociations(const std::optional<std::string>& affects) {
    if (!affects) return false;
    const std::string_view head = affectsHead(*affects);
    return affectsPathHasSegment(head, "group") || affectsPathHasSegment(head, "associations");
}

bool AssociationAffects::includesSelf(const std::string& affects) {
    return affectsPathHasSegment(affectsHead(affects), "group");
}

std::string AssociationAffects::normalize(const std::string& affects) {
    const std::size_t at = affects.find(kAffectsProfilesMarker);
    // Paths without a profile part, or that do not cross an attachment, come back unchanged.
    if (at == std::string::npos || !traversesAssociations(affects)) return affects;
    static constexpr std::string_view kDropped[] = {"group", "associations", "self", "entries", "recursive"};
    std::string result = "self.entries.recursive";
    for (std::string_view part : splitAffectsPath(std::string_view(affects).substr(0, at), ".")) {
        // These words are either the crossing being removed or already in the new prefix.
        // "self.group.entries.model.profiles.Unit" keeps only "model" and becomes
        // "self.entries.recursive.model.profiles.Unit".
        if (std::find(std::begin(kDropped), std::end(kDropped), part) != std::end(kDropped)) continue;
        result += '.';
        result += part;
    }
    result += affects.substr(at);
    return result;
}

bool AssociationAffects::modifierIsAssociationDriven(const Modifier& modifier) {
    if (traversesAssociations(modifier.affects)) return true;
    return conditionsReadAssociations(modifier.conditions, modifier.conditionGroups);
}

bool AssociationAffects::entryHasAssociationDrivenBuffs(const SelectionEntry& entry) {
    for (const auto& modifier : entry.modifiers)
        if (modifierIsAssociationDriven(modifier)) return true;
    for (const auto& group : entry.modifierGroups)
        for (const auto& modifier : group.modifiers)
            if (modifierIsAssociationDriven(modifier)) return true;
    return false;
}

}  // namespace tallyhorn
