/*
 * Declares the adapter that lets the panel reach the game-tracking controller through the
 * GameTrackingHooks interface alone. It holds one optional pointer, and the private controller()
 * turns that into the target of each call.
 */
#pragma once

#include "app/view/roster_view_state.h"

namespace tallyhorn {

// A forward declaration is enough, as only pointers to the controller appear here; the source file
// includes the full type.
class GameTrackingController;

// The panel's questions to the tracked game answered by the game-tracking controller.
class ControllerTrackingHooks : public GameTrackingHooks {
public:
    // `controller` null: the registered one at each call (none registered: never active).
    explicit ControllerTrackingHooks(GameTrackingController* controller = nullptr) : controller_(controller) {}

    bool advancedCaptureActiveFor(const std::string& listId, const std::string& opponentKey) override;
    void logUnitKilled(bool isOpponent, const std::string& name, const std::string& id) override;
    void logUnitsKilled(bool isOpponent, const std::vector<std::pair<std::string, std::string>>& idNames) override;
    void unlogUnitKilled(bool isOpponent, const std::string& id) override;
    void unlogUnitsKilled(bool isOpponent, const std::vector<std::string>& ids) override;
    void logUsage(bool isOpponent, UsageEvent type, const std::string& name, const std::string& refId) override;
    void removeLatestUsage(bool isOpponent, UsageEvent type, const std::string& refId) override;
    std::int64_t cpOf(bool isOpponent) override;
    void recordStratagemUse(std::int64_t cost, bool isOpponent, const std::string& name, const std::string& id) override;
    std::vector<std::pair<bool, std::string>> unitKilledEvents() override;

private:
    // Returns the given controller, else the registered one; may be null, so callers test it
    // before use.
    GameTrackingController* controller() const;
    // Not owned: a controller passed in must outlive these hooks.
    GameTrackingController* controller_;
};

}  // namespace tallyhorn
