/*
 * Turns a catalogue entry into a roster selection and hangs it under a receiver together with its
 * default children. addSelectionToSelection first turns away entries that may not be added, then
 * builds the child and fills it while it is still detached from the receiver. Group defaults go
 * into the child directly; child entries and linked entries are gathered as candidates, sorted,
 * filtered and added by calling the same function on the child. During this a plain copy of the
 * new selection sits in the receiver's list, and it is taken out again before the finished child
 * is appended.
 */
#include "core/building/child_selection_builder.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

#include "core/gamedata/game_profiles.h"
#include "core/rules/profile_resolution.h"
#include "core/gamedata/game_data_ids.h"
#include "core/rules/rules_host.h"
#include "core/building/building_seams.h"
#include "core/building/default_selections.h"
#include "core/roster/entry_path.h"
#include "core/building/entry_tests.h"
#include "core/building/max_addable.h"
#include "core/roster/unique_id.h"
#include "core/rules/rules_engine.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

// A minimum of 0 does not count, so an entry that states one is treated as having no minimum.
bool isParentMinimum(const Constraint& c) { return c.type == "min" && c.value > 0 && c.scope == "parent"; }


// A child waiting to be added by default, held as its own copy of the entry. The number decides
// only the order in which candidates are tried; the amount really added is worked out again from
// the modified constraints.
struct Candidate {
    SelectionEntry entry;
    std::int64_t number;
    std::string linkId = {};  // kept in the child's entry id when its link's limits are its own
};

// Whether a link's limits are its own (not shared) and another link of the same list reaches
// the same target (a rear and a front mount of one weapon): what each takes must stay apart, so
// that each limit counts its own.
bool linkKeepsItsOwn(const SharedList<EntryLink>& links, const EntryLink& link) {
    // A link without constraints has no limits to keep apart, and all_of over an empty list is
    // true, so it ends here too.
    if (std::all_of(link.constraints.begin(), link.constraints.end(), [](const Constraint& c) { return c.shared; })) return false;
    // Links are told apart by address, so the link passed in must be an element of the list
    // itself, not a copy of one.
    return std::any_of(links.begin(), links.end(), [&](const EntryLink& l) { return &l != &link && l.targetId == link.targetId; });
}

// Whether an optional default just added under `parent` breaks a limit there, as the data's
// modifiers give the limits with the option taken: the option's own maximum in its parent (a
// weapon allowed only beside one choice of gun), or the maximum of one of the parent's option
// groups that its defaults already fill (an option that replaces the weapons of two groups).
bool optionBreaksALimit(RulesEngine& engine, const Selection& parent, const SelectionEntry& parentEntry, const SelectionEntry& option) {
    // Limits are per copy of the parent: with a maximum of 1 and a parent number of 5, five are
    // allowed and the sixth breaks the limit. A parent number below 1 is taken as 1. Negative
    // maximums are passed over.
    const std::int64_t per = std::max<std::int64_t>(parent.number, 1);
    auto exceeded = [&](const std::vector<Constraint>& constraints, std::int64_t count) {
        return std::any_of(constraints.begin(), constraints.end(), [&](const Constraint& c) {
            return c.type == "max" && c.field == "selections" && c.scope == "parent" && c.value >= 0 &&
                   count > c.value * per;
        });
    };
    // Children are matched by the last id of their path, so copies of the option reached through
    // different links are counted together.
    std::int64_t own = 0;
    for (const auto& s : parent.children())
        if (EntryPath::lastOf(s->entryId) == option.id) own += s->number;
    if (exceeded(building::processConstraintModifiers(engine, option.constraints, parent, option, parent), own)) return true;
    for (const auto& group : parentEntry.selectionEntryGroups) {
        // The group's id may stand anywhere in a child's group path, so selections from groups
        // nested inside this one count towards it as well.
        std::int64_t inGroup = 0;
        for (const auto& s : parent.children())
            if (!s->entryGroupId.empty() && s->entryGroupId.find(group.id) != std::string::npos) inGroup += s->number;
        if (inGroup > 0 && exceeded(building::processConstraintModifiers(engine, group.constraints, parent, group, parent), inGroup))
            return true;
    }
    return false;
}

}  // namespace

// Builds a detached selection under a fresh unique id on each call; the caller has to attach it.
// The entry id and group id are stored as given, so they must already be full paths. Hidden
// profiles and rules are left out.
std::unique_ptr<Selection> buildSelectionFromEntry(RulesHost& host, const SelectionEntry& entry, std::string entryId,
                                                   std::int64_t number, std::string entryGroupId) {
    auto s = std::make_unique<Selection>(generateUniqueId(), entry.name, std::move(entryId), number);
    s->type = entry.type;
    std::vector<Category> categories;
    for (const auto& link : entry.categoryLinks) categories.push_back(Category::fromCategoryLink(link));
    s->categories = std::move(categories);
    std::vector<Profile> profiles;
    for (const auto& p : entry.profiles)
        if (!host.isEntryHidden(p)) profiles.push_back(p.deepCopy());
    s->profiles = std::move(profiles);
    // The list is present but empty. addSelectionToSelection attaches children only to a selection
    // that has a list, so without this no defaults could be added.
    s->selections = SelectionList{};
    if (entry.costs.isPresent()) {
        std::vector<Cost> costs;
        for (const auto& c : entry.costs) costs.push_back(Cost{c.name, c.typeId, c.value});
        s->costs = std::move(costs);
    }
    s->publicationId = entry.publicationId;
    s->page = entry.page;
    s->infoLinks = entry.infoLinks;
    s->constraints = entry.constraints;
    // An entry without a rules list gives an absent list, while one whose rules are all hidden
    // gives a present, empty one.
    if (entry.rules.isPresent()) {
        std::vector<Rule> rules;
        for (const auto& r : entry.rules)
            if (!host.rules().conditions().isEntryHidden(r)) rules.push_back(r);
        s->rules = SharedList<Rule>(std::move(rules));
    } else {
        s->rules = SharedList<Rule>::absent();
    }
    s->entryGroupId = std::move(entryGroupId);
    return s;
}

// Adds nothing when a guard turns the entry away. It calls itself for the defaults, so the guards
// apply at every depth, and the check of the receiver's path ends the recursion for entries that
// contain themselves.
void addSelectionToSelection(RulesHost& host, Selection& receiver, const SelectionEntry& entry,
                             const AddSelectionOptions& options) {
    const std::int64_t numberToAdd = options.numberToAdd;
    if (Log::debugEnabled())
        Log::debug(fmt::format("Adding selection: {} with numberToAdd: {}", entry.name, numberToAdd));
    if (numberToAdd < 1) {
        Log::debug("    Number to add is less than 1, skipping");
        return;
    }
    if (isSuppressedEntryName(entry.name)) {
        Log::debug("Entry " + entry.name + " is suppressed, skipping add");
        return;
    }
    // The two names are compared exactly. The required check comes last because it evaluates
    // constraint modifiers, which is needed only for these entries when the caller has not allowed
    // them.
    if ((entry.name == "Warlord" || entry.name == "Trygon Character upgrade") && !options.warlordAllowed &&
        !building::warlordRequiredUnder(host, receiver, entry)) {
        Log::debug("Tried to add warlord to " + receiver.name + ", skipping");
        return;
    }
    // Data whose entries contain themselves would otherwise nest without end.
    if (!entry.id.empty() && pathHasSegment(receiver.entryId, entry.id)) {
        Log::debug("Skipping " + entry.name + ": already on its own entry path");
        return;
    }

    // The entry's own id stays last in the path, with or without a link id before it;
    // optionBreaksALimit relies on this when it counts copies.
    std::string entryId = options.entryLinkId && !options.entryLinkId->empty()
                              ? EntryPath::join(EntryPath::join(receiver.entryId, *options.entryLinkId), entry.id)
                              : EntryPath::join(receiver.entryId, entry.id);
    // The group path grows only when this entry comes from a group. A receiver inside a group does
    // not pass its path on to a child that has none of its own.
    std::string groupId;
    if (receiver.entryGroupId.empty()) groupId = options.selectionEntryGroupId;
    else if (!options.selectionEntryGroupId.empty()) groupId = EntryPath::join(receiver.entryGroupId, options.selectionEntryGroupId);
    const std::int64_t number = std::max<std::int64_t>(numberToAdd, 1);

    // The calls below that take the receiver must see it with the new entry already in its list.
    // This copy carries no defaults and has a different id from the real child. The ids are passed
    // by copy because both builds use them.
    Selection* provisional = nullptr;
    if (receiver.selections) provisional = &receiver.addChild(buildSelectionFromEntry(host, entry, entryId, number, groupId));
    auto child = buildSelectionFromEntry(host, entry, entryId, number, groupId);

    if (!options.skipDefaults) {
        RulesEngine& engine = host.rules();
        const SharedGameData& shared = host.sharedData();
        auto resolve = [&](const SelectionEntry& e) {
            return resolveProfiles(host, e, shared.sharedProfiles, shared.sharedSelectionEntries, shared.sharedInfoGroups,
                                   shared.sharedRules);
        };
        std::vector<Candidate> candidates;
        for (const auto& childEntry : entry.selectionEntries) {
            SelectionEntry processed = engine.index().getProcessedSelectionEntry(childEntry);
            std::int64_t n = numberToAdd;
            for (const auto& c : processed.constraints)
                if (c.type == "min" && c.scope == "parent") {
                    // Only the first parent minimum is used: adding 5 of an entry whose child has
                    // a minimum of 2 gives 10. Without a minimum the number is the amount being
                    // added.
                    n = c.value * numberToAdd;
                    break;
                }
            candidates.push_back({std::move(processed), n});
        }
        // Nested additions inherit only the top-level section. The other options fall back to
        // their defaults, so permission to take a Warlord is not passed down.
        AddSelectionOptions nested;
        nested.topLevelSection = options.topLevelSection;
        for (const auto& link : entry.entryLinks) {
            LinkTarget target = building::linkTargetForDefaults(engine, link, {.allowGroups = true});
            if (auto* g = std::get_if<SelectionEntryGroup>(&target)) {
                Log::debug("Target selection entry: " + g->name);
                Log::debug("Target selection entry id: " + g->id);
                if (!g->id.empty()) {
                    // Group defaults enter the child before any candidate is tried, so the limit
                    // check on optional candidates can count them.
                    DefaultFillOptions fill;
                    fill.parentNumber = numberToAdd;
                    addDefaultSelectionsInGroup(host, *child, *g, receiver, fill);
                }
                continue;
            }
            SelectionEntry t = resolve(std::get<SelectionEntry>(target));
            Log::debug("Target selection entry: " + t.name);
            Log::debug("Target selection entry id: " + t.id);
            if (t.id.empty()) continue;
            // An entry without a constraints list is taken once per copy. One that has a list but
            // no parent minimum gets 0, which sorts it to the front. With a child number of 5 and
            // a minimum of 2 the result is 10.
            std::int64_t multiplier = t.constraints.isPresent() ? 0 : 1;
            for (const auto& c : t.constraints)
                if (isParentMinimum(c)) {
                    multiplier = c.value;
                    break;
                }
            const std::int64_t n = child->number * multiplier;
            // This entry skips the candidate filters and goes in at once. When its number is 0,
            // the nested call returns without adding anything.
            if (t.name == "Twin Lightning Claws") {
                nested.numberToAdd = n;
                addSelectionToSelection(host, *child, t, nested);
            } else {
                candidates.push_back({std::move(t), n, linkKeepsItsOwn(entry.entryLinks, link) ? link.id.str() : std::string()});
            }
        }
        for (const auto& g : entry.selectionEntryGroups) {
            DefaultFillOptions fill;
            fill.parentNumber = numberToAdd;
            fill.topLevelSelectionEntry = &entry;
            addDefaultSelectionsInGroup(host, *child, g, receiver, fill);
        }

        if (!candidates.empty()) {
            // Smaller numbers are tried first, which matters because each addition can use up a
            // limit that a later candidate needs. The stable sort keeps the gathering order among
            // equals.
            std::stable_sort(candidates.begin(), candidates.end(),
                             [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
            const GameSystem* system = host.gameSystem();
            const bool otherGame = system && !GameProfiles::isWh40kGameSystem(system->id, system->name);
            for (const auto& [candidate, collected, linkId] : candidates) {
                if (Log::debugEnabled())
                    Log::debug(fmt::format("Processing {} with number: {}", candidate.name, collected));
                // Limits are computed with the receiver as both subject and context. The minimum
                // found below points into this vector, which therefore has to outlive it.
                const auto modified = building::processConstraintModifiers(engine, candidate.constraints, receiver, candidate, receiver);
                bool required = false;
                const Constraint* minimum = nullptr;
                for (const auto& c : modified) {
                    if (isRequiredChildConstraint(c)) required = true;
                    if (!minimum && isParentMinimum(c)) minimum = &c;
                }
                // Being hidden outweighs being required: a hidden candidate is left out even when
                // a minimum asks for it.
                if (host.isEntryHidden(candidate, options.topLevelSection)) {
                    Log::warning("Entry " + candidate.name + " is hidden, skipping");
                    continue;
                }
                // Outside Warhammer 40,000 only required children are taken by default. With no
                // active game system the optional ones are still considered.
                if (!required && otherGame) continue;
                if (!required && entryHasPointsCost(candidate)) {
                    Log::debug("Skipping optional costed entry " + candidate.name);
                    continue;
                }
                // Unlike the checks around it, this one is applied to required candidates too.
                if (entryIsOptionalAssociation(candidate)) {
                    Log::debug("Skipping optional model-associated entry " + candidate.name);
                    continue;
                }
                if (!required && candidate.type == "model" &&
                    std::any_of(modified.begin(), modified.end(),
                                [](const Constraint& c) { return c.type == "max" && c.field == "selections"; })) {
                    Log::debug("Skipping optional model entry " + candidate.name);
                    continue;
                }
                // Adding 3 copies with a modified minimum of 2 asks for 6; without a minimum it
                // asks for 3, one per copy. The cap that follows needs the top-level section and
                // is skipped when none is given.
                std::int64_t n = minimum ? minimum->value * numberToAdd : numberToAdd;
                if (options.topLevelSection)
                    n = getMaxAllowedToAdd(engine, receiver, candidate, n, *options.topLevelSection, &entry);
                if (n < 1) continue;
                if (Log::debugEnabled()) Log::debug(fmt::format("Adding {} with number: {}", candidate.name, n));
                nested.numberToAdd = n;
                // The options object is reused for each candidate, so the link id must be reset
                // here or the previous candidate's would stick.
                nested.entryLinkId = linkId.empty() ? std::nullopt : std::optional<std::string>(linkId);
                // The nested call may add nothing. Comparing sizes makes sure that the last child
                // is the one just added before it is removed; otherwise an earlier choice would be
                // lost.
                const std::size_t before = child->children().size();
                addSelectionToSelection(host, *child, candidate, nested);
                // A default must leave a valid unit: an optional one that breaks a limit of what
                // is already chosen is taken back out.
                if (!required && child->selections && child->selections->size() == before + 1 &&
                    optionBreaksALimit(engine, *child, entry, candidate)) {
                    Log::debug("Leaving out optional " + candidate.name + ": it breaks a limit of " + child->name);
                    child->selections->pop_back();
                }
            }
        }
    }

    // The temporary copy is found by address, since the list may have changed meanwhile. It has to
    // go before the real child is appended, or the receiver would hold the entry twice.
    if (provisional && receiver.selections) {
        auto& list = *receiver.selections;
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == provisional; });
        if (it != list.end()) list.erase(it);
    }
    // A selection named "Default Entry" is dropped here together with everything built beneath it.
    if (child->name != "Default Entry" && receiver.selections) receiver.selections->push_back(std::move(child));
}

}  // namespace tallyhorn
