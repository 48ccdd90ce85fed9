#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/gamedata/modifier.h"
#include "core/gamedata/selection_entry.h"
#include "core/rules/rules_engine_options.h"
#include "core/util/shared_list.h"

namespace tallyhorn {

class ArmyList;
class RuleSubject;
class RulesEngine;
struct Selection;

// The lists the rules engine builds from the loaded game data once per load (the shared-entry
// index and the combined rules, profiles, info groups and categories of all loaded files).
// The index lists are replaced by new list objects on every rebuild, and every rebuild raises
// `generation`: caches of what the lists hold key on it, since a new list may reuse the address
// of the one it replaces.
struct SharedGameData {
    // Raised whenever the lists below are rebuilt; whoever replaces a list raises it too.
    std::uint64_t generation = 0;
    SharedList<SelectionEntry> sharedSelectionEntries = SharedList<SelectionEntry>::empty_list();
    SharedList<SelectionEntryGroup> sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>::empty_list();
    // The root entries a force can take directly.
    SharedList<SelectionEntry> selectionEntriesFromLinks = SharedList<SelectionEntry>::empty_list();
    std::vector<Rule> sharedRules;
    std::vector<Profile> sharedProfiles;
    std::vector<InfoGroup> sharedInfoGroups;
    std::vector<CategoryEntry> sharedCategoryEntries;
    // Names and ids by which exports recognise core rules of the game system.
    std::unordered_set<std::string> coreRuleNames;
    std::unordered_set<std::string> coreRuleIds;
};

// The working state and rule evaluation that the game-data model, the roster operations and the
// rules engine reach through one process-wide host, a RulesState (core/rules): tests use one
// directly, and the application controller installs the one it owns when it is constructed,
// which reads the controller's observable values.
class RulesHost {
public:
    virtual ~RulesHost() = default;

    // The loaded game data; each may be absent. The engine compares these by identity to tell
    // whether its index is still current.
    virtual const Catalogue* catalogue() const = 0;
    virtual const GameSystem* gameSystem() const = 0;
    // The library catalogues loaded with the catalogue, in load order; absent when none.
    virtual const std::vector<Catalogue>* libraries() const = 0;

    // The roster under edit, and the selection the user has open; either may be absent.
    virtual ArmyList* armyList() const = 0;
    virtual Selection* selectedSelection() const = 0;
    // Publishes the selection the editor shows (roster building points it at a new unit).
    virtual void setSelectedSelection(Selection* selection) { (void)selection; }

    // The shared lists that the engine fills.
    virtual SharedGameData& sharedData() = 0;
    virtual const SharedGameData& sharedData() const = 0;

    // The one rules engine of this host, created on first use.
    virtual RulesEngine& rules() = 0;

    // Whether the rules engine judges the item hidden (no top-level selection).
    virtual bool isEntryHidden(const InfoLink& link) = 0;
    virtual bool isEntryHidden(const InfoGroup& group) = 0;
    virtual bool isEntryHidden(const Profile& profile) = 0;

    // The modifiers with the modifiers of "and" (or untyped) groups flattened in, each carrying
    // its group's conditions, condition groups and repeats. Applies nothing.
    virtual std::vector<Modifier> processModifiers(const SharedList<Modifier>& modifiers,
                                                   const SharedList<ModifierGroup>& groups) = 0;

    // Calls of the rules engine that the model and the editors make through the host.
    bool isEntryHidden(const SelectionEntry& entry, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool isEntryHidden(const SelectionEntryGroup& group, const Selection* topLevelSelection = nullptr,
                       bool ignoreVisibilityToggles = false);
    bool evaluateModifier(const Modifier& modifier, const RuleSubject& subject, const Selection& topLevelSelection,
                          const ConditionOptions& options = {});
    // The catalogue entry behind the selection's entry path; an entry with an empty id when none.
    const SelectionEntry& getSharedEntryForSelection(const Selection& selection);
    std::optional<SelectionEntry> findChildEntryRecursively(const SelectionEntry& entry, std::string_view id);
    void resetSelectionToCatalogState(Selection& selection);
    // Rebuilds the shared lists from the loaded game data (always, unlike the update passes).
    void populateSharedSelectionEntries();
};

}  // namespace tallyhorn
