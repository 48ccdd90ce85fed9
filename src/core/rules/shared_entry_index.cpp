// The shared-entry index: every selectable entry of the loaded game data in one list.

#include <algorithm>
#include <functional>
#include <unordered_map>

#include <fmt/format.h>

#include "core/gamedata/game_profiles.h"
#include "core/rules/entry_copies.h"
#include "core/rules/modifier_groups.h"
#include "core/rules/profile_resolution.h"
#include "core/rules/shared_entry_index.h"
#include "core/util/background_release.h"
#include "core/rules/rules_numbers.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

// An indexed copy: as loaded, with the modifier groups flattened into the modifiers.
SelectionEntry indexedCopy(const SelectionEntry& entry) {
    SelectionEntry copy = entry;
    // The groups are read from the loaded entry and emptied in the copy on the next line.
    // ModifierCategories walks both a node's modifiers and its groups, so leaving the groups in
    // place would show each grouped modifier twice.
    copy.modifiers = flattenModifiers(entry.modifiers, entry.modifierGroups);
    copy.modifierGroups = SharedList<ModifierGroup>::empty_list();
    return copy;
}

// Builds the index list: appends with the seen-id set kept up to date.
struct IndexBuilder {
    // Both are references to the caller's objects. An entry handed to the visiting methods must
    // not live in this list: append may reallocate it while the caller is still reading that
    // entry's children.
    std::vector<SelectionEntry>& list;
    IdSet& seen;

    void append(SelectionEntry entry) {
        // The id is recorded first, because the move on the next line may leave entry.id empty.
        seen.insert(entry.id);
        list.push_back(std::move(entry));
    }
    // Unlike nested, this goes on into the children when the entry itself is already listed. With
    // a root A in the list and a child B that is not, visitShared(A) adds B, while nested(A) would
    // stop at A and miss it.
    void visitShared(const SelectionEntry& entry) {
        if (!seen.count(entry.id)) append(indexedCopy(entry));
        for (const auto& child : entry.selectionEntries) nested(child);
        for (const auto& group : entry.selectionEntryGroups) fromGroup(group);
    }
    // A known id ends the descent, so the first entry met with an id is the one indexed, and an
    // entry that turns up under several parents is walked once.
    void nested(const SelectionEntry& entry) {
        if (seen.count(entry.id)) return;
        append(indexedCopy(entry));
        for (const auto& child : entry.selectionEntries) nested(child);
        for (const auto& group : entry.selectionEntryGroups) fromGroup(group);
    }
    // Groups leave no trace in the list or in seen; they are only passed through to reach their
    // entries. Entry links are not followed here.
    void fromGroup(const SelectionEntryGroup& group) {
        for (const auto& entry : group.selectionEntries) nested(entry);
        for (const auto& sub : group.selectionEntryGroups) fromGroup(sub);
    }
};

// Removes one weapon from the sergeant's options, where the data offers it by mistake.
void applyHardCodedCases(std::vector<SelectionEntry>& list) {
    // The first squad, group and sergeant that match by name decide the outcome: each level
    // returns once its match has been dealt with, so later entries of the same names are left as
    // they are.
    for (auto& squad : list) {
        if (squad.name != "Intercessor Squad") continue;
        for (std::size_t g = 0; g < squad.selectionEntryGroups.size(); ++g) {
            const auto& group = squad.selectionEntryGroups[g];
            if (group.name != "Intercessors") continue;
            if (group.id.empty()) return;
            for (std::size_t e = 0; e < group.selectionEntries.size(); ++e) {
                const auto& sergeant = group.selectionEntries[e];
                if (sergeant.name != "Intercessor Sergeant") continue;
                if (sergeant.id.empty()) return;
                std::vector<EntryLink> links;
                for (const auto& l : sergeant.entryLinks)
                    if (l.name != "Astartes Grenade Launcher") links.push_back(l);
                // Equal sizes mean no link was dropped, and the squad keeps the lists it has.
                // Otherwise each level is rebuilt from the inside out: links, sergeant, group,
                // squad.
                if (links.size() != sergeant.entryLinks.size()) {
                    SelectionEntry newSergeant = sergeant;
                    newSergeant.entryLinks = SharedList<EntryLink>(std::move(links));
                    SelectionEntryGroup newGroup = group;
                    auto entries = group.selectionEntries.toVector();
                    entries[e] = std::move(newSergeant);
                    newGroup.selectionEntries = SharedList<SelectionEntry>(std::move(entries));
                    auto groups = squad.selectionEntryGroups.toVector();
                    groups[g] = std::move(newGroup);
                    // Assigned last, because group and sergeant are references into the list being
                    // replaced and may dangle from here on.
                    squad.selectionEntryGroups = SharedList<SelectionEntryGroup>(std::move(groups));
                }
                Log::debug("Removed Astartes Grenade Launcher from Sergeant options");
                return;
            }
            return;
        }
        return;
    }
}

}  // namespace

SharedEntryIndex::SharedEntryIndex(RulesHost& host) : host_(host) {}

// The built lists and the caches over them; also what a rebuild retires.
struct KeptSharedIndex {
    // What it was built over, told apart by address while the owner keeps them alive.
    const Catalogue* catalogue = nullptr;
    const GameSystem* gameSystem = nullptr;
    // The address of the vector is compared, not its contents, so libraries edited in place still
    // count as the same ones.
    const std::vector<Catalogue>* libraries = nullptr;
    // The generation of the shared lists when they were taken. restoreKept compares the stamps of
    // the caches below with it to tell which of them were current.
    std::uint64_t generation = 0;

    SharedList<SelectionEntry> sharedSelectionEntries;
    SharedList<SelectionEntry> selectionEntriesFromLinks;
    SharedList<SelectionEntryGroup> sharedSelectionEntryGroups;
    std::vector<Rule> sharedRules;
    std::vector<Profile> sharedProfiles;
    std::vector<InfoGroup> sharedInfoGroups;
    std::vector<CategoryEntry> sharedCategoryEntries;

    SharedList<SelectionEntry> entryIndexSource;
    // No list has a length of -1, so the initial value cannot be mistaken for an empty list that
    // was already indexed.
    std::int64_t entryIndexSourceLength = -1;
    std::optional<SharedEntryIndex::EntryIndex> entryIndex;
    SharedList<SelectionEntryGroup> groupIndexSource;
    decltype(SharedEntryIndex::groupIndexCache_) groupIndex;
    decltype(SharedEntryIndex::categoryIndexCache_) categoryIndex;
    std::uint64_t categoryIndexGeneration = 0;
    // Kept for comparison with the list's present address and not read through.
    const void* categoryIndexSource = nullptr;
    std::size_t categoryIndexSourceLength = 0;
    SharedList<SelectionEntryGroup> treeSearchGroups;
    std::string treeSearchPts;
    decltype(SharedEntryIndex::treeSearches_) treeSearches;
    std::shared_ptr<const ProfileResolver> profileResolver;
    std::uint64_t profileResolverGeneration = 0;
    // Profiles, info groups and rules, in the order in which profileResolver() fills and compares
    // them.
    const void* profileResolverSource[3] = {nullptr, nullptr, nullptr};
    std::size_t profileResolverSizes[3] = {0, 0, 0};
    // Holds the whole entry list, and through it much of the catalogue.
    SharedList<SelectionEntry> modifierCategoryIdsSource;
    std::int64_t modifierCategoryIdsSourceLength = -1;
    std::optional<IdSet> modifierCategoryIds;
    std::optional<IdSet> visibilityToggleEntryIds;
    std::optional<IdSet> categoryEntryIds;
    // The derived stores hold resolved copies of entries, which share the catalogue's lists.
    decltype(SharedEntryIndex::derived_) derived;
    std::uint64_t derivedGeneration = 0;
};

// Empties the index and the shared lists into one object, leaving each member with a defined empty
// value through std::exchange. The sharedEntriesIndexed_ flag and the indexed pointers stay as
// they were, so each caller has to set them to match what it does next. The core rule names and
// ids are not taken either.
std::shared_ptr<KeptSharedIndex> SharedEntryIndex::takeBuilt() {
    SharedGameData& data = host_.sharedData();
    auto built = std::make_shared<KeptSharedIndex>();
    built->catalogue = indexedCatalogue_;
    built->gameSystem = indexedGameSystem_;
    built->libraries = indexedLibraries_;
    built->generation = data.generation;
    built->sharedSelectionEntries = std::exchange(data.sharedSelectionEntries, SharedList<SelectionEntry>::empty_list());
    built->selectionEntriesFromLinks =
        std::exchange(data.selectionEntriesFromLinks, SharedList<SelectionEntry>::empty_list());
    built->sharedSelectionEntryGroups =
        std::exchange(data.sharedSelectionEntryGroups, SharedList<SelectionEntryGroup>::empty_list());
    built->sharedRules = std::exchange(data.sharedRules, {});
    built->sharedProfiles = std::exchange(data.sharedProfiles, {});
    built->sharedInfoGroups = std::exchange(data.sharedInfoGroups, {});
    // Moving a vector hands over its buffer, so the elements keep their addresses and the pointers
    // and id views in the category index taken below still hold.
    built->sharedCategoryEntries = std::exchange(data.sharedCategoryEntries, {});
    built->entryIndexSource = std::exchange(entryIndexSource_, SharedList<SelectionEntry>());
    built->entryIndexSourceLength = std::exchange(entryIndexSourceLength_, -1);
    built->entryIndex = std::exchange(entryIndexCache_, std::nullopt);
    built->groupIndexSource = std::exchange(groupIndexSource_, SharedList<SelectionEntryGroup>());
    built->groupIndex = std::exchange(groupIndexCache_, std::nullopt);
    built->categoryIndex = std::exchange(categoryIndexCache_, std::nullopt);
    // The stamp can stay behind in the member: categoryEntryById rebuilds whenever its cache is
    // empty, whatever the stamp says.
    built->categoryIndexGeneration = categoryIndexGeneration_;
    built->categoryIndexSource = std::exchange(categoryIndexSource_, nullptr);
    built->categoryIndexSourceLength = std::exchange(categoryIndexSourceLength_, 0);
    built->treeSearchGroups = std::exchange(treeSearchGroups_, SharedList<SelectionEntryGroup>());
    built->treeSearchPts = std::exchange(treeSearchPts_, {});
    built->treeSearches = std::exchange(treeSearches_, {});
    built->profileResolver = std::exchange(profileResolverCache_, nullptr);
    built->profileResolverGeneration = profileResolverGeneration_;
    std::copy(profileResolverSource_, profileResolverSource_ + 3, built->profileResolverSource);
    std::copy(profileResolverSizes_, profileResolverSizes_ + 3, built->profileResolverSizes);
    std::fill(profileResolverSource_, profileResolverSource_ + 3, nullptr);
    std::fill(profileResolverSizes_, profileResolverSizes_ + 3, 0);
    built->modifierCategoryIdsSource = std::exchange(modifierCategoryIdsSource_, SharedList<SelectionEntry>());
    built->modifierCategoryIdsSourceLength = std::exchange(modifierCategoryIdsSourceLength_, -1);
    built->modifierCategoryIds = std::exchange(modifierCategoryIdsCache_, std::nullopt);
    // Cheap to walk again: not kept, only let go with the lists it was built over.
    categorisedLinkTargetsCache_.reset();
    categorisedLinkTargetsSource_ = SharedList<SelectionEntry>();
    categorisedLinkTargetsSourceLength_ = -1;
    // visibilityToggleEntryIds() and isSharedEntryOrCategoryId() reuse these two sets without
    // checking what they were built from. Emptying them here is what makes them follow a change of
    // the lists.
    built->visibilityToggleEntryIds = std::exchange(visibilityToggleEntryIdsCache_, std::nullopt);
    built->categoryEntryIds = std::exchange(categoryEntryIdsCache_, std::nullopt);
    // Left here, a stale store would be dropped only at its next use: nothing uses one while no
    // list is open, so it kept the closed catalogue's entries alive after the catalogue went.
    built->derived = std::exchange(derived_, {});
    built->derivedGeneration = derivedGeneration_;
    return built;
}

std::shared_ptr<KeptSharedIndex> SharedEntryIndex::takeForReopen() {
    // Nothing is handed out unless the index still matches the host's present objects. An index
    // built without a catalogue is refused too, as restoreKept would not accept it back.
    if (!sharedEntriesIndexed_ || indexedCatalogue_ != host_.catalogue() || indexedGameSystem_ != host_.gameSystem() ||
        indexedLibraries_ != host_.libraries() || !indexedCatalogue_)
        return nullptr;
    auto kept = takeBuilt();
    // The lists are empty now, so the next populateSharedSelectionEntries must not take its early
    // return for the same pointers.
    sharedEntriesIndexed_ = false;
    // Whatever was keyed on the taken lists' generation must not take the empty ones for them.
    ++host_.sharedData().generation;
    return kept;
}

bool SharedEntryIndex::restoreKept(std::shared_ptr<KeptSharedIndex> kept) {
    // Checked before anything is taken, so a refusal leaves the current index as it was. The
    // objects must be the very ones the kept index was built over, by address.
    if (!kept || !kept->catalogue || kept->catalogue != host_.catalogue() || kept->gameSystem != host_.gameSystem() ||
        kept->libraries != host_.libraries())
        return false;
    // What the index holds now is lifted out whole before it is overwritten, so that it can be
    // released at the end and not piece by piece in the assignments below.
    std::shared_ptr<KeptSharedIndex> retired = takeBuilt();
    SharedGameData& data = host_.sharedData();
    KeptSharedIndex& k = *kept;
    data.sharedSelectionEntries = std::move(k.sharedSelectionEntries);
    data.selectionEntriesFromLinks = std::move(k.selectionEntriesFromLinks);
    data.sharedSelectionEntryGroups = std::move(k.sharedSelectionEntryGroups);
    data.sharedRules = std::move(k.sharedRules);
    data.sharedProfiles = std::move(k.sharedProfiles);
    data.sharedInfoGroups = std::move(k.sharedInfoGroups);
    data.sharedCategoryEntries = std::move(k.sharedCategoryEntries);
    // A new generation: a cache outside the index that saw the lists of another generation
    // builds again. The caches below were stamped with the kept generation and carry over.
    const std::uint64_t generation = ++data.generation;
    entryIndexSource_ = std::move(k.entryIndexSource);
    entryIndexSourceLength_ = k.entryIndexSourceLength;
    entryIndexCache_ = std::move(k.entryIndex);
    groupIndexSource_ = std::move(k.groupIndexSource);
    groupIndexCache_ = std::move(k.groupIndex);
    categoryIndexCache_ = std::move(k.categoryIndex);
    // Translates the stamp to the new generation. If the lists were taken at generation 7 and
    // data.generation has risen from 9 to 10 here, a stamp of 7 becomes 10 and the cache is used
    // as it is. A stamp of 5 was already stale and becomes 0, which forces a rebuild at the next
    // use. The resolver and the derived stores below follow the same rule.
    categoryIndexGeneration_ = k.categoryIndexGeneration == k.generation ? generation : 0;
    categoryIndexSource_ = k.categoryIndexSource;
    categoryIndexSourceLength_ = k.categoryIndexSourceLength;
    treeSearchGroups_ = std::move(k.treeSearchGroups);
    treeSearchPts_ = std::move(k.treeSearchPts);
    treeSearches_ = std::move(k.treeSearches);
    profileResolverCache_ = std::move(k.profileResolver);
    profileResolverGeneration_ = k.profileResolverGeneration == k.generation ? generation : 0;
    std::copy(k.profileResolverSource, k.profileResolverSource + 3, profileResolverSource_);
    std::copy(k.profileResolverSizes, k.profileResolverSizes + 3, profileResolverSizes_);
    // This cache is checked by the identity and length of its source list, not by a generation, so
    // it carries over without a new stamp.
    modifierCategoryIdsSource_ = std::move(k.modifierCategoryIdsSource);
    modifierCategoryIdsSourceLength_ = k.modifierCategoryIdsSourceLength;
    modifierCategoryIdsCache_ = std::move(k.modifierCategoryIds);
    visibilityToggleEntryIdsCache_ = std::move(k.visibilityToggleEntryIds);
    categoryEntryIdsCache_ = std::move(k.categoryEntryIds);
    derived_ = std::move(k.derived);
    derivedGeneration_ = k.derivedGeneration == k.generation ? generation : 0;
    // Equal to the host's present pointers, as checked at the top, so a following
    // populateSharedSelectionEntries returns early unless forced.
    indexedCatalogue_ = k.catalogue;
    indexedGameSystem_ = k.gameSystem;
    indexedLibraries_ = k.libraries;
    sharedEntriesIndexed_ = true;
    // Without a releaser the old contents are freed on this thread when retired goes out of scope.
    if (retiredRelease_) retiredRelease_->release(std::move(retired));
    return true;
}

bool SharedEntryIndex::isBuiltOver(const Catalogue* catalogue, const GameSystem* gameSystem,
                                   const std::vector<Catalogue>* libraries) const {
    // Both the pointers noted at the build and the host's present ones must match, since the host
    // may have been switched to other data after the build. A null catalogue matches nothing.
    return sharedEntriesIndexed_ && catalogue && indexedCatalogue_ == catalogue && indexedGameSystem_ == gameSystem &&
           indexedLibraries_ == libraries && host_.catalogue() == catalogue && host_.gameSystem() == gameSystem &&
           host_.libraries() == libraries;
}

bool SharedEntryIndex::shareFrom(const SharedEntryIndex& other) {
    // Sharing with itself is refused, and so is an index that was not built over exactly this
    // host's objects. The other index is only read; everything goes through a copy that
    // restoreKept then installs.
    if (&other == this || !other.isBuiltOver(host_.catalogue(), host_.gameSystem(), host_.libraries())) return false;
    const SharedGameData& from = other.host_.sharedData();
    auto copy = std::make_shared<KeptSharedIndex>();
    copy->catalogue = other.indexedCatalogue_;
    copy->gameSystem = other.indexedGameSystem_;
    copy->libraries = other.indexedLibraries_;
    // The other host's generation, which may differ from this one's. It is used only for comparing
    // stamps, and restoreKept gives the lists a fresh generation in this host.
    copy->generation = from.generation;
    copy->sharedSelectionEntries = from.sharedSelectionEntries;
    copy->selectionEntriesFromLinks = from.selectionEntriesFromLinks;
    copy->sharedSelectionEntryGroups = from.sharedSelectionEntryGroups;
    // The rules, profiles, info groups and categories are plain vectors, so these copies have
    // elements at new addresses, and nothing that points into the other's vectors may be carried
    // over with them.
    copy->sharedRules = from.sharedRules;
    copy->sharedProfiles = from.sharedProfiles;
    copy->sharedInfoGroups = from.sharedInfoGroups;
    copy->sharedCategoryEntries = from.sharedCategoryEntries;
    // These point into the shared entry lists, or hold the lists they point into.
    copy->entryIndexSource = other.entryIndexSource_;
    copy->entryIndexSourceLength = other.entryIndexSourceLength_;
    copy->entryIndex = other.entryIndexCache_;
    copy->groupIndexSource = other.groupIndexSource_;
    copy->groupIndex = other.groupIndexCache_;
    copy->treeSearchGroups = other.treeSearchGroups_;
    copy->treeSearchPts = other.treeSearchPts_;
    copy->treeSearches = other.treeSearches_;
    copy->modifierCategoryIdsSource = other.modifierCategoryIdsSource_;
    copy->modifierCategoryIdsSourceLength = other.modifierCategoryIdsSourceLength_;
    copy->modifierCategoryIds = other.modifierCategoryIdsCache_;
    copy->visibilityToggleEntryIds = other.visibilityToggleEntryIdsCache_;
    copy->categoryEntryIds = other.categoryEntryIdsCache_;
    // Not taken: the category index points into the other's category list, the profile resolver
    // judges hidden links in the other's host, and the derived stores are written as they are read.
    if (!restoreKept(std::move(copy))) return false;
    SharedGameData& data = host_.sharedData();
    // KeptSharedIndex does not carry the core rule sets, so they are copied separately, once the
    // restore has succeeded.
    data.coreRuleNames = from.coreRuleNames;
    data.coreRuleIds = from.coreRuleIds;
    return true;
}

void SharedEntryIndex::populateSharedSelectionEntries(bool force) {
    const Catalogue* catalogue = host_.catalogue();
    const GameSystem* gameSystem = host_.gameSystem();
    const std::vector<Catalogue>* libraries = host_.libraries();
    // Compares addresses only. Data changed in place behind the same pointers goes unnoticed
    // unless the caller passes force, which also skips taking the lists from another state.
    if (!force && sharedEntriesIndexed_ && catalogue == indexedCatalogue_ && gameSystem == indexedGameSystem_ &&
        libraries == indexedLibraries_)
        return;
    // Built over the same objects by another state: taken from there.
    if (!force && builtElsewhere_)
        if (const SharedEntryIndex* other = builtElsewhere_(catalogue, gameSystem, libraries); other && shareFrom(*other)) return;

    // A static empty vector gives the reference below something that outlives the call and lets
    // the loops run without null checks.
    static const std::vector<Catalogue> noLibraries;
    const std::vector<Catalogue>& libs = libraries ? *libraries : noLibraries;
    SharedGameData& data = host_.sharedData();

    // Combined lists.
    std::vector<Profile> allProfiles;
    if (catalogue) allProfiles.insert(allProfiles.end(), catalogue->sharedProfiles.begin(), catalogue->sharedProfiles.end());
    if (gameSystem) allProfiles.insert(allProfiles.end(), gameSystem->sharedProfiles.begin(), gameSystem->sharedProfiles.end());
    for (const auto& lib : libs) allProfiles.insert(allProfiles.end(), lib.sharedProfiles.begin(), lib.sharedProfiles.end());

    std::vector<InfoGroup> allInfoGroups;
    if (catalogue) allInfoGroups.insert(allInfoGroups.end(), catalogue->sharedInfoGroups.begin(), catalogue->sharedInfoGroups.end());
    for (const auto& lib : libs) allInfoGroups.insert(allInfoGroups.end(), lib.sharedInfoGroups.begin(), lib.sharedInfoGroups.end());

    std::vector<Rule> allRules;
    if (gameSystem) allRules.insert(allRules.end(), gameSystem->sharedRules.begin(), gameSystem->sharedRules.end());
    if (catalogue) {
        allRules.insert(allRules.end(), catalogue->sharedRules.begin(), catalogue->sharedRules.end());
        allRules.insert(allRules.end(), catalogue->rules.begin(), catalogue->rules.end());
    }
    for (const auto& lib : libs) {
        allRules.insert(allRules.end(), lib.sharedRules.begin(), lib.sharedRules.end());
        allRules.insert(allRules.end(), lib.rules.begin(), lib.rules.end());
    }

    std::vector<CategoryEntry> allCategories;
    // The order matters: categoryEntryById keeps the first entry of an id, so the game system wins
    // over the catalogue, and the catalogue over the libraries.
    if (gameSystem) allCategories.insert(allCategories.end(), gameSystem->categoryEntries.begin(), gameSystem->categoryEntries.end());
    if (catalogue) allCategories.insert(allCategories.end(), catalogue->categoryEntries.begin(), catalogue->categoryEntries.end());
    for (const auto& lib : libs) allCategories.insert(allCategories.end(), lib.categoryEntries.begin(), lib.categoryEntries.end());

    // These sets are filled in place and are not part of what takeBuilt clears, so without this
    // the names of a previous game system would remain.
    data.coreRuleNames.clear();
    data.coreRuleIds.clear();
    if (gameSystem) {
        for (const auto& r : gameSystem->sharedRules) {
            if (!r.name.empty()) data.coreRuleNames.insert(r.name);
            if (!r.id.empty()) data.coreRuleIds.insert(r.id);
        }
        // Ability profiles count as core rules by name as well. The type name is lowercased and
        // searched for the common stem, so both "Ability" and "Abilities" match.
        for (const auto& p : gameSystem->sharedProfiles)
            if (!p.name.empty() && rules_numbers::toLowerAscii(p.typeName).find("abilit") != std::string::npos)
                data.coreRuleNames.insert(p.name);
    }

    // The game system's own root entries count as root entries outside Warhammer 40,000, whose
    // configuration entries are taken by name below; so do a catalogue's own (and a linked
    // library's), which hold a Kill Team's operatives and an Age of Sigmar army's formations.
    const bool systemRoots = gameSystem && !GameProfiles::forSystemId(gameSystem->id).isWh40k();

    // Link targets: game-system entries as loaded, catalogue and library entries resolved.
    std::vector<SelectionEntry> linkTargets;
    std::unordered_map<std::string_view, std::vector<SelectionEntry>> ownRootsOf;  // by catalogue id
    {
        // The resolver is given the combined lists, which are complete by now. The block ends its
        // life before those lists are shrunk and moved at the end of the method.
        ProfileResolver resolver(host_, allProfiles, allInfoGroups, allRules);
        if (gameSystem) linkTargets.insert(linkTargets.end(), gameSystem->sharedSelectionEntries.begin(), gameSystem->sharedSelectionEntries.end());
        if (catalogue)
            for (const auto& e : catalogue->sharedSelectionEntries) linkTargets.push_back(resolver.resolve(e));
        for (const auto& lib : libs)
            for (const auto& e : lib.sharedSelectionEntries) linkTargets.push_back(resolver.resolve(e));
        const auto ownRoots = [&](const Catalogue& c) {
            // No map entry is made when such root entries do not count, so rootsOf then answers
            // with its empty list and the loops over it do nothing.
            if (!systemRoots || c.selectionEntries.empty()) return;
            auto& into = ownRootsOf[c.id];
            for (const auto& e : c.selectionEntries) into.push_back(resolver.resolve(e));
        };
        if (catalogue) ownRoots(*catalogue);
        for (const auto& lib : libs) ownRoots(lib);
    }
    const auto rootsOf = [&](const Catalogue* c) -> const std::vector<SelectionEntry>& {
        static const std::vector<SelectionEntry> none;
        const auto it = c ? ownRootsOf.find(c->id) : ownRootsOf.end();
        return it == ownRootsOf.end() ? none : it->second;
    };
    std::unordered_map<std::string_view, const SelectionEntry*> targetById;
    targetById.reserve(linkTargets.size());
    // Built after the last push_back, as the pointers and id views would not survive a
    // reallocation of linkTargets. emplace keeps the first of an id: a target present in both the
    // game system and the catalogue resolves to the game system's entry.
    for (const auto& t : linkTargets) targetById.emplace(t.id, &t);
    auto resolveRoot = [&](const EntryLink& link) {
        // A link whose target is unknown is not skipped here; it is passed on with a null target.
        auto it = targetById.find(link.targetId);
        return mergeLinkIntoTarget(link, it == targetById.end() ? nullptr : it->second);
    };

    // What this rebuild replaces: the shared lists and the caches that point into them or keep
    // them alive. Nothing reads them once replaced (the caches are rebuilt on their next use), so
    // they can be freed on another thread.
    std::shared_ptr<KeptSharedIndex> retired = takeBuilt();
    // Counts full rebuilds: calls that returned early or shared another state's lists do not get
    // this far.
    ++builds_;

    std::vector<SelectionEntry> list;
    if (catalogue)
        for (const auto& link : catalogue->entryLinks) list.push_back(resolveRoot(link));
    for (const auto& e : rootsOf(catalogue)) list.push_back(e);

    // Libraries linked with their root entries, followed transitively.
    IdSet visitedCatalogues;
    std::vector<const Catalogue*> linked;
    // A std::function, so that the lambda can call itself. The visited ids stop catalogues that
    // link to each other from recursing without end, and a null catalogue yields no libraries.
    std::function<void(const Catalogue*)> linkedLibraries = [&](const Catalogue* c) {
        if (!c || !visitedCatalogues.insert(c->id).second) return;
        std::vector<const Catalogue*> direct;
        // The libraries are the outer loop, so the direct ones come out in library order, and the
        // break lists each once even if it is linked twice.
        for (const auto& lib : libs) {
            for (const auto& cl : c->catalogueLinks)
                if (cl.targetId == lib.id && cl.importRootEntries) {
                    direct.push_back(&lib);
                    break;
                }
        }
        // A library reached by two routes can stand here twice, because the visited check stops
        // only its expansion. If the catalogue links A and B, and B links A, the result is A, B,
        // A. The repeated entries are left to dedupByIdAndEntryLink below.
        linked.insert(linked.end(), direct.begin(), direct.end());
        for (const auto* d : direct) linkedLibraries(d);
    };
    linkedLibraries(catalogue);
    // A target that the catalogue links itself keeps the catalogue's version: links to it from
    // libraries and from the game system are passed over below.
    IdSet rootLinkTargetIds;
    if (catalogue)
        for (const auto& link : catalogue->entryLinks) rootLinkTargetIds.insert(link.targetId);
    // A library's root link that declines import (another faction's detachment entry) is no
    // root entry of the catalogues that import the library's root entries.
    for (const auto* lib : linked) {
        for (const auto& link : lib->entryLinks)
            if (!link.importDeclined && !rootLinkTargetIds.count(link.targetId)) list.push_back(resolveRoot(link));
        for (const auto& e : rootsOf(lib)) list.push_back(e);
    }

    if (systemRoots) {
        for (const auto& link : gameSystem->entryLinks)
            if (!rootLinkTargetIds.count(link.targetId)) list.push_back(resolveRoot(link));
        for (const auto& e : gameSystem->selectionEntries) list.push_back(e);
    }

    list = dedupByIdAndEntryLink(list);
    for (auto& e : list) formatInvulnerableSavesInPlace(e);

    if (gameSystem) {
        // These entries join after the deduplication above, so they need their own check: insert
        // reports whether the id was new, which also covers two shared entries with one id.
        IdSet present;
        for (const auto& e : list) present.insert(e.id);
        for (const auto& e : gameSystem->sharedSelectionEntries) {
            if (e.name != "Show Legends" && e.name != "Battle Size" && e.name != "Experience Points") continue;
            if (present.insert(e.id).second) list.push_back(e);
        }
    }
    // Copied, not moved, because the list goes on growing into the full index. What is added from
    // here on can be found by id but is not among the root entries.
    data.selectionEntriesFromLinks = SharedList<SelectionEntry>(list);

    IdSet linkedIds;
    for (const auto* lib : linked) linkedIds.insert(lib->id);
    for (const auto& lib : libs) {
        // Of the linked ones only the declined root links are left to index: saved lists may
        // still name them.
        const bool isLinked = linkedIds.count(lib.id) > 0;
        // For a library whose roots were imported, with links X (declined) and Y, Y was added
        // above and only X is added now. A library that was not imported adds both. Targets linked
        // by the catalogue itself are left out in either case.
        for (const auto& link : lib.entryLinks)
            if ((!isLinked || link.importDeclined) && !rootLinkTargetIds.count(link.targetId))
                list.push_back(resolveRoot(link));
    }

    IdSet seen;
    // A rough guess at the final size to save rehashing; a wrong one affects speed, not the
    // result.
    seen.reserve(list.size() * 4);
    for (const auto& e : list) seen.insert(e.id);
    IndexBuilder builder{list, seen};
    if (catalogue) {
        // The order decides which entry an id stands for, since the builder keeps the first: roots
        // already listed, then the catalogue, the libraries and the game system.
        for (const auto& e : catalogue->sharedSelectionEntries) builder.visitShared(e);
        for (const auto& lib : libs)
            for (const auto& e : lib.sharedSelectionEntries) builder.visitShared(e);
    }
    if (gameSystem)
        for (const auto& e : gameSystem->sharedSelectionEntries) builder.visitShared(e);
    // These roots are in the list already, so this pass is there for the entries nested in them.
    // visitShared is needed because nested would stop at the known root.
    if (systemRoots)
        for (const auto& e : gameSystem->selectionEntries) builder.visitShared(e);
    for (const auto& e : rootsOf(catalogue)) builder.visitShared(e);
    // Covers all libraries, not just the imported ones: for the others the root entries themselves
    // are added here along with their children.
    for (const auto& lib : libs)
        for (const auto& e : rootsOf(&lib)) builder.visitShared(e);

    applyHardCodedCases(list);
    // The entries added since the first pass need formatting too. The roots go through it a second
    // time, so the formatting has to leave an already formatted entry unchanged.
    for (auto& e : list) formatInvulnerableSavesInPlace(e);
    list = dedupByIdAndEntryLink(list);

    // Shared groups, then the groups nested one level below them.
    std::vector<SelectionEntryGroup> groups;
    if (gameSystem) groups.insert(groups.end(), gameSystem->sharedSelectionEntryGroups.begin(), gameSystem->sharedSelectionEntryGroups.end());
    if (catalogue) groups.insert(groups.end(), catalogue->sharedSelectionEntryGroups.begin(), catalogue->sharedSelectionEntryGroups.end());
    for (const auto& lib : libs) groups.insert(groups.end(), lib.sharedSelectionEntryGroups.begin(), lib.sharedSelectionEntryGroups.end());
    {
        // The list has been rewritten since seen was filled, so the set is taken afresh from what
        // it now holds.
        seen.clear();
        for (const auto& e : list) seen.insert(e.id);
        IndexBuilder groupBuilder{list, seen};
        // A copy, because groups itself is extended inside the loop that reads these.
        std::vector<SelectionEntryGroup> given = groups;
        bool first = true;
        while (!given.empty()) {
            // Seeded with the ids of this level, so a subgroup is collected once per level and not
            // at all if it shares an id with a group of the same level.
            IdSet groupIds;
            for (const auto& g : given) groupIds.insert(g.id);
            std::vector<SelectionEntryGroup> collected;
            for (const auto& g : given) {
                for (const auto& e : g.selectionEntries) groupBuilder.nested(e);
                for (const auto& sub : g.selectionEntryGroups)
                    if (groupIds.insert(sub.id).second) collected.push_back(sub);
            }
            // Only the first round extends the group list; later rounds just gather entries. With
            // a shared group G holding S, which holds T, the first round adds S to the groups, the
            // second collects T without adding it, and the third indexes T's entries, finds no
            // subgroups and ends the loop.
            if (first) groups.insert(groups.end(), collected.begin(), collected.end());
            first = false;
            given = std::move(collected);
        }
    }

    data.sharedSelectionEntries = SharedList<SelectionEntry>(std::move(list));
    data.sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>(std::move(groups));
    // Kept while the game data is loaded: no room to grow left in them.
    allRules.shrink_to_fit();
    // Shrinking may move the elements to new storage, so it has to happen before any cache takes
    // pointers into these lists.
    allProfiles.shrink_to_fit();
    allInfoGroups.shrink_to_fit();
    allCategories.shrink_to_fit();
    data.sharedRules = std::move(allRules);
    data.sharedProfiles = std::move(allProfiles);
    data.sharedInfoGroups = std::move(allInfoGroups);
    data.sharedCategoryEntries = std::move(allCategories);
    // Raised once all the lists are in place. A new list can land at the address of a freed one,
    // so caches that compare generations rely on this to notice the change.
    ++data.generation;
    if (retiredRelease_) retiredRelease_->release(std::move(retired));

    // The pointers read at the start of the call, which the next call compares with the host's to
    // decide whether a rebuild is needed.
    indexedCatalogue_ = catalogue;
    indexedGameSystem_ = gameSystem;
    indexedLibraries_ = libraries;
    sharedEntriesIndexed_ = true;
}

}  // namespace tallyhorn
