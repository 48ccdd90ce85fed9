/*
 * Supplies the comparisons behind option lists and the choice of default-selection rules, all as
 * functions without state.
 */
#include "core/structure/option_order.h"

#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_numbers.h"

namespace tallyhorn {

namespace option_order_utils {

bool leadsWithDigit(std::string_view name) {
    // The cast matters for UTF-8 names: std::isspace is undefined for negative values, which bytes
    // above 127 become where char is signed.
    std::size_t i = 0;
    while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
    return i < name.size() && name[i] >= '0' && name[i] <= '9';
}

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

int compareDetachmentOptions(std::string_view nameA, double pointsA, std::string_view nameB, double pointsB) {
    // Larger points sort first: 3 against 1 gives -1.
    if (pointsA != pointsB) return pointsB > pointsA ? 1 : -1;
    // std::string_view compares bytes as unsigned, which for UTF-8 is character-code order.
    const int folded = sign(rules_numbers::toLowerAscii(nameA).compare(rules_numbers::toLowerAscii(nameB)));
    if (folded != 0) return folded;
    // Names differing only in case still get a fixed order: "Alpha" precedes "alpha" because 'A'
    // has the lower code.
    return sign(nameA.compare(nameB));
}

}  // namespace option_order_utils

namespace default_selection_policy {

bool usesWh40kDefaultHeuristics(const GameSystem* system) {
    if (!system) return true;
    return GameProfiles::isWh40kGameSystem(system->id, system->name);
}

}  // namespace default_selection_policy

}  // namespace tallyhorn
