/*
 * Passes the panel's tracking calls on to a GameTrackingController. Each override first asks
 * controller() for its target; without one it does nothing or returns the neutral answer: false, 0
 * or an empty list. No game state is kept here, so what unitKilledEvents() returns is read afresh
 * from the controller's game.
 */
#include "app/view/game_tracking_hooks.h"

#include "app/games/game_tracking_controller.h"
#include "app/base/service_registry.h"

namespace tallyhorn {

namespace {

// A two-way choice: whatever is not oneShotWeapon becomes oncePerBattleAbility, so a new
// UsageEvent value needs its own branch here. Logging and removal both map through it, which keeps
// their event types matching.
GameEventType eventType(GameTrackingHooks::UsageEvent type) {
    return type == GameTrackingHooks::UsageEvent::oneShotWeapon ? GameEventType::oneShotWeapon
                                                                : GameEventType::oncePerBattleAbility;
}

}  // namespace

GameTrackingController* ControllerTrackingHooks::controller() const {
    // The registry result is not stored, so a controller registered after these hooks were built
    // is found by the next call.
    return controller_ ? controller_ : ServiceRegistry::shared().find<GameTrackingController>();
}

bool ControllerTrackingHooks::advancedCaptureActiveFor(const std::string& listId, const std::string& opponentKey) {
    GameTrackingController* c = controller();
    return c && c->advancedCaptureActiveFor(listId, opponentKey);
}

void ControllerTrackingHooks::logUnitKilled(bool isOpponent, const std::string& name, const std::string& id) {
    if (GameTrackingController* c = controller()) c->logUnitKilled(isOpponent, name, id);
}

void ControllerTrackingHooks::logUnitsKilled(bool isOpponent,
                                             const std::vector<std::pair<std::string, std::string>>& idNames) {
    GameTrackingController* c = controller();
    if (!c) return;
    std::vector<KilledUnit> units;
    // The pairs carry the id first and the name second, the reverse of logUnitKilled's parameters;
    // both are strings, so the compiler would not notice a swap.
    for (const auto& [id, name] : idNames) units.push_back(KilledUnit{id, name});
    c->logUnitsKilled(isOpponent, units);
}

void ControllerTrackingHooks::unlogUnitKilled(bool isOpponent, const std::string& id) {
    if (GameTrackingController* c = controller()) c->unlogUnitKilled(isOpponent, id);
}

void ControllerTrackingHooks::unlogUnitsKilled(bool isOpponent, const std::vector<std::string>& ids) {
    if (GameTrackingController* c = controller()) c->unlogUnitsKilled(isOpponent, ids);
}

void ControllerTrackingHooks::logUsage(bool isOpponent, UsageEvent type, const std::string& name,
                                       const std::string& refId) {
    // The event is built and logged by the same controller, fetched once for both steps.
    if (GameTrackingController* c = controller()) c->logEvent(c->buildEvent(isOpponent, name, refId, eventType(type)));
}

void ControllerTrackingHooks::removeLatestUsage(bool isOpponent, UsageEvent type, const std::string& refId) {
    if (GameTrackingController* c = controller()) c->removeLatestEventWhere(isOpponent, refId, eventType(type));
}

// Without a controller the answer is 0, which a caller cannot tell from a side that really has 0.
std::int64_t ControllerTrackingHooks::cpOf(bool isOpponent) {
    GameTrackingController* c = controller();
    return c ? c->cpOf(isOpponent) : 0;
}

void ControllerTrackingHooks::recordStratagemUse(std::int64_t cost, bool isOpponent, const std::string& name,
                                                 const std::string& id) {
    if (GameTrackingController* c = controller()) c->recordStratagemUse(cost, isOpponent, name, id);
}

std::vector<std::pair<bool, std::string>> ControllerTrackingHooks::unitKilledEvents() {
    std::vector<std::pair<bool, std::string>> out;
    GameTrackingController* c = controller();
    if (!c || !c->game()) return out;
    // Events without a reference id are left out, because the id is all a caller gets to match a
    // unit by.
    for (const GameEvent& e : c->game()->events)
        if (e.type == GameEventType::unitKilled && e.refId && !e.refId->empty()) out.emplace_back(e.isOpponent, *e.refId);
    return out;
}

}  // namespace tallyhorn
