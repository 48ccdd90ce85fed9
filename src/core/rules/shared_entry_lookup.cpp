// Entry resolution through "::" entry paths and entry links, and the lookups by id.

#include <fmt/format.h>

#include "core/roster/entry_path.h"
#include "core/roster/roster_utils.h"
#include "core/rules/modifier_groups.h"
#include "core/rules/points_cost.h"
#include "core/rules/rules_placeholders.h"
#include "core/rules/shared_entry_index.h"
#include "core/rules/rules_numbers.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

// Holds one entry for the whole run, so a lookup that misses can return a reference that outlives
// the call. Callers recognise it by its empty id, not by its address.
const SelectionEntry& placeholderEntry() {
    static const SelectionEntry entry = defaultEntry();
    return entry;
}

// The group counterpart of placeholderEntry(). Its empty id is what resolveSharedGroupLink() and
// the link resolution test to tell a miss from a real group.
const SelectionEntryGroup& missingGroup() {
    static const SelectionEntryGroup group = placeholderGroup("Default Group");
    return group;
}

// Joins the lists in the order given, but copies items only when at least two lists hold some.
// Sizes 3, 0, 0 give back the first list itself with its identity unchanged, while 3, 0, 2 give a
// new list of five. Keeping the identity matters because the tree-search cache is keyed on it.
template <typename T>
SharedList<T> concat(std::initializer_list<const SharedList<T>*> parts) {
    std::size_t total = 0;
    const SharedList<T>* only = nullptr;
    int nonEmpty = 0;
    for (const auto* p : parts) {
        total += p->size();
        if (!p->empty()) {
            only = p;
            ++nonEmpty;
        }
    }
    // With nothing to join, a list that is present but empty is preferred to an absent one, so the
    // result keeps that distinction.
    if (nonEmpty == 0) {
        for (const auto* p : parts)
            if (p->isPresent()) return *p;
        return SharedList<T>();
    }
    if (nonEmpty == 1) return *only;
    std::vector<T> items;
    items.reserve(total);
    for (const auto* p : parts) items.insert(items.end(), p->begin(), p->end());
    return SharedList<T>(std::move(items));
}

// A link that brings a primary category takes that role over. With a target of A (primary) and B,
// and a link adding C (primary), the result is A, B, C with only C primary. If the link has
// categories but no primary one, the target's flags stay as they are. The target's list is never
// edited, because other entries may share it; copies are changed instead.
SharedList<CategoryLink> mergedCategoryLinks(const SharedList<CategoryLink>& target, const SharedList<CategoryLink>& link) {
    if (link.empty()) return target;
    bool linkHasPrimary = false;
    for (const auto& c : link)
        if (c.primary) linkHasPrimary = true;
    std::vector<CategoryLink> items;
    items.reserve(target.size() + link.size());
    for (const auto& c : target) {
        CategoryLink copy = c;
        if (linkHasPrimary) copy.primary = false;
        items.push_back(std::move(copy));
    }
    items.insert(items.end(), link.begin(), link.end());
    return SharedList<CategoryLink>(std::move(items));
}

// The merge rules that entries and groups share.
template <typename T>
void mergeCommon(T& result, const EntryLink& link, const SharedList<SelectionEntry>& extraEntries,
                 const SharedList<SelectionEntryGroup>& extraGroups) {
    // The target's own items come first and the link's after them, in each list below.
    // applyUnconditionalName() depends on this order, since it takes the first match.
    result.categoryLinks = mergedCategoryLinks(result.categoryLinks, link.categoryLinks);
    result.modifiers = concat({&result.modifiers, &link.modifiers});
    result.modifierGroups = concat({&result.modifierGroups, &link.modifierGroups});
    result.constraints = concat({&result.constraints, &link.constraints});
    // The child lists are replaced only when there is something to add. The order is the target's
    // children, then those resolved from nested links, then those written directly in the link.
    if (!extraEntries.empty() || !link.selectionEntries.empty())
        result.selectionEntries = concat({&result.selectionEntries, &extraEntries, &link.selectionEntries});
    if (!extraGroups.empty() || !link.selectionEntryGroups.empty())
        result.selectionEntryGroups = concat({&result.selectionEntryGroups, &extraGroups, &link.selectionEntryGroups});
}

// Tells whether merging the link could change the target. The link's default amount is not among
// the tests, so the caller applies it outside the check. Nested links count as content because
// their resolved targets become children of the result.
bool linkCarriesNothing(const EntryLink& link) {
    return link.modifiers.empty() && link.categoryLinks.empty() && link.constraints.empty() && link.costs.empty() &&
           link.profiles.empty() && link.modifierGroups.empty() && link.entryLinks.empty() &&
           link.selectionEntryGroups.empty() && link.selectionEntries.empty();
}

// Applies a rename that has no conditions straight to the name. The first such modifier decides
// and ends the search, even when its value is empty and the name stays as it was. After a merge, a
// rename from the target therefore wins over one from the link. Modifiers inside modifier groups
// are not looked at.
template <typename T>
void applyUnconditionalName(T& result) {
    for (const auto& m : result.modifiers) {
        if (m.type == "set" && m.field == "name" && m.conditions.empty() && m.conditionGroups.empty()) {
            if (!m.value.empty()) result.name = m.value;
            return;
        }
    }
}

template <typename T>
void traceInfernoPistol(const EntryLink& link, const T& result) {
    if (link.name != "Inferno Pistol" || !Log::debugEnabled()) return;
    for (const auto& c : result.constraints) Log::debug(fmt::format("Constraint: {} {} {}", c.type, c.field, c.value));
    for (const auto& m : result.modifiers) Log::debug(fmt::format("Modifier: {} {} {}", m.type, m.field, m.value));
}

}  // namespace

// ---- Entry index ---------------------------------------------------------------------------

const SharedEntryIndex::EntryIndex& SharedEntryIndex::entryIndex() {
    const auto& shared = host_.sharedData().sharedSelectionEntries;
    // The map's keys are views into the entries' ids and its values point at the entries, so it is
    // valid only for the exact list it was built from. The length is compared as well as the
    // identity to catch a list that kept its identity but grew or shrank.
    if (entryIndexCache_ && shared.identity() == entryIndexSource_.identity() &&
        static_cast<std::int64_t>(shared.size()) == entryIndexSourceLength_)
        return *entryIndexCache_;
    EntryIndex index;
    index.reserve(shared.size());
    for (const auto& entry : shared) index[entry.id].push_back(&entry);
    entryIndexSource_ = shared;  // keeps the indexed entries alive while the map points at them
    entryIndexSourceLength_ = static_cast<std::int64_t>(shared.size());
    entryIndexCache_ = std::move(index);
    return *entryIndexCache_;
}

const SelectionEntry* SharedEntryIndex::firstIndexedEntry(std::string_view id) {
    const auto& index = entryIndex();
    auto it = index.find(id);
    if (it == index.end() || it->second.empty()) return nullptr;
    return it->second.front();
}

const SelectionEntry& SharedEntryIndex::getSharedEntryByPathSegments(std::span<const std::string_view> segments,
                                                                std::size_t i) {
    // An index past the end, an empty segment and an unknown id all end in the placeholder, so
    // callers need only one test.
    if (i >= segments.size() || segments[i].empty()) return placeholderEntry();
    const auto& index = entryIndex();
    auto it = index.find(segments[i]);
    if (it == index.end() || it->second.empty()) return placeholderEntry();
    if (i > 0 && !segments[i - 1].empty()) {
        // Several shared entries can have the same id when different links lead to them. For
        // segments "l1", "e1" and index 1, the copy of "e1" whose entryLinkid is "l1" is chosen;
        // without one, the first "e1" in index order is used.
        for (const SelectionEntry* entry : it->second)
            if (entry->entryLinkid == segments[i - 1]) return *entry;
    }
    return *it->second.front();
}

const SelectionEntry& SharedEntryIndex::entryForPath(std::string_view path) {
    // The last two segments without splitting the whole path.
    auto last = path.rfind("::");
    // A path with a single segment has no preceding link to prefer, so it is looked up as segment
    // 0. For "u::l1::e1" only "l1" and "e1" are passed on, and index 1 names the entry.
    if (last == std::string_view::npos) {
        std::string_view one[] = {path};
        return getSharedEntryByPathSegments(one, 0);
    }
    std::string_view two[] = {EntryPath::secondToLastOf(path), EntryPath::lastOf(path)};
    return getSharedEntryByPathSegments(two, 1);
}

const SelectionEntry& SharedEntryIndex::getSharedEntryForSelection(const Selection& selection) {
    return entryForPath(selection.entryId);
}

SelectionEntry SharedEntryIndex::getProcessedSelectionEntry(const SelectionEntry& entry) {
    // An indexed entry is returned as it stands in the shared list. Only an entry without an
    // indexed counterpart is flattened here.
    if (const SelectionEntry* indexed = firstIndexedEntry(entry.id)) return *indexed;
    SelectionEntry copy = entry;
    copy.modifiers = SharedList<Modifier>(processModifiers(entry.modifiers, entry.modifierGroups));
    // The groups' modifiers are now in the flat list, so the groups are emptied to keep a reader
    // of both lists from applying them twice.
    copy.modifierGroups = SharedList<ModifierGroup>::empty_list();
    return copy;
}

// ---- Entry links ---------------------------------------------------------------------------

LinkTarget SharedEntryIndex::getSelectionEntryFromEntryLink(const EntryLink& link, const LinkLookupOptions& options) {
    const bool allowGroups = options.allowGroups;
    const bool groupOnly = options.groupOnly;
    // From the lookup to the return, exactly one of these two is set, and the later steps choose
    // their branch by testing `entry`. Both hold copies, so merging the link never alters the
    // shared data.
    std::optional<SelectionEntry> entry;
    std::optional<SelectionEntryGroup> group;
    if (groupOnly) {
        group = placeholderGroup("Default Entry");
    } else {
        const SelectionEntry* found = firstIndexedEntry(link.targetId);
        if (!found && link.name == "Twin Storm Bolter") {
            // The data reaches this weapon only from inside one dreadnought's options.
            for (const auto& shared : host_.sharedData().sharedSelectionEntries) {
                // Names are matched level by level, and the breaks end the search at the first
                // match of each name, whether or not the target is found below it.
                if (shared.name != "Redemptor Dreadnought") continue;
                for (const auto& g : shared.selectionEntryGroups) {
                    if (g.name != "Wargear") continue;
                    for (const auto& sub : g.selectionEntryGroups) {
                        if (sub.name != "Weapon Option 3") continue;
                        for (const auto& e : sub.selectionEntries)
                            if (e.id == link.targetId) {
                                found = &e;
                                break;
                            }
                        break;
                    }
                    break;
                }
                break;
            }
        }
        entry = found ? *found : defaultEntry();
    }
    const bool targetMissing = group ? group->id.empty() : entry->id.empty();
    // A shared entry takes precedence: a group is looked up only when no entry has the target id,
    // or when only groups are wanted. If the group is missing too, the placeholder set above stays
    // and the caller sees its empty id.
    if (targetMissing && (allowGroups || groupOnly)) {
        const SelectionEntryGroup& shared = getSelectionEntryGroupFromId(link.targetId);
        if (!shared.id.empty()) {
            group = shared;
            entry.reset();
        }
    }

    std::vector<SelectionEntry> extraEntries;
    std::vector<SelectionEntryGroup> extraGroups;
    for (const auto& child : link.entryLinks) {
        // Groups are allowed for nested links whatever the caller asked for, because the result
        // can hold both kinds of children. The recursion follows only links nested inside this
        // link, not the links of the target.
        LinkTarget resolved = getSelectionEntryFromEntryLink(child, {.allowGroups = true});
        // A nested link the data hides (and shows again through its own modifiers, which the
        // result carries) yields a hidden entry or group: it becomes a child of the result.
        if (child.hidden) std::visit([](auto& t) { t.hidden = true; }, resolved);
        if (auto* e = std::get_if<SelectionEntry>(&resolved)) {
            // A nested link whose target is missing resolves to a placeholder, which is dropped
            // here so that it does not become a child.
            if (!e->id.empty()) extraEntries.push_back(std::move(*e));
        } else if (auto* g = std::get_if<SelectionEntryGroup>(&resolved)) {
            if (!g->id.empty()) extraGroups.push_back(std::move(*g));
        }
    }

    if (!linkCarriesNothing(link)) {
        SharedList<SelectionEntry> moreEntries(std::move(extraEntries));
        SharedList<SelectionEntryGroup> moreGroups(std::move(extraGroups));
        if (entry) {
            mergeCommon(*entry, link, moreEntries, moreGroups);
            // A link's cost replaces the target's cost of the same type instead of adding to it.
            // If the target costs 100 of type p and 1 of type q, and the link gives 90 of type p,
            // the result is 1 of q followed by 90 of p.
            if (!link.costs.empty()) {
                std::vector<Cost> costs;
                for (const auto& c : entry->costs) {
                    bool replaced = false;
                    for (const auto& l : link.costs)
                        if (l.typeId == c.typeId) replaced = true;
                    if (!replaced) costs.push_back(c);
                }
                costs.insert(costs.end(), link.costs.begin(), link.costs.end());
                entry->costs = SharedList<Cost>(std::move(costs));
            }
            if (!link.profiles.empty()) entry->profiles = concat({&entry->profiles, &link.profiles});
        } else {
            mergeCommon(*group, link, moreEntries, moreGroups);
        }
    }

    if (entry) {
        // This stands outside the merge so that a link with nothing but a default amount still
        // passes it on.
        if (!link.defaultAmount.empty()) entry->defaultAmount = link.defaultAmount;
        // The rename has to follow the merge, because only then does the modifier list include the
        // link's own modifiers.
        applyUnconditionalName(*entry);
        traceInfernoPistol(link, *entry);
        return std::move(*entry);
    }
    applyUnconditionalName(*group);
    traceInfernoPistol(link, *group);
    return std::move(*group);
}

// The starting entry's id goes on the path first, so a link leading back to it is treated as a
// cycle. The match is returned as a copy, since an entry reached through a link exists only as a
// temporary merged result.
std::optional<SelectionEntry> SharedEntryIndex::findChildEntryRecursively(const SelectionEntry& entry, std::string_view id) {
    IdSet onPath;
    onPath.insert(entry.id);
    return findChildEntryRecursivelyGuarded(entry, id, onPath);
}

std::optional<SelectionEntry> SharedEntryIndex::findChildEntryRecursivelyGuarded(const SelectionEntry& entry,
                                                                            std::string_view id,
                                                                            IdSet& onPath) {
    // Children are tested and then searched in turn, so a match deep under the first child wins
    // over the second child itself. Their ids are not put on the path; only link targets are.
    auto searchEntries = [&](const SharedList<SelectionEntry>& entries) -> std::optional<SelectionEntry> {
        for (const auto& child : entries) {
            if (child.id == id) return child;
            if (auto hit = findChildEntryRecursivelyGuarded(child, id, onPath)) return hit;
        }
        return std::nullopt;
    };
    if (auto hit = searchEntries(entry.selectionEntries)) return hit;
    for (const auto& group : entry.selectionEntryGroups) {
        if (auto hit = searchEntries(group.selectionEntries)) return hit;
        for (const auto& sub : group.selectionEntryGroups)
            if (auto hit = searchEntries(sub.selectionEntries)) return hit;
    }
    for (const auto& link : entry.entryLinks) {
        try {
            LinkTarget resolved = getSelectionEntryFromEntryLink(link);
            auto* target = std::get_if<SelectionEntry>(&resolved);
            if (!target || target->id.empty()) continue;
            // A link back to an entry on the current path is a cycle: no match under it.
            if (onPath.count(target->id)) continue;
            if (target->id == id) return std::move(*target);
            onPath.insert(target->id);
            auto hit = findChildEntryRecursivelyGuarded(*target, id, onPath);
            // Taking the id off again makes this a record of the current path and not of
            // everything seen. The same target can then be searched again through another branch.
            onPath.erase(target->id);
            if (hit) return hit;
        } catch (const std::exception& e) {
            Log::debug(fmt::format("Child entry search skipped link {}: {}", link.id, e.what()));
        }
    }
    return std::nullopt;
}

// ---- Lookups by id -------------------------------------------------------------------------

const std::string& SharedEntryIndex::ptsTypeId() {
    const GameSystem* system = host_.gameSystem();
    // A new game system may sit at the address of a freed one; each load rebuilds the shared
    // lists and so raises their generation.
    const std::uint64_t generation = host_.sharedData().generation;
    if (!ptsTypeIdValid_ || system != ptsTypeIdSystem_ || generation != ptsTypeIdGeneration_) {
        ptsTypeIdSystem_ = system;
        ptsTypeIdGeneration_ = generation;
        ptsTypeIdCache_ = PointsCost::typeIdOf(system);
        ptsTypeIdValid_ = true;
    }
    // The reference is to the cached member, whose text changes when the type is worked out again.
    // Code that compares across reloads needs its own copy, as treeSearchSlot() keeps.
    return ptsTypeIdCache_;
}

bool SharedEntryIndex::isCostTypeField(std::string_view field) {
    if (field.empty()) return false;
    // The default points type counts as a cost type even when no game system is loaded or the
    // loaded one uses another id for points.
    if (field == PointsCost::defaultTypeId) return true;
    if (field == ptsTypeId()) return true;
    const GameSystem* system = host_.gameSystem();
    if (!system) return false;
    for (const auto& type : system->costTypes)
        if (type.id == field) return true;
    return false;
}

std::optional<std::string> SharedEntryIndex::costTypeNameById(std::string_view id) const {
    const GameSystem* system = host_.gameSystem();
    if (!system) return std::nullopt;
    for (const auto& type : system->costTypes)
        if (type.id == id) return type.name;
    return std::nullopt;
}


const SelectionEntryGroup& SharedEntryIndex::getSelectionEntryGroupFromId(std::string_view id) {
    const auto& groups = host_.sharedData().sharedSelectionEntryGroups;
    // As with the entry index, the map holds views and pointers into the list, so another list
    // means a new map. The stored list keeps those groups alive until then.
    if (!groupIndexCache_ || groups.identity() != groupIndexSource_.identity() ||
        groupIndexSource_.size() != groups.size()) {
        std::unordered_map<std::string_view, const SelectionEntryGroup*> index;
        index.reserve(groups.size());
        for (const auto& g : groups) index.emplace(g.id, &g);  // emplace keeps the first
        groupIndexSource_ = groups;
        groupIndexCache_ = std::move(index);
    }
    auto it = groupIndexCache_->find(id);
    return it == groupIndexCache_->end() ? missingGroup() : *it->second;
}

// Null can mean that the link is not to a group, that the group was already entered in this
// search, or that it is missing. The id is recorded before the lookup, so each shared group is
// entered at most once per visited set. If G1 links to G2 and G2 back to G1, the second G1 gives
// null and the search ends.
const SelectionEntryGroup* SharedEntryIndex::resolveSharedGroupLink(const EntryLink& link, VisitedGroups& visited) {
    if (link.type != "selectionEntryGroup") return nullptr;
    if (!visited.insert(link.targetId).second) return nullptr;
    const SelectionEntryGroup& group = getSelectionEntryGroupFromId(link.targetId);
    return group.id.empty() ? nullptr : &group;
}

std::size_t SharedEntryIndex::TreeSearchKeyHash::operator()(const TreeSearchKey& k) const noexcept {
    std::size_t h = std::hash<std::string>{}(k.id);
    // Each step mixes in the value so far, so the same addresses in another order hash
    // differently. Collisions do no harm, because the key's equality compares every field.
    for (const void* p : {k.entries, k.groups, k.links})
        h ^= std::hash<const void*>{}(p) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ static_cast<std::size_t>(k.kind);
}

// A non-null result is a new slot, and the caller must run the search and store its answer there.
// Null means the answer is already in `hit`, which may itself be null, since a failed search is
// cached too. A caller must therefore test the slot and not `hit`.
SharedEntryIndex::TreeSearchAnswer* SharedEntryIndex::treeSearchSlot(char kind, const SelectionEntry& entry, std::string_view id,
                                                           const void*& hit) {
    const auto& groups = host_.sharedData().sharedSelectionEntryGroups;
    const std::string& pts = ptsTypeId();
    // A bound on what stale answers may keep alive when entries are built afresh for a search.
    constexpr std::size_t maxAnswers = 50000;
    // Answers can point into the shared groups, so a new group list retires them all. The clearing
    // comes before the insertion, so the slot handed out survives it. With 50000 answers stored,
    // the next call starts over with one, even if its own answer was among them.
    if (groups.identity() != treeSearchGroups_.identity() || groups.size() != treeSearchGroups_.size() ||
        pts != treeSearchPts_ || treeSearches_.size() >= maxAnswers) {
        treeSearches_.clear();
        treeSearchGroups_ = groups;
        treeSearchPts_ = pts;
    }
    auto [it, added] = treeSearches_.try_emplace(TreeSearchKey{kind, entry.selectionEntries.identity(),
                                                               entry.selectionEntryGroups.identity(),
                                                               entry.entryLinks.identity(), std::string(id)});
    if (!added) {
        hit = it->second.found;
        return nullptr;
    }
    // Holding the three lists keeps their addresses in use, so a key cannot come to match a
    // different list created later at the same place.
    it->second.entries = entry.selectionEntries;
    it->second.groups = entry.selectionEntryGroups;
    it->second.links = entry.entryLinks;
    return &it->second;
}

const SelectionEntry* SharedEntryIndex::findEntryByIdInTree(const SelectionEntry& entry, std::string_view id,
                                                       VisitedGroups* visited) {
    // This test must come before the cache. The key holds the entry's lists but not its own id, so
    // entries with the same lists share answers, and those answers cover only what lies below.
    if (entry.id == id) return &entry;
    if (!visited) {
        // A search from the top: the answer depends only on the entry's lists and the shared groups.
        const void* hit = nullptr;
        TreeSearchAnswer* slot = treeSearchSlot('e', entry, id, hit);
        if (!slot) return static_cast<const SelectionEntry*>(hit);
        VisitedGroups own;
        // Passing a visited set marks the call as nested: it skips the cache and shares the set
        // with the rest of the search. Only the outermost call fills a slot.
        const SelectionEntry* found = findEntryByIdInTree(entry, id, &own);
        slot->found = found;
        return found;
    }
    VisitedGroups& seen = *visited;
    for (const auto& child : entry.selectionEntries)
        if (auto* hit = findEntryByIdInTree(child, id, &seen)) return hit;
    for (const auto& group : entry.selectionEntryGroups)
        if (auto* hit = findEntryByIdInGroup(group, id, seen)) return hit;
    // Links are followed only into shared groups. An entry that is merely the target of an entry
    // link is not found here, unlike in findChildEntryRecursively(), which resolves such links.
    for (const auto& link : entry.entryLinks)
        if (const auto* group = resolveSharedGroupLink(link, seen))
            if (auto* hit = findEntryByIdInGroup(*group, id, seen)) return hit;
    return nullptr;
}

const SelectionEntry* SharedEntryIndex::findEntryByIdInGroup(const SelectionEntryGroup& group, std::string_view id,
                                                        VisitedGroups& visited) {
    for (const auto& entry : group.selectionEntries)
        if (auto* hit = findEntryByIdInTree(entry, id, &visited)) return hit;
    for (const auto& sub : group.selectionEntryGroups)
        if (auto* hit = findEntryByIdInGroup(sub, id, visited)) return hit;
    for (const auto& link : group.entryLinks)
        if (const auto* shared = resolveSharedGroupLink(link, visited))
            if (auto* hit = findEntryByIdInGroup(*shared, id, visited)) return hit;
    return nullptr;
}

const EntryLink* SharedEntryIndex::findEntryLinkById(const SelectionEntry& entry, std::string_view linkId,
                                                VisitedGroups* visited) {
    if (!visited) {
        const void* hit = nullptr;
        TreeSearchAnswer* slot = treeSearchSlot('l', entry, linkId, hit);
        if (!slot) return static_cast<const EntryLink*>(hit);
        VisitedGroups own;
        const EntryLink* found = findEntryLinkById(entry, linkId, &own);
        slot->found = found;
        return found;
    }
    VisitedGroups& seen = *visited;
    // Links come before groups and child entries, so a link directly on the entry wins over one
    // with the same id further down.
    for (const auto& link : entry.entryLinks)
        if (auto* hit = findEntryLinkByIdInLink(link, linkId, seen)) return hit;
    for (const auto& group : entry.selectionEntryGroups)
        if (auto* hit = findEntryLinkByIdInGroup(group, linkId, seen)) return hit;
    for (const auto& child : entry.selectionEntries)
        if (auto* hit = findEntryLinkById(child, linkId, &seen)) return hit;
    return nullptr;
}

const EntryLink* SharedEntryIndex::findEntryLinkByIdInGroup(const SelectionEntryGroup& group, std::string_view linkId,
                                                       VisitedGroups& visited) {
    for (const auto& link : group.entryLinks)
        if (auto* hit = findEntryLinkByIdInLink(link, linkId, visited)) return hit;
    for (const auto& sub : group.selectionEntryGroups)
        if (auto* hit = findEntryLinkByIdInGroup(sub, linkId, visited)) return hit;
    for (const auto& entry : group.selectionEntries)
        if (auto* hit = findEntryLinkById(entry, linkId, &visited)) return hit;
    return nullptr;
}

const EntryLink* SharedEntryIndex::findEntryLinkByIdInLink(const EntryLink& link, std::string_view linkId,
                                                      VisitedGroups& visited) {
    if (link.id == linkId) return &link;
    for (const auto& nested : link.entryLinks)
        if (auto* hit = findEntryLinkByIdInLink(nested, linkId, visited)) return hit;
    // The group is entered only after the link and its nested links have failed to match. A link
    // to an already visited group can therefore still be found by its own id.
    if (const auto* group = resolveSharedGroupLink(link, visited))
        if (auto* hit = findEntryLinkByIdInGroup(*group, linkId, visited)) return hit;
    return nullptr;
}

namespace {
// Walks the same tree in the same order as findEntryLinkById(), but collects every match instead
// of stopping at the first. It holds references only, so it must not outlive the call that creates
// it.
struct LinkCollector {
    SharedEntryIndex& index;
    std::string_view targetId;
    std::vector<const EntryLink*>& out;
    SharedEntryIndex::VisitedGroups& visited;

    void entry(const SelectionEntry& e) {
        for (const auto& l : e.entryLinks) link(l);
        for (const auto& g : e.selectionEntryGroups) group(g);
        for (const auto& c : e.selectionEntries) entry(c);
    }
    void group(const SelectionEntryGroup& g) {
        for (const auto& l : g.entryLinks) link(l);
        for (const auto& s : g.selectionEntryGroups) group(s);
        for (const auto& e : g.selectionEntries) entry(e);
    }
    void link(const EntryLink& l) {
        // The match is recorded before the group is resolved, so each of several links to one
        // shared group is collected even though the group is walked only once.
        if (l.targetId == targetId) out.push_back(&l);
        for (const auto& n : l.entryLinks) link(n);
        if (const auto* shared = index.resolveSharedGroupLink(l, visited)) group(*shared);
    }
};
}  // namespace

void SharedEntryIndex::collectLinksByTargetId(const SelectionEntry& entry, std::string_view targetId,
                                         std::vector<const EntryLink*>& out, VisitedGroups* visited) {
    // Matches are appended to `out` without clearing it. A caller that passes the same visited set
    // to several calls has each shared group walked only in the first that reaches it.
    VisitedGroups own;
    LinkCollector collector{*this, targetId, out, visited ? *visited : own};
    collector.entry(entry);
}

std::string SharedEntryIndex::linkPtsValue(const EntryLink& link) {
    const std::string& pts = ptsTypeId();
    for (const auto& c : link.costs)
        if (c.typeId == pts && !c.value.empty()) return c.value;
    return "0";
}

const EntryLink* SharedEntryIndex::findCostLinkByTargetId(const SelectionEntry& entry, std::string_view targetId) {
    const void* hit = nullptr;
    // The kind 'c' keeps these answers apart from the 'e' and 'l' searches, which may use the same
    // lists and id. An ambiguous or missing result is cached as null as well.
    TreeSearchAnswer* slot = treeSearchSlot('c', entry, targetId, hit);
    if (!slot) return static_cast<const EntryLink*>(hit);
    const EntryLink* found = searchCostLinkByTargetId(entry, targetId);
    slot->found = found;
    return found;
}

const EntryLink* SharedEntryIndex::searchCostLinkByTargetId(const SelectionEntry& entry, std::string_view targetId) {
    std::vector<const EntryLink*> links;
    collectLinksByTargetId(entry, targetId, links);
    if (links.empty()) return nullptr;
    std::optional<double> seen;
    // All links to the target must agree on the points before one is chosen. A link without a
    // points cost counts as 0, so values of 10 and none disagree and give null, while 10 and 10
    // pass.
    for (const auto* l : links) {
        const double value = rules_numbers::parseDecimal(linkPtsValue(*l)).value_or(0.0);
        if (seen && *seen != value) return nullptr;  // links disagree on the points: ambiguous
        seen = value;
    }
    const std::string& pts = ptsTypeId();
    // Among agreeing links, the first that states points other than "0" is returned. If none does,
    // there is no cost link to speak of and the result is null.
    for (const auto* l : links) {
        if (l->targetId != targetId) continue;
        for (const auto& c : l->costs)
            if (c.typeId == pts && !c.value.empty() && c.value != "0") return l;
    }
    return nullptr;
}

std::optional<SelectionEntry> SharedEntryIndex::findSelectionEntryWithFallback(const Selection& selection,
                                                                         std::string_view entryId) {
    std::vector<std::string_view> segments;
    RosterUtils::splitEntryPath(selection.entryId, segments);
    // The unit is the second segment of the path: for "a::b::c" it is "b", preferably the copy
    // whose entryLinkid is "a". A path with one segment gives the placeholder, and so no result.
    const SelectionEntry& unit = getSharedEntryByPathSegments(segments, 1);
    if (unit.id.empty()) return std::nullopt;
    return findChildEntryRecursively(unit, entryId);
}

}  // namespace tallyhorn
