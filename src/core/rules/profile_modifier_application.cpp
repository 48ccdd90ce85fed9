// Profile modifiers in an update pass: the target a modifier's scope names, the profiles its path
// reaches there, the per-model limit and split, roster-wide application, and the record that
// makes every application happen once per pass.

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/roster/entry_path.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/unit_writes.h"
#include "core/rules/profile_modifier_service.h"
#include "core/rules/association_affects.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

// The dots on both sides make the markers match whole path segments. A path that starts with
// "profiles." therefore does not contain this marker and is tested separately.
constexpr std::string_view kProfiles = ".profiles.";
constexpr std::string_view kRecursive = ".recursive.";
// How far up the tree the scope lookups walk before giving up.
constexpr int kMaxAncestorSteps = 10;

// Gives at least one part: empty text yields one empty part, and "a..b" yields "a", "" and "b".
// The parts are views, so the text must outlive them.
std::vector<std::string_view> splitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto pos = text.find(separator, start);
        if (pos == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

// The type a path names, without a warning.
std::string profileTypeOf(std::string_view affects) {
    if (affects.starts_with("profiles.")) return std::string(affects.substr(9));
    auto pos = affects.find(kProfiles);
    if (pos == std::string_view::npos) return {};
    // What follows the first marker is the type, up to a second marker if there is one:
    // "self.profiles.A.profiles.B" gives "A". Single dots inside a type name stay.
    std::string_view rest = affects.substr(pos + kProfiles.size());
    auto next = rest.find(kProfiles);
    return std::string(next == std::string_view::npos ? rest : rest.substr(0, next));
}

// The id may name the selection's entry, compared with the last segment of its path, or one of its
// categories.
bool selectionMatchesFilterId(const Selection& selection, std::string_view id) {
    if (EntryPath::lastOf(selection.entryId) == id) return true;
    if (selection.categories)
        for (const auto& c : *selection.categories)
            if (c.entryId == id) return true;
    return false;
}

// The children, or an empty list; nothing is ever added to that one.
SelectionList& childrenOf(Selection& selection) {
    static SelectionList none;
    return selection.selections ? *selection.selections : none;
}

// The pairs point into the selection's own profile list, so they hold only until that list
// changes.
void addProfilesOfType(Selection& selection, std::string_view type, std::vector<ProfileModifierService::ProfileOwner>& out) {
    if (!selection.profiles) return;
    for (auto& p : *selection.profiles)
        if (p.typeName == type) out.emplace_back(&p, &selection);
}

// The category decides for each selection by itself. The descent goes on below one that lacks it,
// so a child with the category counts under a parent without it. Parents come before their
// children in the result.
void collectRecursively(Selection& selection, std::string_view type, std::string_view categoryId,
                        std::vector<ProfileModifierService::ProfileOwner>& out) {
    bool contributes = categoryId.empty();
    if (!contributes && selection.categories)
        for (const auto& c : *selection.categories)
            if (c.entryId == categoryId) {
                contributes = true;
                break;
            }
    if (contributes) addProfilesOfType(selection, type, out);
    for (auto& child : childrenOf(selection)) collectRecursively(*child, type, categoryId, out);
}

Selection* findById(Selection& root, std::string_view id) {
    if (root.id == id) return &root;
    if (!root.selections) return nullptr;
    for (auto& child : *root.selections)
        if (Selection* found = findById(*child, id)) return found;
    return nullptr;
}

// Tests the selection itself first and then goes depth first, so a deep match under the first
// child wins over a direct match further along.
Selection* findDescendantByEntryId(Selection& selection, std::string_view id) {
    if (EntryPath::lastOf(selection.entryId) == id) return &selection;
    if (!selection.selections) return nullptr;
    for (auto& child : *selection.selections)
        if (Selection* found = findDescendantByEntryId(*child, id)) return found;
    return nullptr;
}

const SelectionList& candidatesOf(const ForceList& forces) {
    static const SelectionList none;
    return forces.empty() ? none : forces.front()->selections;
}

// Walks from the selection to its ancestors (at most ten tested) until `accept` holds.
Selection* walkUp(Selection& start, const ForceList& forces, const ProfileModifierService::ParentLookup& parentOf,
                  Selection& top, const std::function<bool(const Selection&)>& accept, bool needsForcesToStart) {
    // With this flag and no forces, not even the start is tested; without the flag the start is
    // still tested before the walk gives up.
    if (needsForcesToStart && forces.empty()) return nullptr;
    Selection* current = &start;
    // The start takes the first of the ten steps, so the ninth ancestor is the last one tested.
    for (int step = 0; step < kMaxAncestorSteps; ++step) {
        if (accept(*current)) return current;
        if (forces.empty()) return nullptr;
        Selection& parent = parentOf(*current, candidatesOf(forces), top);
        // An empty id stands for "no parent", and a selection given as its own parent would keep
        // the walk on the spot.
        if (parent.id.empty() || parent.id == current->id) return nullptr;
        current = &parent;
    }
    return nullptr;
}

// Every scope ends in a target: one that is absent, or not handled below, means the source itself,
// and failed lookups fall back to the source or the top-level selection.
Selection& targetSelection(Selection& source, const std::optional<std::string>& scope, const ForceList& forces,
                           const ProfileModifierService::ParentLookup& parentOf, Selection& top) {
    if (!scope) return source;
    const std::string& s = *scope;
    if (s == "upgrade" || s == "parent") {
        if (forces.empty()) return source;
        Selection& parent = parentOf(source, candidatesOf(forces), top);
        return parent.id.empty() ? source : parent;
    }
    if (s == "model") {
        // The walk begins at the source, so a source of type "model" is its own target.
        Selection* model = walkUp(source, forces, parentOf, top, [](const Selection& x) { return x.type == "model"; }, true);
        if (model) return *model;
        Log::warning("ProfileModifierService: Could not find model selection for scope=model, falling back to "
                     "topLevelSelection");
        return top;
    }
    if (s == "model-or-unit" || s == "root-entry") return top;
    if (ProfileModifierService::looksLikeEntryId(s)) {
        // Ancestors are tried before the tree below the top-level selection, so an enclosing
        // selection wins over another one with the same entry id elsewhere in the unit.
        Selection* found = walkUp(source, forces, parentOf, top,
                                  [&](const Selection& x) { return EntryPath::lastOf(x.entryId) == s; }, false);
        if (!found) found = findDescendantByEntryId(top, s);
        if (found) return *found;
        Log::warning("ProfileModifierService: Could not resolve id scope " + s + " from " + source.name);
        return source;
    }
    return source;
}

void applyToProfile(Profile& profile, const Modifier& modifier) {
    if (modifier.field == "annotation")
        ProfileModifierService::handleAnnotationModifier(profile, modifier);
    else
        ProfileModifierService::handleCharacteristicModifier(profile, modifier);
}

}  // namespace

// ---- Paths ----------------------------------------------------------------------------------

std::string ProfileModifierService::extractProfileType(std::string_view affects) {
    std::string type = profileTypeOf(affects);
    // Warns only when the path has no profiles marker at all; a marker with nothing after it gives
    // an empty type silently.
    if (type.empty() && !affects.starts_with("profiles.") && affects.find(kProfiles) == std::string_view::npos)
        Log::warning("ProfileModifierService: Could not extract profile type from affects: " + std::string(affects));
    return type;
}

std::string ProfileModifierService::extractCategoryEntryId(std::string_view affects) {
    auto start = affects.find(kRecursive);
    if (start == std::string_view::npos) return {};
    start += kRecursive.size();
    // The marker's last dot may be the first of ".profiles.", as in "recursive.profiles.X".
    auto end = affects.find(kProfiles, start - 1);
    // "self.recursive.ab-1.profiles.X" gives "ab-1". In "self.recursive.profiles.X" the search
    // finds the shared dot, one before the start, and there is no category.
    if (end == std::string_view::npos || end < start) return {};
    return std::string(affects.substr(start, end - start));
}

std::string ProfileModifierService::extractEntryIdPrefix(std::string_view affects) {
    if (affects.starts_with("profiles.") || affects.starts_with("self.")) return {};
    if (affects.find(kRecursive) != std::string_view::npos) return {};
    auto pos = affects.find(kProfiles);
    if (pos == std::string_view::npos) return {};
    std::string_view head = affects.substr(0, pos);
    // The head must be a single segment with a hyphen: "ab-1.profiles.X" gives "ab-1", while
    // "self.entries.ab-1.profiles.X" is left to extractEntriesFilterId.
    if (head.find('-') != std::string_view::npos && head.find('.') == std::string_view::npos) return std::string(head);
    return {};
}

std::string ProfileModifierService::extractEntriesFilterId(std::string_view affects) {
    // A recursive path is filtered by category instead, through extractCategoryEntryId.
    if (affects.find(kRecursive) != std::string_view::npos) return {};
    auto pos = affects.find(kProfiles);
    if (pos == std::string_view::npos) return {};
    const auto parts = splitOn(affects.substr(0, pos), '.');
    // Read from the back, so the last "entries" decides:
    // "self.entries.ab-1.entries.cd-2.profiles.X" gives "cd-2". If no segment with a hyphen
    // follows that last one, there is no filter, even when an earlier "entries" has an id.
    for (std::size_t i = parts.size(); i-- > 0;) {
        if (parts[i] != "entries") continue;
        if (i + 1 < parts.size() && parts[i + 1].find('-') != std::string_view::npos) return std::string(parts[i + 1]);
        return {};
    }
    return {};
}

bool ProfileModifierService::affectsTargetsChildEntries(std::string_view affects) {
    auto pos = affects.find(kProfiles);
    if (pos == std::string_view::npos) return false;
    const auto parts = splitOn(affects.substr(0, pos), '.');
    return std::find(parts.begin(), parts.end(), "entries") != parts.end();
}

// Four groups of one to four lowercase hex digits: "12ab-3-ff-0" passes, while "model" is one
// group and fails. targetSelection relies on this to tell an id from a scope word.
bool ProfileModifierService::looksLikeEntryId(std::string_view text) {
    const auto groups = splitOn(text, '-');
    if (groups.size() != 4) return false;
    for (auto g : groups) {
        if (g.empty() || g.size() > 4) return false;
        for (char c : g)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::vector<ProfileModifierService::ProfileOwner> ProfileModifierService::findProfilesRecursively(
    Selection& root, std::string_view type, std::string_view categoryEntryId) {
    std::vector<ProfileOwner> out;
    collectRecursively(root, type, categoryEntryId, out);
    return out;
}

// The caller's modifier is never changed. The application paths all normalize first, so the
// affects text in the applied keys is the normalized one.
Modifier ProfileModifierService::withNormalizedAssociationAffects(const Modifier& modifier) {
    if (!AssociationAffects::traversesAssociations(modifier.affects)) return modifier;
    std::string normalized = AssociationAffects::normalize(*modifier.affects);
    if (normalized == *modifier.affects) return modifier;
    Modifier copy = modifier;
    copy.affects = std::move(normalized);
    return copy;
}

// ---- Application ----------------------------------------------------------------------------

void ProfileModifierService::clearAppliedModifiers(ProfileModifierState& state) {
    // The retired selections are not released here, since a walk may still be inside one of them.
    state.appliedModifiers.clear();
    state.splitSelections.clear();
}

// The root id keeps units apart, and the owner id keeps apart equal profiles on different
// selections. The scope is not part of the key: two modifiers that differ only there count as one
// on the same profile.
std::string ProfileModifierService::createModifierKey(const std::string& ownerId, const Profile& profile,
                                                      const Modifier& modifier, const std::string& rootId) {
    return fmt::format("{}_{}_{}_{}_{}_{}_{}", rootId, ownerId, profile.id, modifier.type, modifier.field,
                       modifier.value, modifier.affects.value_or(""));
}

void ProfileModifierService::applyModifierToProfile(ProfileModifierState& state, Profile& profile,
                                                    const Selection& owner, const Modifier& modifier,
                                                    const Selection& root) {
    // The insertion is both test and record. Without it, a modifier that adds 1 and is met twice
    // in a pass would add 2.
    if (!state.appliedModifiers.insert(createModifierKey(owner.id, profile, modifier, root.id)).second) return;
    // The write is told before the profile changes and only for a new application, so a skipped
    // repeat reports nothing.
    tellWrite(state.writes, owner, UnitWrites::profiles);
    applyToProfile(profile, modifier);
}

bool ProfileModifierService::isRosterScoped(const Modifier& modifier) {
    if (!modifier.affects) return false;
    if (modifier.scope && *modifier.scope == "roster") return true;
    // The scope "roster" is enough by itself and any other named scope except "force" rules it
    // out; an absent, empty or "force" scope leaves the decision to ".forces." in the path.
    if (modifier.scope && !modifier.scope->empty() && *modifier.scope != "force") return false;
    return modifier.affects->find(".forces.") != std::string::npos;
}

// Works in a fixed order: find the target, follow an earlier split, collect profiles, cut them to
// the number the source carries, then split the target or change the profiles in place. Each step
// relies on the one before.
void ProfileModifierService::handleProfileModifier(ProfileModifierState& state, Selection& source,
                                                   const Modifier& original, const ForceList& forces,
                                                   const ParentLookup& parentOf, Selection& top) {
    const Modifier modifier = withNormalizedAssociationAffects(original);
    const std::string affects = modifier.affects.value_or("");
    const std::string type = profileTypeOf(affects);
    if (type.empty()) {
        Log::warning("ProfileModifierService: Could not extract profile type from " + affects);
        return;
    }

    Selection* target = &targetSelection(source, modifier.scope, forces, parentOf, top);
    // A target already split in this pass stands for its changed part, so that further modifiers
    // land on the same models. That part is sought in the top-level selection and then in all
    // forces; if it is not found, the target stays as it was.
    if (auto it = state.splitSelections.find(target->id); it != state.splitSelections.end()) {
        Selection* copy = findById(top, it->second);
        for (std::size_t i = 0; !copy && i < forces.size(); ++i)
            for (auto& unit : forces[i]->selections)
                if ((copy = findById(*unit, it->second))) break;
        if (copy) target = copy;
    }

    std::vector<ProfileOwner> pairs;
    // Set when the profiles come from below the target; the number of models then says nothing
    // about them, and the per-model limit is off.
    bool fromChildren = false;
    if (affects.find(kRecursive) != std::string::npos) {
        pairs = findProfilesRecursively(*target, type, extractCategoryEntryId(affects));
        fromChildren = std::any_of(pairs.begin(), pairs.end(), [&](const ProfileOwner& p) { return p.second != target; });
    } else if (const std::string prefix = extractEntryIdPrefix(affects); !prefix.empty()) {
        for (auto& child : childrenOf(*target))
            if (selectionMatchesFilterId(*child, prefix)) addProfilesOfType(*child, type, pairs);
        // The target steps in when no child gave a profile: first because it matches the id, then,
        // on the next line, even without a match.
        if (pairs.empty() && selectionMatchesFilterId(*target, prefix)) addProfilesOfType(*target, type, pairs);
        if (pairs.empty()) addProfilesOfType(*target, type, pairs);
    } else {
        const std::string filter = extractEntriesFilterId(affects);
        auto passes = [&](const Selection& s) { return filter.empty() || selectionMatchesFilterId(s, filter); };
        // The target's own profiles come first; children are searched only when it gave none and
        // the path has an "entries" segment.
        if (passes(*target)) addProfilesOfType(*target, type, pairs);
        if (pairs.empty() && affectsTargetsChildEntries(affects)) {
            for (auto& child : childrenOf(*target))
                if (passes(*child)) addProfilesOfType(*child, type, pairs);
            fromChildren = !pairs.empty();
        }
    }
    {
        // No profile twice.
        std::unordered_set<const Profile*> seen;
        // The first occurrence stays and the order is kept, which matters because the limit below
        // cuts from the end.
        std::erase_if(pairs, [&](const ProfileOwner& p) { return !seen.insert(p.first).second; });
    }

    const bool perModel = modifier.scope && (*modifier.scope == "upgrade" || *modifier.scope == "parent") && !fromChildren;
    const std::int64_t carried = source.number;
    // With 2 carried in a target of 5, only part of the target changes; with 5 in 5, or none
    // carried, there is nothing to split.
    const bool partOfTarget = perModel && carried > 0 && carried < target->number;
    if (partOfTarget && !pairs.empty()) {
        // One profile is enough here, since the split below expresses the limit through the number
        // of models.
        pairs.resize(1);
    } else if (perModel && carried > 0 && carried < static_cast<std::int64_t>(pairs.size())) {
        // No split is due, but the number still limits the profiles: 2 carried and 3 found leaves
        // the first two.
        pairs.resize(static_cast<std::size_t>(carried));
    }

    if (partOfTarget && !pairs.empty()) {
        // The split needs the list that holds the target: its parent's children, or the top-level
        // selection's when no other parent is known.
        Selection* container = &top;
        if (!forces.empty()) {
            Selection& parent = parentOf(*target, candidatesOf(forces), top);
            if (!parent.id.empty() && parent.id != target->id) container = &parent;
        }
        if (container->selections) {
            auto& siblings = *container->selections;
            auto at = std::find_if(siblings.begin(), siblings.end(),
                                   [&](const std::unique_ptr<Selection>& s) { return s->id == target->id; });
            // A target missing from that list, such as the top-level selection itself, is not
            // split and is changed as a whole further down.
            if (at != siblings.end()) {
                // Only as many models as carry the upgrade change: the target becomes a changed part
                // of that many and an unchanged part of the rest.
                std::unique_ptr<Selection> changed = target->clone();
                // Both parts are cloned before any change is made, so the unchanged part keeps the
                // values the target had so far.
                std::unique_ptr<Selection> unchanged = target->clone();
                // For 2 carried in a target of 5 the parts get 2 and 3, so the total stays 5.
                changed->number = carried;
                unchanged->number = target->number - carried;
                // Taken before the pointer moves into the list; the selection itself stays where
                // it is in memory, also when the insertion below shifts the pointers.
                Selection& changedRef = *changed;
                tellWrite(state.writes, *container, UnitWrites::children);
                // Recorded under the old id, which is what the lookup near the top of this
                // function asks for.
                state.splitSelections[target->id] = changed->id;
                const std::size_t index = static_cast<std::size_t>(at - siblings.begin());
                // The walk may still be inside the old target: it is kept alive, out of the tree.
                state.retired.push_back(std::move(siblings[index]));
                // The changed part takes the old place, which the move has left null, and the
                // unchanged part goes right behind it.
                siblings[index] = std::move(changed);
                siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(unchanged));
                // The pairs still point into the retired target, which is alive and can be read,
                // but the change must go to the clone's own profile.
                for (const auto& [profile, owner] : pairs) {
                    (void)owner;
                    if (!changedRef.profiles) continue;
                    // The counterpart is found by type id and type name, and the first match takes
                    // the change.
                    for (auto& p : *changedRef.profiles)
                        if (p.typeId == profile->typeId && p.typeName == profile->typeName) {
                            applyModifierToProfile(state, p, changedRef, modifier, top);
                            break;
                        }
                }
                // Going on would apply the modifier to the retired target, which is no longer in
                // the tree.
                return;
            }
        }
    }

    for (const auto& [profile, owner] : pairs) applyModifierToProfile(state, *profile, *owner, modifier, top);
}

// Keys are made with the given root, so an effect counts once per unit. The result is the number
// of profiles found, including those the effect had already changed.
std::int64_t ProfileModifierService::applyRosterScopedModifierToTree(ProfileModifierState& state, Selection& root,
                                                                     const Modifier& original, const Selection* source) {
    (void)source;
    if (!original.affects) return 0;
    const Modifier modifier = withNormalizedAssociationAffects(original);
    const std::string type = extractProfileType(*modifier.affects);
    if (type.empty()) return 0;
    // Only the category after ".recursive." narrows the search; without one, each profile of the
    // type in the whole tree is taken.
    const auto pairs = findProfilesRecursively(root, type, extractCategoryEntryId(*modifier.affects));
    for (const auto& [profile, owner] : pairs) applyModifierToProfile(state, *profile, *owner, modifier, root);
    return static_cast<std::int64_t>(pairs.size());
}

// Must search just as applyRosterScopedModifierToTree does: its answer decides which units are
// reset before the effects are applied, and a unit it missed could be changed on top of an earlier
// change.
bool ProfileModifierService::treeHasMatchingProfiles(const Selection& selection, const Modifier& original) {
    if (!original.affects) return false;
    const Modifier modifier = withNormalizedAssociationAffects(original);
    const std::string type = extractProfileType(*modifier.affects);
    if (type.empty()) return false;
    // Only looks: the search hands out mutable pointers but nothing is changed through them.
    return !findProfilesRecursively(const_cast<Selection&>(selection), type,
                                    extractCategoryEntryId(*modifier.affects))
                .empty();
}

// Keeps no record of applied keys, so a second call on the same profile applies everything again.
void ProfileModifierService::applyProfileLocalModifiersForDisplay(
    const std::function<bool(const Modifier&)>& evaluateModifier,
    const std::function<std::int64_t(const Modifier&)>& evaluateRepeat, Profile& profile) {
    // The loop runs over a copy, because applying a modifier changes the profile that holds the
    // list.
    const SharedList<Modifier> modifiers = profile.modifiers;  // the profile's own list, not its groups
    for (const auto& m : modifiers) {
        if (m.affects && !doesModifierAffectProfile(m, profile)) continue;
        if (!m.repeats.empty()) {
            // With repeats the count alone decides and evaluateModifier is not asked: 3 applies
            // the modifier three times, zero or less not at all.
            const std::int64_t n = evaluateRepeat(m);
            for (std::int64_t i = 0; i < n; ++i) applyToProfile(profile, m);
        } else if (evaluateModifier(m)) {
            applyToProfile(profile, m);
        }
    }
}

}  // namespace tallyhorn
