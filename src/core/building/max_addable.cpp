/*
 * Works out how many more copies of an entry fit under a receiver. It starts from the wanted
 * number and only lowers it: first by the maximums, after their modifiers, of the entry and of the
 * link targets it requires, then by the conditions of error and hide modifiers on the entry and on
 * the top-level entry. What is already taken is counted in the selection tree as it stands. The
 * running number may fall below 0 on the way and is raised to 0 at the end.
 */
#include "core/roster/entry_path.h"
#include "core/building/max_addable.h"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>
#include <vector>

#include "core/rules/modifier_groups.h"
#include "core/rules/rules_host.h"
#include "core/building/building_seams.h"
#include "core/rules/rules_engine.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

std::string_view lastSegment(std::string_view path) { return EntryPath::lastOf(path); }

// The id tells whose selections to count against the limit: the entry's own or those of a required
// link target.
struct SourceConstraint {
    Constraint constraint;
    std::string sourceId;
};

}  // namespace

std::int64_t countSelectionsRecursively(const SelectionList& selections, std::string_view id,
                                        const std::optional<std::string>& targetGroupId) {
    std::int64_t count = 0;
    for (const auto& s : selections) {
        // The size test comes first because the subtraction would otherwise wrap and substr would
        // throw. An empty id matches every selection.
        const bool idMatches = s->entryId.size() >= id.size() &&
                               std::string_view(s->entryId).substr(s->entryId.size() - id.size()) == id;
        if (idMatches && (!targetGroupId || (!s->entryGroupId.empty() &&
                                             s->entryGroupId.find(*targetGroupId) != std::string::npos)))
            count += s->number;
        // Numbers are added as they stand, not multiplied by the parent's: a selection of 2 that
        // holds a matching child of number 3 adds 3, not 6.
        count += countSelectionsRecursively(s->children(), id);
    }
    return count;
}

std::int64_t getMaxAllowedToAdd(RulesEngine& engine, const Selection& receiver, const SelectionEntry& entry,
                                std::int64_t wanted, const Selection& topLevelSection,
                                const SelectionEntry* topLevelSelectionEntry, std::int64_t parentNumber,
                                const std::optional<std::string>& selectionEntryGroupId) {
    if (wanted < 1) {
        Log::debug("  Desired number is less than 1, returning 0");
        return 0;
    }
    std::int64_t allowed = wanted;

    std::vector<SourceConstraint> sources;
    for (auto& c : building::processConstraintModifiers(engine, entry.constraints, receiver, entry, topLevelSection))
        sources.push_back({std::move(c), entry.id});
    std::unordered_set<std::string> requiredLinkTargets;
    for (const auto& link : entry.entryLinks) {
        LinkTarget target = engine.index().getSelectionEntryFromEntryLink(link);
        const auto* t = std::get_if<SelectionEntry>(&target);
        if (!t) continue;
        bool required = false;
        // Any "min" of scope "parent" on the target marks it as required, whatever its value. Its
        // own maximums then bind the entry too, and its id is kept for the filter on top-level
        // modifiers below.
        for (const auto& c : t->constraints)
            if (c.scope == "parent" && c.type == "min") required = true;
        if (!required) continue;
        requiredLinkTargets.insert(t->id);
        for (auto& c : building::processConstraintModifiers(engine, t->constraints, receiver, *t, topLevelSection))
            sources.push_back({std::move(c), t->id});
    }

    const std::string_view receiverSegment = lastSegment(receiver.entryId);
    const std::string_view topSegment = lastSegment(topLevelSection.entryId);
    for (const auto& [c, sourceId] : sources) {
        // A negative maximum sets no limit.
        if (c.type != "max" || c.value < 0) continue;
        const std::string& scope = c.scope;
        std::int64_t count = 0;
        std::int64_t limit = c.value;
        if (scope == receiverSegment) {
            count = countSelectionsRecursively(receiver.children(), sourceId);
        } else if (scope == "parent" && selectionEntryGroupId) {
            // The limit grows with the parent's number: a maximum of 2 with parentNumber 5 allows
            // 10, so 4 already in the group leave 6. This branch needs a group id.
            count = countSelectionsRecursively(receiver.children(), sourceId, selectionEntryGroupId);
            limit = c.value * parentNumber;
        } else if (scope == topSegment || scope == "unit" || scope == "root-entry") {
            count = countSelectionsRecursively(topLevelSection.children(), sourceId);
        } else {
            // A maximum in a scope that none of the branches handles does not lower the number
            // here.
            continue;
        }
        allowed = std::min(allowed, limit - count);
    }

    struct Marked {
        const Modifier* modifier;
        bool fromTop;
    };
    // The list points into the two entries' modifiers instead of copying them, and remembers which
    // came from the top-level entry because those pass an extra filter.
    std::vector<Marked> modifiers;
    for (const auto& m : entry.modifiers) modifiers.push_back({&m, false});
    if (topLevelSelectionEntry)
        for (const auto& m : topLevelSelectionEntry->modifiers) modifiers.push_back({&m, true});
    for (const auto& [m, fromTop] : modifiers) {
        if (m->type == "add" && m->field == "error" && (!m->conditions.empty() || !m->conditionGroups.empty())) {
            // The modifier's own conditions and those of its groups go into one flat list. Each
            // then lowers the number by itself, however the groups combine them.
            std::vector<Condition> conditions(m->conditions.begin(), m->conditions.end());
            for (const auto& g : m->conditionGroups)
                for (auto& c : getAllConditionsFromGroup(g)) conditions.push_back(std::move(c));
            for (const auto& cond : conditions) {
                // A count across the force or the roster is not the receiver's children: what
                // it limits is the unit in its force (a faction's "no more than two of these
                // characters" naming the unit itself), not the options added under it. Counted
                // among the children it would forbid every option of the unit.
                if (cond.scope == "force" || cond.scope == "roster") {
                    Log::debug("Skipping error mod counted in scope " + cond.scope + ": " + cond.childId);
                    continue;
                }
                // The top-level entry's modifiers speak of the whole unit, so one of its
                // conditions counts only if it names a required link target or the receiver
                // itself.
                if (fromTop && !requiredLinkTargets.count(cond.childId) && cond.childId != receiverSegment) {
                    Log::debug("Skipping top level mod without relevant childId: " + cond.childId);
                    continue;
                }
                const std::int64_t count =
                    engine.counts().countMatchingSelections(receiver.children(), cond.childId);
                // The number stops just short of what would set the error off. With 1 taken,
                // "greaterThan" 3 leaves 3 - 1 = 2, while "atLeast" 3 is met one sooner and leaves
                // 3 - 1 - 1 = 1.
                if (cond.type == "greaterThan") allowed = std::min(allowed, cond.value - count);
                else if (cond.type == "atLeast" || cond.type == "equalTo")
                    allowed = std::min(allowed, cond.value - 1 - count);
            }
        } else if (m->type == "set" && m->field == "hidden" && m->value == "true" && !m->conditions.empty()) {
            // Only the first condition is read, and only when its scope is the receiver's id. Once
            // it is met by what the receiver holds, nothing more may be added.
            const Condition& cond = m->conditions.front();
            if (cond.scope == receiverSegment) {
                const std::int64_t count = countSelectionsRecursively(receiver.children(), cond.childId);
                if (cond.type == "atLeast" && count >= cond.value) {
                    Log::debug(fmt::format("    Current count compares to true with value {}, setting max allowed to 0",
                                           cond.value));
                    allowed = 0;
                }
            }
        }
    }
    if (Log::debugEnabled()) Log::debug(fmt::format("  Final max allowed: {}", allowed));
    return std::max<std::int64_t>(allowed, 0);
}

}  // namespace tallyhorn
