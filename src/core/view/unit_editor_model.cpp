/*
 * Turns a unit's game-data entry and its chosen selections into what an editor shows: the items
 * under an entry, the content of a group, the control, count and price of an option, and the
 * profiles, rules and keywords to list. Hiding is asked of the rules conditions while items are
 * gathered, so later steps work on what was left. Selections are tied to options by the "::" paths
 * in their entry ids, mostly by the last part. After an edit, rowsToPatch compares the facts last
 * drawn with the current ones and names the rows to redraw, or gives up in favour of a whole
 * redraw. Nothing is stored between calls; several results hold pointers into the selection tree,
 * so they must not outlive a change to it.
 */
#include "core/view/unit_editor_model.h"

#include "core/building/association_slots.h"
#include "core/edit/option_count_rules.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/profile_modifier_service.h"
#include "core/rules/profile_resolution.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/rules/unit_size_options.h"
#include "core/structure/keyword_display.h"
#include "core/structure/model_loadout_slot.h"
#include "core/structure/option_order.h"
#include "core/util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_set>

namespace tallyhorn {

using namespace unit_editor_paths;

namespace {

// An empty part counts as not contained, although find would report it at position 0 of any text.
bool contains(std::string_view text, std::string_view part) { return !part.empty() && text.find(part) != std::string_view::npos; }

// Lower-cases, then trims, so " DP " gives "dp"; text of nothing but blanks gives an empty string.
// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string trimmedLower(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto b = out.find_first_not_of(" \t\r\n");
    const auto e = out.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

// Compares addresses, not ids: a copy of a selection is not found in the tree it was copied from.
bool holds(const Selection& from, const Selection& wanted) {
    if (&from == &wanted) return true;
    for (const auto& child : from.children())
        if (holds(*child, wanted)) return true;
    return false;
}

// Each "::"-separated part of a path (empty parts kept).
std::vector<std::string_view> segmentsOf(std::string_view path) {
    // The parts are views into the path, so its text must outlive them. "a::::b" gives "a", "" and
    // "b"; a trailing "::" adds no part, and an empty path gives none.
    std::vector<std::string_view> out;
    while (!path.empty()) {
        const auto at = path.find("::");
        out.push_back(path.substr(0, at));
        // The last part ends the loop here; npos + 2 would wrap round to 1 and the next step would
        // cut off a single character.
        if (at == std::string_view::npos) break;
        path.remove_prefix(at + 2);
    }
    return out;
}

}  // namespace

bool UnitEditorModel::isHeaderless(const std::string& name) {
    return isDetachmentName(name) || name == "Show/Hide Options" || name == "Battle Size";
}

// Whole names, case-sensitive. This is narrower than the test in groupContent, which looks for
// "Detachment" anywhere in a group's name.
bool UnitEditorModel::isDetachmentName(const std::string& name) {
    return name == "Detachment" || name == "Detachments" || name == "Detachment Choice";
}

// Adds up the costs named "detachment points" or "dp", whatever their case and outer blanks. Other
// cost types are passed over, and a list without such a cost gives 0.
double UnitEditorModel::detachmentPoints(const std::vector<Cost>& costs) {
    double total = 0;
    for (const auto& c : costs) {
        const std::string name = trimmedLower(c.name);
        if (name != "detachment points" && name != "dp") continue;
        // stod throws on text that does not start with a number or is out of range; such a cost
        // then adds nothing and the sum goes on.
        try {
            total += std::stod(c.value);
        } catch (...) {
        }
    }
    return total;
}

// What follows the first underscore must be exactly "ostvane": "x_ostvane" passes, while
// "x_y_ostvane" leaves "y_ostvane" and fails, as does an id without an underscore.
bool UnitEditorModel::isOstvaneBranch(const ArmyList& list) {
    const auto at = list.gameSystemId.find('_');
    return at != std::string::npos && list.gameSystemId.substr(at + 1) == "ostvane";
}

// Searches the whole tree of each top-level unit, so a deeply nested selection gives its unit's
// id. The pointer leads into the list and is null when the selection object is not part of it.
const std::string* UnitEditorModel::topLevelIdOf(const ArmyList& list, const Selection& selection) {
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (holds(*unit, selection)) return &unit->id;
    return nullptr;
}

// Depth-first with the start included; the first selection of that id wins, and null means none
// was found.
Selection* UnitEditorModel::findById(Selection& from, const std::string& id) {
    if (from.id == id) return &from;
    for (const auto& child : from.children())
        if (Selection* found = findById(*child, id)) return found;
    return nullptr;
}

// Looks at direct children and compares the last part of their path, so a child stored as
// "link::entry" is found by "entry". With several such children the first one is returned.
Selection* UnitEditorModel::chosenChild(Selection& parent, std::string_view childEntryId) {
    for (auto& c : parent.children())
        if (lastSegment(c->entryId) == childEntryId) return c.get();
    return nullptr;
}

// The link's id is tried on all children before the target's id on any, so a child made through
// this very link wins over one that merely shares the target. The link id must not be empty, since
// find would then match the first child.
Selection* UnitEditorModel::chosenThroughLink(Selection& parent, const std::string& linkId, std::string_view targetId) {
    for (auto& c : parent.children())
        if (c->entryId.find(linkId) != std::string::npos) return c.get();
    // The fallback takes the target's own entry, but not when it was chosen inside a group: the
    // same entry may be offered there as well, and that choice belongs to the group's row.
    for (auto& c : parent.children())
        if (lastSegment(c->entryId) == targetId && c->entryGroupId.empty()) return c.get();
    return nullptr;
}

// The first selection in the group decides what is counted: models alone when it is a model or
// holds nothing but models, otherwise selections of any type. An empty group is counted without
// the model limit.
std::int64_t UnitEditorModel::groupCount(Selection& parent, const std::string& groupPath) {
    const auto inGroup = UnitOptionEdits::childrenInGroup(parent, groupPath);
    bool modelsOnly = false;
    if (!inGroup.empty()) {
        const Selection& first = *inGroup.front();
        // Starts false for a childless selection, so a plain upgrade is not taken for a holder of
        // models.
        bool kidsAllModels = !first.children().empty();
        for (const auto& c : first.children())
            if (c->type != "model") kidsAllModels = false;
        modelsOnly = first.type == "model" || kidsAllModels;
    }
    return UnitOptionEdits::countSelectionsInGroupRecursively(parent, groupPath, modelsOnly);
}

// True when one whole part occurs in both paths, wherever it stands: "a::b" and "b::c" share "b",
// while "ab" and "a" share nothing.
bool UnitEditorModel::sharesSegment(std::string_view a, std::string_view b) {
    const auto left = segmentsOf(a);
    for (std::string_view part : segmentsOf(b))
        if (std::find(left.begin(), left.end(), part) != left.end()) return true;
    return false;
}

// ---- What stands under an entry ----------------------------------------------------------------

std::vector<UnitEditorModel::EntryItem> UnitEditorModel::entryItems(RulesState& state, const SelectionEntry& entry,
                                                                     Selection& parent, const std::string& groupPath,
                                                                     const Selection* top) {
    // The items come in the order direct entries, direct groups, links, which is the order they
    // are laid out in. Resolved copies of entries go into the items, while `existing` points at
    // the live selection under the parent or is null when the option is not taken.
    std::vector<EntryItem> items;
    const SharedGameData& shared = state.sharedData();
    const auto spacer = [&](int n) {
        EntryItem item;
        item.spacer = n;
        items.push_back(std::move(item));
    };
    // The spacer depends on the entry having such options at all, so it is added even when each of
    // them turns out hidden. The groups below follow the same rule with spacer 1.
    if (!entry.selectionEntries.empty()) {
        spacer(0);
        for (const auto& child : entry.selectionEntries) {
            if (state.isEntryHidden(child, top)) continue;
            EntryItem item;
            item.kind = EntryItem::Kind::option;
            item.origin = RowKind::option;
            item.existing = chosenChild(parent, child.id);
            item.entry = resolveProfiles(state, child, shared.sharedProfiles, shared.sharedSelectionEntries, shared.sharedInfoGroups,
                                         shared.sharedRules);
            item.matchId = child.id.str();
            items.push_back(std::move(item));
        }
    }
    if (!entry.selectionEntryGroups.empty()) {
        spacer(1);
        for (const auto& group : entry.selectionEntryGroups) {
            // A direct group is dropped when hidden itself or when nothing directly in it may be
            // shown, so no empty group appears. Linked groups further down are tested for their
            // own hiding alone.
            if (state.rules().conditions().isEntryHidden(group, top) || !hasUnhiddenElements(state, group, top)) continue;
            EntryItem item;
            item.kind = EntryItem::Kind::group;
            item.group = group;
            item.parentGroupName = groupPath;
            items.push_back(std::move(item));
        }
    }
    for (const auto& link : entry.entryLinks) {
        // allowGroups lets a link resolve to a group as well as to an entry; without it the group
        // branch below would have nothing to handle.
        LinkTarget target = state.rules().index().getSelectionEntryFromEntryLink(link, {.allowGroups = true});
        if (auto* e = std::get_if<SelectionEntry>(&target)) {
            // A target with an empty id gives no item.
            if (e->id.empty() || state.isEntryHidden(*e, top)) continue;
            EntryItem item;
            item.kind = EntryItem::Kind::option;
            item.origin = RowKind::linkOption;
            item.entry = resolveProfiles(state, *e, shared.sharedProfiles, shared.sharedSelectionEntries, shared.sharedInfoGroups,
                                         shared.sharedRules);
            item.existing = chosenThroughLink(parent, link.id.str(), link.targetId.view());
            // A linked option is matched by the link's id, with the target's id kept beside it for
            // the fallback; rowsToPatch repeats both tests of chosenThroughLink with such a pair.
            item.matchId = link.id.str();
            item.linkTarget = link.targetId.str();
            item.linkId = link.id;
            items.push_back(std::move(item));
        } else if (auto* g = std::get_if<SelectionEntryGroup>(&target)) {
            if (g->id.empty() || state.rules().conditions().isEntryHidden(*g, top)) continue;
            EntryItem item;
            item.kind = EntryItem::Kind::group;
            item.group = resolveProfiles(state, *g, shared.sharedProfiles, shared.sharedSelectionEntries, shared.sharedInfoGroups,
                                         shared.sharedRules);
            items.push_back(std::move(item));
        }
    }
    return items;
}

// Stops at the first visible element and looks one level down: a visible child group is enough,
// even if its own content is hidden.
bool UnitEditorModel::hasUnhiddenElements(RulesState& state, const SelectionEntryGroup& group, const Selection* top) {
    RulesEngine& engine = state.rules();
    for (const auto& e : group.selectionEntries)
        if (!engine.conditions().isEntryHidden(engine.index().getProcessedSelectionEntry(e), top)) return true;
    for (const auto& g : group.selectionEntryGroups)
        if (!engine.conditions().isEntryHidden(g, top)) return true;
    for (const auto& link : group.entryLinks) {
        LinkTarget target = engine.index().getSelectionEntryFromEntryLink(link, {.allowGroups = true});
        if (auto* e = std::get_if<SelectionEntry>(&target); e && !e->id.empty() && !engine.conditions().isEntryHidden(*e, top)) return true;
        if (auto* g = std::get_if<SelectionEntryGroup>(&target); g && !g->id.empty() && !engine.conditions().isEntryHidden(*g, top)) return true;
    }
    return false;
}

// Gathers direct entries, then linked ones, and settles how the group is chosen from. The result
// holds copies of the options and child groups, so sorting them leaves the game data as it was.
UnitEditorModel::GroupContent UnitEditorModel::groupContent(RulesState& state, UnitOptionEdits& edits, const SelectionEntryGroup& group,
                                                            Selection& parent, const Selection* top, const ArmyList* list,
                                                            bool detachmentPage) {
    RulesEngine& engine = state.rules();
    GroupContent out;
    std::vector<GroupOption>& options = out.options;
    for (const auto& e : group.selectionEntries) {
        SelectionEntry processed = engine.index().getProcessedSelectionEntry(e);
        // Name and hiding are judged on the processed entry, not on the raw one, as processing may
        // have altered either.
        if (isUiSuppressedName(processed.name) || state.isEntryHidden(processed, top)) continue;
        options.push_back({std::move(processed), std::nullopt, std::nullopt});
    }
    out.singleChoice = edits.isSingleChoiceGroup(group, parent);
    const bool ostvaneDetachment = list && isOstvaneBranch(*list) && contains(group.name, "Detachment");
    // On this branch a detachment group takes several choices whatever its constraints say;
    // severalChoice is set from the same flag below.
    if (ostvaneDetachment) out.singleChoice = false;

    Log::debug(fmt::format("Processing {} child groups for {}", group.selectionEntryGroups.size(), group.name));
    std::unordered_set<std::string> groupIds;
    // Ids of hidden child groups are collected too, before anything is skipped. Otherwise a link
    // to the same group could bring it in a second time.
    for (const auto& g : group.selectionEntryGroups) groupIds.insert(g.id);
    for (const auto& g : group.selectionEntryGroups) {
        if (engine.conditions().isEntryHidden(g, top)) {
            Log::debug("Skipping hidden child group: " + g.name);
            continue;
        }
        Log::debug("Building child group: " + g.name);
        out.childGroups.push_back(g);
    }
    for (const auto& link : group.entryLinks) {
        LinkTarget target = engine.index().getSelectionEntryFromEntryLink(link, {.allowGroups = true});
        if (auto* g = std::get_if<SelectionEntryGroup>(&target)) {
            if (g->id.empty() || engine.conditions().isEntryHidden(*g, top) || groupIds.count(g->id)) continue;
            // Recording the id also keeps a second link to this group from adding it again.
            groupIds.insert(g->id);
            out.childGroups.push_back(std::move(*g));
        } else if (auto* e = std::get_if<SelectionEntry>(&target)) {
            if (e->name == "Default Entry" || state.isEntryHidden(*e, top)) continue;
            // The link's id travels with the option, whereas direct entries carry none; this tells
            // apart an entry offered both ways.
            options.push_back({*e, link.id, std::nullopt});
        }
    }
    if (list && isHomebrewCatalogueName(list->catalogue))
        options = option_order_utils::digitLeadingNamesLast(options, [](const GroupOption& o) { return o.entry.name; });
    if (detachmentPage && top) {
        // The costs must be filled in for all options before the sort, because the comparison
        // dereferences them without a test.
        for (auto& o : options) o.displayCosts = UnitSizeOptions::aggregateEntryCostsForDisplay(engine, o.entry, *top);
        // Stable, so options that compare equal keep their order so far, including the homebrew
        // order set just above.
        std::stable_sort(options.begin(), options.end(), [](const GroupOption& a, const GroupOption& b) {
            return option_order_utils::compareDetachmentOptions(a.entry.name, detachmentPoints(*a.displayCosts), b.entry.name,
                                                                detachmentPoints(*b.displayCosts)) < 0;
        });
    }
    out.severalChoice = ostvaneDetachment;
    // Outside that branch, tick boxes for several choices need the detachment page, a parent of at
    // most one, and options that can each be taken once. The empty test matters because all_of is
    // true for an empty range.
    if (!ostvaneDetachment && detachmentPage && !out.singleChoice && parent.number <= 1 && !options.empty())
        out.severalChoice = std::all_of(options.begin(), options.end(),
                                        [&](const GroupOption& o) { return edits.isSingleSelectionOption(o.entry, parent); });
    return out;
}

// ---- An option's row ----------------------------------------------------------------------------

UnitEditorModel::OptionChoice UnitEditorModel::optionChoice(UnitOptionEdits& edits, const SelectionEntry& entry, Selection* existing,
                                                            Selection& parent, const std::optional<std::string>& entryLinkId) {
    // The order of the tests picks the control: an association wins over a single choice, that
    // over an automatic count, and the stepper is what remains. An option with both an association
    // and a limit of one thus shows a badge.
    OptionChoice out;
    out.association = AssociationService::entryHasAssociation(entry);
    out.count = UnitOptionEdits::getAggregateCount(parent, existing);
    if (out.association) {
        out.control = "badge";
    } else if (edits.hasSingleSelectionConstraint(entry, existing, parent)) {
        out.control = "single";
        // Ticked when some child of the parent has the same path key as the existing selection.
        // Without a selection, or with one lacking an entry id, the box stays clear.
        if (existing && !existing->entryId.empty()) {
            const std::string pathKey = selectionPathKey(*existing);
            for (const auto& c : parent.children())
                if (selectionPathKey(*c) == pathKey) out.ticked = true;
        }
    } else if (edits.isAutomaticCount(entry, parent, entryLinkId)) {
        out.control = "automatic";
    } else {
        out.control = "stepper";
    }
    return out;
}

// Rules are read from the selection as shown, the rest from the entry, so an option whose entry is
// bare still has content once its selection carries rules.
bool UnitEditorModel::optionHasContent(const SelectionEntry& entry, const Selection& shown) {
    return !entry.selectionEntries.empty() || !entry.entryLinks.empty() || !entry.selectionEntryGroups.empty() ||
           !entry.profiles.empty() || !entry.categoryLinks.empty() || !shown.rules.empty();
}

UnitEditorModel::GroupEntryChoice UnitEditorModel::groupEntryChoice(const SelectionEntry& entry, Selection& parent,
                                                                    const std::string& groupPath, bool singleChoice,
                                                                    bool severalChoice) {
    // An option may stand as several selections in one group: with numbers 3 and 2 the count is 5,
    // and `existing` is the first of them.
    GroupEntryChoice out;
    const std::string_view optionId = lastSegment(entry.id);
    for (Selection* c : UnitOptionEdits::childrenInGroup(parent, groupPath)) {
        if (lastSegment(c->entryId) != optionId) continue;
        if (!out.existing) out.existing = c;
        out.choice.count += c->number;
    }
    OptionChoice& choice = out.choice;
    choice.association = AssociationService::entryHasAssociation(entry);
    if (choice.association) {
        choice.control = "badge";
    } else if (singleChoice) {
        choice.control = "groupSingle";
        // The tick asks for storage in exactly this group rather than for whatever childrenInGroup
        // returned, so tick and count are worked out separately.
        for (const auto& c : parent.children())
            if (storageInExactGroup(c->entryGroupId, groupPath) && lastSegment(c->entryId) == optionId) choice.ticked = true;
    } else if (severalChoice) {
        choice.control = "several";
        choice.ticked = choice.count > 0;
    } else {
        choice.control = "stepper";
    }
    return out;
}

// With an association, 2 reads "2 assigned" and 0 reads "Unassigned"; without one the bare number
// is shown, 0 included.
std::string UnitEditorModel::countText(bool association, std::int64_t count) {
    if (!association) return std::to_string(count);
    return count != 0 ? std::to_string(count) + " assigned" : "Unassigned";
}

// The two single controls map to their own kind of edit whatever `ticked` says. For another
// control, such as "several", true becomes a plus and false a minus.
OptionCountEdit::Kind UnitEditorModel::boxEdit(const std::string& control, bool ticked) {
    using Kind = OptionCountEdit::Kind;
    if (control == "single") return Kind::tick;
    if (control == "groupSingle") return Kind::groupChoice;
    return ticked ? Kind::plus : Kind::minus;
}

// Being held elsewhere blocks just the two single-choice controls; a "several" box stays usable.
bool UnitEditorModel::boxEnabled(const std::string& control, bool heldElsewhere) {
    return !((control == "single" || control == "groupSingle") && heldElsewhere);
}

// ---- Prices ---------------------------------------------------------------------------------------

std::string UnitEditorModel::unitCostText(const RulesState& state, const Selection& unit, const ArmyList& list) {
    // The unit is priced in the game system its document's rules state reads.
    return CostService::getSelectionCostText(unit, list, CostNames::of(list, state.gameSystem()), true);
}

std::string UnitEditorModel::groupOptionCostText(RulesState& state, const SelectionEntry& entry,
                                                 const std::optional<std::vector<Cost>>& displayCosts, const ArmyList& list,
                                                 const Selection& top) {
    // The price text is made from an entry, so a copy gets the display costs and the caller's
    // entry keeps its own. Costs already worked out for the detachment page are reused; otherwise
    // they are aggregated here.
    SelectionEntry priced = entry;
    priced.costs = SharedList<Cost>(displayCosts ? *displayCosts : UnitSizeOptions::aggregateEntryCostsForDisplay(state.rules(), entry, top));
    return CostService::getSelectionEntryCostText(priced, list, CostNames::of(list, state.gameSystem()));
}

// ---- Blocks ---------------------------------------------------------------------------------------

std::vector<Profile> UnitEditorModel::shownProfiles(RulesState& state, const SharedList<Profile>& profiles, const SelectionEntry& entry,
                                                    const Selection& shown, const Selection* top) {
    // Hidden profiles are left out first, then modifiers are applied to deep copies, so what is
    // displayed does not write back into the shared game data.
    RulesEngine& engine = state.rules();
    std::vector<Profile> copies;
    for (const auto& p : profiles)
        if (!engine.conditions().isEntryHidden(p, top)) copies.push_back(p.deepCopy());
    for (auto& copy : copies) {
        if (copy.modifiers.empty()) continue;
        // Without a top selection the condition test answers false before `*top` is reached.
        // Repeats are counted against the shown selection, with the top one passed along.
        ProfileModifierService::applyProfileLocalModifiersForDisplay(
            [&](const Modifier& m) { return top && engine.conditions().evaluateModifier(m, RuleSubject(entry), *top); },
            [&](const Modifier& m) { return engine.conditions().evaluateRepeat(m, RuleSubject(entry), shown, false, top); }, copy);
    }
    return copies;
}

std::vector<Rule> UnitEditorModel::shownRules(RulesState& state, const SharedList<Rule>& rules, bool showAll, const Selection* top) {
    // showAll skips the hiding test altogether, so hidden rules are listed too.
    std::vector<Rule> out;
    for (const auto& r : rules)
        if (showAll || !state.rules().conditions().isEntryHidden(r, top)) out.push_back(r);
    return out;
}

std::vector<const CategoryLink*> UnitEditorModel::shownKeywords(const SharedList<CategoryLink>& links, const std::string& type) {
    // Points at the links instead of copying them; the result is valid as long as the list's
    // elements are.
    std::vector<const CategoryLink*> out;
    for (const auto& link : links)
        if (!KeywordDisplay::isHiddenCategory(link.name, type)) out.push_back(&link);
    return out;
}

std::string UnitEditorModel::loadoutSlotTitle(RulesState& state, const LoadoutSlot& slot, const Selection& stack) {
    // A slot with a group takes that group's name, searched for under the stack's entry. When
    // there is no group, or its name is missing or empty, the title is built from the pool's
    // names.
    if (const auto groupId = slot.groupId()) {
        const SelectionEntry& entry = state.getSharedEntryForSelection(stack);
        // Links can lead back to a group already being searched. Remembering the ids entered ends
        // such a cycle and spares searching a shared group twice.
        std::unordered_set<std::string> visited;
        const SharedList<SelectionEntryGroup>& sharedGroups = state.sharedData().sharedSelectionEntryGroups;
        std::function<std::optional<std::string>(const SharedList<SelectionEntryGroup>&, const SharedList<EntryLink>&)> search =
            [&](const SharedList<SelectionEntryGroup>& groups, const SharedList<EntryLink>& links) -> std::optional<std::string> {
            for (const auto& g : groups) {
                // The id is compared before the visited test, so a match is returned however often
                // its group was met.
                if (g.id == *groupId) return g.name;
                if (!visited.insert(g.id).second) continue;
                if (auto found = search(g.selectionEntryGroups, g.entryLinks)) return found;
            }
            for (const auto& link : links) {
                if (link.type != "selectionEntryGroup") continue;
                for (const auto& g : sharedGroups) {
                    if (g.id != link.targetId) continue;
                    if (g.id == *groupId) return g.name;
                    if (visited.insert(g.id).second)
                        if (auto found = search(g.selectionEntryGroups, g.entryLinks)) return found;
                    // The first shared group with the target's id settles the link; the rest of
                    // the list is not searched.
                    break;
                }
            }
            return std::nullopt;
        };
        if (auto name = search(entry.selectionEntryGroups, entry.entryLinks); name && !name->empty()) return *name;
    }
    std::vector<std::string> names;
    // Repeated names are shown once, in pool order: "A", "B", "A" gives "A / B". An empty pool
    // gives an empty title.
    for (const Selection* s : slot.pool)
        if (std::find(names.begin(), names.end(), s->name) == names.end()) names.push_back(s->name);
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? " / " : "") + names[i];
    return out;
}

// ---- Patching the rows after an edit ---------------------------------------------------------------

std::optional<std::vector<std::size_t>> UnitEditorModel::rowsToPatch(const PatchQuestion& question) {
    // The four pointers of the question must be set, as they are dereferenced untested. The checks
    // run from cheap to dear, and whichever first finds a change that patching cannot cover ends
    // the attempt.
    const UnitFacts& drawn = *question.drawn;
    const UnitFacts& now = *question.now;
    const std::vector<ShownRow>& shownRows = *question.rows;
    const OptionDependencies& dependencies = *question.dependencies;
    const std::string& unitId = question.unitId;
    // An empty optional asks for a whole redraw. It differs from an optional holding an empty
    // vector, which says that no row needs drawing.
    const std::optional<std::vector<std::size_t>> whole;

    // The selections that came, went or changed since the last redraw, the named ones first.
    std::vector<std::string> changed;
    const auto note = [&](const std::string& id) {
        if (std::find(changed.begin(), changed.end(), id) == changed.end()) changed.push_back(id);
    };
    for (const std::string& id : question.named) {
        // Named outside this unit as it was and as it is: where it shows is not known here.
        if (!now.count(id) && !drawn.count(id)) return whole;
        note(id);
    }
    // sameAs leaves costs out, so a selection that was merely priced again is not noted here;
    // costChanged looks at prices separately.
    for (const auto& [id, facts] : now)
        if (const auto was = drawn.find(id); was == drawn.end() || !was->second.sameAs(facts)) note(id);
    for (const auto& [id, facts] : drawn)
        if (!now.count(id)) note(id);
    // Current facts win and the drawn ones serve for a selection that went. `at` finds its id,
    // since each noted id is in one of the two maps.
    const auto factsOf = [&](const std::string& id) -> const SelectionFacts& {
        const auto it = now.find(id);
        return it != now.end() ? it->second : drawn.at(id);
    };

    std::vector<const SelectionFacts*> changedFacts;
    for (const std::string& id : changed)
        if (id != unitId) changedFacts.push_back(&factsOf(id));
    // Whether a cost of that type changed anywhere in the unit (a hiding condition may sum it).
    const auto costChanged = [&](const std::string& type) {
        // With othersPriced set, any cost type is reported as changed, without comparing the
        // unit's own costs.
        if (question.othersPriced) return true;
        // A selection without a cost of the type reads as empty text. Values are compared as text,
        // so "5" and "5.0" count as a change.
        const auto costOf = [&](const SelectionFacts& facts) {
            for (const auto& [id, value] : facts.costs)
                if (id == type) return value;
            return std::string();
        };
        for (const auto& [id, facts] : now) {
            const auto was = drawn.find(id);
            if (costOf(facts) != (was == drawn.end() ? std::string() : costOf(was->second))) return true;
        }
        for (const auto& [id, facts] : drawn)
            if (!now.count(id) && !costOf(facts).empty()) return true;
        return false;
    };
    // The rows, by the selection they stand under.
    std::map<std::string, std::vector<std::size_t>, std::less<>> rowsUnder;
    // Rows of kind `other` and rows without a parent are not indexed, so the search by changed
    // selection below cannot reach them.
    for (std::size_t i = 0; i < shownRows.size(); ++i)
        if (shownRows[i].kind != RowKind::other && !shownRows[i].parentId.empty())
            rowsUnder[std::string(shownRows[i].parentId)].push_back(i);
    std::vector<std::size_t> rows;
    const auto take = [&](std::size_t at) {
        if (std::find(rows.begin(), rows.end(), at) == rows.end()) rows.push_back(at);
    };
    for (const std::string& id : changed) {
        const bool wasThere = drawn.count(id) != 0, isThere = now.count(id) != 0;
        const SelectionFacts& facts = factsOf(id);
        if (id == unitId) {
            // The unit itself: its count or its categories reach every row.
            if (!isThere || !wasThere || !drawn.at(id).sameAs(now.at(id))) return whole;
            // A named unit whose facts stayed the same has nothing to patch for itself.
            continue;
        }
        // The rows under it are built from its count (a choice of one, a count of its group):
        // a selection with rows of its own that came, went or was counted again reaches them.
        if (rowsUnder.count(id) && (!wasThere || !isThere || drawn.at(id).number != now.at(id).number)) return whole;
        // The row that shows it, and the rows of the groups that count it, under its parent and
        // above it.
        for (std::string parentId = facts.parentId; !parentId.empty();) {
            const auto under = rowsUnder.find(parentId);
            for (const std::size_t at : under != rowsUnder.end() ? under->second : std::vector<std::size_t>{}) {
                const ShownRow& b = shownRows[at];
                const std::string_view entryId = lastSegment(facts.entryId);
                bool shows = false;
                // The first three tests hold under the direct parent alone. They follow
                // chosenChild, chosenThroughLink and groupEntryChoice, and must change with them,
                // or a row would miss its own selection.
                if (parentId == facts.parentId) switch (b.kind) {
                        case RowKind::option: shows = entryId == b.matchId; break;
                        case RowKind::linkOption:
                            shows = facts.entryId.find(b.matchId) != std::string::npos || (entryId == b.linkTarget && facts.entryGroupId.empty());
                            break;
                        case RowKind::groupEntry: shows = entryId == lastSegment(b.entryId); break;
                        default: break;
                    }
                // Also catches a row tied to this selection by id when the path tests fail.
                if (!shows && b.existingId == id) shows = true;
                // With a selection stored under "g1::g2", a row of group "g1" and one of "g1::g2"
                // both count it, because each shares a part with that path.
                const bool counts = b.kind == RowKind::group && !facts.entryGroupId.empty() && sharesSegment(facts.entryGroupId, b.groupPath);
                if (!shows && !counts) continue;
                // A row built anew would be keyed apart from the one it stands for, and an open
                // one shows the selections under it.
                if (!b.tile || b.keyedApart || (shows && b.open)) return whole;
                take(at);
            }
            if (parentId == unitId) break;
            const auto up = now.find(parentId);
            // The climb uses current parents. A drawn parent that has gone is among the changed
            // selections itself and gets its own turn.
            if (up == now.end()) break;
            parentId = up->second.parentId;
        }
    }
    // The rows of the options whose conditions count what changed: their controls and profiles
    // are worked out again (a group's choice reaches its entries' rows: everything is redrawn).
    const std::unordered_set<std::string> readers = dependencies.readersOf(changedFacts);
    // A condition nobody shows (it counts for no option or group of the unit): not known here.
    if (readers.count(std::string())) return whole;
    if (!readers.empty())
        for (std::size_t i = 0; i < shownRows.size(); ++i) {
            const ShownRow& b = shownRows[i];
            if (b.kind == RowKind::other) continue;
            if (b.kind == RowKind::group) {
                // A group's reader forces the whole redraw, whereas an option's reader below can
                // be patched alone if it is closed and has a tile.
                if (readers.count(std::string(b.groupId))) return whole;
                continue;
            }
            if (!readers.count(std::string(lastSegment(b.entryId)))) continue;
            if (!b.tile || b.keyedApart || b.open) return whole;
            take(i);
        }
    // An option or group that a condition hides or shows now changes the unit's rows, not one
    // row: those whose hiding conditions count what changed are looked at again. Asked last, as
    // asking the rules is dearer than all the above: an attempt that ends in a whole redraw costs
    // the click little.
    for (const std::size_t at : dependencies.hidesTurnedBy(changedFacts, costChanged))
        if (!question.hideTurned || question.hideTurned(at)) return whole;
    // Reached when no check asked for more. The indices are free of duplicates and stand in the
    // order they were found, not in row order; a missing hideTurned callback would have counted as
    // a turn.
    return rows;
}

}  // namespace tallyhorn
