/*
 * Writes an army list as plain text: a few heading lines, then units grouped under their primary
 * category, each followed by its nested picks as indented lines. Costs and the word after them
 * come from one CostNames value, resolved first and passed down, so the total, the unit lines and
 * the pick lines agree on which cost counts. Units are gathered into groups in roster order, the
 * groups are then put in display order, and only after that is text written for them.
 */
#include "core/export/generic_roster_text.h"

#include <cmath>

#include <fmt/format.h>

#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/rules/rules_host.h"
#include "core/roster/army_list.h"
#include "core/roster/detachment_names.h"
#include "core/roster/points_limit.h"
#include "core/roster/selection.h"
#include "core/rules/cost_service.h"
#include "core/rules/cost_names.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_numbers.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

using Names = std::vector<std::pair<std::string, std::string>>;

const GameSystem* systemOf(const RulesHost* host) { return host ? host->gameSystem() : nullptr; }

// A category's heading is its entry's name: a link's name may be a leftover of the data editor
// ("New CategoryLink").
std::string genericCategoryName(RulesHost* host, const Category& category) {
    if (host && !category.entryId.empty())
        if (const CategoryEntry* entry = host->rules().index().categoryEntryById(category.entryId); entry && !entry->name.empty())
            return entry->name;
    return category.name;
}

// Keeps what follows the last "::", as in "a::b::c" to "c"; a path without the separator is
// returned whole, and an empty one stays empty.
std::string lastSegment(const std::string& path) {
    const std::size_t at = path.rfind("::");
    return at == std::string::npos ? path : path.substr(at + 2);
}

// Writes the children depth first, two spaces deeper per level, so depth 1 starts with two spaces.
// Group names are asked for once per parent, because the ids of its children's groups are looked
// up in the parent's own list. The unit itself is written by the caller.
void writePicks(std::string& out, const Selection& selection, int depth, const CostNames& names,
                const GenericRosterText::OptionGroupNames& optionGroupNames) {
    Names groups;
    if (optionGroupNames) {
        try {
            groups = optionGroupNames(selection);
        } catch (const std::exception& e) {
            // Only the labels are lost.
            Log::debug(std::string("Generic text: option groups not found: ") + e.what());
        }
    }
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    for (const auto& child : selection.children()) {
        out += indent;
        const std::string group = lastSegment(child->entryGroupId);
        if (!group.empty())
            for (const auto& [id, name] : groups)
                if (id == group) {
                    // Group names often end in their own colon ("May exchange bolt pistol for:").
                    out += (name.ends_with(':') ? name.substr(0, name.size() - 1) : name) + ": ";
                    break;
                }
        if (child->number >= 2) out += fmt::format("{}x ", child->number);
        out += child->name;
        // Only the pick's own cost is shown, since its children print theirs on their own lines; a
        // zero or negative cost prints nothing.
        const std::int64_t points = GenericRosterText::ownPoints(*child, names);
        // The word after a points value is the game system's own ("Cans"), not always "pts".
        if (points >= 1) out += fmt::format(" ({} {})", points, names.unit());
        out += '\n';
        writePicks(out, *child, depth + 1, names, optionGroupNames);
    }
}

}  // namespace

std::int64_t GenericRosterText::ownPoints(const Selection& selection, const CostNames& names) {
    std::int64_t sum = 0;
    // Each cost is rounded before the sum is multiplied: 2.5 with number 3 gives 3 * 3 = 9, not
    // 7.5 rounded to 8. A value that parses neither way adds nothing, and a missing cost list
    // counts as 0.
    for (const auto& cost : selection.costs.value_or(std::vector<Cost>{})) {
        if (cost.name != names.points) continue;
        const std::string_view text = TextUtils::trim(cost.value);
        if (auto whole = rules_numbers::parseWholeNumber(text)) sum += *whole;
        else if (auto decimal = rules_numbers::parseDecimal(text)) sum += static_cast<std::int64_t>(std::round(*decimal));
    }
    return sum * (selection.number > 0 ? selection.number : 1);
}

std::string GenericRosterText::build(const ArmyList& list, RulesHost* host, const std::vector<std::string>& displayCategories,
                                     const OptionGroupNames& optionGroupNames) {
    const CostNames names = CostNames::of(list, systemOf(host));
    const GameProfile profile = GameProfiles::forSystemId(list.gameSystemId);
    std::string out;
    out += homebrewListDisplayName(list.name, list.catalogue) + "\n";
    // A game without a profile of its own is known by the name its game system gives it.
    const GameSystem* system = systemOf(host);
    const bool ownName = !profile.isWh40k() && !profile.isDrumvale() && system && !system->name.empty();
    out += (ownName ? system->name : std::string(profile.displayName)) + "\n";
    const std::string_view term = profile.factionTerm == "Catalogue" ? std::string_view("Faction") : profile.factionTerm;
    out += fmt::format("{}: {}\n", term, list.catalogue);
    const std::vector<std::string> detachments = selectedDetachmentNames(list);
    if (!detachments.empty()) {
        std::string joined;
        for (const auto& d : detachments) joined += (joined.empty() ? "" : ", ") + d;
        out += fmt::format("{}: {}\n", profile.subfactionTerm.empty() ? std::string_view("Subfaction") : profile.subfactionTerm,
                           joined);
    }
    const std::string pointsWord(names.unit());
    out += "Total: " + PointsLimit::label(CostService::calculateTotalPoints(list, names), PointsLimit::storedOn(list), pointsWord) +
           "\n";

    const std::string_view forceOptions = profile.subfactionHostName;
    std::vector<std::pair<std::string, std::vector<const Selection*>>> groups;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) {
            if (s->type != "unit" && s->type != "model") continue;
            // The emptiness check matters: find() with an empty string matches at 0, so without it
            // every unit would be skipped when the profile names no host.
            if (!forceOptions.empty() && s->name.find(forceOptions) != std::string::npos) continue;
            std::string name = "Other";
            for (const auto& c : s->categories.value_or(std::vector<Category>{}))
                if (c.primary) {
                    name = genericCategoryName(host, c);
                    break;
                }
            // A linear search instead of a map keeps the groups in the order the roster first
            // meets them, which is the order the leftover groups print in.
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
            if (it == groups.end()) groups.emplace_back(name, std::vector<const Selection*>{s.get()});
            else it->second.push_back(s.get());
        }

    // These pointers lead into groups, so groups must not grow from here on; a reallocation would
    // leave them dangling.
    std::vector<const std::pair<std::string, std::vector<const Selection*>>*> order;
    std::vector<bool> taken(groups.size(), false);
    for (const auto& category : displayCategories)
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].first == category) {
                order.push_back(&groups[i]);
                taken[i] = true;
            }
    // Groups whose name is in no display category, such as "Other" when it isn't listed, follow at
    // the end rather than being lost.
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (!taken[i]) order.push_back(&groups[i]);

    for (const auto* group : order) {
        out += "\n" + TextUtils::toUpperCase(group->first) + "\n";
        for (const Selection* unit : group->second) {
            if (unit->number >= 2) out += fmt::format("{}x ", unit->number);
            out += fmt::format("{} ({} {})\n", unit->name, CostService::calculateSelectionPoints(*unit, names), pointsWord);
            writePicks(out, *unit, 1, names, optionGroupNames);
        }
    }
    // Takes off the last line's line feed and any blanks before it, so the text ends without a
    // line break.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r' || out.back() == '\t'))
        out.pop_back();
    return out;
}

}  // namespace tallyhorn
