/*
 * Settles which unit of a force keeps the Warlord when a unit whose data demands it is added.
 * mustHold reads that demand from the unit's shared entry, and holdsMandatoryWarlord combines it
 * with the Warlord actually being chosen. yieldToHolder strips the added unit when another already
 * holds a mandatory Warlord; claim takes optional Warlords from the others. Once yieldToHolder has
 * stripped the unit, claim finds no mandatory Warlord on it and does nothing.
 */
#include "core/structure/mandatory_warlord.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "core/rules/rules_host.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/constraints_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_numbers.h"
#include "core/util/ascii_case.h"
#include "core/util/log.h"

namespace tallyhorn {

// The constraints are judged after their modifiers have run, so a minimum of 0 raised to 1 makes
// the entry required, and a minimum of 1 lowered to 0 does not. Only a minimum on selections
// within the parent counts.
bool MandatoryWarlord::requiredUnder(const Selection& parent, const SelectionEntry& entry) {
    // An absent constraint list reads as empty.
    ConstraintsService service(host_);
    for (const auto& c : service.processConstraintModifiers(entry.constraints, parent, entry, parent))
        if (c.type == "min" && c.field == "selections" && c.scope == "parent" && c.value > 0) return true;
    return false;
}

bool MandatoryWarlord::mustHold(const Selection& unit) {
    // Copied: resolving links below may touch the index the reference points into.
    const SharedList<EntryLink> links = host_.getSharedEntryForSelection(unit).entryLinks;
    if (links.empty()) return false;
    RulesEngine& engine = host_.rules();
    for (const auto& link : links) {
        // A cheap check on the link's own name avoids resolving every link; the resolved entry
        // must then be named exactly "Warlord". Links that lead to something other than a
        // selection entry are passed over.
        if (link.name.find("Warlord") == std::string::npos) continue;
        LinkTarget target = engine.index().getSelectionEntryFromEntryLink(link);
        const auto* resolved = std::get_if<SelectionEntry>(&target);
        if (!resolved || resolved->name != "Warlord") continue;
        if (requiredUnder(unit, *resolved)) return true;
    }
    return false;
}

// A chosen Warlord is recognised by its name alone, in any case.
bool MandatoryWarlord::isWarlord(const Selection& selection) {
    return equalsIgnoringAsciiCase(selection.name, "warlord");
}

// The Warlord must sit directly under the selection that demands it, but such a pair may be found
// at any depth. The name test runs first, so entries are looked up only where a Warlord is
// present.
bool MandatoryWarlord::holdsMandatoryWarlord(const Selection& selection) {
    const auto& children = selection.children();
    const bool hasWarlord = std::any_of(children.begin(), children.end(), [](const auto& c) { return isWarlord(*c); });
    if (hasWarlord && mustHold(selection)) return true;
    return std::any_of(children.begin(), children.end(), [this](const auto& c) { return holdsMandatoryWarlord(*c); });
}

// Each level is judged by its own entry, so a mandatory Warlord survives while an optional one
// elsewhere in the same unit goes. Removal comes before the descent, which then visits only the
// children that remain.
bool MandatoryWarlord::removeOptionalWarlords(Selection& selection) {
    if (!selection.selections) return false;
    auto& list = *selection.selections;
    bool removed = false;
    const bool hasWarlord = std::any_of(list.begin(), list.end(), [](const auto& c) { return isWarlord(*c); });
    if (hasWarlord && !mustHold(selection)) {
        const auto before = list.size();
        std::erase_if(list, [](const auto& c) { return isWarlord(*c); });
        removed = list.size() != before;
    }
    for (auto& child : list)
        if (removeOptionalWarlords(*child)) removed = true;
    return removed;
}

namespace {

// Removes every Warlord in the subtree; true when any went.
bool removeWarlords(Selection& selection) {
    if (!selection.selections) return false;
    auto& list = *selection.selections;
    const auto before = list.size();
    std::erase_if(list, [](const auto& c) { return MandatoryWarlord::isWarlord(*c); });
    bool removed = list.size() != before;
    for (auto& child : list)
        if (removeWarlords(*child)) removed = true;
    return removed;
}

}  // namespace

// The unit already in the force wins, and the added one loses all its Warlords, mandatory or not.
// The added unit may already be in the force, so it is skipped by address. True means that it was
// changed.
bool MandatoryWarlord::yieldToHolder(Force& force, Selection& added) {
    if (!holdsMandatoryWarlord(added)) return false;
    for (const auto& unit : force.selections) {
        if (unit.get() == &added || !holdsMandatoryWarlord(*unit)) continue;
        if (!removeWarlords(added)) return false;
        Log::info(fmt::format("{} keeps the Warlord; the new {} does not take it", unit->name, added.name));
        return true;
    }
    return false;
}

// Returns the names of the top-level units that lost a Warlord, in force order; two units of the
// same name appear twice. Units with a mandatory Warlord keep it.
std::vector<std::string> MandatoryWarlord::claim(Force& force, const Selection& added) {
    if (!holdsMandatoryWarlord(added)) return {};
    std::vector<std::string> losers;
    for (auto& unit : force.selections) {
        if (unit.get() == &added) continue;
        if (removeOptionalWarlords(*unit)) losers.push_back(unit->name);
    }
    if (!losers.empty())
        Log::info(fmt::format("Warlord moved to {} from {}", added.name, fmt::join(losers, ", ")));
    return losers;
}

}  // namespace tallyhorn
