// Reset of selections to their catalogue state, and the categories that modifiers give.

#include <algorithm>

#include <fmt/format.h>

#include "core/roster/entry_path.h"
#include "core/rules/profile_resolution.h"
#include "core/rules/category_reconcile_service.h"
#include "core/rules/catalogue_reset.h"
#include "core/rules/condition_evaluator.h"
#include "core/rules/shared_entry_index.h"
#include "core/rules/unit_writes.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

std::string_view resetLastPathSegment(std::string_view path) { return EntryPath::lastOf(path); }

Profile freshProfile(const Profile& source) {
    Profile p;
    p.name = source.name;
    p.typeId = source.typeId;
    p.typeName = source.typeName;
    p.hidden = source.hidden;
    p.id = source.id;
    p.modifiers = source.modifiers;
    p.modifierGroups = source.modifierGroups;
    p.isModified = false;
    p.characteristics.reserve(source.characteristics.size());
    for (const auto& c : source.characteristics) p.characteristics.emplace_back(c.name, c.typeId, c.value);
    return p;
}

// The same as taking freshProfile(source), written over a profile the selection already holds:
// the strings keep their buffers, so a full pass over an unchanged list allocates nothing here.
void refreshProfile(Profile& p, const Profile& source) {
    p.name = source.name;
    p.typeId = source.typeId;
    p.typeName = source.typeName;
    p.hidden = source.hidden;
    p.id = source.id;
    p.modifiers = source.modifiers;
    p.modifierGroups = source.modifierGroups;
    p.isModified = false;
    p.characteristics.resize(source.characteristics.size());
    for (std::size_t i = 0; i < source.characteristics.size(); ++i) {
        const Characteristic& from = source.characteristics[i];
        Characteristic& to = p.characteristics[i];
        to.name = from.name;
        to.typeId = from.typeId;
        to.value = from.value;
        to.isModified = false;
        to.modifiedTokens.clear();
        to.suppressedDuplicateAppends.clear();
    }
}

// Writes `sources` over the items `held` already has, in order, leaving out those `skip` turns
// down; items past the last written one are dropped. Existing items keep their buffers, so a
// pass over an unchanged list allocates nothing.
template <typename Item, typename Sources, typename Skip, typename Overwrite, typename Make>
void writeOverInPlace(std::vector<Item>& held, const Sources& sources, Skip skip, Overwrite overwrite, Make make) {
    std::size_t kept = 0;
    for (const auto& source : sources) {
        if (skip(source, kept)) continue;
        if (kept < held.size()) overwrite(held[kept], source);
        else held.push_back(make(source));
        ++kept;
    }
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(kept), held.end());
}

// Whether two selections hold the same child selections, in the same numbers, at every depth.
bool resetSameChoices(const Selection& a, const Selection& b) {
    const auto& left = a.children();
    const auto& right = b.children();
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const Selection& l = *left[i];
        const Selection& r = *right[i];
        if (l.entryId != r.entryId || l.entryGroupId != r.entryGroupId || l.number != r.number ||
            !resetSameChoices(l, r))
            return false;
    }
    return true;
}

}  // namespace

const SelectionEntry* CatalogueReset::resetEntryFor(const Selection& selection, std::optional<SelectionEntry>& holder) {
    const SelectionEntry& entry = index_.getSharedEntryForSelection(selection);
    if (!entry.id.empty()) return withNestedLinkCategories(selection, entry, holder);
    holder = index_.findSelectionEntryWithFallback(selection, resetLastPathSegment(selection.entryId));
    return holder ? &*holder : nullptr;
}

// The index keeps link-merged copies only of the root links; a child reached through a link of
// a datasheet finds the bare target. Its categories are the target's and then the link's (a
// Warlord link that also makes its bearer Supreme Commander), as the link resolves. A linked
// child filled in by default carries no link id in its path: the link is then the one of that
// target among its parent entry's own links, when there is exactly one.
const SelectionEntry* CatalogueReset::withNestedLinkCategories(const Selection& selection, const SelectionEntry& entry,
                                                               std::optional<SelectionEntry>& holder) {
    const std::string_view path = selection.entryId;
    const std::string_view before = EntryPath::secondToLastOf(path);
    if (before.empty() || entry.entryLinkid == before) return &entry;
    if (!index_.categorisedLinkTargetIds().count(entry.id)) return &entry;
    thread_local std::vector<std::string_view> segments;
    EntryPath::split(path, segments);
    const std::size_t n = segments.size();
    const EntryLink* link = nullptr;
    const SelectionEntry& parent = index_.getSharedEntryByPathSegments(segments, n - 2);
    if (!parent.id.empty()) {
        // No link in the path: the parent entry's own link to the target.
        for (const auto& l : parent.entryLinks)
            if (l.targetId == entry.id) {
                if (link) return &entry;  // two links to one target: which is not known
                link = &l;
            }
    } else if (n >= 3) {
        // The segment before the target is a link: it stands in the entry before it, or deeper
        // in the top-level entry.
        for (const std::size_t at : {n - 3, std::size_t{1}}) {
            const SelectionEntry& owner = index_.getSharedEntryByPathSegments(segments, at);
            if (!owner.id.empty() && (link = index_.findEntryLinkById(owner, before))) break;
        }
    }
    if (!link || link->targetId != entry.id || link->categoryLinks.empty()) return &entry;
    holder = entry;
    bool primary = false;
    for (const auto& c : link->categoryLinks) primary = primary || c.primary;
    std::vector<CategoryLink> links(entry.categoryLinks.begin(), entry.categoryLinks.end());
    if (primary)
        for (auto& c : links) c.primary = false;
    links.insert(links.end(), link->categoryLinks.begin(), link->categoryLinks.end());
    holder->categoryLinks = SharedList<CategoryLink>(std::move(links));
    return &*holder;
}

void CatalogueReset::resetSelectionToCatalogState(Selection& selection, bool exactCategories) {
    std::optional<SelectionEntry> holder;
    const SelectionEntry* entry = resetEntryFor(selection, holder);
    if (!entry) return;
    UnitWrites* writes = profileState_.writes;
    tellWrite(writes, selection,
              UnitWrites::categories | (selection.profiles ? UnitWrites::profiles : 0u) |
                  (entry->costs.isPresent() ? UnitWrites::costs : 0u));

    if (exactCategories) CategoryReconcileService::dropUngivenCategories(selection, *entry, index_.modifierCategoryIds());
    else CategoryReconcileService::reconcileCategories(selection, *entry);

    if (selection.profiles) {
        SharedList<Profile> taken = entry->profiles;
        if (taken.empty()) taken = index_.profileResolver().resolve(*entry).profiles;
        if (!taken.empty())
            writeOverInPlace(
                *selection.profiles, taken,
                [&](const Profile& p, std::size_t) { return conditions_.isEntryHidden(p, &selection); }, refreshProfile,
                freshProfile);
    }

    if (entry->costs.isPresent()) {
        // Written over the costs the selection holds (an entry has a handful, so the duplicate
        // check is a scan of those already written).
        if (!selection.costs) selection.costs.emplace();
        auto& costs = *selection.costs;
        writeOverInPlace(
            costs, entry->costs,
            [&](const Cost& c, std::size_t kept) {
                const bool seen = std::any_of(costs.begin(), costs.begin() + static_cast<std::ptrdiff_t>(kept),
                                              [&](const Cost& k) { return k.typeId == c.typeId; });
                if (seen)
                    Log::warning(fmt::format("Duplicate cost detected in catalogue for {}: typeId={}, deduplicating",
                                             selection.name, c.typeId));
                return seen;
            },
            [](Cost& to, const Cost& from) { to = from; }, [](const Cost& c) { return c.copyWith(); });
    }

    if (selection.selections) {
        auto& children = *selection.selections;
        // Compacted in place; the first kept child of each entry is the one later copies fold
        // into. A unit holds a few dozen children at most, so a scan of those kept beats a keyed
        // map; a longer list (a hand-made file) still gets the map.
        constexpr std::size_t kScanLimit = 64;
        std::unordered_map<std::string, Selection*> firstByKey;
        const bool keyed = children.size() > kScanLimit;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < children.size(); ++i) {
            auto& child = children[i];
            Selection* first = nullptr;
            std::string key;
            if (keyed) {
                key = child->entryId + "|" + child->entryGroupId;
                if (auto it = firstByKey.find(key); it != firstByKey.end()) first = it->second;
            } else {
                for (std::size_t k = 0; k < kept && !first; ++k)
                    if (children[k]->entryId == child->entryId && children[k]->entryGroupId == child->entryGroupId)
                        first = children[k].get();
            }
            // Only copies that hold the same options fold into one: two models that chose
            // different wargear stay apart, or the second one's choices would be lost.
            if (first && resetSameChoices(*first, *child)) {
                tellWrite(writes, selection, UnitWrites::children);
                tellWrite(writes, *first, UnitWrites::number);
                first->number += child->number;
                // The later duplicate leaves the tree with its subtree; a walk or a pending effect
                // may still point into it, so it is kept until the update is over.
                profileState_.retired.push_back(std::move(child));
                continue;
            }
            if (keyed) firstByKey.emplace(std::move(key), child.get());
            if (kept != i) children[kept] = std::move(child);
            ++kept;
        }
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(kept), children.end());
        for (auto& child : children) resetSelectionToCatalogState(*child, exactCategories);
    }
}

void CatalogueReset::recordAssertedCategory(const Selection& selection, const std::string& categoryId) {
    if (assertedCategories) (*assertedCategories)[selection.entryId].insert(categoryId);
}

std::map<std::string, std::set<std::string>> CatalogueReset::collectAssertedCategories(const std::function<void()>& pass) {
    auto previous = std::move(assertedCategories);
    assertedCategories.emplace();
    struct Restore {
        CatalogueReset& reset;
        std::optional<std::map<std::string, std::set<std::string>>>& previous;
        std::map<std::string, std::set<std::string>> collected;
        ~Restore() {
            reset.assertedCategories = std::move(previous);
        }
    } restore{*this, previous, {}};
    pass();
    restore.collected = std::move(*assertedCategories);
    return std::move(restore.collected);
}

void CatalogueReset::pruneStaleCategoriesInTree(Selection& selection,
                                             const std::map<std::string, std::set<std::string>>& asserted) {
    const auto& modifierIds = index_.modifierCategoryIds();
    if (modifierIds.empty()) return;
    static const std::set<std::string> none;
    std::function<void(Selection&)> prune = [&](Selection& s) {
        if (s.categories && !s.categories->empty()) {
            std::optional<SelectionEntry> holder;
            const SelectionEntry* entry = resetEntryFor(s, holder);
            if (!entry) return;  // neither it nor its subtree
            auto it = asserted.find(s.entryId);
            const std::set<std::string>& kept = it == asserted.end() ? none : it->second;
            // Only a category a modifier gave and none asserted this time is taken out.
            if (std::any_of(s.categories->begin(), s.categories->end(),
                            [&](const Category& c) { return modifierIds.count(c.entryId) && !kept.count(c.entryId); }))
                tellWrite(profileState_.writes, s, UnitWrites::categories);
            CategoryReconcileService::pruneStaleModifierCategories(s, *entry, kept, modifierIds);
        }
        for (auto& child : s.children()) prune(*child);
    };
    prune(selection);
}

}  // namespace tallyhorn
