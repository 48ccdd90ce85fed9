#include "core/building/selection_pruning.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/rules/rules_host.h"
#include "core/roster/selection.h"
#include "core/roster/roster_utils.h"
#include "core/rules/rules_engine.h"
#include "core/rules/unit_writes.h"
#include "core/rules/rules_placeholders.h"
#include "core/rules/unit_writes.h"

namespace tallyhorn {
namespace {

// An empty path has no segments here.
void splitPath(std::string_view path, std::vector<std::string_view>& out) {
    if (path.empty()) out.clear();
    else RosterUtils::splitEntryPath(path, out);
}

const SelectionEntryGroup* findGroupRecursively(const SharedList<SelectionEntryGroup>& groups, std::string_view id,
                                                std::unordered_set<std::string>& visited) {
    for (const auto& g : groups) {
        if (!visited.insert(g.id).second) continue;
        if (g.id == id) return &g;
        if (!g.selectionEntryGroups.empty())
            if (const auto* found = findGroupRecursively(g.selectionEntryGroups, id, visited)) return found;
    }
    return nullptr;
}

// The groups reachable by that search, each id mapped to the group the search would find first
// (depth first, a repeated id and what lies below it passed over). Built once per group list.
using GroupIndex = std::unordered_map<std::string_view, const SelectionEntryGroup*>;

void indexGroups(const SharedList<SelectionEntryGroup>& groups, std::unordered_set<std::string_view>& visited,
                 GroupIndex& index) {
    for (const auto& g : groups) {
        if (!visited.insert(g.id).second) continue;
        index.emplace(g.id, &g);
        if (!g.selectionEntryGroups.empty()) indexGroups(g.selectionEntryGroups, visited, index);
    }
}

struct IndexedGroups {
    SharedList<SelectionEntryGroup> source;  // keeps the indexed groups alive while the map points at them
    std::size_t sourceSize = 0;
    GroupIndex index;
    bool built = false;
};

IndexedGroups& indexedGroups() {
    static IndexedGroups indexed;
    return indexed;
}

const GroupIndex& sharedGroupIndex(const SharedList<SelectionEntryGroup>& groups) {
    IndexedGroups& indexed = indexedGroups();
    if (!indexed.built || indexed.source.identity() != groups.identity() || indexed.sourceSize != groups.size()) {
        indexed.index.clear();
        std::unordered_set<std::string_view> visited;
        indexGroups(groups, visited, indexed.index);
        indexed.source = groups;
        indexed.sourceSize = groups.size();
        indexed.built = true;
    }
    return indexed.index;
}

class Pruner {
public:
    Pruner(RulesEngine& engine, const Selection& top, const SharedList<SelectionEntryGroup>& groups, UnitWrites* writes)
        : engine_(engine), top_(top), groups_(groups), writes_(writes) {}

    std::size_t removed = 0;

    void processSelections(Selection& parent) {
        SelectionList& list = *parent.selections;
        for (std::size_t i = list.size(); i-- > 0;) {
            Selection& s = *list[i];
            if (s.selections && !s.selections->empty()) processSelections(s);
            if (isSelectionHidden(s)) {
                tellWrite(writes_, parent, UnitWrites::children);
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                ++removed;
                // Counts cached for this run included the removed selection.
                engine_.counts().forceCountMemo.removedUnder(&top_);
            }
        }
    }

private:
    bool isSelectionHidden(const Selection& s) {
        if (s.hidden) return true;
        std::vector<std::string_view> segments;
        splitPath(s.entryId, segments);
        std::vector<std::string_view> groupSegments;
        splitPath(s.entryGroupId, groupSegments);
        const std::string_view entryId = segments.empty() ? std::string_view() : segments.back();
        const std::size_t pathLength = segments.empty() ? 0 : segments.size() - 1;

        static const SelectionEntry blank("", "", false, "");
        const SelectionEntry* entry = &engine_.index().getSharedEntryForSelection(s);
        std::optional<SelectionEntry> groupChild;
        if (entry->id.empty()) entry = &blank;

        // The top-level selection stays whatever its entry's visibility (the player chose it; a
        // unit the data hides once added is still the player's), so its own entry on the path
        // does not take out what it holds: only the entries below it are judged.
        const std::size_t topLength = topSegments();
        const bool belowTop = topLength > 0 && topLength <= pathLength && s.entryId.size() > top_.entryId.size() &&
                              std::string_view(s.entryId).starts_with(top_.entryId) &&
                              std::string_view(s.entryId).substr(top_.entryId.size()).starts_with("::");
        bool pathHidden = false;
        std::vector<const SelectionEntry*> pathEntries;
        for (std::size_t i = 0; i < pathLength; ++i) {
            const SelectionEntry& e = engine_.index().getSharedEntryByPathSegments(segments, i);
            if (e.id.empty()) continue;
            pathEntries.push_back(&e);
            if (belowTop && i < topLength) continue;
            if (!pathHidden && engine_.conditions().isEntryHidden(e, &top_, true)) pathHidden = true;
        }
        if (pathHidden) return true;

        const SelectionEntryGroup* group = nullptr;
        if (!groupSegments.empty()) {
            const GroupIndex& index = sharedGroupIndex(groups_);
            auto it = index.find(groupSegments.back());
            if (it != index.end()) group = it->second;
            for (std::size_t i = 0; !group && i < pathEntries.size(); ++i) {
                if (pathEntries[i]->selectionEntryGroups.empty()) continue;
                std::unordered_set<std::string> seen;
                group = findGroupRecursively(pathEntries[i]->selectionEntryGroups, groupSegments.back(), seen);
            }
        }
        if (entry->id.empty() && group && !group->id.empty()) {
            static const SelectionEntry placeholder = defaultEntry();
            entry = &placeholder;
            for (const auto& child : group->selectionEntries)
                if (child.id == entryId) {
                    entry = &child;
                    break;
                }
            // An entry the link to the group declares itself (the shared group holds none of its
            // own) is judged as that link gives it, not as a missing one.
            if (entry == &placeholder) {
                groupChild = linkedGroupChild(pathEntries, group->id, entryId);
                if (groupChild) entry = &*groupChild;
            }
        }
        if (engine_.conditions().isEntryHidden(*entry, &top_, true)) return true;
        return group && engine_.conditions().isEntryHidden(*group, &top_, true);
    }

    // The child entry of that id of the group as a link of one of the path's entries gives the
    // group (its own entries merged in), the deepest entry first.
    std::optional<SelectionEntry> linkedGroupChild(const std::vector<const SelectionEntry*>& pathEntries,
                                                   std::string_view groupId, std::string_view entryId) {
        for (auto it = pathEntries.rbegin(); it != pathEntries.rend(); ++it)
            for (const auto& link : (*it)->entryLinks) {
                if (link.targetId != groupId || link.selectionEntries.empty()) continue;
                for (const auto& child : link.selectionEntries)
                    if (child.id == entryId) return child;
            }
        return std::nullopt;
    }

    // The number of segments of the top-level selection's entry path.
    std::size_t topSegments() {
        if (!topSegments_) {
            std::vector<std::string_view> segments;
            splitPath(top_.entryId, segments);
            topSegments_ = segments.size();
        }
        return *topSegments_;
    }

    RulesEngine& engine_;
    const Selection& top_;
    const SharedList<SelectionEntryGroup>& groups_;
    UnitWrites* writes_;
    std::optional<std::size_t> topSegments_;
};

}  // namespace

void SelectionPruning::forgetIndexedGroups() { indexedGroups() = IndexedGroups{}; }

bool SelectionPruning::assessHidden(RulesEngine& engine, Selection& topLevelSelection,
                                    const SharedList<SelectionEntryGroup>& sharedGroups, UnitWrites* writes) {
    if (!topLevelSelection.selections) return false;
    Pruner pruner(engine, topLevelSelection, sharedGroups, writes);
    pruner.processSelections(topLevelSelection);
    return pruner.removed > 0;
}

}  // namespace tallyhorn
