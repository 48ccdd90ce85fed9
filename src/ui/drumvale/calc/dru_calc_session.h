#pragma once

#include "core/drumvale/combat/dru_ability_damage.h"
#include "core/drumvale/combat/dru_breakdown.h"
#include "core/drumvale/combat/dru_calc_readers.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

struct Selection;

// The calculator's attack modes, in the order of the mode switch.
enum class DruAttackMode { ranged, melee, ability };

// The working state of the damage calculator for one attacking unit, without any view: the
// chosen mode and attack, the modifiers, the targets, and the outcomes computed from them on
// every ask (nothing is cached).
class DruCalcSession {
public:
    // `selection` null: no attacker.
    DruCalcSession(std::shared_ptr<const Selection> selection, std::string gameSystemId);

    const std::optional<DruCalcAttacker>& attacker() const { return attacker_; }
    const std::shared_ptr<const Selection>& selection() const { return selection_; }
    const std::string& gameSystemId() const { return gameSystemId_; }
    // An attacker with a weapon or a matched ability: the calculator can be shown.
    bool canAttack() const;

    // Ranged when the attacker's first weapon is ranged, else melee.
    DruAttackMode mode() const { return mode_; }
    void setMode(DruAttackMode mode) { mode_ = mode; }
    // The modes that can be chosen: ranged and melee when the attacker has such a weapon,
    // ability when an ability was matched.
    std::vector<DruAttackMode> available() const;

    // The chosen index of a mode among n choices: the stored one (0 when none), kept in 0..n-1.
    int chosenIn(DruAttackMode mode, int n) const;
    int chosen(int n) const { return chosenIn(mode_, n); }
    // Stored per mode; survives a mode change.
    void choose(DruAttackMode mode, int index) { chosen_[mode] = index; }

    // The melee weapons for melee, the ranged ones for any other mode.
    std::vector<DruCalcWeapon> weaponsOf(DruAttackMode mode) const;
    std::optional<DruCalcWeapon> weaponIn(DruAttackMode mode) const;
    std::vector<DruCalcWeapon> weapons() const { return weaponsOf(mode_); }
    std::optional<DruCalcWeapon> weapon() const { return weaponIn(mode_); }
    const DruAttackerAbility* ability() const;
    // The chosen ability's name in ability mode, else the chosen weapon's; none without either.
    std::optional<std::string> attackName() const;
    // Whether the current attack is treated as melee (Martial is shown against it).
    bool melee() const;
    // Whether the current attack rolls to hit at range (the Aim modifiers count).
    bool rangedRoll() const;
    // Whether the attacker carries a swarm keyword (health lost can be set).
    bool attackerIsSwarm() const;

    int healthLost() const { return healthLost_; }
    void setHealthLost(int lost) { healthLost_ = lost; }
    const DruCalcModifiers& modifiers() const { return modifiers_; }
    void setModifiers(const DruCalcModifiers& modifiers) { modifiers_ = modifiers; }
    // The modifiers' active count as the title shows it.
    int activeModifierCount() const { return modifiers_.activeCount(rangedRoll()); }

    const std::vector<DruCalcTarget>& exampleTargets() const { return examples_; }
    void setExampleTargets(std::vector<DruCalcTarget> targets) { examples_ = std::move(targets); }
    const std::vector<DruCalcTarget>& savedTargets() const { return saved_; }
    void setSavedTargets(std::vector<DruCalcTarget> targets) { saved_ = std::move(targets); }
    // The saved targets with `target` in place of the first one with the id `replacing` (its
    // own id when none), or appended when none has it.
    std::vector<DruCalcTarget> withTarget(const DruCalcTarget& target, const std::optional<std::string>& replacing) const;
    // The saved targets without every one of that id.
    std::vector<DruCalcTarget> withoutTarget(const std::string& id) const;

    const std::vector<DruAttackerAbility>& abilities() const { return abilities_; }
    void setAbilityFile(std::optional<DruAbilityDamageFile> file) { abilityFile_ = std::move(file); }
    const std::optional<DruAbilityDamageFile>& abilityFile() const { return abilityFile_; }
    // Recomputes the attacker's damaging abilities; empty without an attacker or a file.
    void matchAbilities(const std::optional<std::string>& factionKey);

    // One outcome per target (examples first, then the saved ones) that the current attack
    // can be made against.
    std::vector<DruCalcOutcome> outcomes() const;
    std::optional<DruCalcOutcome> outcomeFor(const DruCalcTarget& target) const;

private:
    std::shared_ptr<const Selection> selection_;
    std::optional<DruCalcAttacker> attacker_;
    std::string gameSystemId_;
    DruAttackMode mode_ = DruAttackMode::melee;
    std::map<DruAttackMode, int> chosen_;
    int healthLost_ = 0;
    DruCalcModifiers modifiers_;
    std::vector<DruCalcTarget> examples_;
    std::vector<DruCalcTarget> saved_;
    std::optional<DruAbilityDamageFile> abilityFile_;
    std::vector<DruAttackerAbility> abilities_;
};

// The last "::" segment of an entry id.
std::string druLastSegment(const std::string& entryId);

}  // namespace tallyhorn
