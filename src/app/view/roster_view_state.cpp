/*
 * Carries out the operations on the list view's state that touch several members at once. Counts
 * come from each side's usage store, kills from the tracked game through the hooks, and side()
 * picks the player or the opponent for both.
 */
#include "app/view/roster_view_state.h"

#include "core/util/log.h"

namespace tallyhorn {

RosterViewState::RosterViewState(KeyValueStore* store) : player(store), opponent(store), store_(store) {}

void RosterViewState::collapseAllUnits() {
    expandedUnits.clear();
    ++tileGeneration;
}

void RosterViewState::loadUsage(const std::string& listId, bool isOpponent) {
    auto& usage = side(isOpponent).usage;
    // The loaded maps replace those in memory, so counts not yet saved are lost.
    usage.usedWeaponCounts = usage.loadUsedWeaponCounts(listId, isOpponent);
    usage.usedAbilityCounts = usage.loadUsedAbilityCounts(listId, isOpponent);
}

void RosterViewState::resetInGameTrackingForList(const std::string& listId, const std::string& trigger) {
    auto& shown = side(isShowingOpponent);
    shown.killedUnitIds.clear();
    shown.usage.clear();
    shown.usage.clearPersisted(listId);
    Log::info("Reset in-game tracking for " + listId + " (trigger=" + trigger + ")");
}

bool RosterViewState::rehydrateKillsFromGame(const std::string& listId, const std::string& opponentKey) {
    // Without hooks or an active matching game the kill sets stay untouched.
    if (!tracking || !tracking->advancedCaptureActiveFor(listId, opponentKey)) return false;
    bool added = false;
    for (const auto& [isOpponent, refId] : tracking->unitKilledEvents()) {
        if (refId.empty()) continue;
        // insert() must stand left of ||: with `added` first, short-circuiting would skip all
        // inserts after the first new id.
        added = side(isOpponent).killedUnitIds.insert(refId).second || added;
    }
    return added;
}

// Works in memory only: the opponent's stored counts remain and can be loaded again.
void RosterViewState::clearOpponent() {
    opponent.reference.clear();
    opponent.usage.clear();
    opponent.killedUnitIds.clear();
    isShowingOpponent = false;
}

bool RosterViewState::isExpanded(const std::string& storageKey, bool fallback) const {
    auto it = cardExpansion.find(storageKey);
    return it == cardExpansion.end() ? fallback : it->second;
}

}  // namespace tallyhorn
