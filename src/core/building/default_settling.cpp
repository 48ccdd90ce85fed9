#include "core/building/default_settling.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/gamedata/game_data_ids.h"
#include "core/rules/rules_host.h"
#include "core/building/building_seams.h"
#include "core/building/child_selection_builder.h"
#include "core/building/default_selections.h"
#include "core/roster/entry_path.h"
#include "core/building/max_addable.h"
#include "core/rules/modifier_groups.h"
#include "core/rules/rules_engine.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

// The options of one entry: its child entries (directly, through links and inside its groups)
// and its groups, resolved once. Children chosen from a group are children of the same
// selection, so a group's entries are options of the entry too.
struct SettleOptions {
    struct Option {
        SelectionEntry entry;
        std::string groupPath;  // the groups it sits in, outermost first; empty outside groups
        std::string linkId;     // the link that reaches it; empty for an entry of its own
        bool limited = false;   // has a min or max on selections, the only limits settling judges
    };
    struct Group {
        SelectionEntryGroup group;
        bool limited = false;
        std::string groupPath = {};  // the groups around it, outermost first
    };
    std::deque<Option> entries;
    std::deque<Group> groups;
};

// Modifiers change a limit's value only, never its field or kind: an option without such a
// limit can break none, whatever the roster holds.
bool settleLimited(const SharedList<Constraint>& constraints) {
    return std::any_of(constraints.begin(), constraints.end(), [](const Constraint& c) {
        return c.field == "selections" && (c.type == "min" || c.type == "max");
    });
}

void settleCollect(RulesEngine& engine, const SharedList<SelectionEntry>& entries,
                   const SharedList<SelectionEntryGroup>& groups, const SharedList<EntryLink>& links,
                   const std::string& groupPath, SettleOptions& out, int depth) {
    if (depth > 6) return;
    for (const auto& e : entries) out.entries.push_back({engine.index().getProcessedSelectionEntry(e), groupPath, ""});
    auto nested = [&](const SelectionEntryGroup& g) {
        out.groups.push_back({g, false, groupPath});
        settleCollect(engine, g.selectionEntries, g.selectionEntryGroups, g.entryLinks, EntryPath::joinOrTail(groupPath, g.id),
                      out, depth + 1);
    };
    for (const auto& g : groups) nested(g);
    for (const auto& l : links) {
        LinkTarget target = engine.index().getSelectionEntryFromEntryLink(l, {.allowGroups = true});
        if (auto* e = std::get_if<SelectionEntry>(&target); e && !e->id.empty()) {
            out.entries.push_back({std::move(*e), groupPath, l.id});
        } else if (auto* g = std::get_if<SelectionEntryGroup>(&target); g && !g->id.empty()) {
            nested(*g);
        }
    }
}

// The options of each entry settled, kept with the loaded data: they depend on the entry's child
// lists and the shared data alone, and every unit added asks them again of the same entries.
// Each value holds the lists it is keyed on, so that no other list can take their addresses.
struct SettleOptionsStore {
    struct Kept {
        SharedList<SelectionEntry> entries;
        SharedList<SelectionEntryGroup> groups;
        SharedList<EntryLink> links;
        SettleOptions options;
    };
    std::map<std::tuple<const void*, const void*, const void*>, std::unique_ptr<Kept>> byLists;
};

// The reference stays valid while the loaded data keeps its generation.
const SettleOptions& settleOptionsOf(RulesEngine& engine, const SelectionEntry& entry) {
    auto& store = engine.index().derivedStore<SettleOptionsStore>().byLists;
    const auto key = std::make_tuple(entry.selectionEntries.identity(), entry.selectionEntryGroups.identity(),
                                     entry.entryLinks.identity());
    if (const auto it = store.find(key); it != store.end()) return it->second->options;
    auto kept = std::make_unique<SettleOptionsStore::Kept>(
        SettleOptionsStore::Kept{entry.selectionEntries, entry.selectionEntryGroups, entry.entryLinks, {}});
    settleCollect(engine, entry.selectionEntries, entry.selectionEntryGroups, entry.entryLinks, "", kept->options, 0);
    for (auto& option : kept->options.entries) option.limited = settleLimited(option.entry.constraints);
    for (auto& group : kept->options.groups) group.limited = settleLimited(group.group.constraints);
    return store.emplace(key, std::move(kept)).first->second->options;
}

// One limit broken among a selection's options.
struct SettleBreak {
    const SettleOptions::Option* option = nullptr;  // an entry's limit; null for a group's
    std::string groupId = {};                       // the group whose limit it is
    bool minimum = false;
    std::int64_t count = 0;
    std::int64_t limit = 0;
    std::string constraintId = {};
};

std::int64_t settleCountInGroup(const Selection& s, const std::string& groupId) {
    std::int64_t n = 0;
    for (const auto& c : s.children()) {
        if (!c->entryGroupId.empty() && c->entryGroupId.find(groupId) != std::string::npos) n += c->number;
        n += settleCountInGroup(*c, groupId);
    }
    return n;
}

// The limits of the options of `parent` (a selection of the unit `top`) that its children
// break: "parent" limits per copy of the parent, and the unit-wide ones.
std::vector<SettleBreak> settleBreaks(RulesEngine& engine, const Selection& parent, const SettleOptions& options,
                                      const Selection& top) {
    std::vector<SettleBreak> out;
    const std::string_view topSegment = EntryPath::lastOf(top.entryId);
    const std::int64_t copies = std::max<std::int64_t>(parent.number, 1);
    // A limit in the scope of the unit, or of a group of the unit that the parent sits in (the
    // unit's model group), counts across the whole unit.
    auto unitWide = [&](const std::string& scope) {
        return scope == "unit" || scope == topSegment || parent.entryGroupId.find(scope) != std::string::npos;
    };
    auto judge = [&](const Constraint& c, std::int64_t here, std::int64_t inUnit, const SettleOptions::Option* option,
                     const std::string& groupId = {}) {
        if (c.field != "selections") return;
        std::int64_t count = 0, limit = 0;
        if (c.scope == "parent") {
            count = here;
            limit = c.value * copies;
        } else if (unitWide(c.scope)) {
            count = inUnit;
            limit = c.value;
        } else {
            return;
        }
        if (c.type == "min" && c.value > 0 && count < limit) out.push_back({option, groupId, true, count, limit, c.id.str()});
        if (c.type == "max" && c.value >= 0 && count > limit) out.push_back({option, groupId, false, count, limit, c.id.str()});
    };
    // Modifiers change a limit's value, never its field, kind or scope: a maximum no selection
    // counts towards cannot be passed, whatever value they give it. An option whose limits
    // cannot break is not judged further (its hidden test and modifiers are the costly part).
    auto canBreak = [&](const SharedList<Constraint>& constraints, std::int64_t here, std::int64_t inUnit) {
        return std::any_of(constraints.begin(), constraints.end(), [&](const Constraint& c) {
            if (c.field != "selections") return false;
            std::int64_t count = 0;
            if (c.scope == "parent") count = here;
            else if (unitWide(c.scope)) count = inUnit;
            else return false;
            return c.type == "min" || (c.type == "max" && count > 0);
        });
    };
    for (const auto& option : options.entries) {
        const SelectionEntry& e = option.entry;
        if (!option.limited || e.hidden) continue;
        const Selection* subject = nullptr;
        std::int64_t here = 0;
        for (const auto& c : parent.children())
            if (EntryPath::lastOf(c->entryId) == e.id) {
                if (!subject) subject = c.get();
                here += c->number;
            }
        const std::int64_t inUnit = countSelectionsRecursively(top.children(), e.id);
        if (!canBreak(e.constraints, here, inUnit) || engine.conditions().isEntryHidden(e, &top)) continue;
        Selection probe;
        if (!subject) {
            probe.entryId = EntryPath::join(parent.entryId, e.id);
            probe.number = 0;
            subject = &probe;
        }
        // A limit the option's link does not share with the target's other links counts only
        // what was taken through that link.
        std::int64_t hereOwn = here, inUnitOwn = inUnit;
        if (!option.linkId.empty()) {
            const std::string own = EntryPath::join(option.linkId, e.id);
            hereOwn = 0;
            for (const auto& c : parent.children())
                if (std::string_view(c->entryId).ends_with(own)) hereOwn += c->number;
            inUnitOwn = countSelectionsRecursively(top.children(), own);
        }
        for (const auto& c : building::processConstraintModifiers(engine, e.constraints, *subject, e, top))
            c.shared ? judge(c, here, inUnit, &option) : judge(c, hereOwn, inUnitOwn, &option);
    }
    for (const auto& [g, limited, path] : options.groups) {
        if (!limited || g.hidden) continue;
        std::int64_t here = 0;
        for (const auto& c : parent.children())
            if (!c->entryGroupId.empty() && c->entryGroupId.find(g.id) != std::string::npos) here += c->number;
        const std::int64_t inUnit = settleCountInGroup(top, g.id);
        if (!canBreak(g.constraints, here, inUnit) || engine.conditions().isEntryHidden(g, &top)) continue;
        for (const auto& c : building::processConstraintModifiers(engine, g.constraints, parent, g, top))
            judge(c, here, inUnit, nullptr, g.id);
    }
    return out;
}

// How many more of the option `parent` may take before one of the option's maximums, per copy
// of the parent or across the unit, is passed.
std::int64_t settleRoom(RulesEngine& engine, const Selection& parent, const SelectionEntry& option, const Selection& top) {
    const std::string_view topSegment = EntryPath::lastOf(top.entryId);
    const Selection* subject = nullptr;
    std::int64_t here = 0;
    for (const auto& c : parent.children())
        if (EntryPath::lastOf(c->entryId) == option.id) {
            if (!subject) subject = c.get();
            here += c->number;
        }
    Selection probe;
    if (!subject) {
        probe.entryId = EntryPath::join(parent.entryId, option.id);
        probe.number = 0;
        subject = &probe;
    }
    const std::int64_t inUnit = countSelectionsRecursively(top.children(), option.id);
    std::int64_t room = std::numeric_limits<std::int64_t>::max();
    for (const auto& c : building::processConstraintModifiers(engine, option.constraints, *subject, option, top)) {
        if (c.field != "selections" || c.type != "max" || c.value < 0) continue;
        if (c.scope == "parent") room = std::min(room, c.value * std::max<std::int64_t>(parent.number, 1) - here);
        else if (c.scope == "unit" || c.scope == topSegment || parent.entryGroupId.find(c.scope) != std::string::npos)
            room = std::min(room, c.value - inUnit);
    }
    return std::max<std::int64_t>(room, 0);
}

// Whether one of the option's own error rules ("at most one of these per five models") is set off
// by the option as taken.
bool settleRaisesError(RulesEngine& engine, const SelectionEntry& option, const Selection& taken, const Selection& top) {
    for (const auto& m : option.modifiers) {
        if (m.type != "add" || m.field != "error" || (m.conditions.empty() && m.conditionGroups.empty())) continue;
        const bool squad = m.value == "Squad size must be 10";
        if (engine.conditions().evaluateModifier(m, taken, top, {.countLastIdSectionOnly = !squad, .modelsOnly = squad})) return true;
    }
    return false;
}

// The limits a model's copies break that fewer copies would meet: a maximum passed, or a
// required option of the model that the unit has too little room for.
std::vector<SettleBreak> copyBreaks(std::vector<SettleBreak> breaks) {
    std::erase_if(breaks, [](const SettleBreak& b) { return b.minimum && !b.option; });
    return breaks;
}

// Changes the number of copies of `s` from `from` to `to`, with the children that each copy
// carries (those whose number is a whole multiple of the copies) following; the others stay as
// they are, never above the new number of copies.
void settleRescale(Selection& s, std::int64_t from, std::int64_t to) {
    s.number = to;
    if (!s.selections || from < 1) return;
    for (auto& c : *s.selections) {
        if (c->number >= from && c->number % from == 0) {
            const std::int64_t before = c->number;
            settleRescale(*c, before, before / from * to);
        } else if (c->number > to) {
            settleRescale(*c, c->number, to);
        }
    }
    std::erase_if(*s.selections, [](const auto& c) { return c->number < 1; });
}

bool settleIsOptional(RulesEngine& engine, const Selection& top, const Selection& model, const SelectionEntry& entry) {
    for (const auto& c : building::processConstraintModifiers(engine, entry.constraints, model, entry, top))
        if (c.type == "min" && c.field == "selections" && c.scope == "parent" && c.value > 0) return false;
    return true;
}

// The model of the same group that takes the copies another cannot keep: the group's default,
// added when the unit does not hold it yet, else the sibling of the group with the most copies.
// `created` tells that the receiver was added, with one copy.
Selection* settleReceiver(RulesEngine& engine, Selection& top, const Selection& model, const SettleOptions& topOptions,
                          bool& created) {
    created = false;
    if (model.entryGroupId.empty()) return nullptr;
    const std::string_view groupId = EntryPath::lastOf(model.entryGroupId);
    std::string defaultId;
    for (const auto& [g, limited, path] : topOptions.groups)
        if (g.id == groupId) defaultId = g.defaultSelectionEntryId;
    Selection* best = nullptr;
    for (const auto& c : top.children()) {
        if (c.get() == &model || c->entryGroupId != model.entryGroupId || c->type != "model") continue;
        if (!defaultId.empty() && pathHasSegment(c->entryId, defaultId)) return c.get();
        if (!best || c->number > best->number) best = c.get();
    }
    if (defaultId.empty() || pathHasSegment(model.entryId, defaultId) || !top.selections) return best;
    for (const auto& option : topOptions.entries) {
        if (option.entry.type != "model" || EntryPath::lastOf(option.groupPath) != groupId) continue;
        if (option.entry.id != defaultId && option.linkId != defaultId) continue;
        if (engine.conditions().isEntryHidden(option.entry, &top)) return best;
        const std::size_t before = top.selections->size();
        AddSelectionOptions add;
        add.numberToAdd = 1;
        add.topLevelSection = &top;
        add.selectionEntryGroupId = model.entryGroupId;
        if (!option.linkId.empty()) add.entryLinkId = option.linkId;
        addSelectionToSelection(engine.controller(), top, option.entry, add);
        if (top.selections->size() != before + 1) return best;
        created = true;
        return top.selections->back().get();
    }
    return best;
}

// A model type taken more often than its wargear allows: its required options are first filled
// as far as the whole unit leaves room, then copies move to the group's default model while
// the model's own limits stay broken.
bool settleModel(RulesEngine& engine, Selection& top, Selection& model) {
    const SelectionEntry& entry = engine.index().getSharedEntryForSelection(model);
    if (entry.id.empty()) return false;
    const SettleOptions& options = settleOptionsOf(engine, entry);
    auto breaks = copyBreaks(settleBreaks(engine, model, options, top));
    if (breaks.empty()) return false;
    bool changed = false;
    for (const auto& b : breaks) {
        if (!b.minimum) continue;
        const SelectionEntry& option = b.option->entry;
        const std::int64_t n = std::min(b.limit - b.count, settleRoom(engine, model, option, top));
        if (n < 1) continue;
        Selection* taken = nullptr;
        for (const auto& c : model.children())
            if (EntryPath::lastOf(c->entryId) == option.id) taken = c.get();
        const std::int64_t before = taken ? taken->number : 0;
        if (taken) {
            taken->number += n;
        } else {
            AddSelectionOptions add;
            add.numberToAdd = n;
            add.topLevelSection = &top;
            add.selectionEntryGroupId = b.option->groupPath;
            const std::size_t count = model.children().size();
            addSelectionToSelection(engine.controller(), model, option, add);
            if (model.children().size() != count + 1) continue;
            taken = model.selections->back().get();
        }
        while (taken->number > before && settleRaisesError(engine, option, *taken, top)) --taken->number;
        // Read before the option may go: taking it back out frees it.
        if (taken->number > before) changed = true;
        if (taken->number < 1) std::erase_if(*model.selections, [taken](const auto& c) { return c.get() == taken; });
    }
    if (changed) breaks = copyBreaks(settleBreaks(engine, model, options, top));
    if (breaks.empty()) return changed;

    const SettleOptions& topOptions = settleOptionsOf(engine, engine.index().getSharedEntryForSelection(top));
    const std::size_t topBreaksBefore = settleBreaks(engine, top, topOptions, top).size();
    bool created = false;
    Selection* receiver = settleReceiver(engine, top, model, topOptions, created);
    if (!receiver) return changed;
    if (created) {
        // The new default model stands for one of the copies.
        const bool last = model.number == 1;
        if (!last) settleRescale(model, model.number, model.number - 1);
        if ((last && !settleIsOptional(engine, top, model, entry)) ||
            settleBreaks(engine, top, topOptions, top).size() > topBreaksBefore + (last ? 1 : 0)) {
            if (!last) settleRescale(model, model.number, model.number + 1);
            top.selections->pop_back();
            return changed;
        }
        if (last) {
            std::erase_if(*top.selections, [&](const auto& c) { return c.get() == &model; });
            return true;
        }
        changed = true;
        breaks = copyBreaks(settleBreaks(engine, model, options, top));
    }
    while (!breaks.empty() && model.number > 1) {
        settleRescale(model, model.number, model.number - 1);
        settleRescale(*receiver, receiver->number, receiver->number + 1);
        if (settleBreaks(engine, top, topOptions, top).size() > topBreaksBefore) {
            // The default model has no room for the copy either: leave the rest as it was.
            settleRescale(*receiver, receiver->number, receiver->number - 1);
            settleRescale(model, model.number, model.number + 1);
            return changed;
        }
        changed = true;
        breaks = copyBreaks(settleBreaks(engine, model, options, top));
    }
    if (!breaks.empty() && model.number == 1 && settleIsOptional(engine, top, model, entry) && top.selections) {
        auto& list = *top.selections;
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == &model; });
        if (it == list.end()) return changed;
        auto taken = std::move(*it);
        list.erase(it);
        settleRescale(*receiver, receiver->number, receiver->number + 1);
        if (settleBreaks(engine, top, topOptions, top).size() > topBreaksBefore) {
            settleRescale(*receiver, receiver->number, receiver->number - 1);
            top.selections->push_back(std::move(taken));
            return changed;
        }
        Log::debug("Gave the copy of " + taken->name + " its wargear cannot serve to " + receiver->name);
        changed = true;
    }
    return changed;
}

// Whether the child is one of those a broken limit counts.
bool settleCounted(const Selection& child, const SettleBreak& b) {
    if (b.option) return EntryPath::lastOf(child.entryId) == b.option->entry.id;
    return !child.entryGroupId.empty() && child.entryGroupId.find(b.groupId) != std::string::npos;
}

// Takes out the optional choices under `parent` that push its other options over their
// maximums, as long as taking one out breaks no minimum. A choice that closes other options (a
// weapon pair that replaces two weapons) goes before one the broken limits count, and of those
// the one that mends most.
bool settleOptionalChoices(RulesEngine& engine, Selection& top, Selection& parent) {
    bool changed = false;
    for (auto& c : parent.children())
        if (settleOptionalChoices(engine, top, *c)) changed = true;
    const SelectionEntry& entry = engine.index().getSharedEntryForSelection(parent);
    if (entry.id.empty() || !parent.selections) return changed;
    const SettleOptions& options = settleOptionsOf(engine, entry);
    auto overMax = [&](const std::vector<SettleBreak>& breaks) {
        return std::count_if(breaks.begin(), breaks.end(), [](const SettleBreak& b) { return !b.minimum; });
    };
    auto minima = [&](const std::vector<SettleBreak>& breaks) {
        return std::count_if(breaks.begin(), breaks.end(), [](const SettleBreak& b) { return b.minimum; });
    };
    for (int round = 0; round < 4; ++round) {
        const auto before = settleBreaks(engine, parent, options, top);
        if (overMax(before) == 0) break;
        auto& list = *parent.selections;
        std::ptrdiff_t best = -1;
        std::pair<bool, std::ptrdiff_t> bestRank{false, 0};
        for (std::size_t i = 0; i < list.size(); ++i) {
            const SelectionEntry& childEntry = engine.index().getSharedEntryForSelection(*list[i]);
            if (childEntry.id.empty() || !settleIsOptional(engine, top, *list[i], childEntry)) continue;
            const bool closer = std::none_of(before.begin(), before.end(), [&](const SettleBreak& b) {
                return !b.minimum && settleCounted(*list[i], b);
            });
            auto taken = std::move(list[i]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            const auto after = settleBreaks(engine, parent, options, top);
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), std::move(taken));
            const std::ptrdiff_t gain = overMax(before) - overMax(after);
            const std::pair<bool, std::ptrdiff_t> rank{closer, gain};
            if (minima(after) <= minima(before) && gain > 0 && (best < 0 || rank > bestRank)) {
                best = static_cast<std::ptrdiff_t>(i);
                bestRank = rank;
            }
        }
        if (best < 0) break;
        Log::debug("Leaving out optional " + list[static_cast<std::size_t>(best)]->name + ": it breaks other limits of " +
                   parent.name);
        list.erase(list.begin() + best);
        changed = true;
    }
    return changed;
}

// A choice taken in one group can make an option of another group required after that group
// was filled (a galvanic rifle wants its gun butt, a storm bolter a melee weapon beside it). The
// option missing is taken, or the group's defaults when the group itself now has a minimum, in
// place of an optional choice of the same group where the group has no room left; each change
// stays only when it leaves `parent` with fewer broken limits and none more over a maximum.
bool settleRaisedMinimums(RulesEngine& engine, Selection& top, Selection& parent) {
    const SelectionEntry& entry = engine.index().getSharedEntryForSelection(parent);
    if (entry.id.empty()) return false;
    const SettleOptions& options = settleOptionsOf(engine, entry);
    auto overMax = [](const std::vector<SettleBreak>& breaks) {
        return std::count_if(breaks.begin(), breaks.end(), [](const SettleBreak& b) { return !b.minimum; });
    };
    auto snapshot = [&] {
        SelectionList kept;
        for (const auto& c : parent.children()) kept.push_back(c->clone(true));
        return kept;
    };
    const auto groupOf = [&](const std::string& id) -> const SettleOptions::Group* {
        for (const auto& g : options.groups)
            if (g.group.id == id) return &g;
        return nullptr;
    };
    // Only a minimum the data makes follow other choices (a modifier sets it) is one a later
    // choice can raise; the others the default fill has met or passed over on purpose.
    const auto raisable = [&](const SettleBreak& b) {
        if (!b.minimum || b.constraintId.empty()) return false;
        const SettleOptions::Group* g = b.option ? nullptr : groupOf(b.groupId);
        if (b.option ? b.option->groupPath.empty() : !g) return false;
        const auto modifiers = b.option ? processModifiers(b.option->entry.modifiers, b.option->entry.modifierGroups)
                                        : processModifiers(g->group.modifiers, g->group.modifierGroups);
        return std::any_of(modifiers.begin(), modifiers.end(), [&](const Modifier& m) { return m.field == b.constraintId; });
    };
    bool changed = false;
    for (int round = 0; round < 4; ++round) {
        const auto before = settleBreaks(engine, parent, options, top);
        if (std::none_of(before.begin(), before.end(), raisable)) break;
        bool mended = false;
        for (auto b = before.begin(); b != before.end() && !mended; ++b) {
            if (!raisable(*b)) continue;
            const bool hadList = parent.selections.has_value();
            SelectionList kept = snapshot();
            const std::size_t count = parent.children().size();
            std::string group;
            if (b->option) {
                AddSelectionOptions add;
                add.numberToAdd = b->limit - b->count;
                add.topLevelSection = &top;
                add.selectionEntryGroupId = b->option->groupPath;
                if (!b->option->linkId.empty()) add.entryLinkId = b->option->linkId;
                addSelectionToSelection(engine.controller(), parent, b->option->entry, add);
                group = std::string(EntryPath::lastOf(b->option->groupPath));
            } else {
                const SettleOptions::Group& g = *groupOf(b->groupId);
                DefaultFillOptions fill;
                fill.minFillOnly = true;
                fill.parentGroupId = g.groupPath;
                fill.parentNumber = std::max<std::int64_t>(parent.number, 1);
                addDefaultSelectionsInGroup(engine.controller(), parent, g.group, top, fill);
            }
            auto after = settleBreaks(engine, parent, options, top);
            // Over its group's maximum now: an optional choice of the group, taken by default,
            // gives way (the one that leaves the fewest broken limits).
            if (b->option && overMax(after) > overMax(before) && parent.selections) {
                auto& list = *parent.selections;
                std::ptrdiff_t best = -1;
                std::size_t bestCount = after.size();
                for (std::size_t i = 0; i < count && i < list.size(); ++i) {
                    if (EntryPath::lastOf(list[i]->entryGroupId) != group) continue;
                    const SelectionEntry& childEntry = engine.index().getSharedEntryForSelection(*list[i]);
                    if (childEntry.id.empty() || !settleIsOptional(engine, top, *list[i], childEntry)) continue;
                    auto taken = std::move(list[i]);
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                    const auto without = settleBreaks(engine, parent, options, top);
                    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), std::move(taken));
                    if (overMax(without) <= overMax(before) && without.size() < bestCount) {
                        best = static_cast<std::ptrdiff_t>(i);
                        bestCount = without.size();
                    }
                }
                if (best >= 0) {
                    Log::debug("Giving way to a required option: " + list[static_cast<std::size_t>(best)]->name);
                    list.erase(list.begin() + best);
                    after = settleBreaks(engine, parent, options, top);
                }
            }
            if (after.size() < before.size() && overMax(after) <= overMax(before)) {
                mended = true;
            } else {
                if (hadList) parent.selections = std::move(kept);
                else parent.selections.reset();
            }
        }
        if (!mended) break;
        changed = true;
    }
    return changed;
}

}  // namespace

void settleDefaultBuild(RulesEngine& engine, Selection& unit) {
    for (int round = 0; round < 3; ++round) {
        bool changed = false;
        std::vector<Selection*> models;
        for (const auto& c : unit.children())
            if (c->type == "model") models.push_back(c.get());
        for (Selection* m : models)
            if (std::any_of(unit.children().begin(), unit.children().end(), [&](const auto& c) { return c.get() == m; }) &&
                settleModel(engine, unit, *m))
                changed = true;
        if (settleOptionalChoices(engine, unit, unit)) changed = true;
        if (settleRaisedMinimums(engine, unit, unit)) changed = true;
        if (!changed) break;
    }
}

}  // namespace tallyhorn
