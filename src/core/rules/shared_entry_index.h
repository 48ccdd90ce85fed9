#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"
#include "core/util/id_set.h"
#include "core/rules/rules_engine_options.h"
#include "core/rules/rules_host.h"

namespace tallyhorn {


class BackgroundRelease;
class ProfileResolver;
// An index built over one catalogue, its libraries and game system, taken out when its list
// closed so that a reopen over the same objects puts it back instead of building it again.
struct KeptSharedIndex;

// What an entry link resolves to: an entry, or (when groups are allowed) a shared group.
using LinkTarget = std::variant<SelectionEntry, SelectionEntryGroup>;

// The rules engine's view of the loaded game data: it fills the host's shared lists from the
// catalogue, game system and libraries, resolves entry paths and links against them and answers
// the lookups by id. The caches that point into the shared lists live here, so that one rebuild
// retires them all together.
//
// Lookups never return nothing where the data may lack an entry: they return a hidden
// placeholder with an empty id, and callers test the id.
class SharedEntryIndex {
public:
    explicit SharedEntryIndex(RulesHost& host);
    SharedEntryIndex(const SharedEntryIndex&) = delete;
    SharedEntryIndex& operator=(const SharedEntryIndex&) = delete;

    // ---- Shared-entry index ------------------------------------------------------------------

    // Rebuilds the host's shared lists from its catalogue, game system and libraries; skipped
    // while those are the same objects as at the last run, unless forced.
    void populateSharedSelectionEntries(bool force = false);
    bool sharedEntriesIndexed() const { return sharedEntriesIndexed_; }
    // Where the lists and index caches that a rebuild replaces go: to the release's worker, which
    // frees them there when it holds their last reference (the replaced index holds most of a
    // swapped model); without a release they are freed in place.
    void setRetiredListRelease(std::shared_ptr<BackgroundRelease> release) { retiredRelease_ = std::move(release); }
    // Makes the next population rebuild even when the inputs look the same (the host replaced
    // its game data, and a new object may reuse a freed address).
    void invalidatePopulation() { sharedEntriesIndexed_ = false; }
    // Takes out the lists and caches built over the host's current catalogue, game system and
    // libraries, leaving this index unpopulated; null when the index is not current for them.
    // The caller keeps those three objects alive with it: the index points into them and
    // restoreKept() tells them apart by address.
    std::shared_ptr<KeptSharedIndex> takeForReopen();
    // Puts a taken index back when the host's catalogue, game system and libraries are the very
    // objects it was built over (the replaced lists go to the retired-list release); false, and
    // nothing changed, otherwise. Either way `kept` is consumed.
    bool restoreKept(std::shared_ptr<KeptSharedIndex> kept);
    // How many times the lists were built from the game data (a restore or a share builds nothing).
    std::uint64_t buildCount() const { return builds_; }
    // Whether the lists are built over these very objects and the host reads them now (so they
    // are alive, and their addresses name them).
    bool isBuiltOver(const Catalogue* catalogue, const GameSystem* gameSystem, const std::vector<Catalogue>* libraries) const;
    // Finds another index built over the objects given (see isBuiltOver); null when none.
    using BuiltElsewhere = std::function<const SharedEntryIndex*(const Catalogue*, const GameSystem*, const std::vector<Catalogue>*)>;
    // Where a population looks before it builds: the lists another state built over the same game
    // data are taken over (the entry lists themselves shared, the small ones copied) instead of
    // built again. Each index stays its own, so a rebuild of one never changes what the other reads.
    void setBuiltElsewhere(BuiltElsewhere find) { builtElsewhere_ = std::move(find); }
    // Takes over what `other` built over the objects this host reads now; false, and nothing
    // changed, when it is not built over them. The caches that point into the copied lists or
    // read the other host are made again here on their first use.
    bool shareFrom(const SharedEntryIndex& other);

    // ---- Entry resolution --------------------------------------------------------------------

    using EntryIndex = std::unordered_map<std::string_view, std::vector<const SelectionEntry*>>;
    // Entry id to the shared entries with that id, in index order; rebuilt when the host's
    // shared-entries list is another object or has another length.
    const EntryIndex& entryIndex();
    // The first shared entry with the id; null when none.
    const SelectionEntry* firstIndexedEntry(std::string_view id);
    // The index entry for segment `index` of the path (preferring the copy reached through the
    // link named by the previous segment); the placeholder entry when there is none. The
    // reference stays valid until the index is rebuilt.
    const SelectionEntry& getSharedEntryByPathSegments(std::span<const std::string_view> segments,
                                                       std::size_t index);
    const SelectionEntry& getSharedEntryForSelection(const Selection& selection);
    // The first index entry with the entry's id, else the entry with its modifier groups flattened.
    SelectionEntry getProcessedSelectionEntry(const SelectionEntry& entry);
    // The link's target entry (or, when allowed, shared group) with the link merged in.
    LinkTarget getSelectionEntryFromEntryLink(const EntryLink& link, const LinkLookupOptions& options = {});
    // The entry with that id below the entry (child entries, groups, links), depth first.
    std::optional<SelectionEntry> findChildEntryRecursively(const SelectionEntry& entry, std::string_view id);

    // ---- Lookups by id -----------------------------------------------------------------------

    // The id of the game system's points cost type.
    const std::string& ptsTypeId();
    // Whether a modifier field names a cost type.
    bool isCostTypeField(std::string_view field);
    // The name of the game system's first cost type with that id.
    std::optional<std::string> costTypeNameById(std::string_view id) const;
    // The first shared group with the id; the placeholder "Default Group" when none.
    const SelectionEntryGroup& getSelectionEntryGroupFromId(std::string_view id);
    using VisitedGroups = IdSet;
    const SelectionEntryGroup* resolveSharedGroupLink(const EntryLink& link, VisitedGroups& visited);
    const SelectionEntry* findEntryByIdInTree(const SelectionEntry& entry, std::string_view id,
                                              VisitedGroups* visited = nullptr);
    const SelectionEntry* findEntryByIdInGroup(const SelectionEntryGroup& group, std::string_view id,
                                               VisitedGroups& visited);
    const EntryLink* findEntryLinkById(const SelectionEntry& entry, std::string_view linkId,
                                       VisitedGroups* visited = nullptr);
    const EntryLink* findEntryLinkByIdInGroup(const SelectionEntryGroup& group, std::string_view linkId,
                                              VisitedGroups& visited);
    const EntryLink* findEntryLinkByIdInLink(const EntryLink& link, std::string_view linkId,
                                             VisitedGroups& visited);
    void collectLinksByTargetId(const SelectionEntry& entry, std::string_view targetId,
                                std::vector<const EntryLink*>& out, VisitedGroups* visited = nullptr);
    const EntryLink* findCostLinkByTargetId(const SelectionEntry& entry, std::string_view targetId);
    std::string linkPtsValue(const EntryLink& link);
    std::optional<SelectionEntry> findSelectionEntryWithFallback(const Selection& selection, std::string_view entryId);
    // The category entry with that id among the loaded game data's category entries.
    const CategoryEntry* categoryEntryById(std::string_view id);
    // Whether the id is that of a shared entry or of a category entry of the loaded data.
    bool isSharedEntryOrCategoryId(std::string_view id);

    // ---- Sets and resolvers derived from the loaded data -------------------------------------

    // Ids of the categories that some modifier of the data adds or makes primary.
    const IdSet& modifierCategoryIds();
    // Ids of the entries that some entry link of the data reaches with category links of its own.
    const IdSet& categorisedLinkTargetIds();
    // Ids of the entries that "Show/Hide Options" entries offer; built on first use.
    const IdSet& visibilityToggleEntryIds();
    // The resolver of profile, info-group and rule links over the shared lists.
    const ProfileResolver& profileResolver();

    // A store of type T for answers that another part derives from the loaded data alone (what
    // an entry offers, resolved once), one per type and index, made on first use. Dropped with
    // every new generation of the shared lists, so that nothing in it outlives the data it read;
    // it lasts across rosters, so an import or an edit after the first finds it filled.
    template <typename T>
    T& derivedStore() {
        static const char kind = 0;
        const std::uint64_t generation = host_.sharedData().generation;
        if (generation != derivedGeneration_) {
            derived_.clear();
            derivedGeneration_ = generation;
        }
        for (const auto& [k, store] : derived_)
            if (k == &kind) return *static_cast<T*>(store.get());
        auto store = std::make_shared<T>();
        T& out = *store;
        derived_.emplace_back(&kind, std::move(store));
        return out;
    }

private:
    const EntryLink* searchCostLinkByTargetId(const SelectionEntry& entry, std::string_view targetId);
    const SelectionEntry& entryForPath(std::string_view path);
    std::optional<SelectionEntry> findChildEntryRecursivelyGuarded(const SelectionEntry& entry, std::string_view id,
                                                                   IdSet& onPath);

    friend struct KeptSharedIndex;
    // Moves the built lists and every cache over them out, leaving both empty.
    std::shared_ptr<KeptSharedIndex> takeBuilt();

    RulesHost& host_;
    std::uint64_t builds_ = 0;
    BuiltElsewhere builtElsewhere_;

    std::optional<std::unordered_map<std::string_view, const CategoryEntry*>> categoryIndexCache_;
    std::uint64_t categoryIndexGeneration_ = 0;
    const void* categoryIndexSource_ = nullptr;
    std::size_t categoryIndexSourceLength_ = 0;
    // Entry index.
    std::optional<EntryIndex> entryIndexCache_;
    SharedList<SelectionEntry> entryIndexSource_;
    std::int64_t entryIndexSourceLength_ = -1;
    // Shared groups by id.
    std::optional<std::unordered_map<std::string_view, const SelectionEntryGroup*>> groupIndexCache_;
    SharedList<SelectionEntryGroup> groupIndexSource_;
    // Points cost type.
    const GameSystem* ptsTypeIdSystem_ = nullptr;
    std::uint64_t ptsTypeIdGeneration_ = 0;
    std::string ptsTypeIdCache_ = "51b2-306e-1021-d207";
    bool ptsTypeIdValid_ = false;
    // Shared-entry population.
    const Catalogue* indexedCatalogue_ = nullptr;
    const GameSystem* indexedGameSystem_ = nullptr;
    const std::vector<Catalogue>* indexedLibraries_ = nullptr;
    bool sharedEntriesIndexed_ = false;
    std::shared_ptr<BackgroundRelease> retiredRelease_;
    std::optional<IdSet> visibilityToggleEntryIdsCache_;
    std::optional<IdSet> categoryEntryIdsCache_;
    std::shared_ptr<const ProfileResolver> profileResolverCache_;
    std::uint64_t profileResolverGeneration_ = 0;
    const void* profileResolverSource_[3] = {nullptr, nullptr, nullptr};
    std::size_t profileResolverSizes_[3] = {0, 0, 0};
    // The answers of the searches by id under an entry (a link by id, an entry by id, the cost link
    // of a target), keyed on the identity of the entry's child lists, which game data never
    // changes in place. The modifier pass asks the same few per selection on every edit; each
    // answer keeps its lists alive so that no other list can take their address while cached.
    struct TreeSearchKey {
        char kind;
        const void* entries;
        const void* groups;
        const void* links;
        std::string id;
        bool operator==(const TreeSearchKey&) const = default;
    };
    struct TreeSearchKeyHash {
        std::size_t operator()(const TreeSearchKey& k) const noexcept;
    };
    struct TreeSearchAnswer {
        SharedList<SelectionEntry> entries;
        SharedList<SelectionEntryGroup> groups;
        SharedList<EntryLink> links;
        const void* found = nullptr;
    };
    std::unordered_map<TreeSearchKey, TreeSearchAnswer, TreeSearchKeyHash> treeSearches_;
    SharedList<SelectionEntryGroup> treeSearchGroups_;  // the shared groups the answers saw
    std::string treeSearchPts_;                         // the points cost type the answers saw
    // The cached answer slot for a search under the entry, emptied first when the shared groups or
    // the points cost type changed; null when `found` was already cached into `hit`.
    TreeSearchAnswer* treeSearchSlot(char kind, const SelectionEntry& entry, std::string_view id, const void*& hit);
    // Modifier-given category ids.
    std::optional<IdSet> modifierCategoryIdsCache_;
    SharedList<SelectionEntry> modifierCategoryIdsSource_;
    std::int64_t modifierCategoryIdsSourceLength_ = -1;
    std::optional<IdSet> categorisedLinkTargetsCache_;
    SharedList<SelectionEntry> categorisedLinkTargetsSource_;
    std::int64_t categorisedLinkTargetsSourceLength_ = -1;
    // The derived stores, by the address of their type's tag, and the generation they were made in.
    std::vector<std::pair<const void*, std::shared_ptr<void>>> derived_;
    std::uint64_t derivedGeneration_ = 0;
};

}  // namespace tallyhorn
