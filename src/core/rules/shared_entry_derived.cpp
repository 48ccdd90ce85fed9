// The sets and resolvers the shared-entry index derives from the loaded data: category entries
// by id, the ids that modifiers and visibility toggles name, and the profile-link resolver.

#include <algorithm>

#include "core/rules/profile_resolution.h"
#include "core/rules/shared_entry_index.h"

namespace tallyhorn {

const CategoryEntry* SharedEntryIndex::categoryEntryById(std::string_view id) {
    const SharedGameData& data = host_.sharedData();
    const auto& all = data.sharedCategoryEntries;
    // The index holds views of the entries' ids: a rebuilt list at a reused address must not
    // hit it, so the generation decides (address and length still catch a list set by hand).
    if (!categoryIndexCache_ || categoryIndexGeneration_ != data.generation || categoryIndexSource_ != all.data() ||
        categoryIndexSourceLength_ != all.size()) {
        categoryIndexCache_.emplace();
        for (const auto& c : all) categoryIndexCache_->emplace(c.id, &c);  // the first of an id wins
        categoryIndexGeneration_ = data.generation;
        categoryIndexSource_ = all.data();
        categoryIndexSourceLength_ = all.size();
    }
    auto it = categoryIndexCache_->find(id);
    return it == categoryIndexCache_->end() ? nullptr : it->second;
}

bool SharedEntryIndex::isSharedEntryOrCategoryId(std::string_view id) {
    if (entryIndex().count(id)) return true;
    if (!categoryEntryIdsCache_) {
        categoryEntryIdsCache_.emplace();
        for (const auto& c : host_.sharedData().sharedCategoryEntries) categoryEntryIdsCache_->insert(c.id);
    }
    return categoryEntryIdsCache_->count(id) > 0;
}

namespace {
void collectToggleGroup(const SelectionEntryGroup& group, IdSet& out) {
    for (const auto& e : group.selectionEntries) out.insert(e.id);
    for (const auto& l : group.entryLinks) {
        out.insert(l.id);
        out.insert(l.targetId);
    }
    for (const auto& g : group.selectionEntryGroups) collectToggleGroup(g, out);
}

void collectToggleEntry(const SelectionEntry& toggle, IdSet& out) {
    for (const auto& l : toggle.entryLinks) {
        out.insert(l.id);
        out.insert(l.targetId);
        for (const auto& e : l.selectionEntries) out.insert(e.id);
    }
    for (const auto& e : toggle.selectionEntries) out.insert(e.id);
    for (const auto& g : toggle.selectionEntryGroups) collectToggleGroup(g, out);
}

}  // namespace

const IdSet& SharedEntryIndex::visibilityToggleEntryIds() {
    if (visibilityToggleEntryIdsCache_) return *visibilityToggleEntryIdsCache_;
    IdSet ids;
    for (const auto& e : host_.sharedData().sharedSelectionEntries)
        if (e.name == "Show/Hide Options") collectToggleEntry(e, ids);
    if (const GameSystem* system = host_.gameSystem())
        for (const auto& e : system->sharedSelectionEntries)
            if (e.name == "Show/Hide Options") collectToggleEntry(e, ids);
    visibilityToggleEntryIdsCache_ = std::move(ids);
    return *visibilityToggleEntryIdsCache_;
}

const ProfileResolver& SharedEntryIndex::profileResolver() {
    const SharedGameData& data = host_.sharedData();
    const void* sources[3] = {data.sharedProfiles.data(), data.sharedInfoGroups.data(), data.sharedRules.data()};
    const std::size_t sizes[3] = {data.sharedProfiles.size(), data.sharedInfoGroups.size(), data.sharedRules.size()};
    // The resolver points into the shared lists: rebuilt whenever they were rebuilt (the
    // generation; a new list may reuse a freed address) or replaced by hand.
    if (profileResolverGeneration_ != data.generation || !std::equal(sources, sources + 3, profileResolverSource_) ||
        !std::equal(sizes, sizes + 3, profileResolverSizes_))
        profileResolverCache_.reset();
    if (!profileResolverCache_) {
        profileResolverGeneration_ = data.generation;
        std::copy(sources, sources + 3, profileResolverSource_);
        std::copy(sizes, sizes + 3, profileResolverSizes_);
        profileResolverCache_ = std::make_shared<ProfileResolver>(host_, data.sharedProfiles,
                                                                  data.sharedInfoGroups, data.sharedRules);
    }
    return *profileResolverCache_;
}

namespace {
// Every entry, group and link below the shared entries and groups, each once; `visit` adds what
// it finds on a node to `ids`.
template <class Visit>
struct SharedTreeWalk {
    IdSet& ids;
    Visit visit;
    std::unordered_set<const void*> visited;

    void entry(const SelectionEntry& e) {
        if (!visited.insert(&e).second) return;
        visit(e, ids);
        for (const auto& c : e.selectionEntries) entry(c);
        for (const auto& g : e.selectionEntryGroups) group(g);
        links(e.entryLinks);
    }
    void group(const SelectionEntryGroup& g) {
        if (!visited.insert(&g).second) return;
        visit(g, ids);
        for (const auto& e : g.selectionEntries) entry(e);
        for (const auto& sub : g.selectionEntryGroups) group(sub);
        links(g.entryLinks);
    }
    void links(const SharedList<EntryLink>& list) {
        for (const auto& l : list) {
            if (!visited.insert(&l).second) continue;
            visit(l, ids);
            links(l.entryLinks);
            for (const auto& g : l.selectionEntryGroups) group(g);
        }
    }
};

// The category ids that modifiers add or make primary, on any node.
struct ModifierCategories {
    template <class Node>
    void operator()(const Node& node, IdSet& out) const {
        auto take = [&](const Modifier& m) {
            if (m.field == "category" && (m.type == "add" || m.type == "set-primary")) out.insert(m.value);
        };
        for (const auto& m : node.modifiers) take(m);
        for (const auto& g : node.modifierGroups)
            for (const auto& m : g.modifiers) take(m);
    }
};

// The targets of the entry links whose own category links are not empty.
struct CategorisedLinkTargets {
    void operator()(const EntryLink& l, IdSet& out) const {
        if (!l.categoryLinks.empty()) out.insert(l.targetId);
    }
    template <class Node>
    void operator()(const Node&, IdSet&) const {}
};

// The ids a walk gathers over the shared entries and groups, kept until the shared entries change.
template <class Visit>
const IdSet& idsOfSharedEntries(const SharedGameData& data,
                                std::optional<IdSet>& cache,
                                SharedList<SelectionEntry>& source, std::int64_t& sourceLength) {
    const auto& shared = data.sharedSelectionEntries;
    if (cache && shared.identity() == source.identity() && static_cast<std::int64_t>(shared.size()) == sourceLength)
        return *cache;
    IdSet ids;
    SharedTreeWalk<Visit> walk{ids, {}, {}};
    for (const auto& e : shared) walk.entry(e);
    for (const auto& g : data.sharedSelectionEntryGroups) walk.group(g);
    source = shared;
    sourceLength = static_cast<std::int64_t>(shared.size());
    cache = std::move(ids);
    return *cache;
}
}  // namespace

const IdSet& SharedEntryIndex::modifierCategoryIds() {
    return idsOfSharedEntries<ModifierCategories>(host_.sharedData(), modifierCategoryIdsCache_, modifierCategoryIdsSource_,
                                                    modifierCategoryIdsSourceLength_);
}

const IdSet& SharedEntryIndex::categorisedLinkTargetIds() {
    return idsOfSharedEntries<CategorisedLinkTargets>(host_.sharedData(), categorisedLinkTargetsCache_, categorisedLinkTargetsSource_,
                                                   categorisedLinkTargetsSourceLength_);
}

}  // namespace tallyhorn
