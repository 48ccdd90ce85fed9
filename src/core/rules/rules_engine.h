#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/force_count_memo.h"
#include "core/rules/profile_modifier_service.h"
#include "core/rules/rules_engine_options.h"
#include "core/rules/rule_subject.h"

namespace tallyhorn {

// What an entry link resolves to: an entry, or (when groups are allowed) a shared group.
using LinkTarget = std::variant<SelectionEntry, SelectionEntryGroup>;

// A profile modifier collected by the modifier pass to be applied to other units afterwards,
// with the selection it belongs to (the carrier unit, for attached-leader buffs).
struct PendingProfileEffect {
    Selection* selection = nullptr;
    Modifier modifier;
};

// Pending profile effects by key, in insertion order; a later effect under a key that is already
// present replaces the earlier one in its place.
class PendingProfileEffects {
public:
    using Item = std::pair<std::string, PendingProfileEffect>;
    void put(const std::string& key, Selection* selection, Modifier modifier) {
        auto [it, added] = index_.emplace(key, items_.size());
        if (added) items_.push_back({key, PendingProfileEffect{selection, std::move(modifier)}});
        else items_[it->second].second = PendingProfileEffect{selection, std::move(modifier)};
    }
    void clear() {
        items_.clear();
        index_.clear();
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    bool contains(const std::string& key) const { return index_.count(key) > 0; }
    std::vector<Item>::const_iterator begin() const { return items_.begin(); }
    std::vector<Item>::const_iterator end() const { return items_.end(); }

private:
    std::vector<Item> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Where a selection stands among its siblings (the list that holds it).
struct SiblingLocation {
    const SelectionList* siblings = nullptr;
    std::size_t position = 0;
};

// The evaluator of the game data's rule language over the roster under edit. One engine belongs
// to the working state (the host) that created it; it holds no game data of its own, reads the
// host's loaded data and roster, fills the host's shared lists, and writes computed state into
// the roster's selections.
//
// Lookups never return nothing where the data may lack an entry: they return a hidden
// placeholder with an empty id, and callers test the id.
class BackgroundRelease;

class RulesEngine {
public:
    explicit RulesEngine(RulesHost& controller);
    RulesEngine(const RulesEngine&) = delete;
    RulesEngine& operator=(const RulesEngine&) = delete;

    // ---- Modifier and condition groups -------------------------------------------------------

    // The modifiers followed by those of every "and" or untyped modifier group, each copied with
    // the group's conditions, condition groups and repeats after its own.
    static std::vector<Modifier> processModifiers(const SharedList<Modifier>& modifiers,
                                                  const SharedList<ModifierGroup>& groups);
    // The same as a shared list; when no group contributes, the modifier list itself is shared.
    static SharedList<Modifier> flattenModifiers(const SharedList<Modifier>& modifiers,
                                                 const SharedList<ModifierGroup>& groups);
    // The group's conditions, then those of its nested groups, depth first. Local groups excluded.
    static std::vector<Condition> getAllConditionsFromGroup(const ConditionGroup& group);

    // ---- Shared-entry index ------------------------------------------------------------------

    // Rebuilds the host's shared lists from its catalogue, game system and libraries; skipped
    // while those are the same objects as at the last run, unless forced.
    void populateSharedSelectionEntries(bool force = false);
    // The first candidate whose id is the link's target, merged with the link; the hidden
    // placeholder entry when no candidate matches.
    SelectionEntry populateSelectionEntryFromEntryLink(const EntryLink& link,
                                                       std::span<const SelectionEntry> candidates) const;
    // The link merged into the given target (absent: the placeholder).
    SelectionEntry mergeLinkIntoTarget(const EntryLink& link, const SelectionEntry* target) const;
    // The first entry of each (id, entryLinkid) pair, order kept.
    static std::vector<SelectionEntry> dedupByIdAndEntryLink(const std::vector<SelectionEntry>& entries);
    // The entry with its invulnerable-save profiles named after their save.
    static SelectionEntry formatInvulnerableSaves(const SelectionEntry& entry);
    bool sharedEntriesIndexed() const { return sharedEntriesIndexed_; }
    // Where the lists and index caches that a rebuild replaces go: to the release's worker, which
    // frees them there when it holds their last reference (the replaced index holds most of a
    // swapped model); without a release they are freed in place.
    void setRetiredListRelease(std::shared_ptr<BackgroundRelease> release) { retiredRelease_ = std::move(release); }
    // Makes the next population rebuild even when the inputs look the same (the host replaced
    // its game data, and a new object may reuse a freed address).
    void invalidatePopulation() { sharedEntriesIndexed_ = false; }

    // ---- Entry resolution --------------------------------------------------------------------

    using EntryIndex = std::unordered_map<std::string_view, std::vector<const SelectionEntry*>>;
    // Entry id to the shared entries with that id, in index order; rebuilt when the host's
    // shared-entries list is another object or has another length.
    const EntryIndex& entryIndex();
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

    // The placeholder entry and groups of failed lookups (fresh objects).
    static SelectionEntry defaultEntry();
    static SelectionEntryGroup placeholderGroup(std::string name);

    // ---- Lookups by id -----------------------------------------------------------------------

    // The id of the game system's points cost type.
    const std::string& ptsTypeId();
    // Whether a modifier field names a cost type.
    bool isCostTypeField(std::string_view field);
    // The name of the game system's first cost type with that id.
    std::optional<std::string> costTypeNameById(std::string_view id) const;
    // The first shared group with the id; the placeholder "Default Group" when none.
    const SelectionEntryGroup& getSelectionEntryGroupFromId(std::string_view id);
    using VisitedGroups = std::unordered_set<std::string>;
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

    // ---- Counting ----------------------------------------------------------------------------

    // Matching selections in a list: a selection whose path (or, failing that, one of its
    // categories) names the child id counts its number and is not looked into further.
    std::int64_t countMatchingSelections(const SelectionList& items, std::string_view childId,
                                         const SelectionCountOptions& options = {}) const;
    // The same over the list holding the selection alone.
    std::int64_t countMatchingSelections(const Selection& item, std::string_view childId,
                                         const SelectionCountOptions& options = {}) const;
    // Roster categories: each whose entry id is the child id counts 1.
    static std::int64_t countMatchingCategories(const std::vector<Category>& categories, std::string_view childId);
    // Matching selections in a scope for a subject.
    std::int64_t countMatchingSelectionsInScope(const RuleSubject& subject, std::string_view scope,
                                                std::string_view childId, const Selection& topLevelSelection,
                                                const ScopeCountOptions& options = {});
    // The parent of the subject in the roster tree; never nothing (the placeholder "Default
    // Selection" has an empty id).
    const Selection& getParentSelection(const RuleSubject& subject, const SelectionList& topSelections,
                                        const Selection& topLevelSelection);

    // The models of a selection and its children (and, when asked, all the way down).
    std::int64_t countModels(const Selection& item, const ModelCountOptions& options = {}) const;
    std::int64_t countModelsWithScope(const RuleSubject& subject, std::string_view scope,
                                      const Selection& topLevelSelection, bool includeChildSelections);
    static const Selection* findSelectionWithScope(const Selection& selection, std::string_view scope);
    std::int64_t associationGroupCount(const RuleSubject& subject, std::string_view scope, std::string_view childId,
                                       bool includeChildSelections, const Selection& topLevelSelection,
                                       bool models = false);
    double sumCostAcrossScope(std::string_view costName, std::string_view scope, const RuleSubject& subject,
                              const Selection& topLevelSelection);
    static double sumNamedCost(const SelectionList& selections, std::string_view costName);
    static double sumNamedCost(const Selection& selection, std::string_view costName);
    const Selection* costScopeAnchor(std::string_view scope, const RuleSubject& subject,
                                     const Selection& topLevelSelection) const;

    // Where the selection stands among its siblings; absent when no force holds it.
    std::optional<SiblingLocation> locateSelectionSiblings(const Selection& selection) const;

    // The force that holds the top-level selection (or, failing that, the subject); the first
    // force when neither is in the roster; null without a roster or forces.
    const Force* forceOf(const RuleSubject& subject, const Selection& topLevelSelection) const;
    // The roster's first force, or an empty force.
    const Force& firstForce() const;

    // ---- Conditions --------------------------------------------------------------------------

    bool evaluateConditionGroup(const ConditionGroup& group, const RuleSubject& subject,
                                const Selection& topLevelSelection, const ConditionOptions& options = {});
    bool evaluateCondition(const Condition& condition, const RuleSubject& subject,
                           const Selection& topLevelSelection, const ConditionOptions& options = {});
    bool evaluateSelectionsCondition(const Condition& condition, const RuleSubject& subject,
                                     const Selection& topLevelSelection, const ConditionOptions& options);
    bool evaluateForcesCondition(const Condition& condition) const;
    bool evaluateInstanceCondition(const Condition& condition, const RuleSubject& subject,
                                   const Selection& topLevelSelection);
    static bool compareValues(std::int64_t count, std::int64_t value, std::string_view type);
    static bool isNumericComparisonType(std::string_view type);
    static bool isInstanceCheckType(std::string_view type);

    // ---- Modifier evaluation -----------------------------------------------------------------

    // Whether the modifier's conditions and condition groups hold.
    bool evaluateModifier(const Modifier& modifier, const RuleSubject& subject, const Selection& topLevelSelection,
                          const ConditionOptions& options = {});
    // How many times the modifier's repeats fire (0 without repeats).
    std::int64_t evaluateRepeat(const Modifier& modifier, const RuleSubject& subject, const Selection& anchor,
                                bool isGroupConstraint = false, const Selection* topLevelSelection = nullptr);
    // Whether the catalogue object is hidden under its hide modifiers for the top-level
    // selection (absent: an empty placeholder selection).
    bool isEntryHidden(const SelectionEntry& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const SelectionEntryGroup& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const CategoryEntry& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const Profile& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const Rule& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const InfoLink& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const InfoGroup& item, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    // Ids of the entries that "Show/Hide Options" entries offer; built on first use.
    const std::unordered_set<std::string>& visibilityToggleEntryIds();
    bool modifierGatedOnVisibilityToggle(const Modifier& modifier);
    // The modifiers of the unit's chosen options that change the unit's own constraints.
    std::vector<Modifier> collectUnitConstraintModifiers(const Selection& selection, std::string_view excludedEntryId);
    bool isConstraintTargetingModifier(std::string_view type, std::string_view field) const;

    // ---- Reset to catalogue state and modifier-given categories -------------------------------

    // Returns the selection's tree to what its catalogue entries define (categories reconciled,
    // visible profiles, costs, merged duplicate children). Leaves `hidden` alone. With
    // `exactCategories` categories that neither the entry nor any modifier gives are dropped.
    void resetSelectionToCatalogState(Selection& selection, bool exactCategories = false);
    // Ids of the categories that some modifier of the data adds or makes primary.
    const std::unordered_set<std::string>& modifierCategoryIds();
    // Records that a category modifier applied to the selection during a pruning pass.
    void recordAssertedCategory(const Selection& selection, const std::string& categoryId);
    // Removes the modifier-given categories of the tree that no modifier asserted in the last
    // pass (see CategoryReconcileService); the modifier pass itself runs before this.
    void pruneStaleCategoriesInTree(Selection& selection, const std::map<std::string, std::set<std::string>>& asserted);
    // Runs a modifier pass with a new, empty map of asserted categories installed, puts the
    // previous map back afterwards (also when the pass throws) and returns what the pass asserted.
    std::map<std::string, std::set<std::string>> collectAssertedCategories(const std::function<void()>& pass);

    // ---- Modifier application and update passes ---------------------------------------------

    using KeySet = std::set<std::string>;
    // Applies the data's modifiers to the selection and its subtree: hidden flags, categories,
    // the primary category and cost lines. The key sets live for one walk over one top-level
    // selection; absent ones start empty.
    void handleModifiers(Selection& selection, KeySet* appliedKeys = nullptr, KeySet* resetTopLevelIds = nullptr,
                         Selection* topLevelSelection = nullptr,
                         const SharedList<SelectionEntryGroup>* parentSelectionEntryGroups = nullptr,
                         bool rebuild = false);
    // The modifier pass over one top-level selection, then the removal of the modifier-given
    // categories that no modifier asserted in it.
    void handleModifiersPruningCategories(Selection& selection, bool rebuild);
    // Applies the roster-scoped profile modifiers collected by the modifier pass to every unit,
    // once; without `rebuild` the units they changed last time, or would change now, are first
    // reset and passed again so that no earlier change survives.
    void applyPendingRosterProfileModifiers(ArmyList& list, bool rebuild);
    // Mirrors the collected buffs of attached units onto their partners (or their whole
    // attachment group), skipping partners whose own entry grants the same buff; without
    // `rebuild` the units buffed last time, or now, are first reset and passed again.
    void applyPendingAttachedLeaderBuffs(ArmyList& list, bool rebuild);
    // Forgets the profile applications of the pass and the collected pending effects.
    void clearAppliedState();
    // Forgets everything the passes kept of the roster they last ran on (applied and pending
    // effects, the units they changed, the violations, the counts), keeping the index and the
    // data caches: the engine can then serve another roster over the same game data.
    void forgetRoster();
    void handleAddCategoryModifier(Selection& selection, const Modifier& modifier);
    void handleSetPrimaryModifier(Selection& selection, const Modifier& modifier, const GameSystem& gameSystem);
    // The category counterparts of "add" and "set-primary": take the category away, or leave it
    // without its primary flag.
    void handleRemoveCategoryModifier(Selection& selection, const Modifier& modifier);
    void handleUnsetPrimaryModifier(Selection& selection, const Modifier& modifier);
    void handlePointsModifier(Selection& selection, const Modifier& modifier, const SelectionEntry& entry);
    // The category entry with that id among the loaded game data's category entries.
    const CategoryEntry* categoryEntryById(std::string_view id);

    // The violations of the last unscoped update (runUpdatePasses in core/building writes them);
    // absent after a scoped one.
    std::optional<std::vector<ConstraintViolation>> lastViolations;

    // ---- Unit sizes ---------------------------------------------------------------------------

    // Whether a group of the entry (or of one of its direct child entries) is a unit-size choice.
    static bool hasDiscreteUnitSizeGroup(const SelectionEntry& entry);
    // The ids of the constraints that modifiers of the selection's entry tree change, first seen first.
    std::vector<std::string> collectSizeControlledConstraintIds(const Selection& selection);

    // ---- State shared with the modifier passes -----------------------------------------------

    ForceCountMemo forceCountMemo;
    // What the profile modifiers of the current pass applied and split.
    ProfileModifierState profileModifierState;
    // Roster-scoped profile modifiers collected by the modifier pass, with their source selection.
    PendingProfileEffects pendingRosterProfileModifiers;
    // Units that roster-scoped profile modifiers changed at their last application.
    std::set<std::string> rosterModifiedUnitIds;
    // Profile buffs of units to mirror onto the units they are attached to, with the carrier unit.
    PendingProfileEffects pendingAttachedBuffs;
    // Units that received mirrored buffs at the last application.
    std::set<std::string> mirroredBuffUnitIds;
    // Set while pending effects are applied; the modifier pass collects nothing meanwhile.
    bool applyingPending = false;
    // Categories asserted by category modifiers during one pruning pass; absent otherwise.
    std::optional<std::map<std::string, std::set<std::string>>> assertedCategories;

    RulesHost& controller() { return controller_; }

    // The empty placeholder selection (empty id, number 0) that stands in for a missing one.
    static const Selection& emptySelection();

private:
    const SelectionEntry* firstIndexedEntry(std::string_view id);
    const EntryLink* searchCostLinkByTargetId(const SelectionEntry& entry, std::string_view targetId);
    const SelectionEntry& entryForPath(std::string_view path);
    std::optional<SelectionEntry> findChildEntryRecursivelyGuarded(const SelectionEntry& entry, std::string_view id,
                                                                   std::unordered_set<std::string>& onPath);
    std::int64_t countInSelection(const Selection& selection, std::string_view childId, bool lastOnly,
                                  bool includeChildren, bool oneLevel) const;
    bool selectionMatches(const Selection& selection, std::string_view childId, bool lastOnly) const;
    std::int64_t scopeCountForce(const Force* force, std::string_view childId, const char* keyPrefix);
    bool isHiddenByModifiers(bool hidden, const std::string& name, const std::vector<Modifier>& modifiers,
                             const RuleSubject& subject, const Selection* topLevelSelection,
                             bool ignoreVisibilityToggles);
    std::int64_t attachmentLinkCount(const Selection& selection, std::string_view childId) const;
    const SelectionEntry* resetEntryFor(const Selection& selection, std::optional<SelectionEntry>& holder);
    bool isSharedEntryOrCategoryId(std::string_view id);
    const class ProfileResolver& profileResolver();

    void applyModifierEffect(Selection& selection, const Modifier& modifier, const SelectionEntry& entry,
                             Selection& topLevelSelection);
    // The modifier walk; true when it restarted from the top-level selection, so that the frames
    // above it stop (the restarted walk has done their work).
    bool walkModifiers(Selection& selection, KeySet& appliedKeys, KeySet& resetTopLevelIds, Selection& top,
                       const SharedList<SelectionEntryGroup>* parentSelectionEntryGroups, bool rebuild);
    bool restartFromTop(Selection& top, KeySet& appliedKeys, KeySet& resetTopLevelIds, bool rebuild);
    void handleProfileModifierInWalk(Selection& selection, const Modifier& modifier, const std::string& key,
                                     Selection& top);
    ProfileModifierService::ParentLookup parentLookup();
    // Resets a unit and passes it again without collecting anything.
    void resetAndPassAgain(Selection& unit);
    std::optional<std::unordered_map<std::string_view, const CategoryEntry*>> categoryIndexCache_;
    std::uint64_t categoryIndexGeneration_ = 0;
    const void* categoryIndexSource_ = nullptr;
    std::size_t categoryIndexSourceLength_ = 0;

    RulesHost& controller_;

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
    std::optional<std::unordered_set<std::string>> visibilityToggleEntryIdsCache_;
    std::optional<std::unordered_set<std::string>> categoryEntryIdsCache_;
    std::shared_ptr<const class ProfileResolver> profileResolverCache_;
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
    std::optional<std::unordered_set<std::string>> modifierCategoryIdsCache_;
    SharedList<SelectionEntry> modifierCategoryIdsSource_;
    std::int64_t modifierCategoryIdsSourceLength_ = -1;
    // The roster-scoped effects applied in this update, so that a unit reset for its mirrored
    // buffs gets them back.
    std::vector<PendingProfileEffect> rosterEffectsThisUpdate_;
};

}  // namespace tallyhorn
