/*
 * Finds the units joined by attachment and classifies modifiers whose effect may concern such a
 * joined group. An attachment is stored on one side only, as an id in `attached`, so the lookups
 * read it from both ends and across the top-level selections of every force. The tests on
 * modifiers combine scope, path and conditions with the wording of the selection's profiles or the
 * detachment choices in the list. A last check compares a modifier with those of another entry, to
 * see whether that entry already brings the same effect.
 */
#include "core/roster/entry_path.h"
#include "core/rules/attached_buff_service.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/gamedata/modifier.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/util/regex.h"

namespace tallyhorn {
namespace {

// The phrases by which an ability's description says it acts on the bearer's whole unit.
const Regex& unitScopePhrases() {
    // Compiled once, on first use. The patterns know only the straight apostrophe, so text has to
    // go through plainApostrophes before the search.
    static const Regex phrases(
        "\\bin this unit\\b|\\bthis unit'?s\\b|\\bthe bearer'?s unit\\b|\\bof this unit\\b|\\bthis unit has\\b",
        Regex::caseless);
    return phrases;
}

// Typographic apostrophes and accents (U+2018, U+2019, U+02BC, U+00B4, U+0060) as "'".
std::string plainApostrophes(std::string_view text) {
    static constexpr std::string_view kMarks[] = {"\xE2\x80\x98", "\xE2\x80\x99", "\xCA\xBC", "\xC2\xB4", "`"};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        // Each mark starts with an ASCII byte or a UTF-8 lead byte, so none can match in the
        // middle of another character. Near the end of the text substr returns fewer bytes and the
        // comparison simply fails.
        for (auto mark : kMarks)
            if (text.substr(i, mark.size()) == mark) {
                out.push_back('\'');
                i += mark.size();
                replaced = true;
                break;
            }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

bool hasIntersection(const std::set<std::string>& a, const std::set<std::string>& b) {
    for (const auto& x : a)
        if (b.count(x)) return true;
    return false;
}

}  // namespace

std::vector<const Selection*> AttachedBuffService::attachmentPartners(const ArmyList& list, const Selection& selection) {
    std::vector<const Selection*> out;
    // An absent and an empty `attached` are treated alike: the selection points to nothing.
    const std::string attached = selection.attached.value_or("");
    for (const auto& force : list.forces()) {
        for (const auto& top : force->selections) {
            // Compared by id as well as by address, so another selection carrying the same id is
            // not taken for a partner.
            if (top.get() == &selection || top->id == selection.id) continue;
            // Only direct links count, in either direction. With leaders L1 and L2 both attached
            // to U, U has two partners while L1 has only U; attachmentGroupMembers also finds L2
            // from L1.
            const bool target = !attached.empty() && top->id == attached;
            const bool attachedHere = top->attached && !top->attached->empty() && *top->attached == selection.id;
            if (target || attachedHere) out.push_back(top.get());
        }
    }
    return out;
}

std::vector<const Selection*> AttachedBuffService::attachmentGroupMembers(const ArmyList& list,
                                                                          const Selection& selection) {
    // The keys are views of ids held by the selections, so the list must not change while the maps
    // are in use. If an id occurs twice, the later selection is the one found.
    std::unordered_map<std::string_view, const Selection*> byId;
    std::vector<const Selection*> all;
    for (const auto& force : list.forces())
        for (const auto& top : force->selections) {
            byId[top->id] = top.get();
            all.push_back(top.get());
        }
    // Undirected links; each id's neighbours in insertion order, without repeats.
    std::unordered_map<std::string_view, std::vector<std::string_view>> neighbours;
    auto link = [&](std::string_view a, std::string_view b) {
        auto& n = neighbours[a];
        // Two selections that name each other would otherwise enter the same link twice.
        for (auto x : n)
            if (x == b) return;
        n.push_back(b);
    };
    for (const Selection* s : all) {
        // Links to ids that are not top-level selections are left out. This also guarantees that
        // the lookup in byId below finds a selection and never adds a null one.
        if (!s->attached || s->attached->empty() || !byId.count(*s->attached)) continue;
        link(s->id, *s->attached);
        link(*s->attached, s->id);
    }
    std::vector<const Selection*> out;
    // Marking the start as visited keeps it out of the result and stops the walk from going round
    // in circles.
    std::unordered_set<std::string_view> visited{selection.id};
    std::vector<std::string_view> stack{selection.id};
    while (!stack.empty()) {
        // With L1 and L2 attached to U, a walk from L1 first adds U and then, from U, L2. A
        // selection without links has no neighbours and gives an empty result.
        auto id = stack.back();
        stack.pop_back();
        auto it = neighbours.find(id);
        if (it == neighbours.end()) continue;
        for (auto next : it->second) {
            if (!visited.insert(next).second) continue;
            out.push_back(byId[next]);
            stack.push_back(next);
        }
    }
    return out;
}

bool AttachedBuffService::declaresUnitScope(const Selection& selection) {
    const Regex& phrases = unitScopePhrases();
    if (!selection.profiles) return false;
    // Only a characteristic named exactly "Description" is read, and one matching phrase in any
    // profile is enough.
    for (const auto& profile : *selection.profiles)
        for (const auto& c : profile.characteristics)
            if (c.name == "Description" && !c.value.empty() && phrases.search(plainApostrophes(c.value))) return true;
    return false;
}

bool AttachedBuffService::isUnitScopeUpgradeBuff(const Modifier& modifier, const Selection& selection) {
    // The text search comes last, so it runs only for upgrades whose modifier has the right scope.
    return modifier.scope && *modifier.scope == "root-entry" && selection.type == "upgrade" &&
           declaresUnitScope(selection);
}

bool AttachedBuffService::isExtendableLocalForcesUnitBuff(const Modifier& modifier, const Selection& selection,
                                                          const Selection& topLevelSelection, const ArmyList& list) {
    if (!modifier.affects || modifier.affects->find(".forces.") == std::string::npos) return false;
    // An absent or empty scope is refused just like the two army-wide ones; only a named, narrower
    // scope goes on.
    if (!modifier.scope || modifier.scope->empty() || *modifier.scope == "roster" || *modifier.scope == "force")
        return false;
    if (selection.type != "upgrade") return false;
    // Without a partner there is nobody to extend the effect to.
    if (attachmentPartners(list, topLevelSelection).empty()) return false;
    return declaresUnitScope(selection);
}

std::unordered_set<std::string> AttachedBuffService::selectedDetachmentEntryIds(const ArmyList& list) {
    std::unordered_set<std::string> ids;
    for (const auto& force : list.forces())
        for (const auto& top : force->selections) {
            // Detachments are recognised by their name, case included, among the top-level
            // selections; the chosen ones are the direct children.
            if (top->name.find("Detachment") == std::string::npos) continue;
            for (const auto& child : top->children()) {
                // The last segment of the link path is the entry's own id, the form compared with
                // a condition's childId: "a::b::c" gives "c".
                const std::string_view last = EntryPath::lastOf(child->entryId);
                if (!last.empty()) ids.emplace(last);
            }
        }
    return ids;
}

bool AttachedBuffService::isDetachmentGatedLeaderBuff(const Modifier& modifier, const Selection& selection,
                                                      const Selection& topLevelSelection, const ArmyList& list) {
    // Applies to modifiers on the top-level selection itself, not on something below it.
    if (selection.id != topLevelSelection.id || modifier.conditions.empty()) return false;
    const auto detachments = selectedDetachmentEntryIds(list);
    if (detachments.empty()) return false;
    // A single condition naming a chosen detachment is enough. The condition is not evaluated,
    // only its scope and childId are compared.
    for (const auto& c : modifier.conditions)
        if ((c.scope == "force" || c.scope == "roster") && detachments.count(c.childId)) return true;
    return false;
}

bool AttachedBuffService::isRecursiveRangedWeaponAffects(const std::optional<std::string>& affects) {
    // The two tests may share a dot, so "self.entries.recursive.profiles.Ranged Weapons" passes
    // with nothing between them, as does a path with further segments there.
    return affects && affects->starts_with("self.entries.recursive.") && affects->ends_with(".profiles.Ranged Weapons");
}

std::optional<std::string> AttachedBuffService::profileTarget(const std::optional<std::string>& affects) {
    if (!affects) return std::nullopt;
    static constexpr std::string_view kMarker = ".profiles.";
    const auto first = affects->find(kMarker);
    if (first == std::string::npos) return std::nullopt;
    // A second marker leaves no single target, so such a path gives none.
    // "self.entries.recursive.profiles.Unit" gives "Unit".
    if (affects->find(kMarker, first + kMarker.size()) != std::string::npos) return std::nullopt;
    std::string target = affects->substr(first + kMarker.size());
    if (target.empty()) return std::nullopt;
    return target;
}

void AttachedBuffService::collectArmyScopedConditionChildIds(const SharedList<Condition>& conditions,
                                                             const SharedList<ConditionGroup>& groups,
                                                             std::set<std::string>& out) {
    for (const auto& c : conditions)
        if ((c.scope == "force" || c.scope == "roster") && !c.childId.empty()) out.insert(c.childId);
    // Adds to the same set at every depth, so ids from nested groups and from earlier calls are
    // merged.
    for (const auto& g : groups) collectArmyScopedConditionChildIds(g.conditions, g.conditionGroups, out);
}

bool AttachedBuffService::partnerSourcesEquivalentBuff(const SelectionEntry& entry, const Modifier& modifier) {
    const auto target = profileTarget(modifier.affects);
    if (!target) return false;
    std::set<std::string> armyIds;
    collectArmyScopedConditionChildIds(modifier.conditions, modifier.conditionGroups, armyIds);
    // Without an army-wide condition there is nothing to recognise an equivalent by, and the
    // answer is no.
    if (armyIds.empty()) return false;
    auto matches = [&](const Modifier& candidate, const SharedList<Condition>& groupConditions,
                       const SharedList<ConditionGroup>& groupGroups) {
        if (candidate.type != modifier.type || candidate.field != modifier.field || candidate.value != modifier.value)
            return false;
        // Only the part after ".profiles." has to agree: "group.profiles.Unit" and
        // "self.entries.recursive.profiles.Unit" both target "Unit". A candidate without a target
        // cannot match, as the one sought has one.
        if (profileTarget(candidate.affects) != target) return false;
        std::set<std::string> ids;
        collectArmyScopedConditionChildIds(candidate.conditions, candidate.conditionGroups, ids);
        // Conditions on a modifier group apply to its modifiers too, so their ids count as the
        // candidate's own. One id in common with the modifier is then enough.
        collectArmyScopedConditionChildIds(groupConditions, groupGroups, ids);
        return hasIntersection(ids, armyIds);
    };
    // Modifiers outside a group have no group conditions, hence the empty lists.
    for (const auto& m : entry.modifiers)
        if (matches(m, {}, {})) return true;
    for (const auto& g : entry.modifierGroups)
        for (const auto& m : g.modifiers)
            if (matches(m, g.conditions, g.conditionGroups)) return true;
    return false;
}

}  // namespace tallyhorn
