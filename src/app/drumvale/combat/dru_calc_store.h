#pragma once

#include "app/util/future.h"
#include "core/drumvale/combat/dru_calculator.h"

#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

class PreferenceStore;

// The calculator's saved targets (per game, following the account) and modifiers (this device)
// in the preference store. It holds no state of its own.
class DruCalcStore {
public:
    // At most this many targets are kept; example targets count towards it but are not stored.
    static constexpr std::size_t maxTargets = 12;

    // `preferences` null: the registered preference store, looked up at each use.
    explicit DruCalcStore(PreferenceStore* preferences = nullptr) : preferences_(preferences) {}

    // The part of a game-system id before the first "_": the data branches of one game share
    // their targets.
    static std::string gameKey(std::string_view gameSystemId);

    Future<std::vector<DruCalcTarget>> loadTargets(const std::string& gameSystemId) const;
    Future<void> saveTargets(const std::string& gameSystemId, const std::vector<DruCalcTarget>& targets) const;
    Future<DruCalcModifiers> loadModifiers() const;
    Future<void> saveModifiers(const DruCalcModifiers& modifiers) const;

private:
    PreferenceStore& store() const;

    PreferenceStore* preferences_;
};

}  // namespace tallyhorn
