/*
 * Fills one option group of a selection with the choices a new unit starts with. GroupFill does
 * the work for a single group: run() rejects groups that must stay empty, then takes genericPath
 * or wh40kPath depending on the game system. Every phase adds through addOrUpdateSelection, which
 * also keeps the running model count that the phases compare with the group's limits. Nested
 * groups are filled by recurse(), which calls back into addDefaultSelectionsInGroup with a fresh
 * GroupFill. Limits depend on what has already been chosen, so the order of the phases matters.
 */
#include "core/roster/entry_path.h"
#include "core/building/default_selections.h"

#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/rules/profile_resolution.h"
#include "core/gamedata/game_data_ids.h"
#include "core/rules/rules_host.h"
#include "core/building/building_seams.h"
#include "core/roster/child_selection_ops.h"
#include "core/building/child_selection_builder.h"
#include "core/building/entry_tests.h"
#include "core/building/max_addable.h"
#include "core/building/quantity_adjustment.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_numbers.h"
#include "core/rules/rules_placeholders.h"
#include "core/rules/size_reconciler.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

// No maximum, throughout the default filling.
constexpr std::int64_t noMax = 99;

// Test A: the child's group path contains the group's id.
std::int64_t modelsInGroupOf(const Selection& receiver, const std::string& groupId) {
    // Models of groups nested below this one count as well: a child with the path "g1::g2" counts
    // for g1 and for g2. Children without a group are left out.
    std::int64_t n = 0;
    for (const auto& c : receiver.children())
        if (!c->entryGroupId.empty() && c->entryGroupId.find(groupId) != std::string::npos) n += c->number;
    return n;
}

// Test B: the last part of the child's group path is the group's id.
std::int64_t modelsDirectlyIn(const Selection& receiver, const std::string& groupId) {
    // Narrower than the test above: a child with the path "g1::g2" counts for g2 but not for g1.
    std::int64_t n = 0;
    for (const auto& c : receiver.children())
        if (!c->entryGroupId.empty() && EntryPath::lastOf(c->entryGroupId) == groupId) n += c->number;
    return n;
}

// Test C, to any depth.
std::int64_t countGroupRecursively(const SelectionList& selections, const std::string& groupId) {
    // Each selection adds its own number as it stands; it is not multiplied by the number of its
    // parent.
    std::int64_t n = 0;
    for (const auto& s : selections) {
        if (!s->entryGroupId.empty() && s->entryGroupId.ends_with(groupId)) n += s->number;
        n += countGroupRecursively(s->children(), groupId);
    }
    return n;
}

// What a default amount gives a receiver of `copies` copies: a whole number is taken once per
// copy; a list ("1,0,0,0") gives each copy of the parent its own amount, the first copy the first
// (a unit's champion on its first model, the musician on its second), copies past the list none.
// The copies of one selection are counted together, so they take the sum of their amounts.
std::optional<std::int64_t> defaultAmountFor(std::string_view text, std::int64_t copies) {
    // No result means that the entry states no usable amount, which callers treat as "no default",
    // the same as 0.
    if (text.empty()) return std::nullopt;
    if (text.find(',') == std::string_view::npos) {
        const auto one = rules_numbers::parseWholeNumber(text);
        if (!one) return std::nullopt;
        // "2" for three copies gives 6.
        return *one * copies;
    }
    std::int64_t sum = 0;
    std::size_t start = 0;
    // "1,0,0,0" for three copies reads 1, 0 and 0 and gives 1. "1,1" for five copies gives 2:
    // after the last part start lies past the end of the text, so the remaining copies add
    // nothing.
    for (std::int64_t copy = 0; copy < copies && start <= text.size(); ++copy) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const auto one = rules_numbers::parseWholeNumber(text.substr(start, end - start));
        // One unreadable part spoils the whole list, but parts beyond the number of copies are not
        // looked at.
        if (!one) return std::nullopt;
        // A negative part counts as 0 and does not take away from the other copies.
        sum += std::max<std::int64_t>(*one, 0);
        start = end + 1;
    }
    return sum;
}

// A choice of the group together with the link it came through. The entry is held by value;
// directEntriesUpToMin keeps pointers to it, so the candidate list must not grow once the filling
// has begun.
struct CandidateEntry {
    SelectionEntry entry;
    std::optional<std::string> linkId;
};

std::string joinIds(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id;
    return out;
}

// Order in which free wargear is offered, highest first: everything that is no drone, then other
// drones, shield drones, gun drones and marker drones. The specific names are tested before the
// bare "drone", which would match them all.
int wargearRank(const std::string& name) {
    const std::string lower = rules_numbers::toLowerAscii(name);
    if (lower.find("shield drone") != std::string::npos) return 3;
    if (lower.find("gun drone") != std::string::npos) return 2;
    if (lower.find("marker drone") != std::string::npos) return 1;
    if (lower.find("drone") != std::string::npos) return 4;
    return 5;
}

// One call of the default filling: the receiver, the group and the state its phases share.
class GroupFill {
public:
    // Keeps references to everything it is given, so an instance is meant to live for one call of
    // run().
    GroupFill(RulesHost& host, Selection& receiver, const SelectionEntryGroup& group, const Selection& top,
              const DefaultFillOptions& o)
        : receiver_(receiver), group_(group), top_(top), options_(o), host_(host), engine_(host_.rules()) {}

    void run();

private:
    // Constraint readings.
    std::vector<Constraint> evaluated(const SelectionEntry& e) {
        // Applies the modifiers to the constraints against the receiver as it is at this moment.
        // The result can differ after each add, which is why the phases evaluate again instead of
        // keeping an early answer.
        return building::processConstraintModifiers(engine_, e.constraints, receiver_, e, receiver_);
    }
    std::vector<Constraint> evaluated(const SelectionEntryGroup& g) {
        return building::processConstraintModifiers(engine_, g.constraints, receiver_, g, receiver_);
    }
    // A negative maximum is passed over as no limit. An empty result leaves it to the caller what
    // "no maximum" stands for: some take noMax, others 0 or 1.
    static std::optional<std::int64_t> firstSelectionsMax(const std::vector<Constraint>& cs) {
        for (const auto& c : cs)
            if (c.field == "selections" && c.type == "max" && c.value >= 0) return c.value;
        return std::nullopt;
    }
    // The pointer leads into the given vector, so the caller must hold the evaluated constraints
    // in a variable for as long as it uses the result.
    static const Constraint* firstSelectionsMin(const std::vector<Constraint>& cs) {
        for (const auto& c : cs)
            if (c.field == "selections" && c.type == "min") return &c;
        return nullptr;
    }
    // With withGroup the check is also told the number of parents and the id of this group.
    std::int64_t maxAllowed(const SelectionEntry& e, std::int64_t wanted, bool withGroup = false) {
        if (withGroup)
            return getMaxAllowedToAdd(engine_, receiver_, e, wanted, top_, options_.topLevelSelectionEntry,
                                      options_.parentNumber, group_.id);
        return getMaxAllowedToAdd(engine_, receiver_, e, wanted, top_, options_.topLevelSelectionEntry);
    }

    // As many of an entry of a nested group as may be added, within the nested group's error
    // modifiers ("max 1 meltagun per 5 models") on what the entry brings: itself, a choice of
    // the group, and what it carries by its own minimums.
    std::int64_t maxAllowedIn(const SelectionEntryGroup& nested, const SelectionEntry& e, std::int64_t wanted) {
        const std::int64_t n = maxAllowed(e, wanted);
        // Without modifiers the nested group sets no further bound.
        if (n < 1 || nested.modifiers.empty()) return n;
        // What one added copy changes in the counts: the group and the entry each rise by 1. An
        // entry that brings a child with a minimum of 2 also raises that child by 2.
        std::vector<RaisedCount> raised{{nested.id.view(), 1}, {e.id.view(), 1}};
        auto carried = [&](std::string_view id, const SharedList<Constraint>& cs) {
            // The first positive minimum per parent decides; further ones on the same child are
            // not added to it.
            for (const auto& c : cs)
                if (c.type == "min" && c.field == "selections" && c.scope == "parent" && c.value > 0) {
                    raised.push_back({id, c.value});
                    return;
                }
        };
        for (const auto& child : e.selectionEntries) carried(child.id.view(), child.constraints);
        // For a link, the minimum stands on the link, but what is counted is the entry it points
        // to.
        for (const auto& link : e.entryLinks) carried(link.targetId.view(), link.constraints);
        return std::min(n, errorModifierRoom(engine_.counts(), nested.modifiers, receiver_.children(), raised));
    }

    void refreshLimits();
    void addOrUpdateSelection(const SelectionEntry& entry, std::int64_t value, const std::optional<std::string>& linkId = {},
                              const std::string& nestedGroupId = {});
    void genericPath(const std::vector<Constraint>& groupConstraints);
    void wh40kPath(const std::vector<Constraint>& groupConstraints);
    void battleSizeDefault();
    void fillDirectMinEntries();
    std::int64_t calculateModelsNeededToMin(const SelectionEntry& entry, const Constraint& constraint);
    void firstNestedPass();
    void secondNestedPass();
    void directEntriesUpToMin();
    void addMaxOptionalWargear(std::int64_t maximum, std::int64_t current, std::vector<std::string> skip);
    void defaultEntryPhase();
    void recurse();

    Selection& receiver_;
    const SelectionEntryGroup& group_;
    const Selection& top_;
    const DefaultFillOptions& options_;
    RulesHost& host_;
    // Initialised from host_, so it has to be declared after it.
    RulesEngine& engine_;

    bool useHeuristics_ = true;
    // Models in this group and the groups below it. run() sets it, addOrUpdateSelection raises it,
    // and wh40kPath counts afresh after the recursion.
    std::int64_t modelsInGroup_ = 0;
    // Entries for which this call made a new child; those it only topped up are not listed. Later
    // phases use the list to pass over entries already dealt with.
    std::vector<std::string> createdEntryIds_;
    // The group's minimum as last evaluated, times the number of parents. refreshLimits compares
    // the new reading with it.
    std::int64_t groupMin_ = 0;
    // The mark modelsInGroup_ has to reach before the minimum-driven phases stop.
    std::int64_t remainingMin_ = 0;
    // A total for the group, not the room left, so phases subtract modelsInGroup_ from it.
    std::int64_t groupMax_ = noMax;
    std::vector<CandidateEntry> candidates_;
    std::vector<SelectionEntryGroup> nestedGroups_;
    std::unordered_set<std::string> nestedGroupIds_;
    // Set when the minimum of a direct entry falls with each model taken in a nested group, so
    // that the nested groups must be filled first.
    bool minsAfterNestedGroups_ = false;
    bool isUnitSizeGroup_ = false;
};

// Decides whether the group may be filled at all, then hands over to one of the two paths. The
// model count has to be taken before either path starts, since both measure their limits against
// it.
void GroupFill::run() {
    const std::string quoted = "\"" + group_.name + "\"";
    if (Log::debugEnabled()) Log::debug(fmt::format("Checking group: {} (length: {})", quoted, group_.name.size()));
    useHeuristics_ = building::usesWh40kDefaultHeuristics(host_.gameSystem());
    // "Default Entry" is also the name wh40kPath gives to the placeholders for links that are no
    // groups. recurse() passes those on like any nested group, and they end here.
    if (group_.name == "Default Entry" ||
        (useHeuristics_ && (group_.name == "Crusade" || top_.name == "Order of Battle"))) {
        Log::debug("Skipping group: " + quoted + " - matched exclusion criteria");
        return;
    }
    if (Log::debugEnabled()) {
        Log::debug(fmt::format("=== Processing group: {} with parentNumber: {} ===", group_.name, options_.parentNumber));
        Log::debug("Group ID: " + group_.id);
    }
    if (useHeuristics_) {
        // Choices of this kind are left to the user, so the whole group stays empty whatever
        // minimum it states.
        if (nameLooksLikeEnhancementOrUpgrade(group_.name)) {
            Log::debug("Tried to auto-add enhancement/upgrade group " + quoted + " to " + receiver_.name + ", skipping");
            return;
        }
        for (const char* word : {"Battle Traits", "Battle Tallies", "Relics", "Battle Honours", "Battle Scars"}) {
            if (group_.name.find(word) != std::string::npos) {
                Log::debug("Tried to add " + rules_numbers::toLowerAscii(word) + " to " + receiver_.name + ", skipping");
                return;
            }
        }
    }
    if (host_.isEntryHidden(group_)) {
        Log::warning("Group " + group_.name + " is hidden, skipping");
        return;
    }
    modelsInGroup_ = modelsInGroupOf(receiver_, group_.id);
    const auto groupConstraints = evaluated(group_);
    if (!useHeuristics_) genericPath(groupConstraints);
    else wh40kPath(groupConstraints);
}

// The one gate for adding: it refuses entries that must not be taken by default, then raises an
// existing child or builds a new one. modelsInGroup_ rises only if nothing was refused, so callers
// should rely on it and not on the amount they asked for.
void GroupFill::addOrUpdateSelection(const SelectionEntry& entry, std::int64_t value,
                                     const std::optional<std::string>& linkId, const std::string& nestedGroupId) {
    if (Log::debugEnabled()) Log::debug(fmt::format("Attempting to add/update {} with value: {}", entry.name, value));
    // Callers may pass 0 when no room was left, as addMaxOptionalWargear does without a check of
    // its own.
    if (value < 1) {
        Log::debug("    Value to add is less than 1, skipping");
        return;
    }
    if (isSuppressedEntryName(entry.name)) {
        Log::debug("Entry " + entry.name + " is suppressed, skipping default add");
        return;
    }
    // Not only the entry is tested: if the group, the receiver or the unit itself has such a name,
    // nothing below it is added by default.
    if (useHeuristics_ && (entryIsEnhancement(entry) || nameLooksLikeEnhancementOrUpgrade(entry.name) ||
                           nameLooksLikeEnhancementOrUpgrade(group_.name) ||
                           nameLooksLikeEnhancementOrUpgrade(receiver_.name) ||
                           nameLooksLikeEnhancementOrUpgrade(top_.name))) {
        Log::debug("Entry " + entry.name + " is an enhancement/upgrade, skipping default add");
        return;
    }
    if (entryIsOptionalAssociation(entry)) {
        Log::debug("Entry " + entry.name + " is optional model-associated wargear, skipping default add");
        return;
    }
    if (host_.isEntryHidden(entry, &top_)) {
        Log::warning("Entry " + entry.name + " is hidden, skipping");
        return;
    }
    const std::string expected = EntryPath::join(receiver_.entryId, entry.id);
    // For a choice made on behalf of a nested group, that group is the one to compare with, not
    // the group this call fills.
    const std::string_view ownGroup = nestedGroupId.empty() ? group_.id.view() : std::string_view(nestedGroupId);
    Selection* existing = nullptr;
    if (Log::debugEnabled()) {
        Log::debug("  Searching for existing selection with:");
        Log::debug("    Expected Entry ID: " + expected);
        std::string expectedGroup = "null";
        if (!group_.id.empty())
            expectedGroup = EntryPath::join(options_.parentGroupId.empty() ? entry.entryLinkid.str() : options_.parentGroupId, group_.id);
        Log::debug("    Expected Group ID: " + expectedGroup);
    }
    for (const auto& c : receiver_.children()) {
        if (Log::debugEnabled()) {
            Log::debug("    Checking selection: " + c->name);
            Log::debug("      Found Entry ID: " + c->entryId);
            Log::debug("      Found Group ID: " + c->entryGroupId);
        }
        // The same entry chosen in another group (a second weapon mount) is a choice of its own.
        if (c->entryId == expected && (useHeuristics_ || EntryPath::lastOf(c->entryGroupId) == ownGroup)) {
            existing = c.get();
            break;
        }
    }
    // A child without an id is not treated as an existing one, and a new child is made.
    if (!existing || existing->id.empty()) {
        if (Log::debugEnabled()) Log::debug(fmt::format("  Creating new {} with number: {}", entry.name, value));
        // Both ids go into the path, so the child counts for this group in modelsInGroupOf but
        // belongs directly to the nested group in modelsDirectlyIn.
        const std::string groupPath = nestedGroupId.empty() ? group_.id.str() : EntryPath::join(group_.id, nestedGroupId);
        const SharedGameData& shared = host_.sharedData();
        SelectionEntry resolved = resolveProfiles(host_, entry, shared.sharedProfiles, shared.sharedSelectionEntries,
                                                  shared.sharedInfoGroups, shared.sharedRules);
        if (Log::debugEnabled()) Log::debug(fmt::format("  Entry profiles: {}", resolved.profiles.size()));
        AddSelectionOptions add;
        add.selectionEntryGroupId = EntryPath::joinOrTail(options_.parentGroupId, groupPath);
        add.numberToAdd = value;
        add.topLevelSection = &top_;
        if (linkId && !linkId->empty()) add.entryLinkId = *linkId;
        addSelectionToSelection(host_, receiver_, resolved, add);
        createdEntryIds_.push_back(entry.id);
    } else {
        if (Log::debugEnabled())
            Log::debug(fmt::format("  Found existing {}: updating from {} to {}", entry.name, existing->number,
                                   existing->number + value));
        // The number of the child and those of its own children have to rise together, or a second
        // model would come without its equipment.
        existing->number += value;
        ChildSelectionOps::updateChildSelections(*existing, entry, value);
    }
    modelsInGroup_ += value;
    if (Log::debugEnabled()) {
        Log::debug(fmt::format("Models added: {}", value));
        Log::debug(fmt::format("Total models added: {}", modelsInGroup_));
    }
}

// The path for systems without the special heuristics: collect the choices, meet the entries'
// minimums, apply stated default amounts, fall back to the group's default entry and then go down
// into nested groups. Each step looks at what the ones before it added.
void GroupFill::genericPath(const std::vector<Constraint>& groupConstraints) {
    for (const auto& e : group_.selectionEntries) {
        SelectionEntry processed = engine_.index().getProcessedSelectionEntry(e);
        // The shared copy lacks what the link that brought the entry here says of its default.
        if (!e.defaultAmount.empty()) processed.defaultAmount = e.defaultAmount;
        candidates_.push_back({std::move(processed), std::string()});
    }
    for (const auto& g : group_.selectionEntryGroups) nestedGroups_.push_back(g);
    for (const auto& link : group_.entryLinks) {
        // One lookup serves both kinds of target. A target with an empty id was not resolved and
        // is dropped.
        LinkTarget target = building::linkTargetForDefaults(engine_, link, {.allowGroups = true});
        if (auto* g = std::get_if<SelectionEntryGroup>(&target)) {
            if (!g->id.empty()) nestedGroups_.push_back(std::move(*g));
        } else if (auto* e = std::get_if<SelectionEntry>(&target); e && !e->id.empty()) {
            candidates_.push_back({std::move(*e), link.id});
        }
    }
    for (const auto& [entry, linkId] : candidates_) {
        for (const auto& c : evaluated(entry)) {
            // Only a minimum per parent is scaled and filled. A minimum of 1 for five parents
            // gives 5. The first one that fits decides, so two such constraints do not add up.
            if (c.type == "min" && c.field == "selections" && c.value > 0 && c.scope == "parent") {
                addOrUpdateSelection(entry, c.value * options_.parentNumber, linkId);
                break;
            }
        }
    }
    // The amount an entry or its link says a new selection starts with, within what the group
    // allows per parent.
    std::int64_t room = noMax;
    // The maximum holds per parent: 1 for five parents leaves room for 5 in all.
    if (const auto max = firstSelectionsMax(groupConstraints)) room = *max * options_.parentNumber;
    for (const auto& [entry, linkId] : candidates_) {
        const std::optional<std::int64_t> amount = defaultAmountFor(entry.defaultAmount, options_.parentNumber);
        if (!amount || *amount < 1) continue;
        // The minimum step has already given this entry its number, and the default amount must
        // not come on top.
        if (std::find(createdEntryIds_.begin(), createdEntryIds_.end(), entry.id.str()) != createdEntryIds_.end()) continue;
        // With room for 3 and 2 models present, an amount of 2 is cut to 1. A full group gives 0
        // or less and is left as it is.
        const std::int64_t n = std::min(*amount, room - modelsInGroup_);
        if (n > 0) addOrUpdateSelection(entry, n, linkId);
    }
    // The default entry is a fallback for a group that the steps above left empty.
    if (!group_.defaultSelectionEntryId.empty() && modelsInGroup_ == 0) {
        // One per parent, or as many as a minimum the group's modifiers raised asks (one volkite
        // cavitor per model of the squad), within the group's maximum.
        std::int64_t n = options_.parentNumber;
        // For five parents with a minimum of 2 each, n rises from 5 to 10; with room for 8 it
        // stops at 8. The outer max keeps n from falling below one per parent.
        if (const auto min = firstSelectionsMin(groupConstraints); min && min->value * options_.parentNumber > n)
            n = std::max(n, std::min(min->value * options_.parentNumber, room));
        for (const auto& [entry, linkId] : candidates_) {
            // The default id may name the entry itself or the link that leads to it.
            if (entry.id == group_.defaultSelectionEntryId || (linkId && *linkId == group_.defaultSelectionEntryId)) {
                addOrUpdateSelection(entry, n, linkId);
                break;
            }
        }
    }
    recurse();
}

// The path with the special heuristics: work out the limits, collect the choices, fill minimums
// and nested groups, then add free wargear and a default entry. Whether the direct minimums come
// before or after the nested groups depends on the data.
void GroupFill::wh40kPath(const std::vector<Constraint>& gc) {
    const Constraint* minC = firstSelectionsMin(gc);
    // A minimum without an id counts as none. A minimum of 1 for three parents gives 3.
    groupMin_ = (minC && !minC->id.empty() ? minC->value : 0) * options_.parentNumber;
    std::int64_t parentMax = noMax;
    std::int64_t unitMax = noMax;
    const Constraint* unitMaxC = nullptr;
    // Maxima per parent and those with a wider scope are kept apart, the smallest of each kind,
    // because only the first kind grows with the number of parents.
    for (const auto& c : gc) {
        if (c.field != "selections" || c.type != "max" || c.id.empty() || c.value < 0) continue;
        if (c.scope == "parent") {
            if (c.value < parentMax) parentMax = c.value;
        } else if (c.value < unitMax) {
            unitMax = c.value;
            unitMaxC = &c;
        }
    }
    parentMax *= options_.parentNumber;
    std::int64_t unitLeft = noMax;
    // A wider maximum is applied only if its scope is the entry of this unit. What the whole unit
    // already holds of the group is taken off: a maximum of 2 with one chosen on another model
    // leaves 1.
    if (unitMaxC && top_.entryId.ends_with(unitMaxC->scope))
        unitLeft = unitMaxC->value - countGroupRecursively(top_.children(), group_.id);
    groupMax_ = std::min(parentMax, unitLeft);
    // enclosingRoom says how many more the outer group can take, while groupMax_ is a total, so
    // the models already here are added. Room for 2 more with 3 present gives at most 5.
    if (options_.enclosingRoom < noMax) groupMax_ = std::min(groupMax_, modelsInGroup_ + options_.enclosingRoom);
    if (groupMax_ <= 0) return;

    const std::int64_t direct = modelsDirectlyIn(receiver_, group_.id);
    remainingMin_ = direct < 1 ? groupMin_ : std::max<std::int64_t>(groupMin_ - direct, 0);

    for (const auto& e : group_.selectionEntries) candidates_.push_back({engine_.index().getProcessedSelectionEntry(e), std::nullopt});
    for (const auto& link : group_.entryLinks) {
        LinkTarget target = building::linkTargetForDefaults(engine_, link);
        SelectionEntry* e = std::get_if<SelectionEntry>(&target);
        // A link that leads to no entry still takes a place in the list, filled with
        // defaultEntry().
        candidates_.push_back({e ? std::move(*e) : defaultEntry(), link.id});
    }
    for (const auto& g : group_.selectionEntryGroups) nestedGroups_.push_back(g);
    for (const auto& link : group_.entryLinks) {
        LinkTarget target = building::linkTargetForDefaults(engine_, link, {.groupOnly = true});
        // The links are looked up a second time, now as groups. Those that are none become
        // placeholders, which the nested passes and run() recognise by name.
        if (auto* g = std::get_if<SelectionEntryGroup>(&target)) nestedGroups_.push_back(std::move(*g));
        else nestedGroups_.push_back(placeholderGroup("Default Entry"));
    }
    for (const auto& g : nestedGroups_)
        if (!g.id.empty()) nestedGroupIds_.insert(g.id);

    if (group_.name == "Battle Size") battleSizeDefault();

    // Looks for an entry whose minimum shrinks with each choice in a nested group. Say a squad
    // needs 10 troopers, less one per special model: with two specials taken first the minimum
    // reads 8, while filled at the start it would ask for all 10.
    if (!nestedGroupIds_.empty()) {
        for (const auto& [entry, linkId] : candidates_) {
            std::unordered_set<std::string> minIds;
            for (const auto& c : entry.constraints)
                if (c.type == "min" && c.field == "selections") minIds.insert(c.id);
            if (minIds.empty()) continue;
            for (const auto& m : entry.modifiers) {
                // The modifier must lower one of the entry's own minimum constraints, which it
                // names by id in its field.
                if (m.type != "decrement" || !minIds.count(m.field)) continue;
                for (const auto& r : m.repeats)
                    if (nestedGroupIds_.count(r.childId)) minsAfterNestedGroups_ = true;
            }
            if (minsAfterNestedGroups_) break;
        }
    }
    // Exactly one of the two calls to fillDirectMinEntries runs, before or after the nested
    // passes.
    if (!minsAfterNestedGroups_) fillDirectMinEntries();
    Log::debug("Processing nested groups based on group min:");
    if (!nestedGroups_.empty()) {
        if (Log::debugEnabled()) Log::debug(fmt::format("Found {} nested groups", nestedGroups_.size()));
        // The first pass lifts nested groups to their own minimums. The second goes up to their
        // maximums, and only if the group as a whole is still short.
        firstNestedPass();
        if (modelsInGroup_ < remainingMin_) secondNestedPass();
    }
    if (minsAfterNestedGroups_) fillDirectMinEntries();
    recurse();
    if (Log::debugEnabled()) {
        Log::debug("Post-sub-groups check-in for group " + group_.name);
        Log::debug(fmt::format("Total group models already added before sub-groups have been processed: {}", modelsInGroup_));
    }
    // The recursion adds to the receiver through other GroupFill objects, which do not touch this
    // counter, so it has to be counted again before the phases below use it.
    modelsInGroup_ = modelsInGroupOf(receiver_, group_.id);
    if (Log::debugEnabled()) {
        Log::debug(fmt::format("Total group models already added after sub-groups have been processed: {}", modelsInGroup_));
        Log::debug(fmt::format("Processing direct selection entries and entry links up to group min (minus models already added): {}",
                               remainingMin_ - modelsInGroup_));
    }
    if (!candidates_.empty() && modelsInGroup_ < remainingMin_) directEntriesUpToMin();
    // With minFillOnly the group gets what its minimum demands and no free extras.
    if (!options_.minFillOnly) addMaxOptionalWargear(groupMax_, modelsInGroup_, {});
    defaultEntryPhase();
}

// Reads the group's limits again as its modifiers give them now. Data may change them as the
// group fills (a weapons team that stands for two models lowers both the group's minimum and its
// maximum by one), so the phases after the nested groups read them again before each add instead
// of keeping those of the start. The maximum only ever falls here.
void GroupFill::refreshLimits() {
    const auto constraints = evaluated(group_);
    const Constraint* minC = firstSelectionsMin(constraints);
    const std::int64_t liveMin = (minC && !minC->id.empty() ? minC->value : 0) * options_.parentNumber;
    // Moved by the change in the minimum instead of set anew, so what was already taken off stays
    // off. If the minimum drops from 5 to 4, a remaining 4 becomes 3, with 0 as the floor.
    remainingMin_ = std::max<std::int64_t>(remainingMin_ + (liveMin - groupMin_), 0);
    groupMin_ = liveMin;
    std::int64_t parentMax = noMax;
    for (const auto& c : constraints)
        if (c.field == "selections" && c.type == "max" && !c.id.empty() && c.value >= 0 && c.scope == "parent" &&
            c.value < parentMax)
            parentMax = c.value;
    // The smaller value wins, so the bounds from the unit and the enclosing group that wh40kPath
    // worked in are kept.
    groupMax_ = std::min(groupMax_, parentMax * options_.parentNumber);
}

// Picks one of the first choice with "Strike Force" in its name and looks no further. If there is
// none, the later phases decide.
void GroupFill::battleSizeDefault() {
    for (const auto& [entry, linkId] : candidates_) {
        if (entry.name.find("Strike Force") == std::string::npos) continue;
        if (!entry.id.empty()) addOrUpdateSelection(entry, 1);
        return;
    }
}

// Adds the direct entries that have a minimum of their own, each up to that minimum and within
// what maxAllowed still permits.
void GroupFill::fillDirectMinEntries() {
    for (const auto& [entry, linkId] : candidates_) {
        const auto cs = building::processConstraintModifiers(engine_, entry.constraints, receiver_, entry, receiver_,
                                                             minsAfterNestedGroups_);
        const Constraint* min = nullptr;
        for (const auto& c : cs)
            if (c.type == "min" && c.scope == "parent") {
                min = &c;
                break;
            }
        if (!min || min->value <= 0) continue;
        // Scaled on a copy: a minimum of 1 for three parents asks for 3, and if one is there
        // already, 2 are still needed.
        Constraint scaled = *min;
        if (options_.parentNumber > 1) scaled.value *= options_.parentNumber;
        const std::int64_t needed = calculateModelsNeededToMin(entry, scaled);
        const std::int64_t n = maxAllowed(entry, needed);
        if (n <= 0) continue;
        addOrUpdateSelection(entry, n);
        if (Log::debugEnabled()) Log::debug(fmt::format("Added {} with {} models", entry.name, n));
    }
}

// The scaled minimum less what the receiver already has of the entry, not below 0. A child is
// recognised by its entry path alone, whichever group it was chosen in.
std::int64_t GroupFill::calculateModelsNeededToMin(const SelectionEntry& entry, const Constraint& constraint) {
    const std::string expected = EntryPath::join(receiver_.entryId, entry.id);
    if (Log::debugEnabled()) {
        Log::debug("Searching for existing selection:");
        Log::debug("  Expected Entry ID: " + expected);
        const std::string expectedGroup =
            group_.id.empty() ? "null"
                              : EntryPath::join(options_.parentGroupId.empty() ? receiver_.entryId : options_.parentGroupId, group_.id);
        Log::debug("  Expected Group ID: " + expectedGroup);
    }
    // Stays unset when the receiver has no child list at all, which the log shows as null. For the
    // result it is the same as 0.
    std::optional<std::int64_t> existing;
    if (receiver_.selections) {
        existing = 0;
        for (const auto& c : *receiver_.selections)
            if (c->entryId == expected) {
                existing = c->number;
                break;
            }
    }
    if (Log::debugEnabled())
        Log::debug(fmt::format("{}: min={}, existing={}", entry.name, constraint.value,
                               existing ? std::to_string(*existing) : std::string("null")));
    if (!existing || *existing < 1) return constraint.value;
    return std::max<std::int64_t>(constraint.value - *existing, 0);
}

namespace {

// An entry of a nested group with its minimum or maximum, depending on the list it stands in. The
// pointer leads into the group's own entries, so the group must not change while rows exist.
struct Row {
    const SelectionEntry* entry;
    std::int64_t limit;
};

bool inRows(const std::vector<Row>& rows, const std::string& id) {
    return std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.entry->id == id; });
}

// Entries without a points cost come first, then the smaller limit. Free with 2, costed with 1 and
// free with 1 are ordered as free 1, free 2, costed 1. Ties keep the order of the data.
void sortMaxRows(std::vector<Row>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const bool ap = entryHasPointsCost(*a.entry);
        const bool bp = entryHasPointsCost(*b.entry);
        if (ap != bp) return !ap;
        return a.limit < b.limit;
    });
}

// The entry that fills a nested group's remaining models: among the entries that no minimum or
// maximum row took, the group's default entry, else the first without a points cost, else the first.
const SelectionEntry* remainingModelChoice(const SelectionEntryGroup& nested, const std::vector<Row>& minRows,
                                           const std::vector<Row>& maxRows) {
    // With no entry left over the result is null, and the caller goes on to the next group.
    std::vector<const SelectionEntry*> rest;
    for (const auto& e : nested.selectionEntries)
        if (!inRows(minRows, e.id) && !inRows(maxRows, e.id)) rest.push_back(&e);
    for (const auto* e : rest)
        if (e->id == nested.defaultSelectionEntryId) return e;
    for (const auto* e : rest)
        if (!entryHasPointsCost(*e)) return e;
    return rest.empty() ? nullptr : rest.front();
}

}  // namespace

// Brings each nested group up to its own minimum as long as the whole group is still short. It
// takes entries with a minimum first, then those with a maximum, then one choice for the rest. A
// nested group without a minimum has a target of 0 and gets nothing here.
void GroupFill::firstNestedPass() {
    for (const auto& nested : nestedGroups_) {
        if (nested.name == "Default Entry") {
            Log::debug("Default group, skipping");
            continue;
        }
        Log::debug("First pass - Processing group: " + nested.name);
        const Constraint* tc = nullptr;
        const auto ncs = evaluated(nested);
        tc = firstSelectionsMin(ncs);
        const std::int64_t target = tc ? tc->value : 0;
        std::int64_t count = 0;
        std::vector<Row> minRows;
        for (const auto& e : nested.selectionEntries) {
            const Constraint* m = nullptr;
            const auto cs = evaluated(e);
            m = firstSelectionsMin(cs);
            const std::int64_t v = m ? m->value : 0;
            // Extra debug output for one entry name; it has no influence on the filling.
            if (e.name == "Primaris Initiate w/Pyreblaster" && Log::debugEnabled()) {
                auto dump = [](const Constraint& c) {
                    Log::debug("    " + c.id);
                    Log::debug("    " + c.type);
                    Log::debug("    " + c.field);
                    Log::debug(fmt::format("    {}", c.value));
                    Log::debug("    " + c.scope);
                };
                Log::debug("Pre-modifiers constraints:");
                for (const auto& c : e.constraints) dump(c);
                Log::debug("Post-modifiers constraints:");
                for (const auto& c : cs) dump(c);
            }
            if (v > 0) minRows.push_back({&e, v});
        }
        // The entry that demands the most is served first, so smaller demands share what is left
        // of the target.
        std::stable_sort(minRows.begin(), minRows.end(), [](const Row& a, const Row& b) { return a.limit > b.limit; });
        for (const auto& row : minRows) {
            // Checked again for each row, because every add moves both counters.
            if (count >= target || modelsInGroup_ >= remainingMin_) continue;
            // A row limit of 3 with a target of 5, 3 already counted and one model missing in the
            // whole group gives min(3, 2, 1), which is 1.
            const std::int64_t wanted = std::min({row.limit, target - count, remainingMin_ - modelsInGroup_});
            const std::int64_t n = maxAllowedIn(nested, *row.entry, wanted);
            if (n > 0) {
                addOrUpdateSelection(*row.entry, n, std::nullopt, nested.id);
                count += n;
            }
        }
        std::vector<Row> maxRows;
        for (const auto& e : nested.selectionEntries) {
            const std::int64_t v = firstSelectionsMax(evaluated(e)).value_or(noMax);
            if (v >= 1 && !inRows(minRows, e.id)) maxRows.push_back({&e, v});
        }
        sortMaxRows(maxRows);
        if (count < target && modelsInGroup_ < remainingMin_) {
            for (const auto& row : maxRows) {
                if (Log::debugEnabled())
                    Log::debug(fmt::format("Step B: Group {} has {} models added out of {} needed, and overall {} models "
                                           "added, and {} minimum number",
                                           nested.name, count, target, modelsInGroup_, remainingMin_));
                if (count >= target || modelsInGroup_ >= remainingMin_) continue;
                // Evaluated again, because the adds since the rows were built may have changed
                // what the modifiers give.
                const std::int64_t max = firstSelectionsMax(evaluated(*row.entry)).value_or(0);
                if (Log::debugEnabled())
                    Log::debug(fmt::format("Step B: Entry {} has updated: {} max value", row.entry->name, max));
                const std::int64_t wanted = std::min({max, target - count, remainingMin_ - modelsInGroup_});
                const std::int64_t n = maxAllowedIn(nested, *row.entry, wanted);
                if (n > 0) {
                    addOrUpdateSelection(*row.entry, n, std::nullopt, nested.id);
                    count += n;
                }
            }
        }
        if (count >= target || modelsInGroup_ >= remainingMin_) continue;
        if (Log::debugEnabled())
            Log::debug(fmt::format("Step C: Group {} has {} models added out of {} needed, and overall {} models added, "
                                   "and {} minimum number",
                                   nested.name, count, target, modelsInGroup_, remainingMin_));
        const SelectionEntry* choice = remainingModelChoice(nested, minRows, maxRows);
        if (!choice) continue;
        // The chosen entry is to cover the whole remaining shortfall at once, still within the
        // error modifiers of the nested group.
        const std::int64_t n = maxAllowedIn(nested, *choice, std::min(target - count, remainingMin_ - modelsInGroup_));
        if (n > 0) addOrUpdateSelection(*choice, n, std::nullopt, nested.id);
    }
}

// Runs when the nested minimums were not enough for the group's minimum. Each nested group may now
// grow towards its maximum, with the same three steps as in the first pass.
void GroupFill::secondNestedPass() {
    for (const auto& nested : nestedGroups_) {
        if (nested.name == "Default Entry") {
            Log::debug("Default group, skipping");
            continue;
        }
        Log::debug("Second pass - Processing group: " + nested.name);
        // A nested group without a maximum is allowed one model. The error modifiers may then
        // change that figure according to what has been chosen so far.
        std::int64_t target = firstSelectionsMax(evaluated(nested)).value_or(1);
        if (Log::debugEnabled()) Log::debug(fmt::format("Group max: {}", target));
        target = applyErrorModifierAdjustment(engine_.counts(), target, nested.modifiers, receiver_.children(), nested.id.view());
        // Starts from what is already in the nested group, so the first pass is taken into
        // account: with a target of 3 and 1 present, at most 2 more are added.
        std::int64_t count = modelsDirectlyIn(receiver_, nested.id);
        auto status = [&](const char* step) {
            return fmt::format("Second pass - Step {}: Group {} has {} models added out of {} needed, and overall {} "
                               "models added, and {} minimum number",
                               step, nested.name, count, target, modelsInGroup_, remainingMin_);
        };
        std::vector<Row> minRows;
        for (const auto& e : nested.selectionEntries) {
            const auto cs = evaluated(e);
            const Constraint* m = firstSelectionsMin(cs);
            if (m && m->value > 0) minRows.push_back({&e, m->value});
        }
        std::stable_sort(minRows.begin(), minRows.end(), [](const Row& a, const Row& b) { return a.limit > b.limit; });
        // Steps A and B: each row takes up to its limit while the group and the unit still want models.
        auto fillFrom = [&](const std::vector<Row>& rows, const char* step, const char* bound) {
            for (const auto& row : rows) {
                if (Log::debugEnabled()) {
                    Log::debug(status(step));
                    Log::debug(fmt::format("Second pass - Step {}: Entry {} has {} {} value", step, row.entry->name, row.limit, bound));
                }
                if (count >= target || modelsInGroup_ >= remainingMin_) continue;
                const std::int64_t wanted = std::min({row.limit, target - count, remainingMin_ - modelsInGroup_});
                const std::int64_t n = maxAllowedIn(nested, *row.entry, wanted);
                if (n > 0) {
                    addOrUpdateSelection(*row.entry, n, std::nullopt, nested.id);
                    count += n;
                }
            }
        };
        fillFrom(minRows, "A", "min");
        std::vector<Row> maxRows;
        for (const auto& e : nested.selectionEntries) {
            // An entry without a maximum reads as 0, gets no row and is left for step C.
            const std::int64_t v = firstSelectionsMax(evaluated(e)).value_or(0);
            // When direct entries are to fill the rest afterwards, entries with a points cost are
            // kept out of step B. They can still be the choice of step C.
            if (v > 0 && !inRows(minRows, e.id) && (!minsAfterNestedGroups_ || !entryHasPointsCost(e)))
                maxRows.push_back({&e, v});
        }
        sortMaxRows(maxRows);
        if (count < target && modelsInGroup_ < remainingMin_) fillFrom(maxRows, "B", "max");
        // Step C is reached only if both the nested group and the whole group still want models.
        if (count >= target || modelsInGroup_ >= remainingMin_) continue;
        const SelectionEntry* choice = remainingModelChoice(nested, minRows, maxRows);
        if (!choice) continue;
        if (Log::debugEnabled()) {
            Log::debug(status("C"));
            Log::debug("Second pass - Step C: Entry " + choice->name);
        }
        const std::int64_t n = maxAllowedIn(nested, *choice, std::min(target - count, remainingMin_ - modelsInGroup_));
        if (n > 0) addOrUpdateSelection(*choice, n, std::nullopt, nested.id);
    }
}

// Covers the rest of the group's minimum with direct entries. The order of the rows decides which
// entry gets the models, since each takes as much as it may before the next has its turn.
void GroupFill::directEntriesUpToMin() {
    std::vector<std::string> names;
    for (const auto& c : candidates_) names.push_back(c.entry.name);
    isUnitSizeGroup_ = SizeReconciler::isUnitSizeOptionGroup(names);
    struct DirectRow {
        const SelectionEntry* entry;
        std::int64_t max;
        std::string scope;
    };
    std::vector<DirectRow> rows;
    for (const auto& c : candidates_) {
        // Entries this call has already added had their turn in an earlier phase.
        if (std::find(createdEntryIds_.begin(), createdEntryIds_.end(), c.entry.id) != createdEntryIds_.end()) continue;
        // max serves the sorting only and is evaluated again before the add; scope tells whether
        // the limit is multiplied by the number of parents.
        DirectRow row{&c.entry, noMax, ""};
        for (const auto& k : evaluated(c.entry))
            if (k.field == "selections" && k.type == "max" && k.value >= 0) {
                row.max = k.value;
                row.scope = k.scope;
                break;
            }
        rows.push_back(std::move(row));
    }
    const bool anyDigit = std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return std::any_of(n.begin(), n.end(), [](unsigned char ch) { return ch >= '0' && ch <= '9'; });
    });
    // The sorting below is stable, so this reversal settles ties: among equal entries the last in
    // the data comes first. Detachment groups and groups with a digit in any choice's name keep
    // the order of the data.
    if (group_.name.find("Detachment") == std::string::npos && !anyDigit) std::reverse(rows.begin(), rows.end());
    const bool sizeGroup = isUnitSizeGroup_;
    std::stable_sort(rows.begin(), rows.end(), [sizeGroup](const DirectRow& x, const DirectRow& y) {
        if (sizeGroup) {
            const auto cx = SizeReconciler::parseModelCountFromName(x.entry->name);
            const auto cy = SizeReconciler::parseModelCountFromName(y.entry->name);
            // In a group of unit sizes the smaller size comes first, 5 models before 10. If a name
            // gives no count, or both give the same, cost and maximum decide.
            if (cx && cy && *cx != *cy) return *cx < *cy;
        }
        const bool px = entryHasPointsCost(*x.entry);
        const bool py = entryHasPointsCost(*y.entry);
        if (px != py) return !px;
        return x.max < y.max;
    });
    // Entries with an error modifier move to the front, and both halves keep the order just made.
    std::stable_partition(rows.begin(), rows.end(), [](const DirectRow& r) { return entryHasErrorModifier(*r.entry); });
    for (const auto& row : rows) {
        const SelectionEntry& entry = *row.entry;
        if (Log::debugEnabled()) Log::debug(fmt::format("Processing entry {} with max allowed: {}", entry.name, row.max));
        std::int64_t max = firstSelectionsMax(evaluated(entry)).value_or(noMax);
        if (Log::debugEnabled()) Log::debug(fmt::format("Entry {} has max allowed: {}", entry.name, max));
        if (row.scope == "parent") {
            if (Log::debugEnabled())
                Log::debug(fmt::format("Parent scope constraint found for {}, multiplying max allowed: {} by parent number: {}",
                                       entry.name, max, options_.parentNumber));
            // A limit per parent of 1 becomes 5 for five parents; a limit with another scope stays
            // as it is.
            max *= options_.parentNumber;
        }
        // The row before may have changed the group's own limits, so they are read again for each
        // row.
        refreshLimits();
        // With a remaining minimum of 5, a maximum of 4 and 3 models present, one is still needed:
        // the lower maximum wins.
        const std::int64_t need = std::min(remainingMin_, groupMax_) - modelsInGroup_;
        const std::int64_t n = maxAllowed(entry, std::min(max, need));
        if (Log::debugEnabled())
            Log::debug(fmt::format("Adding {} from entry {} (max: {}, remaining needed: {})", n, entry.name, max, need));
        if (n > 0) {
            std::optional<std::string> linkId;
            // The row holds only the entry, so the link is looked up by id to let the new child
            // record how it was reached.
            for (const auto& c : candidates_)
                if (c.entry.id == entry.id) {
                    linkId = c.linkId;
                    break;
                }
            addOrUpdateSelection(entry, n, linkId);
        }
    }
}

// Fills the group up to its maximum with options that cost nothing, one entry per round. Models
// are left out, so the unit does not grow. maximum is the limit at the time of the call, and each
// round also respects groupMax_ as refreshed since.
void GroupFill::addMaxOptionalWargear(std::int64_t maximum, std::int64_t current, std::vector<std::string> skip) {
    // Each repetition removes one entry from the choice, so the loop ends with the pool.
    for (refreshLimits(); current < std::min(maximum, groupMax_); refreshLimits()) {
        if (Log::debugEnabled()) {
            Log::debug("Adding max optional wargear for group: " + group_.name + ", skipping: " + joinIds(skip));
            Log::debug(fmt::format("Max number: {}", maximum));
            Log::debug(fmt::format("Current models: {}", current));
        }
        // Built anew in each round from copies. chosen points into it and is valid for that round
        // only.
        std::vector<SelectionEntry> pool(group_.selectionEntries.begin(), group_.selectionEntries.end());
        for (const auto& link : group_.entryLinks) {
            LinkTarget t = building::linkTargetForDefaults(engine_, link);
            auto* e = std::get_if<SelectionEntry>(&t);
            pool.push_back(e ? std::move(*e) : defaultEntry());
        }
        // Reversed before the stable sort, so among options of equal rank the last in the data is
        // tried first.
        std::reverse(pool.begin(), pool.end());
        std::stable_sort(pool.begin(), pool.end(), [](const SelectionEntry& a, const SelectionEntry& b) {
            return wargearRank(a.name) > wargearRank(b.name);
        });
        const SelectionEntry* chosen = nullptr;
        for (const auto& e : pool) {
            if (e.type == "model") continue;
            if (std::find(skip.begin(), skip.end(), e.id) != skip.end()) continue;
            if (host_.isEntryHidden(e, &top_)) continue;
            if (!entryIsCostFree(e)) continue;
            chosen = &e;
            break;
        }
        if (!chosen) return;
        // Calls the evaluation directly because the last argument is the unit here, where
        // evaluated() passes the receiver.
        const std::int64_t max =
            firstSelectionsMax(building::processConstraintModifiers(engine_, chosen->constraints, receiver_, *chosen, top_))
                .value_or(noMax);
        // The entry's own maximum per parent or the room left in the group, whichever is smaller.
        // A maximum of 1 for five parents with room for 3 asks for 3.
        const std::int64_t answer =
            maxAllowed(*chosen, std::min(max * options_.parentNumber, std::min(maximum, groupMax_) - current), true);
        if (Log::debugEnabled()) Log::debug(fmt::format("Adding wargear: {} (max: {})", chosen->name, answer));
        addOrUpdateSelection(*chosen, answer);
        current += answer;
        // Noted even if nothing could be added; otherwise the next round would choose the same
        // entry again.
        skip.push_back(chosen->id);
    }
}

// Last phase: covers what is still missing from the minimum, or gives an empty group one default
// choice. It tries the preferred entries first, then any suitable direct entry, and looks at links
// only if the group has no direct entries.
void GroupFill::defaultEntryPhase() {
    refreshLimits();
    // "none" as default id means that the group may stay empty, provided it has no minimum left to
    // meet.
    const bool noneDefault = remainingMin_ == 0 && group_.defaultSelectionEntryId == "none";
    // Once the minimum is met there is work left only for an empty group, and not with minFillOnly
    // or a default of "none".
    if (modelsInGroup_ >= remainingMin_ && (options_.minFillOnly || modelsInGroup_ != 0 || noneDefault)) return;
    // With a minimum of 3 and 1 present the number is 2. With no minimum and an empty group it is
    // 1, the forced default.
    std::int64_t number = options_.minFillOnly ? remainingMin_ - modelsInGroup_
                                               : std::max<std::int64_t>(remainingMin_ - modelsInGroup_, 1);
    // Never past the group's maximum, which what the group took may have lowered.
    number = std::min(number, groupMax_ - modelsInGroup_);
    if (number < 1) return;
    if (Log::debugEnabled()) Log::debug(fmt::format("Adding {} remaining models using default entry", number));

    // The reader keeps an absent default id as the empty text, so an empty one counts as present.
    std::optional<SelectionEntry> chosen;
    // Records that a preferred entry was found, even if it is hidden. The fallback below then does
    // not put an entry with a points cost in its place.
    bool stepOneProduced = false;
    {
        // A shield drone is preferred to the group's stated default. If it is hidden, the search
        // goes on with the default id.
        for (const auto& e : group_.selectionEntries)
            if (e.name.find("shield drone") != std::string::npos || e.name.find("Shield Drone") != std::string::npos) {
                SelectionEntry p = engine_.index().getProcessedSelectionEntry(e);
                if (!host_.isEntryHidden(p)) chosen = std::move(p);
                stepOneProduced = true;
                break;
            }
        if (!chosen || chosen->id.empty()) {
            for (const auto& e : group_.selectionEntries)
                if (e.id == group_.defaultSelectionEntryId) {
                    SelectionEntry p = engine_.index().getProcessedSelectionEntry(e);
                    if (!host_.isEntryHidden(p)) chosen = std::move(p);
                    stepOneProduced = true;
                    break;
                }
        }
        if (!chosen || chosen->id.empty()) {
            // The default id can name a link instead of an entry, so the links are searched by
            // their own id.
            for (const auto& link : group_.entryLinks)
                if (link.id == group_.defaultSelectionEntryId) {
                    LinkTarget t = building::linkTargetForDefaults(engine_, link);
                    auto* e = std::get_if<SelectionEntry>(&t);
                    chosen = e ? std::move(*e) : defaultEntry();
                    stepOneProduced = true;
                    break;
                }
        }
    }
    if ((!chosen || chosen->id.empty()) && !group_.selectionEntries.empty()) {
        std::optional<SelectionEntry> firstVisible;
        std::optional<SelectionEntry> free;
        // The first visible entry without a points cost ends the search. The first visible one
        // with a cost is remembered in case there is none.
        for (const auto& e : group_.selectionEntries) {
            SelectionEntry p = engine_.index().getProcessedSelectionEntry(e);
            if (engine_.conditions().isEntryHidden(p)) continue;
            if (!entryHasPointsCost(p)) {
                free = std::move(p);
                break;
            }
            if (!firstVisible) firstVisible = std::move(p);
        }
        if (free) chosen = std::move(free);
        else if (firstVisible && !chosen && !stepOneProduced) chosen = std::move(firstVisible);
    } else if ((!chosen || chosen->id.empty()) && !group_.entryLinks.empty()) {
        const EntryLink* pick = nullptr;
        for (const auto& link : group_.entryLinks)
            if (!hasOwnPointsCost(link.costs)) {
                pick = &link;
                break;
            }
        // If every link has its own points cost, the first one is taken. A link that does not lead
        // to an entry leaves nothing chosen, and the phase ends with the warning below.
        if (!pick) pick = &group_.entryLinks.front();
        LinkTarget t = building::linkTargetForDefaults(engine_, *pick);
        if (auto* e = std::get_if<SelectionEntry>(&t); e && !e->id.empty()) chosen = std::move(*e);
    }
    if (!chosen || chosen->id.empty()) {
        Log::warning("No valid default entry found for group: " + group_.name);
        return;
    }
    const SelectionEntry& entry = *chosen;
    Log::debug("Adding new default selection: " + entry.name);
    std::int64_t entryMin = 0;
    // In an empty group the entry's own minimum can raise the number: 1 becomes 3 if the entry
    // comes in threes.
    if (modelsInGroup_ == 0) {
        const auto cs = evaluated(entry);
        const Constraint* m = firstSelectionsMin(cs);
        if (m && !m->id.empty()) {
            entryMin = m->value;
            if (Log::debugEnabled()) Log::debug(fmt::format("Min constraint found for default entry: {}", entryMin));
            number = std::max(number, entryMin);
        }
    }
    // A model is not added merely to have a default, since that would enlarge the unit. It takes a
    // shortfall in the group or a minimum on the entry itself.
    if (entry.type == "model" && remainingMin_ - modelsInGroup_ < 1 && entryMin < 1) {
        Log::debug("Skipping forced default add of model entry " + entry.name + ": no minimum shortfall in group " +
                   group_.name);
        return;
    }
    // A forced default that no minimum asks for goes through maxAllowed, with the group's limits
    // included.
    if (remainingMin_ - modelsInGroup_ < 1 && entryMin < 1) number = maxAllowed(entry, number, true);
    if (number > 0) addOrUpdateSelection(entry, number);
}

// Fills the nested groups one by one, each with a GroupFill of its own on the same receiver.
void GroupFill::recurse() {
    for (const auto& nested : nestedGroups_) {
        // Groups that lead back to one already being filled would nest without end.
        if (!nested.id.empty() && (nested.id == group_.id || pathHasSegment(options_.parentGroupId, nested.id))) {
            Log::debug("Skipping group " + nested.name + ": already being filled");
            continue;
        }
        // A copy for each nested group, so that path and room set for one do not reach the next.
        DefaultFillOptions next = options_;
        // The path grows by this group's id on the way down. The check above searches it for ids
        // that are already being filled.
        next.parentGroupId = EntryPath::joinOrTail(options_.parentGroupId, group_.id);
        // Counted anew for each nested group, as the ones before may have used some: a maximum of
        // 4 with 3 taken leaves 1. Without a maximum here, the room handed down from further out
        // stays in force.
        if (useHeuristics_ && groupMax_ < noMax)
            next.enclosingRoom = std::max<std::int64_t>(groupMax_ - modelsInGroupOf(receiver_, group_.id), 0);
        addDefaultSelectionsInGroup(host_, receiver_, nested, top_, next);
    }
}

}  // namespace

// Works on the receiver in place. The state of the filling is dropped at the end, so a second call
// starts from what the receiver then holds.
void addDefaultSelectionsInGroup(RulesHost& host, Selection& receiver, const SelectionEntryGroup& group,
                                 const Selection& topLevelSelection, const DefaultFillOptions& options) {
    GroupFill(host, receiver, group, topLevelSelection, options).run();
}

}  // namespace tallyhorn
