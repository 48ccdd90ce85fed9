/*
 * Gives the recipe types their short text forms and keeps two rules beside them: how a unit
 * gathers its enhancements and which battle size a points total stands for. The text forms build
 * on one another, a group's from its items and a unit's from its role's name.
 */
#include "core/textimport/import_recipe.h"

#include "core/textimport/import_name_matcher.h"

#include <string>

namespace tallyhorn {

std::string toString(ImportStage stage) {
    switch (stage) {
    case ImportStage::parse: return "ImportStage.parse";
    case ImportStage::header: return "ImportStage.header";
    case ImportStage::unit: return "ImportStage.unit";
    case ImportStage::attach: return "ImportStage.attach";
    case ImportStage::finalize: return "ImportStage.finalize";
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return "ImportStage.parse";
}

std::string roleName(AttachRole role) {
    switch (role) {
    case AttachRole::leader: return "leader";
    case AttachRole::bodyguard: return "bodyguard";
    case AttachRole::support: return "support";
    }
    return "leader";
}

std::string toString(AttachRole role) { return "AttachRole." + roleName(role); }

std::string toString(const ImportWarning& warning) {
    if (!warning.unitName) return warning.message;
    return *warning.unitName + ": " + warning.message;
}

std::string toString(const ItemRecipe& item) { return std::to_string(item.count) + "x " + item.name; }

std::string toString(const ItemGroupRecipe& group) {
    std::string out;
    for (const auto& item : group.items) {
        if (!out.empty()) out += ", ";
        out += toString(item);
    }
    return out;
}

std::string toString(const UnitRecipe& unit) {
    std::string out = unit.name + " (" + std::to_string(unit.points) + " pts";
    if (unit.attachGroup) {
        out += ", group " + std::to_string(*unit.attachGroup) + " ";
        if (unit.attachRole) out += roleName(*unit.attachRole);
    }
    return out + ")";
}

// The first slot counts as free when it is unset or holds an empty text. Later names are compared
// in normalised form with that slot and then with moreEnhancements, so "Artificer Armour" after
// "artificer armor" adds nothing and the first spelling stays.
void UnitRecipe::addEnhancement(std::string name) {
    if (name.empty()) return;
    if (!enhancement || enhancement->empty()) {
        enhancement = std::move(name);
        return;
    }
    const std::string key = ImportNameMatcher::normalize(name);
    if (ImportNameMatcher::normalize(*enhancement) == key) return;
    for (const auto& more : moreEnhancements)
        if (ImportNameMatcher::normalize(more) == key) return;
    moreEnhancements.push_back(std::move(name));
}

// Exactly 1000 is still "Incursion"; 1001 is "Strike Force".
std::string battleSizeForPoints(int points) { return points <= 1000 ? "Incursion" : "Strike Force"; }

}  // namespace tallyhorn
