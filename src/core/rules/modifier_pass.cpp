// Application of the data's modifiers to a roster selection tree: hidden flags, categories, the
// primary category and cost lines.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/roster/entry_path.h"
#include "core/rules/profile_resolution.h"
#include "core/roster/unique_id.h"
#include "core/roster/army_list.h"
#include "core/rules/attached_buff_service.h"
#include "core/rules/profile_modifier_service.h"
#include "core/rules/catalogue_reset.h"
#include "core/rules/condition_evaluator.h"
#include "core/rules/modifier_groups.h"
#include "core/rules/modifier_pass.h"
#include "core/rules/selection_counter.h"
#include "core/rules/shared_entry_index.h"
#include "core/rules/association_affects.h"
#include "core/roster/roster_utils.h"
#include "core/rules/rules_numbers.h"
#include "core/rules/unit_writes.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

std::string_view modifierLastSegment(std::string_view path) { return EntryPath::lastOf(path); }

// Matches a path that starts with "profiles." or has ".profiles." further in; a path that merely
// ends in ".profiles" does not match. A true result also means that affects is set, which the walk
// relies on when it dereferences it.
bool isProfileModifier(const Modifier& modifier) {
    if (!modifier.affects) return false;
    const std::string& a = *modifier.affects;
    return a.starts_with("profiles.") || a.find(".profiles.") != std::string::npos;
}

// Only the value "true" matches, so a modifier that sets hidden to "false" never clears the flag
// in this pass.
bool isHideModifier(const Modifier& m) { return m.type == "set" && m.field == "hidden" && m.value == "true"; }

// The pointer goes into the selection's cost vector, so a later push_back may leave it dangling.
// Null means either no cost list or no line of this type.
Cost* costOfType(Selection& selection, std::string_view typeId) {
    if (!selection.costs) return nullptr;
    for (auto& c : *selection.costs)
        if (c.typeId == typeId) return &c;
    return nullptr;
}

const Cost* entryCostOfType(const SelectionEntry& entry, std::string_view typeId) {
    for (const auto& c : entry.costs)
        if (c.typeId == typeId) return &c;
    return nullptr;
}

// The value as integer text when it is whole, else as a decimal: a divided cost keeps its
// fraction instead of being lost, and whole results never carry a ".0".
std::string costText(double value) { return rules_numbers::formatNumber(value); }

// The group is matched as the end of the path, since the path may carry more ids in front. Empty
// ids are skipped because every string ends with the empty string, so such a group would match any
// path.
const SelectionEntryGroup* parentGroupIn(const SharedList<SelectionEntryGroup>& groups, std::string_view groupPath) {
    for (const auto& g : groups)
        if (!g.id.empty() && groupPath.ends_with(g.id)) return &g;
    return nullptr;
}

}  // namespace

// What the walk reads of an entry path that only the loaded data decides: the entry, its
// modifiers (flattened, then those of the link the path went through), its base points and its
// resolved profiles. A pass met the same paths on every model of every unit, each time copying
// the modifiers and scanning the unit's links; kept while the shared entries stay the same.
struct WalkEntryFacts {
    // Not owned: it points at a shared entry, which the store's source keeps alive, or at the
    // fallback entry held by walkModifiers.
    const SelectionEntry* entry = nullptr;
    std::vector<Modifier> modifiers;
    std::string basePoints;
    SharedList<Profile> profiles;
};

// Holds the facts by entry path, together with the values they were computed under. walkEntryFacts
// compares those values before it uses the map.
struct WalkEntryFactsStore {
    SharedList<SelectionEntry> source;  // keeps the entries pointed at alive
    std::size_t sourceLength = 0;
    std::string pts;
    std::unordered_map<std::string, WalkEntryFacts> byPath;
};

// Serves both the kept facts and those of a fallback entry. The returned facts point at the given
// entry, so the entry must outlive them.
static WalkEntryFacts computeWalkEntryFacts(SharedEntryIndex& index, const SelectionEntry& entry, std::string_view path,
                                     const std::string& pts) {
    WalkEntryFacts facts;
    facts.entry = &entry;
    facts.modifiers = processModifiers(entry.modifiers, entry.modifierGroups);
    std::vector<std::string_view> segments;
    RosterUtils::splitEntryPath(path, segments);
    // With the segments u, l, e, the link l is looked up in the entry of u, and its modifiers go
    // after those of e. Shorter paths have no segment between the root and the target, so they
    // have no link to look for.
    if (segments.size() >= 3) {
        if (const SelectionEntry* root = index.firstIndexedEntry(segments[0])) {
            if (const EntryLink* l = index.findEntryLinkById(*root, segments[segments.size() - 2])) {
                if (!l->modifiers.empty() || !l->modifierGroups.empty()) {
                    auto linkModifiers = processModifiers(l->modifiers, l->modifierGroups);
                    facts.modifiers.insert(facts.modifiers.end(), std::make_move_iterator(linkModifiers.begin()),
                                           std::make_move_iterator(linkModifiers.end()));
                }
            }
        }
    }
    // Base points: the entry's own, or those of the link the selection was reached through.
    facts.basePoints = "0";
    // Each later source replaces the one before: "0", then the entry's value, then a non-empty
    // value of the link. An entry at 100 reached through a link priced at 90 gets "90".
    if (const Cost* c = entryCostOfType(entry, pts)) facts.basePoints = c->value;
    if (segments.size() >= 2) {
        const SelectionEntry& unit = index.getSharedEntryByPathSegments(segments, 1);
        if (!unit.id.empty()) {
            const std::string_view previous = segments[segments.size() - 2];
            const EntryLink* l = previous.empty() ? nullptr : index.findEntryLinkById(unit, previous);
            if (!l) {
                // The segment before the last may name an entry and not a link. The link is then
                // looked for by its target, the last segment, within that entry, or within the
                // whole unit when the segment names neither.
                const SelectionEntry* holder = previous.empty() ? nullptr : index.findEntryByIdInTree(unit, previous);
                l = index.findCostLinkByTargetId(holder ? *holder : unit, segments.back());
            }
            if (l)
                for (const auto& c : l->costs)
                    if (c.typeId == pts) {
                        // The first line of the points type settles the matter: when its value is
                        // empty, the entry's own value stays and later lines are not looked at.
                        if (!c.typeId.empty() && !c.value.empty()) facts.basePoints = c.value;
                        break;
                    }
        }
    }
    facts.profiles = index.profileResolver().resolve(entry).profiles;
    return facts;
}

// Null means that the index has no entry for the selection, and walkModifiers then tries its
// fallback. The returned pointer survives later additions, since an unordered_map does not move
// its elements, so a parent can hold its facts while its children add theirs. Clearing the map
// ends it, so the shared entries and the points type must not change during a walk.
const WalkEntryFacts* ModifierPass::walkEntryFacts(const Selection& selection) {
    const SelectionEntry& entry = index_.getSharedEntryForSelection(selection);
    if (entry.id.empty()) return nullptr;
    auto& store = index_.derivedStore<WalkEntryFactsStore>();
    const auto& shared = host_.sharedData().sharedSelectionEntries;
    const std::string& pts = index_.ptsTypeId();
    // The kept facts hold pointers into the shared entries and base points of one cost type, so a
    // change in the list's identity, its length or the points type makes all of them stale at
    // once.
    if (store.source.identity() != shared.identity() || store.sourceLength != shared.size() || store.pts != pts) {
        store.byPath.clear();
        store.source = shared;
        store.sourceLength = shared.size();
        store.pts = pts;
    }
    // The key is the whole path and not the entry's id, because link modifiers and base points
    // depend on the way the entry was reached: one entry behind two links can have two prices.
    auto it = store.byPath.find(selection.entryId);
    if (it == store.byPath.end())
        it = store.byPath.emplace(selection.entryId, computeWalkEntryFacts(index_, entry, selection.entryId, pts)).first;
    return &it->second;
}

// Null arguments get defaults: sets that last for this call only, and the selection itself as the
// top. A caller that passes its own sets across calls carries over which profile modifiers were
// applied and which units were reset. The walk's result can be dropped, since a restart has
// already walked the whole tree from the top.
void ModifierPass::handleModifiers(Selection& selection, KeySet* appliedKeys, KeySet* resetTopLevelIds,
                                  Selection* topLevelSelection,
                                  const SharedList<SelectionEntryGroup>* parentSelectionEntryGroups, bool rebuild) {
    KeySet ownKeys, ownResets;
    walkModifiers(selection, appliedKeys ? *appliedKeys : ownKeys, resetTopLevelIds ? *resetTopLevelIds : ownResets,
                  topLevelSelection ? *topLevelSelection : selection, parentSelectionEntryGroups, rebuild);
}

// The lambda holds this pass by pointer, so it must not outlive it.
ProfileModifierService::ParentLookup ModifierPass::parentLookup() {
    // The lookup answers with roster selections (or the unchanged placeholder with an empty id,
    // which callers never change), so handing them out for change is sound.
    return [this](const Selection& s, const SelectionList& candidates, const Selection& top) -> Selection& {
        return const_cast<Selection&>(counts_.getParentSelection(s, candidates, top));
    };
}

// Undoes the partial walk and runs it again over the whole unit. The profile modifier state and
// the applied keys are cleared with the tree, since they describe changes that no longer exist;
// keys left behind would make the new walk skip those modifiers. The top's id must be in the set
// before the walk starts, or the first profile modifier would restart it again without end. The
// result is true so that the interrupted walks stop.
bool ModifierPass::restartFromTop(Selection& top, KeySet& appliedKeys, KeySet& resetTopLevelIds, bool rebuild) {
    reset_.resetSelectionToCatalogState(top);
    ProfileModifierService::clearAppliedModifiers(profileModifierState);
    appliedKeys.clear();
    resetTopLevelIds.insert(top.id);
    walkModifiers(top, appliedKeys, resetTopLevelIds, top, nullptr, rebuild);
    return true;
}

// Decides where a profile modifier takes effect: queued for the roster, applied in the unit's own
// tree, queued for attached units, or both of the last two. The caller has already checked its
// conditions and scaled its repeats.
void ModifierPass::handleProfileModifierInWalk(Selection& selection, const Modifier& modifier, const std::string& key,
                                              Selection& top) {
    static const ForceList noForces;
    ArmyList* list = host_.armyList();
    const ForceList& forces = list ? list->forces() : noForces;
    // A roster-scoped modifier is never applied to the unit here. It is only queued, and not even
    // that while pending modifiers are being applied.
    if (ProfileModifierService::isRosterScoped(modifier)) {
        if (!applyingPending) pendingRosterProfileModifiers.put(key, &selection, modifier);
        return;
    }
    const std::string& affects = *modifier.affects;
    // Only the part before ".profiles." is searched, so a later segment called "group" does not
    // count: "self.group.profiles.X" gives "self.group". A path that starts with "profiles." and
    // has no second such segment is searched whole, because substr with npos takes everything.
    const auto head = std::string_view(affects).substr(0, affects.find(".profiles."));
    bool group = false, associations = false;
    for (std::size_t start = 0;;) {
        const auto dot = head.find('.', start);
        const auto part = head.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Whole segments are compared, so "subgroup" is not taken for "group".
        if (part == "group") group = true;
        if (part == "associations") associations = true;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // The plain key names only the entry path and the modifier, which two units can share. Adding
    // the top's id keeps their queued buffs apart.
    const std::string pendingKey = key + "::" + top.id;
    auto hasPartners = [&] { return list && !AttachedBuffService::attachmentPartners(*list, top).empty(); };
    if (group || associations) {
        // A path through the attachment: the unit's own tree only when it names the group.
        if (group) ProfileModifierService::handleProfileModifier(profileModifierState, selection, modifier, forces,
                                                                 parentLookup(), top);
        // A path with "associations" but without "group" changes nothing in this unit; it takes
        // effect only through the queue, and is queued only when the unit has attachment partners.
        if (!applyingPending && hasPartners()) pendingAttachedBuffs.put(pendingKey, &top, modifier);
        return;
    }
    ProfileModifierService::handleProfileModifier(profileModifierState, selection, modifier, forces, parentLookup(), top);
    if (applyingPending || !list) return;
    bool mirror = false;
    // A modifier already applied to this unit is also queued for its partners in two cases. The
    // first needs all its parts: a recursive ranged weapon path, a partner, one of the two buff
    // kinds, and a top entry without association-driven buffs. If any part fails, the second test
    // still gets its turn.
    if (AttachedBuffService::isRecursiveRangedWeaponAffects(modifier.affects) && hasPartners() &&
        (AttachedBuffService::isDetachmentGatedLeaderBuff(modifier, selection, top, *list) ||
         AttachedBuffService::isUnitScopeUpgradeBuff(modifier, selection)) &&
        !AssociationAffects::entryHasAssociationDrivenBuffs(index_.getSharedEntryForSelection(top)))
        mirror = true;
    else if (AttachedBuffService::isExtendableLocalForcesUnitBuff(modifier, selection, top, *list))
        mirror = true;
    if (mirror) pendingAttachedBuffs.put(pendingKey, &top, modifier);
}

// Handles one selection and then its children, in a fixed order: costs back to their base, the
// entry's modifiers, the profiles' own modifiers, the children. True means that the unit was reset
// and walked again from the top, so the caller must return at once; going on would continue a walk
// that the restart has already replaced. False means that this subtree is finished.
bool ModifierPass::walkModifiers(Selection& selection, KeySet& appliedKeysRef, KeySet& resetTopLevelIdsRef,
                                Selection& top, const SharedList<SelectionEntryGroup>* parentSelectionEntryGroups,
                                bool rebuild) {
    KeySet* appliedKeys = &appliedKeysRef;
    KeySet* resetTopLevelIds = &resetTopLevelIdsRef;

    // The entry behind the selection; a selection the data no longer knows is left as it is.
    std::optional<SelectionEntry> fallback;
    // Facts for a fallback entry are not put in the store, because they point at a copy that ends
    // with this call. Both optionals must stay in scope as long as facts is used.
    std::optional<WalkEntryFacts> unkept;
    const WalkEntryFacts* facts = walkEntryFacts(selection);
    if (!facts) {
        fallback = index_.findSelectionEntryWithFallback(selection, modifierLastSegment(selection.entryId));
        // Leaving here skips the children as well as the selection itself.
        if (!fallback) return false;
        unkept = computeWalkEntryFacts(index_, *fallback, selection.entryId, index_.ptsTypeId());
        facts = &*unkept;
    }
    const SelectionEntry& entry = *facts->entry;

    // Pointers save copying the modifiers for each selection. They stay valid because neither the
    // facts nor the shared groups are changed during the walk.
    std::vector<const Modifier*> modifiers;
    modifiers.reserve(facts->modifiers.size());
    for (const auto& m : facts->modifiers) modifiers.push_back(&m);

    const auto& shared = host_.sharedData();
    // Hiding modifiers of the group the selection was chosen from.
    if (!selection.entryGroupId.empty()) {
        const SelectionEntryGroup* parentGroup = nullptr;
        // The nearest source comes first: the groups of the parent's entry, then the shared
        // groups, then the groups directly inside the first shared group whose name contains
        // "Enhancement".
        if (parentSelectionEntryGroups) parentGroup = parentGroupIn(*parentSelectionEntryGroups, selection.entryGroupId);
        if (!parentGroup) parentGroup = parentGroupIn(shared.sharedSelectionEntryGroups, selection.entryGroupId);
        if (!parentGroup) {
            for (const auto& g : shared.sharedSelectionEntryGroups) {
                if (g.name.find("Enhancement") == std::string::npos) continue;
                parentGroup = parentGroupIn(g.selectionEntryGroups, selection.entryGroupId);
                break;
            }
        }
        // Only hiding modifiers are taken over from the group; its other modifiers are not applied
        // to the selection. They go last and pass through the same condition checks as the entry's
        // own.
        if (parentGroup)
            for (const auto& m : parentGroup->modifiers)
                if (isHideModifier(m)) modifiers.push_back(&m);
    }

    const std::string& pts = index_.ptsTypeId();
    const std::string& basePoints = facts->basePoints;

    UnitWrites* writes = profileModifierState.writes;
    // A missing points line stands for "0", so a base of "0" adds no line. The write is reported
    // only when the value will really differ, and before it changes.
    auto restoreBasePoints = [&] {
        Cost* line = costOfType(selection, pts);
        if (line ? line->value != basePoints : basePoints != "0") tellWrite(writes, selection, UnitWrites::costs);
        if (!line) {
            if (basePoints != "0") {
                if (!selection.costs) selection.costs.emplace();
                selection.costs->push_back(Cost{index_.costTypeNameById(pts).value_or("pts"), pts, basePoints});
            }
        } else {
            line->value = basePoints;
        }
    };
    {
        // Points start from the base on each walk, or increments would pile up: a base of 100 with
        // +10 gives 110, and a second walk without this step would give 120. An empty value is
        // left alone here.
        Cost* line = costOfType(selection, pts);
        if (!line) {
            if (basePoints != "0") restoreBasePoints();
        } else if (!line->value.empty() && line->value != basePoints) {
            tellWrite(writes, selection, UnitWrites::costs);
            line->value = basePoints;
        }
    }

    // Other cost lines that modifiers change go back to the entry's values first.
    std::vector<std::string> otherCostTypes;
    for (const Modifier* mp : modifiers) {
        const Modifier& m = *mp;
        if (m.field.empty() || m.field == pts || !index_.isCostTypeField(m.field)) continue;
        if (m.type != "set" && m.type != "increment" && m.type != "decrement" && m.type != "multiply") continue;
        // Several modifiers may change one cost type, but its line needs to go back to the entry's
        // value only once.
        if (std::find(otherCostTypes.begin(), otherCostTypes.end(), m.field) == otherCostTypes.end())
            otherCostTypes.push_back(m.field);
    }
    for (const auto& typeId : otherCostTypes) {
        const Cost* source = entryCostOfType(entry, typeId);
        if (!source || source->typeId.empty()) continue;
        tellWrite(writes, selection, UnitWrites::costs);
        if (Cost* line = costOfType(selection, typeId)) {
            line->value = source->value;
        } else {
            if (!selection.costs) selection.costs.emplace();
            selection.costs->push_back(*source);
        }
    }

    bool pointsModified = false;
    for (const Modifier* mp : modifiers) {
        const Modifier& modifier = *mp;
        if (isProfileModifier(modifier)) {
            ++profileWork;
            // Profile changes are only ever made on a freshly reset tree, or a second pass would
            // stack them: outside a rebuild the first one met resets the unit and starts again.
            if (!rebuild && !resetTopLevelIds->count(top.id)) {
                if (Log::debugEnabled())
                    Log::debug("Partial update: resetting selection tree before profile-targeting modifiers for " +
                               top.name + " (" + top.id + ")");
                return restartFromTop(top, *appliedKeys, *resetTopLevelIds, rebuild);
            }
            // The key holds the entry path and not the selection's id, so models with the same
            // path share it and the modifier is applied once for all of them in the walk. It is
            // built from the unscaled value, so the repeat count does not alter it.
            const std::string key = fmt::format("{}_{}_{}_{}_{}", selection.entryId, modifier.type, modifier.field,
                                                modifier.value, *modifier.affects);
            // A failed condition leaves the key unrecorded, so a later selection with the same
            // path can still apply the modifier.
            if (appliedKeys->count(key) || !conditions_.evaluateModifier(modifier, selection, top)) continue;
            const Modifier* applied = &modifier;
            Modifier scaled;
            if (!modifier.repeats.empty()) {
                const std::int64_t n = conditions_.evaluateRepeat(modifier, selection, top);
                if (n < 1) continue;  // unrecorded: a later walk may still apply it
                // With 3 repeats, an increment of "2" becomes one increment of "6". A "set" is not
                // scaled, since setting the same value again changes nothing. The scaling is done
                // on a copy because the original belongs to the kept facts.
                if (n > 1 && (modifier.type == "increment" || modifier.type == "decrement")) {
                    // A profile change is made once per pass, so its repeats multiply the amount.
                    scaled = modifier;
                    scaled.value = std::to_string(n * rules_numbers::parseWholeNumber(modifier.value).value_or(0));
                    applied = &scaled;
                }
            }
            handleProfileModifierInWalk(selection, *applied, key, top);
            appliedKeys->insert(key);
            continue;
        }
        const bool onPoints = modifier.field == pts;
        if (!conditions_.evaluateModifier(modifier, selection, top, {.countLastIdSectionOnly = onPoints})) continue;
        if (!modifier.repeats.empty()) {
            const std::int64_t n = conditions_.evaluateRepeat(modifier, selection, top);
            if (n < 1) continue;
            // Unlike profile changes, these effects are run once per repeat: 3 repeats of +5 on
            // 100 points give 115.
            for (std::int64_t i = 0; i < n; ++i) applyModifierEffect(selection, modifier, entry, top);
        } else {
            applyModifierEffect(selection, modifier, entry, top);
        }
        if (onPoints) pointsModified = true;
    }
    // Reached with no points modifier applied, be it for a failed condition or for zero repeats.
    // This also fills in an empty points value, which the first step left alone.
    if (!pointsModified) restoreBasePoints();

    // The profiles' own modifiers. Outside a rebuild they may only be applied to a freshly reset
    // tree, or a second pass would apply them twice: the first such profile restarts the walk.
    const SharedList<Profile>& profiles = facts->profiles;
    // The check runs over all profiles before any of them is applied, so a restart comes before
    // this step has changed anything.
    bool hasLocal = false;
    for (const auto& p : profiles)
        if (!p.modifiers.empty()) hasLocal = true;
    if (hasLocal) ++profileWork;
    if (hasLocal && !rebuild && !resetTopLevelIds->count(top.id))
        return restartFromTop(top, *appliedKeys, *resetTopLevelIds, rebuild);
    for (const auto& p : profiles) {
        if (p.modifiers.empty()) continue;
        const std::string key = "local::" + selection.entryId + "::" + p.id;
        // The key is taken before the conditions are looked at, which happens inside the call. A
        // profile therefore counts as done for this entry path even when none of its modifiers
        // applied.
        if (!appliedKeys->insert(key).second) continue;
        ProfileModifierService::applyProfileLocalModifiersToSelection(
            [&](const Modifier& m, const Selection& s, const Selection& t) {
                return conditions_.evaluateModifier(m, s, t);
            },
            [&](const Modifier& m, const Selection& s, const Selection& t) {
                return conditions_.evaluateRepeat(m, s, s, false, &t);
            },
            p, selection, top, profileModifierState.writes);
    }

    if (!selection.selections) return false;
    // The children as they are now: a split during the walk puts new copies into the list, and
    // those are not walked again in this pass (the selections they replace stay alive, retired).
    std::vector<Selection*> children;
    children.reserve(selection.selections->size());
    for (auto& child : *selection.selections) children.push_back(child.get());
    // The children get this entry's groups, where they look first for the group they were chosen
    // from. A true result goes straight up through all levels, since the tree has been walked
    // anew.
    for (Selection* child : children)
        if (walkModifiers(*child, *appliedKeys, *resetTopLevelIds, top, &entry.selectionEntryGroups, rebuild))
            return true;
    return false;
}

// Picks the effect by type and field, and the first match wins; a modifier that matches nothing is
// passed over in silence. Conditions and repeats are the caller's task, so one call means one
// application.
void ModifierPass::applyModifierEffect(Selection& selection, const Modifier& modifier, const SelectionEntry& entry,
                                      Selection& topLevelSelection) {
    if (modifier.type == "set-primary" && modifier.field == "category") {
        const GameSystem* system = host_.gameSystem();
        if (!system) {
            Log::warning("Cannot apply set-primary modifier: gameSystem is null");
            return;
        }
        handleSetPrimaryModifier(selection, modifier, *system);
        return;
    }
    if (!modifier.field.empty() && index_.isCostTypeField(modifier.field)) {
        // The entry is needed for its own cost lines, which a "divide" starts from. When the one
        // passed in has no id, the selection's shared entry is tried, then the slower route by the
        // last path segment.
        if (!entry.id.empty()) {
            handlePointsModifier(selection, modifier, entry);
            return;
        }
        const SelectionEntry& own = index_.getSharedEntryForSelection(selection);
        if (!own.id.empty()) {
            handlePointsModifier(selection, modifier, own);
            return;
        }
        auto found = index_.findSelectionEntryWithFallback(selection, modifierLastSegment(selection.entryId));
        if (!found) {
            Log::warning("Cannot apply cost modifier: invalid selection entry for " + selection.name);
            return;
        }
        handlePointsModifier(selection, modifier, *found);
        return;
    }
    if (modifier.field == "category" && (modifier.type == "add" || modifier.type == "remove")) {
        // With one of these two scopes, a modifier found on a nested selection changes the
        // categories of the unit at the top.
        const bool toRoot = modifier.scope && (*modifier.scope == "root-entry" || *modifier.scope == "model-or-unit");
        Selection& target = toRoot ? topLevelSelection : selection;
        if (modifier.type == "add") handleAddCategoryModifier(target, modifier);
        else handleRemoveCategoryModifier(target, modifier);
        return;
    }
    if (modifier.type == "unset-primary" && modifier.field == "category") {
        handleUnsetPrimaryModifier(selection, modifier);
        return;
    }
    if (isHideModifier(modifier)) {
        // The conditions have passed by now, yet a modifier that the evaluator reports as gated on
        // a visibility toggle must not set the flag.
        if (conditions_.modifierGatedOnVisibilityToggle(modifier)) return;
        if (Log::debugEnabled()) Log::debug("Setting hidden for " + selection.name + ": " + modifier.value);
        if (!selection.hidden) tellWrite(profileModifierState.writes, selection, UnitWrites::hidden);
        selection.hidden = true;
    }
}

void ModifierPass::handleAddCategoryModifier(Selection& selection, const Modifier& modifier) {
    const std::string& id = modifier.value;
    if (Log::debugEnabled()) Log::debug("Adding category for " + selection.name + ": " + id);
    // Recorded before the check for duplicates: a category that is already there is still wanted
    // by this modifier, and the later pruning has to know that.
    reset_.recordAssertedCategory(selection, id);
    if (selection.categories)
        for (const auto& c : *selection.categories)
            if (c.entryId == id) {
                if (Log::debugEnabled()) Log::debug("Category " + id + " already exists for " + selection.name);
                return;
            }
    tellWrite(profileModifierState.writes, selection, UnitWrites::categories);
    if (!selection.categories) selection.categories.emplace();
    const CategoryEntry* categoryEntry = index_.categoryEntryById(id);
    if (!categoryEntry) {
        Log::warning("Category entry not found for id: " + id);
        return;
    }
    Category category;
    category.primary = false;
    category.entryId = id;
    // The id is new for each category added to a roster; the lookups in this pass compare entryId
    // instead.
    category.id = generateUniqueId();
    category.name = categoryEntry->name;
    selection.categories->push_back(std::move(category));
    if (Log::debugEnabled()) Log::debug("Added category " + categoryEntry->name + " to " + selection.name);
}

void ModifierPass::handleRemoveCategoryModifier(Selection& selection, const Modifier& modifier) {
    if (!selection.categories) return;
    // The list is scanned first because the write is reported before the change, and only when
    // something will be removed.
    if (std::any_of(selection.categories->begin(), selection.categories->end(),
                    [&](const Category& c) { return c.entryId == modifier.value; }))
        tellWrite(profileModifierState.writes, selection, UnitWrites::categories);
    const std::size_t before = selection.categories->size();
    std::erase_if(*selection.categories, [&](const Category& c) { return c.entryId == modifier.value; });
    if (selection.categories->size() != before && Log::debugEnabled())
        Log::debug("Removed category " + modifier.value + " from " + selection.name);
}

// Only the flag is cleared. The category stays in the list and no other one takes its place, so
// the selection may be left without a primary category.
void ModifierPass::handleUnsetPrimaryModifier(Selection& selection, const Modifier& modifier) {
    if (!selection.categories) return;
    for (auto& c : *selection.categories)
        if (c.entryId == modifier.value && c.primary) {
            tellWrite(profileModifierState.writes, selection, UnitWrites::categories);
            c.primary = false;
            if (Log::debugEnabled()) Log::debug("Unset primary category " + c.name + " of " + selection.name);
        }
}

// Makes one category the primary, adding it if needed. With A as primary and B in the list,
// setting B only moves the flag; setting C, which is not in the list, clears A and appends C as
// primary.
void ModifierPass::handleSetPrimaryModifier(Selection& selection, const Modifier& modifier, const GameSystem& gameSystem) {
    const std::string& id = modifier.value;
    reset_.recordAssertedCategory(selection, id);
    if (!selection.categories) {
        tellWrite(profileModifierState.writes, selection, UnitWrites::categories);
        selection.categories.emplace();
    }
    auto& categories = *selection.categories;
    if (Log::debugEnabled())
        for (const auto& c : categories)
            Log::debug(fmt::format("Category: {} ({}) {}", c.name, c.entryId, c.primary));
    // This pointer into the vector stays good to the end, because push_back is reached only when
    // it is null.
    Category* existing = nullptr;
    for (auto& c : categories)
        if (c.entryId == id) {
            existing = &c;
            break;
        }
    // The category is already primary, so no write is reported and no flag is touched.
    if (existing && existing->primary) return;
    // Look the target up before any flag is cleared: an id the data does not know must leave the
    // current primary category in place.
    const CategoryEntry* categoryEntry = nullptr;
    if (!existing) {
        for (const auto& c : gameSystem.categoryEntries)
            if (c.id == id) {
                categoryEntry = &c;
                break;
            }
        if (!categoryEntry) {
            Log::warning("Category entry not found for id: " + id);
            return;
        }
    }
    tellWrite(profileModifierState.writes, selection, UnitWrites::categories);
    for (auto& c : categories) c.primary = false;
    if (existing) {
        existing->primary = true;
        if (Log::debugEnabled()) Log::debug("Made existing category primary for " + selection.name + ": " + existing->name);
        return;
    }
    if (Log::debugEnabled()) Log::debug("Setting new primary category for " + selection.name + ": " + categoryEntry->name);
    Category category;
    category.primary = true;
    category.entryId = id;
    category.id = generateUniqueId();
    category.name = categoryEntry->name;
    categories.push_back(std::move(category));
}

// Changes one cost line, held as text, by a single modifier. The modifiers run in list order and
// each works on what the previous one left, except "divide", which starts from the entry's value.
void ModifierPass::handlePointsModifier(Selection& selection, const Modifier& modifier, const SelectionEntry& entry) {
    const CompactString& typeId = modifier.field;
    tellWrite(profileModifierState.writes, selection, UnitWrites::costs);
    if (!selection.costs) selection.costs.emplace();
    Cost* line = costOfType(selection, typeId);
    if (!line) {
        // A missing line starts at "0", so an increment of 20 gives "20". The pointer is taken
        // again from the list because costOfType found none.
        selection.costs->push_back(Cost{index_.costTypeNameById(typeId).value_or("pts"), typeId, "0"});
        line = &selection.costs->back();
    }
    using rules_numbers::parseDecimal;
    using rules_numbers::parseWholeNumber;
    if (modifier.type == "set") {
        line->value = modifier.value;
    } else if (modifier.type == "increment" || modifier.type == "decrement") {
        // A current value with a fraction (a divided cost) keeps it.
        const double current = parseWholeNumber(line->value)
                                   ? static_cast<double>(*parseWholeNumber(line->value))
                                   : parseDecimal(line->value).value_or(0.0);
        // Costs are decimal: an amount such as "2.5" counts as written.
        const double amount = parseDecimal(modifier.value).value_or(0.0);
        line->value = costText(modifier.type == "increment" ? current + amount : current - amount);
    } else if (modifier.type == "multiply") {
        // The product is rounded to a whole number, with halves going away from zero: 15 times 1.5
        // is 22.5 and becomes "23". An unreadable factor counts as 1 and so only rounds.
        const double current = parseDecimal(line->value).value_or(0.0);
        const double factor = parseDecimal(modifier.value).value_or(1.0);
        line->value = costText(std::round(current * factor));
    } else if (modifier.type == "divide") {
        // The entry's own value is divided, not the current one: with an entry value of 100 and a
        // line already raised to 110, a divisor of 2 gives "50", and repeating it gives "50"
        // again. The current line serves only when the entry has no line of this type. The result
        // is not rounded, so 25 by 2 gives "12.5".
        const Cost* source = entryCostOfType(entry, typeId);
        const double base = parseDecimal(source ? source->value : line->value).value_or(0.0);
        const double divisor = parseDecimal(modifier.value).value_or(1.0);
        // A zero divisor leaves the line as it was, while an unreadable one counts as 1.
        if (divisor == 0.0) return;
        line->value = costText(base / divisor);
    }
}

// The walk has to run inside the collecting call, so that the ids recorded by the add and
// set-primary handlers are gathered; pruning comes after it and uses that result. The sets are new
// for each call, so no applied key or reset from an earlier pass carries over.
void ModifierPass::handleModifiersPruningCategories(Selection& selection, bool rebuild) {
    auto asserted = reset_.collectAssertedCategories([&] {
        KeySet keys, resets;
        handleModifiers(selection, &keys, &resets, &selection, nullptr, rebuild);
    });
    reset_.pruneStaleCategoriesInTree(selection, asserted);
}

}  // namespace tallyhorn
