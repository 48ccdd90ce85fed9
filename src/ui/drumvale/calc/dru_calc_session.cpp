/*
 * Keeps the state of one damage calculation: the attacker read from a selection, the attack mode,
 * the choice made in each mode, the health lost and the modifiers. The mode decides whether
 * outcomeFor computes an ability or a weapon attack, and outcomes runs it over the example and
 * saved targets. Abilities come from matchAbilities, which needs both an attacker and an ability
 * file. Edits to the target list are returned as new lists, leaving the saved one as it was.
 */
#include "ui/drumvale/calc/dru_calc_session.h"

#include "core/roster/selection.h"

#include <algorithm>

namespace tallyhorn {
namespace {

// Skips events of other kinds and gives null when none is an attack. The pointer leads into the
// ability passed in and lasts no longer than its event list.
const DruAbilityAttack* firstAttack(const DruDamagingAbility& ability) {
    for (const auto& event : ability.events)
        if (const auto* attack = std::get_if<DruAbilityAttack>(&event)) return attack;
    return nullptr;
}

bool isSwarmKeyword(const std::string& keyword) {
    std::string lower = keyword;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "swarm";
}

}  // namespace

// Cuts after the last separator: "a::b::c" gives "c". An id without "::" comes back whole, and one
// ending in "::" gives an empty string.
std::string druLastSegment(const std::string& entryId) {
    const auto at = entryId.rfind("::");
    return at == std::string::npos ? entryId : entryId.substr(at + 2);
}

DruCalcSession::DruCalcSession(std::shared_ptr<const Selection> selection, std::string gameSystemId)
    : selection_(std::move(selection)), gameSystemId_(std::move(gameSystemId)) {
    // Reads the member, because the parameter has already been moved from. Without a selection
    // there is no attacker, and the other methods then return empty or false results. The first
    // weapon alone decides whether the session starts in ranged mode.
    if (selection_) attacker_ = DruCalcAttacker::fromSelection(*selection_);
    if (attacker_ && !attacker_->weapons.empty() && !attacker_->weapons.front().isMelee) mode_ = DruAttackMode::ranged;
}

bool DruCalcSession::canAttack() const { return attacker_ && (!attacker_->weapons.empty() || !abilities_.empty()); }

std::vector<DruAttackMode> DruCalcSession::available() const {
    std::vector<DruAttackMode> modes;
    if (!attacker_) return modes;
    if (!attacker_->weaponsOf(false).empty()) modes.push_back(DruAttackMode::ranged);
    if (!attacker_->weaponsOf(true).empty()) modes.push_back(DruAttackMode::melee);
    if (!abilities_.empty()) modes.push_back(DruAttackMode::ability);
    return modes;
}

// Clamps on reading and leaves the stored index alone. With 4 stored and 3 entries the result is
// 2; if the list grows again, 4 applies once more. The early return keeps std::clamp from getting
// an upper bound below its lower one.
int DruCalcSession::chosenIn(DruAttackMode mode, int n) const {
    if (n <= 0) return 0;
    const auto it = chosen_.find(mode);
    return std::clamp(it == chosen_.end() ? 0 : it->second, 0, n - 1);
}

// Any mode other than melee yields the ranged weapons, ability mode included.
std::vector<DruCalcWeapon> DruCalcSession::weaponsOf(DruAttackMode mode) const {
    if (!attacker_) return {};
    return attacker_->weaponsOf(mode == DruAttackMode::melee);
}

std::optional<DruCalcWeapon> DruCalcSession::weaponIn(DruAttackMode mode) const {
    auto list = weaponsOf(mode);
    if (list.empty()) return std::nullopt;
    return list[static_cast<std::size_t>(chosenIn(mode, static_cast<int>(list.size())))];
}

// Points into abilities_, so the pointer must not be kept across a call to matchAbilities, which
// replaces the list.
const DruAttackerAbility* DruCalcSession::ability() const {
    if (abilities_.empty()) return nullptr;
    return &abilities_[static_cast<std::size_t>(chosenIn(DruAttackMode::ability, static_cast<int>(abilities_.size())))];
}

std::optional<std::string> DruCalcSession::attackName() const {
    if (mode_ == DruAttackMode::ability) {
        if (const auto* a = ability()) return a->name;
        return std::nullopt;
    }
    if (auto w = weapon()) return w->name;
    return std::nullopt;
}

// In ability mode the first attack event decides, and an ability without one counts as melee. An
// attack usable either way is melee only while engaged and with a melee weapon at hand; otherwise
// it is ranged.
bool DruCalcSession::melee() const {
    if (mode_ != DruAttackMode::ability) return mode_ == DruAttackMode::melee;
    const DruAttackerAbility* chosenAbility = ability();
    const DruAbilityAttack* attack = chosenAbility ? firstAttack(chosenAbility->ability) : nullptr;
    if (!attack) return true;
    if (attack->weapon != DruAbilityWeapon::meleeOrRanged) return !attack->isRanged();
    return modifiers_.engaged && attacker_ && !attacker_->weaponsOf(true).empty();
}

// Unlike melee, this looks through all events of the ability and ignores attacks that skip the hit
// roll. An ability with a melee attack first and a rolled ranged one second is therefore true for
// both.
bool DruCalcSession::rangedRoll() const {
    if (mode_ != DruAttackMode::ability) return mode_ == DruAttackMode::ranged;
    const DruAttackerAbility* chosenAbility = ability();
    if (!chosenAbility) return false;
    for (const auto& event : chosenAbility->ability.events) {
        const auto* attack = std::get_if<DruAbilityAttack>(&event);
        if (attack && attack->isRanged() && !attack->skipHit) return true;
    }
    return false;
}

bool DruCalcSession::attackerIsSwarm() const {
    return attacker_ && std::any_of(attacker_->keywords.begin(), attacker_->keywords.end(), isSwarmKeyword);
}

std::vector<DruCalcTarget> DruCalcSession::withTarget(const DruCalcTarget& target,
                                                      const std::optional<std::string>& replacing) const {
    std::vector<DruCalcTarget> list = saved_;
    // An edit is looked up by the id it replaces, so the target may carry a new one. A match is
    // overwritten in place and keeps its position; otherwise the target goes to the end.
    const std::string& id = replacing ? *replacing : target.id;
    const auto it = std::find_if(list.begin(), list.end(), [&](const DruCalcTarget& t) { return t.id == id; });
    if (it != list.end())
        *it = target;
    else
        list.push_back(target);
    return list;
}

std::vector<DruCalcTarget> DruCalcSession::withoutTarget(const std::string& id) const {
    std::vector<DruCalcTarget> list = saved_;
    std::erase_if(list, [&](const DruCalcTarget& t) { return t.id == id; });
    return list;
}

// The stored choice is not reset here; chosenIn fits it to the new list's length when it is next
// read.
void DruCalcSession::matchAbilities(const std::optional<std::string>& factionKey) {
    if (!attacker_ || !abilityFile_) {
        abilities_.clear();
        return;
    }
    abilities_ = abilityFile_->forAttacker(*attacker_, factionKey);
}

std::optional<DruCalcOutcome> DruCalcSession::outcomeFor(const DruCalcTarget& target) const {
    if (!attacker_) return std::nullopt;
    if (mode_ == DruAttackMode::ability) {
        const DruAttackerAbility* chosenAbility = ability();
        if (!chosenAbility) return std::nullopt;
        // These locals must outlive the computation, because the context holds plain pointers to
        // them. A kind the attacker lacks is passed as null.
        const auto melee = weaponIn(DruAttackMode::melee);
        const auto ranged = weaponIn(DruAttackMode::ranged);
        const DruAbilityContext context{*attacker_, healthLost_, melee ? &*melee : nullptr, ranged ? &*ranged : nullptr,
                                        modifiers_, target};
        const auto result = computeDruAbility(chosenAbility->ability, context);
        if (!result) return std::nullopt;
        return DruCalcOutcome::ofAbility(target, chosenAbility->name, *result);
    }
    const auto chosenWeapon = weapon();
    if (!chosenWeapon) return std::nullopt;
    DruCalcInput input;
    input.attackerStats = attacker_->stats;
    input.attackerKeywords = attacker_->keywords;
    input.damageTaken = healthLost_;
    input.weapon = *chosenWeapon;
    input.defenderStats = target.stats;
    input.defenderKeywords = target.keywords;
    input.defenderMeleeWeaponKeywords = target.meleeWeaponKeywords;
    input.modifiers = modifiers_;
    return DruCalcOutcome::ofWeapon(target, chosenWeapon->name, computeDruCalc(input));
}

// Examples come before saved targets. A target without an outcome is left out, so positions here
// need not match those in the target lists.
std::vector<DruCalcOutcome> DruCalcSession::outcomes() const {
    std::vector<DruCalcOutcome> list;
    if (!attacker_) return list;
    for (const auto* group : {&examples_, &saved_})
        for (const DruCalcTarget& target : *group)
            if (auto outcome = outcomeFor(target)) list.push_back(std::move(*outcome));
    return list;
}

}  // namespace tallyhorn
