// The shared-entry index: every selectable entry of the loaded game data in one list.

#include <functional>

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
    copy.modifiers = flattenModifiers(entry.modifiers, entry.modifierGroups);
    copy.modifierGroups = SharedList<ModifierGroup>::empty_list();
    return copy;
}

// Builds the index list: appends with the seen-id set kept up to date.
struct IndexBuilder {
    std::vector<SelectionEntry>& list;
    std::unordered_set<std::string>& seen;

    void append(SelectionEntry entry) {
        seen.insert(entry.id);
        list.push_back(std::move(entry));
    }
    void visitShared(const SelectionEntry& entry) {
        if (!seen.count(entry.id)) append(indexedCopy(entry));
        for (const auto& child : entry.selectionEntries) nested(child);
        for (const auto& group : entry.selectionEntryGroups) fromGroup(group);
    }
    void nested(const SelectionEntry& entry) {
        if (seen.count(entry.id)) return;
        append(indexedCopy(entry));
        for (const auto& child : entry.selectionEntries) nested(child);
        for (const auto& group : entry.selectionEntryGroups) fromGroup(group);
    }
    void fromGroup(const SelectionEntryGroup& group) {
        for (const auto& entry : group.selectionEntries) nested(entry);
        for (const auto& sub : group.selectionEntryGroups) fromGroup(sub);
    }
};

// Removes one weapon from the sergeant's options, where the data offers it by mistake.
void applyHardCodedCases(std::vector<SelectionEntry>& list) {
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
                if (links.size() != sergeant.entryLinks.size()) {
                    SelectionEntry newSergeant = sergeant;
                    newSergeant.entryLinks = SharedList<EntryLink>(std::move(links));
                    SelectionEntryGroup newGroup = group;
                    auto entries = group.selectionEntries.toVector();
                    entries[e] = std::move(newSergeant);
                    newGroup.selectionEntries = SharedList<SelectionEntry>(std::move(entries));
                    auto groups = squad.selectionEntryGroups.toVector();
                    groups[g] = std::move(newGroup);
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

void SharedEntryIndex::populateSharedSelectionEntries(bool force) {
    const Catalogue* catalogue = host_.catalogue();
    const GameSystem* gameSystem = host_.gameSystem();
    const std::vector<Catalogue>* libraries = host_.libraries();
    if (!force && sharedEntriesIndexed_ && catalogue == indexedCatalogue_ && gameSystem == indexedGameSystem_ &&
        libraries == indexedLibraries_)
        return;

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
    if (gameSystem) allCategories.insert(allCategories.end(), gameSystem->categoryEntries.begin(), gameSystem->categoryEntries.end());
    if (catalogue) allCategories.insert(allCategories.end(), catalogue->categoryEntries.begin(), catalogue->categoryEntries.end());
    for (const auto& lib : libs) allCategories.insert(allCategories.end(), lib.categoryEntries.begin(), lib.categoryEntries.end());

    data.coreRuleNames.clear();
    data.coreRuleIds.clear();
    if (gameSystem) {
        for (const auto& r : gameSystem->sharedRules) {
            if (!r.name.empty()) data.coreRuleNames.insert(r.name);
            if (!r.id.empty()) data.coreRuleIds.insert(r.id);
        }
        for (const auto& p : gameSystem->sharedProfiles)
            if (!p.name.empty() && rules_numbers::toLowerAscii(p.typeName).find("abilit") != std::string::npos)
                data.coreRuleNames.insert(p.name);
    }

    // Link targets: game-system entries as loaded, catalogue and library entries resolved.
    std::vector<SelectionEntry> linkTargets;
    {
        ProfileResolver resolver(host_, allProfiles, allInfoGroups, allRules);
        if (gameSystem) linkTargets.insert(linkTargets.end(), gameSystem->sharedSelectionEntries.begin(), gameSystem->sharedSelectionEntries.end());
        if (catalogue)
            for (const auto& e : catalogue->sharedSelectionEntries) linkTargets.push_back(resolver.resolve(e));
        for (const auto& lib : libs)
            for (const auto& e : lib.sharedSelectionEntries) linkTargets.push_back(resolver.resolve(e));
    }
    std::unordered_map<std::string_view, const SelectionEntry*> targetById;
    targetById.reserve(linkTargets.size());
    for (const auto& t : linkTargets) targetById.emplace(t.id, &t);
    auto resolveRoot = [&](const EntryLink& link) {
        auto it = targetById.find(link.targetId);
        return mergeLinkIntoTarget(link, it == targetById.end() ? nullptr : it->second);
    };

    // What this rebuild replaces: the shared lists and the caches that point into them or keep
    // them alive. Nothing reads them once replaced (the caches are rebuilt on their next use), so
    // they can be freed on another thread.
    struct Retired {
        SharedList<SelectionEntry> sharedSelectionEntries;
        SharedList<SelectionEntry> selectionEntriesFromLinks;
        SharedList<SelectionEntryGroup> sharedSelectionEntryGroups;
        std::vector<Rule> sharedRules;
        std::vector<Profile> sharedProfiles;
        std::vector<InfoGroup> sharedInfoGroups;
        std::vector<CategoryEntry> sharedCategoryEntries;
        SharedList<SelectionEntry> entryIndexSource;
        std::optional<EntryIndex> entryIndex;
        SharedList<SelectionEntryGroup> groupIndexSource;
        decltype(SharedEntryIndex::groupIndexCache_) groupIndex;
        decltype(SharedEntryIndex::categoryIndexCache_) categoryIndex;
        SharedList<SelectionEntryGroup> treeSearchGroups;
        decltype(SharedEntryIndex::treeSearches_) treeSearches;
        std::shared_ptr<const ProfileResolver> profileResolver;
        SharedList<SelectionEntry> modifierCategoryIdsSource;
    };
    auto retired = std::make_shared<Retired>();
    retired->sharedSelectionEntries = std::exchange(data.sharedSelectionEntries, SharedList<SelectionEntry>::empty_list());
    retired->entryIndexSource = std::exchange(entryIndexSource_, SharedList<SelectionEntry>());
    retired->entryIndex = std::exchange(entryIndexCache_, std::nullopt);
    retired->groupIndexSource = std::exchange(groupIndexSource_, SharedList<SelectionEntryGroup>());
    retired->groupIndex = std::exchange(groupIndexCache_, std::nullopt);
    retired->categoryIndex = std::exchange(categoryIndexCache_, std::nullopt);
    retired->treeSearchGroups = std::exchange(treeSearchGroups_, SharedList<SelectionEntryGroup>());
    retired->treeSearches = std::exchange(treeSearches_, {});
    retired->profileResolver = std::exchange(profileResolverCache_, nullptr);
    // Holds the whole replaced entry list, and through it much of the replaced catalogue.
    retired->modifierCategoryIdsSource = std::exchange(modifierCategoryIdsSource_, SharedList<SelectionEntry>());
    modifierCategoryIdsCache_.reset();
    modifierCategoryIdsSourceLength_ = -1;
    visibilityToggleEntryIdsCache_.reset();
    categoryEntryIdsCache_.reset();

    std::vector<SelectionEntry> list;
    if (catalogue)
        for (const auto& link : catalogue->entryLinks) list.push_back(resolveRoot(link));

    // Libraries linked with their root entries, followed transitively.
    std::unordered_set<std::string> visitedCatalogues;
    std::vector<const Catalogue*> linked;
    std::function<void(const Catalogue*)> linkedLibraries = [&](const Catalogue* c) {
        if (!c || !visitedCatalogues.insert(c->id).second) return;
        std::vector<const Catalogue*> direct;
        for (const auto& lib : libs) {
            for (const auto& cl : c->catalogueLinks)
                if (cl.targetId == lib.id && cl.importRootEntries) {
                    direct.push_back(&lib);
                    break;
                }
        }
        linked.insert(linked.end(), direct.begin(), direct.end());
        for (const auto* d : direct) linkedLibraries(d);
    };
    linkedLibraries(catalogue);
    std::unordered_set<std::string> rootLinkTargetIds;
    if (catalogue)
        for (const auto& link : catalogue->entryLinks) rootLinkTargetIds.insert(link.targetId);
    // A library's root link that declines import (another faction's detachment entry) is no
    // root entry of the catalogues that import the library's root entries.
    for (const auto* lib : linked)
        for (const auto& link : lib->entryLinks)
            if (!link.importDeclined && !rootLinkTargetIds.count(link.targetId)) list.push_back(resolveRoot(link));

    // The game system's own root entries count as root entries outside Warhammer 40,000, whose
    // configuration entries are taken by name below.
    const bool systemRoots = gameSystem && !GameProfiles::forSystemId(gameSystem->id).isWh40k();
    if (systemRoots) {
        for (const auto& link : gameSystem->entryLinks)
            if (!rootLinkTargetIds.count(link.targetId)) list.push_back(resolveRoot(link));
        for (const auto& e : gameSystem->selectionEntries) list.push_back(e);
    }

    list = dedupByIdAndEntryLink(list);
    for (auto& e : list) formatInvulnerableSavesInPlace(e);

    if (gameSystem) {
        std::unordered_set<std::string> present;
        for (const auto& e : list) present.insert(e.id);
        for (const auto& e : gameSystem->sharedSelectionEntries) {
            if (e.name != "Show Legends" && e.name != "Battle Size" && e.name != "Experience Points") continue;
            if (present.insert(e.id).second) list.push_back(e);
        }
    }
    retired->selectionEntriesFromLinks = std::exchange(data.selectionEntriesFromLinks, SharedList<SelectionEntry>(list));

    std::unordered_set<std::string> linkedIds;
    for (const auto* lib : linked) linkedIds.insert(lib->id);
    for (const auto& lib : libs) {
        // Of the linked ones only the declined root links are left to index: saved lists may
        // still name them.
        const bool isLinked = linkedIds.count(lib.id) > 0;
        for (const auto& link : lib.entryLinks)
            if ((!isLinked || link.importDeclined) && !rootLinkTargetIds.count(link.targetId))
                list.push_back(resolveRoot(link));
    }

    std::unordered_set<std::string> seen;
    seen.reserve(list.size() * 4);
    for (const auto& e : list) seen.insert(e.id);
    IndexBuilder builder{list, seen};
    if (catalogue) {
        for (const auto& e : catalogue->sharedSelectionEntries) builder.visitShared(e);
        for (const auto& lib : libs)
            for (const auto& e : lib.sharedSelectionEntries) builder.visitShared(e);
    }
    if (gameSystem)
        for (const auto& e : gameSystem->sharedSelectionEntries) builder.visitShared(e);
    if (systemRoots)
        for (const auto& e : gameSystem->selectionEntries) builder.visitShared(e);

    applyHardCodedCases(list);
    for (auto& e : list) formatInvulnerableSavesInPlace(e);
    list = dedupByIdAndEntryLink(list);

    // Shared groups, then the groups nested one level below them.
    std::vector<SelectionEntryGroup> groups;
    if (gameSystem) groups.insert(groups.end(), gameSystem->sharedSelectionEntryGroups.begin(), gameSystem->sharedSelectionEntryGroups.end());
    if (catalogue) groups.insert(groups.end(), catalogue->sharedSelectionEntryGroups.begin(), catalogue->sharedSelectionEntryGroups.end());
    for (const auto& lib : libs) groups.insert(groups.end(), lib.sharedSelectionEntryGroups.begin(), lib.sharedSelectionEntryGroups.end());
    {
        seen.clear();
        for (const auto& e : list) seen.insert(e.id);
        IndexBuilder groupBuilder{list, seen};
        std::vector<SelectionEntryGroup> given = groups;
        bool first = true;
        while (!given.empty()) {
            std::unordered_set<std::string> groupIds;
            for (const auto& g : given) groupIds.insert(g.id);
            std::vector<SelectionEntryGroup> collected;
            for (const auto& g : given) {
                for (const auto& e : g.selectionEntries) groupBuilder.nested(e);
                for (const auto& sub : g.selectionEntryGroups)
                    if (groupIds.insert(sub.id).second) collected.push_back(sub);
            }
            if (first) groups.insert(groups.end(), collected.begin(), collected.end());
            first = false;
            given = std::move(collected);
        }
    }

    data.sharedSelectionEntries = SharedList<SelectionEntry>(std::move(list));
    retired->sharedSelectionEntryGroups =
        std::exchange(data.sharedSelectionEntryGroups, SharedList<SelectionEntryGroup>(std::move(groups)));
    // Kept while the game data is loaded: no room to grow left in them.
    allRules.shrink_to_fit();
    allProfiles.shrink_to_fit();
    allInfoGroups.shrink_to_fit();
    allCategories.shrink_to_fit();
    retired->sharedRules = std::exchange(data.sharedRules, std::move(allRules));
    retired->sharedProfiles = std::exchange(data.sharedProfiles, std::move(allProfiles));
    retired->sharedInfoGroups = std::exchange(data.sharedInfoGroups, std::move(allInfoGroups));
    retired->sharedCategoryEntries = std::exchange(data.sharedCategoryEntries, std::move(allCategories));
    ++data.generation;
    if (retiredRelease_) retiredRelease_->release(std::move(retired));

    indexedCatalogue_ = catalogue;
    indexedGameSystem_ = gameSystem;
    indexedLibraries_ = libraries;
    sharedEntriesIndexed_ = true;
}

}  // namespace tallyhorn
