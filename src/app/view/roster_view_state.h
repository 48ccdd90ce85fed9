#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/view/in_game_usage_store.h"
#include "core/structure/detachment_reference.h"
#include "core/structure/detachments.h"
#include "core/view/roster_grouping.h"

namespace tallyhorn {

class KeyValueStore;

// The reference texts of one side of the list view; filled asynchronously by the host.
struct RosterReferenceData {
    std::optional<std::string> detachmentName;
    std::vector<Stratagem> stratagems;
    std::vector<Stratagem> genericStratagems;
    std::vector<DetachmentRule> detachmentRules;
    std::vector<ArmyRule> armyRules;
    std::vector<DetachmentBundle> detachmentBundles;

    void clear() { *this = RosterReferenceData{}; }
};

// What the panel asks of the tracked game. Game tracking implements it; without it, kills and
// uses stay in the view and nothing is logged.
class GameTrackingHooks {
public:
    virtual ~GameTrackingHooks() = default;
    // Advanced tracking is on and the active game belongs to this list and opponent.
    virtual bool advancedCaptureActiveFor(const std::string& listId, const std::string& opponentKey) = 0;
    virtual void logUnitKilled(bool isOpponent, const std::string& name, const std::string& id) = 0;
    virtual void logUnitsKilled(bool isOpponent, const std::vector<std::pair<std::string, std::string>>& idNames) = 0;
    virtual void unlogUnitKilled(bool isOpponent, const std::string& id) = 0;
    virtual void unlogUnitsKilled(bool isOpponent, const std::vector<std::string>& ids) = 0;
    enum class UsageEvent { oneShotWeapon, oncePerBattleAbility };
    virtual void logUsage(bool isOpponent, UsageEvent type, const std::string& name, const std::string& refId) = 0;
    virtual void removeLatestUsage(bool isOpponent, UsageEvent type, const std::string& refId) = 0;
    virtual std::int64_t cpOf(bool isOpponent) = 0;
    virtual void recordStratagemUse(std::int64_t cost, bool isOpponent, const std::string& name, const std::string& id) = 0;
    // The unit-killed events of the active game: (is opponent, reference id).
    virtual std::vector<std::pair<bool, std::string>> unitKilledEvents() = 0;
};

// One side of the list view: usage counts, killed units, reference texts.
struct RosterViewSide {
    InGameUsageStore usage;
    std::set<std::string> killedUnitIds;
    RosterReferenceData reference;

    explicit RosterViewSide(KeyValueStore* store) : usage(store) {}
};

// Everything of the list view that outlives a panel: both sides, the expansion maps, the tile
// generation, card expansion by storage key and the shared grouping. The list view owns it;
// tests create it directly.
class RosterViewState {
public:
    // `store` null: the registered key-value store.
    explicit RosterViewState(KeyValueStore* store = nullptr);

    RosterViewSide player;
    RosterViewSide opponent;
    RosterGrouping grouping;
    std::map<std::string, bool> expandedUnits;
    std::map<std::string, bool> expandedStratagems;
    std::map<std::string, bool> expandedArmyRules;
    std::map<std::string, bool> expandedDetachmentRules;
    std::map<std::string, bool> cardExpansion;        // storage key -> expanded
    std::int64_t tileGeneration = 0;
    bool isShowingOpponent = false;
    GameTrackingHooks* tracking = nullptr;            // not owned; null when untracked

    RosterViewSide& side(bool isOpponent) { return isOpponent ? opponent : player; }

    // The "Collapse all units" command.
    void collapseAllUnits();
    // Loads both stored maps of a side for the list.
    void loadUsage(const std::string& listId, bool isOpponent);
    // Empties the shown side's kills and counts and removes the list's six stored keys.
    void resetInGameTrackingForList(const std::string& listId, const std::string& trigger);
    // When tracking is active for the list and opponent: adds the killed ids of the tracked
    // game's events to each side's set. Never removes ids. True when anything was added.
    bool rehydrateKillsFromGame(const std::string& listId, const std::string& opponentKey);
    // Clearing the opponent: its reference, counts and kills, and back to the player's list.
    void clearOpponent();

    // Expansion of a card by storage key; `fallback` when never recorded.
    bool isExpanded(const std::string& storageKey, bool fallback) const;
    void setExpanded(const std::string& storageKey, bool expanded) { cardExpansion[storageKey] = expanded; }

private:
    KeyValueStore* store_;
};

}  // namespace tallyhorn
