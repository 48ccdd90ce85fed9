/*
 * Simulates tabletop attack sequences with random dice and gathers statistics over many runs. JSON
 * modifiers and target values are first compiled into thresholds, die tables and damage tables, so
 * that the runs only roll and look up. Within a run the weapons fire in input order at one shared
 * unit, whose remaining wounds carry from weapon to weapon. Single-use dice must be assigned in
 * the modifiers before the plan is compiled: the asynchronous entry does this itself, the
 * single-run and batch entries take the modifiers as given. Batches are spread over threads and
 * merged in batch order.
 */
#include "core/dice/monte_carlo_simulation_service.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "core/dice/dice_random.h"
#include "core/dice/dice_text.h"
#include "core/dice/mathhammer_config.h"
#include "core/dice/mathhammer_keywords.h"
#include "core/gamedata/game_data_ids.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using namespace dice_text;
using nlohmann::json;

// A missing key, a value of another type or a non-finite number gives the fallback. Numbers are
// held within a million either way, which leaves room for the int sums made from several settings
// later. Fractions are cut toward zero, so 2.9 reads as 2.
int intSetting(const json& map, const char* key, int fallback) {
    auto it = map.find(key);
    if (it == map.end()) return fallback;
    if (it->is_number_integer()) return static_cast<int>(std::clamp<long long>(it->get<long long>(), -1000000, 1000000));
    if (it->is_number_float()) {
        const double v = it->get<double>();
        return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e6, 1e6)) : fallback;
    }
    return fallback;
}

// Only a real JSON boolean counts: a 1 or the text "true" gives the fallback.
bool boolSetting(const json& map, const char* key, bool fallback) {
    auto it = map.find(key);
    return it != map.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string textSetting(const json& map, const char* key, const char* fallback) {
    auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The modifier settings the runs read, with the values of absent keys.
struct Settings {
    bool isRanged = true, is11e = false, stationary = false, cover = false, overwatch = false, charged = false;
    bool lethalHits = false, devastatingWounds = false, damageReroll = false, attackReroll = false;
    int attacksModifier = 0, withinRange = 0, skillModifier = 0, hitModifier = 0, indirectFire = 0;
    int criticalHitOn = 6, hitRerollLevel = 0, sustainedHits = 0, strengthModifier = 0, woundModifier = 0;
    int criticalWoundOn = 6, woundRerollLevel = 0, apModifier = 0, damageModifier = 0, globalFeelNoPain = 0;
    int rerollOneDamage = 0;
    std::string woundModifierCondition = "none";
    std::optional<std::string> rerollWeaponKey;
    // Single-use dice already split by stage. They are written into the modifiers by
    // resolveGlobalSingleUseCounts and reach only the weapon whose key equals rerollWeaponKey.
    int globalRerollHit = 0, globalRerollWound = 0, globalFlipHit = 0, globalFlipWound = 0;

    static Settings read(const json& m) {
        if (!m.is_object()) throw DiceInputError("Simulation modifiers are not a record");
        Settings s;
        s.isRanged = boolSetting(m, "isRanged", true);
        s.is11e = boolSetting(m, "11e_rules", false);
        s.stationary = boolSetting(m, "stationary", false);
        s.cover = boolSetting(m, "cover", false);
        s.overwatch = boolSetting(m, "overwatch", false);
        s.charged = boolSetting(m, "charged", false);
        s.lethalHits = boolSetting(m, "lethalHits", false);
        s.devastatingWounds = boolSetting(m, "devastatingWounds", false);
        s.damageReroll = boolSetting(m, "damageReroll", false);
        s.attackReroll = boolSetting(m, "attackReroll", false);
        s.attacksModifier = intSetting(m, "attacksModifier", 0);
        s.withinRange = intSetting(m, "withinRange", 0);
        s.skillModifier = intSetting(m, "skillModifier", 0);
        s.hitModifier = intSetting(m, "hitModifier", 0);
        s.indirectFire = intSetting(m, "indirectFire", 0);
        s.criticalHitOn = intSetting(m, "criticalHitOn", 6);
        s.hitRerollLevel = intSetting(m, "hitRerollLevel", 0);
        s.sustainedHits = intSetting(m, "sustainedHits", 0);
        s.strengthModifier = intSetting(m, "strengthModifier", 0);
        s.woundModifier = intSetting(m, "woundModifier", 0);
        s.criticalWoundOn = intSetting(m, "criticalWoundOn", 6);
        s.woundRerollLevel = intSetting(m, "woundRerollLevel", 0);
        s.apModifier = intSetting(m, "apModifier", 0);
        s.damageModifier = intSetting(m, "damageModifier", 0);
        s.globalFeelNoPain = intSetting(m, "globalFeelNoPain", 0);
        s.rerollOneDamage = intSetting(m, "rerollOneDamage", 0);
        s.woundModifierCondition = textSetting(m, "woundModifierCondition", "none");
        // prepareSingleUseDice stores null when no weapon was chosen. The optional then stays
        // empty and no weapon matches it.
        if (auto it = m.find("rerollWeaponKey"); it != m.end() && it->is_string()) s.rerollWeaponKey = it->get<std::string>();
        s.globalRerollHit = intSetting(m, "_globalSingleRerollHit", 0);
        s.globalRerollWound = intSetting(m, "_globalSingleRerollWound", 0);
        s.globalFlipHit = intSetting(m, "_globalFlipHit", 0);
        s.globalFlipWound = intSetting(m, "_globalFlipWound", 0);
        return s;
    }
};

// The first entry of that name wins. A characteristic that is present but blank comes back as
// empty text, not as "-", so callers test for empty text themselves.
std::string characteristic(const Profile& profile, std::string_view name) {
    for (const auto& c : profile.characteristics)
        if (c.name == name) return c.value;
    return "-";
}

std::vector<std::string> weaponKeywords(const Profile& profile) {
    const std::string text = characteristic(profile, "Keywords");
    return text.empty() ? std::vector<std::string>{} : splitKeywords(text, false);
}

// Both sides go through normalize, and the whole keyword must match, not just its beginning.
// Keywords that carry a value are read with firstKeywordValue or a matcher of their own instead.
bool has(const std::vector<std::string>& keywords, std::string_view name) {
    const std::string wanted = normalize(name);
    for (const auto& k : keywords)
        if (normalize(k) == wanted) return true;
    return false;
}

// A characteristic that may be rolled: dice notation (capital D) or a number.
struct Rollable {
    bool dice = false;
    DiceNotation notation;
    // Used when `dice` is false. Blank or unreadable text leaves it at 1.
    double fixed = 1;

    static Rollable read(std::string_view text) {
        Rollable r;
        if (text.empty()) return r;
        if (auto d = matchDice(text)) {
            r.dice = true;
            r.notation = *d;
        } else {
            r.fixed = parseDouble(text).value_or(1.0);
        }
        return r;
    }
    // With `reroll` (the attack re-roll), a die that shows half its sides or less is rolled once more.
    double roll(DiceRandom& random, bool reroll = false) const {
        // A fixed value draws nothing from the generator, so changing a weapon from a number to
        // dice shifts the later rolls of the same seed.
        if (!dice) return fixed;
        int sum = notation.modifier;
        // Half the sides, rounded up: 3 for a D6 and 2 for a D3. The second roll stands even when
        // it is lower than the first.
        const int low = (notation.sides + 1) / 2;
        for (int i = 0; i < notation.count; ++i) {
            int d = random.die(notation.sides);
            if (reroll && d <= low) d = random.die(notation.sides);
            sum += d;
        }
        return sum;
    }
};

// Range in whole units, taken from the first run of digits, so a text such as 24" gives 24. Melee,
// blank or digit-free text gives 0, which withinHalfRange treats as having no range.
int weaponRange(const Profile& profile) {
    const std::string text = characteristic(profile, "Range");
    if (text.empty() || toLower(text).find("melee") != std::string::npos) return 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] >= '0' && text[i] <= '9') return static_cast<int>(*leadingDigits(std::string_view(text).substr(i)));
    return 0;
}

// A distance of 0 means that none was set and never counts as close. With a range of 24, a
// distance of 12 qualifies and 13 does not.
bool withinHalfRange(const Profile& profile, const Settings& s) {
    const int range = weaponRange(profile);
    return s.withinRange > 0 && range > 0 && s.withinRange <= range / 2.0;
}

// The text after "<prefix>\s+" of the first keyword that begins with the prefix (any case).
std::optional<std::string> firstKeywordValue(const std::vector<std::string>& keywords, std::string_view prefix,
                                             bool* present = nullptr) {
    for (const auto& k : keywords) {
        // The keyword is lowered but the prefix is not, so callers have to pass the prefix in
        // lower case.
        if (!startsWith(toLower(k), prefix)) continue;
        if (present) *present = true;
        std::size_t j = prefix.size();
        while (j < k.size() && isSpace(k[j])) ++j;
        // Without white space after the prefix, or with nothing behind it, there is no value, yet
        // `present` is already true. Later keywords with the same prefix are not looked at.
        if (j == prefix.size() || j >= k.size()) return std::nullopt;
        return std::string(trim(std::string_view(k).substr(j)));
    }
    return std::nullopt;
}

// Any other type text matches neither kind of attack, which switches the target's modifier off.
bool typeMatches(std::string_view type, bool ranged) {
    return type == "all" || (type == "ranged" && ranged) || (type == "melee" && !ranged);
}

// How one die of a roll is judged: its outcome on each face and whether that face is re-rolled.
struct DieTable {
    enum Outcome : std::uint8_t { fail = 0, success = 1, critical = 2 };
    // Indexed by the face shown, 1 to 6. Entry 0 is unused, so a die can index the table without a
    // subtraction.
    std::uint8_t outcome[7] = {};
    bool reroll[7] = {};
    bool anyReroll = false;

    DieTable() = default;
    // With needed 4 and criticalOn 5, faces 1 to 3 fail, 4 succeeds, and 5 and 6 are critical. A 6
    // is critical whatever the arguments say, and rollDice relies on that when it counts a flipped
    // die as critical.
    DieTable(int needed, int criticalOn, int level) {
        for (int d = 1; d <= 6; ++d) {
            const bool crit = d == 6 || d >= criticalOn;
            const bool succ = d == 6 || (d != 1 && d >= needed);
            outcome[d] = crit ? critical : succ ? success : fail;
            // A critical die is a success whatever the roll needed: only level 4 re-rolls
            // (every die that is not critical) can touch a success.
            bool again = false;
            // Level 1 re-rolls ones, level 2 failed ones and twos, level 3 all failures, level 4
            // all but criticals. At level 2 with needed 2, a face of 2 is a success and is kept.
            switch (level) {
            case 1: again = d == 1 && !crit; break;
            case 2: again = (d == 1 || d == 2) && !succ && !crit; break;
            case 3: again = !succ && !crit; break;
            case 4: again = !crit; break;
            default: break;
            }
            reroll[d] = again;
            anyReroll = anyReroll || again;
        }
    }
};

// The two counts do not overlap: a critical die is not included in `success`, so callers add both
// to get all successes.
struct RollCounts {
    int critical = 0;
    int success = 0;
};

// Rolls `dice` dice under the table, then spends single re-rolls on failures that were not
// re-rolled and flips on failures.
RollCounts rollDice(DiceRandom& random, int dice, const DieTable& table, int singleRerolls, int flips) {
    RollCounts c;
    // Counted by [re-rolled][outcome], without a branch on the outcome.
    int counts[2][3] = {};
    // The shorter loop spares the look-up when the table re-rolls nothing. Both loops fill the
    // same counters.
    if (table.anyReroll) {
        for (int i = 0; i < dice; ++i) {
            int d = random.die();
            // The flag selects the counter row, which keeps failures that were already re-rolled
            // apart from fresh ones. A die may be re-rolled only once, so the single re-rolls
            // below may touch row 0 alone.
            const int again = table.reroll[d] ? 1 : 0;
            if (again) d = random.die();
            ++counts[again][table.outcome[d]];
        }
    } else {
        for (int i = 0; i < dice; ++i) ++counts[0][table.outcome[random.die()]];
    }
    c.critical = counts[0][DieTable::critical] + counts[1][DieTable::critical];
    c.success = counts[0][DieTable::success] + counts[1][DieTable::success];
    int failedFresh = counts[0][DieTable::fail], failedRerolled = counts[1][DieTable::fail];
    if (singleRerolls > 0) {
        // Re-rolls beyond the number of fresh failures are lost. With 3 re-rolls and 2 fresh
        // failures, 2 dice are rolled.
        const int k = std::min(singleRerolls, failedFresh);
        failedFresh -= k;
        for (int i = 0; i < k; ++i) {
            switch (table.outcome[random.die()]) {
            case DieTable::critical: ++c.critical; break;
            case DieTable::success: ++c.success; break;
            default: ++failedRerolled; break;
            }
        }
    }
    // A flip turns a failed die into a 6, so it adds a critical without drawing from the
    // generator. It comes last so that flips go only to dice still failing after the re-rolls, and
    // re-rolled failures qualify too.
    if (flips > 0) c.critical += std::min(flips, failedFresh + failedRerolled);
    return c;
}

// A weapon's damage roll: the dice are summed, and the total is looked up after Half Damage,
// damage modifiers and Melta.
struct DamageTable {
    DiceNotation notation{0, 0, 0};        // count 0: a fixed value
    std::vector<int> valueByTotal;         // index: dice total - count
    int fixedValue = 1;
    DiceNotation melta{0, 0, 0};           // a rolled Melta bonus, rolled with every damage roll
    // Probability of each final damage value, after modifiers and any Melta bonus. The average is
    // computed from it, and logSetup reads its lowest and highest keys, so it must never be empty.
    std::map<int, double> distribution;
    double average = 1;

    int roll(DiceRandom& random) const {
        int value = fixedValue;
        if (notation.count != 0) {
            int total = 0;
            for (int i = 0; i < notation.count; ++i) total += random.die(notation.sides);
            // The smallest total is one pip per die, which is entry 0: a total of 7 on 2D6 reads
            // entry 5.
            value = valueByTotal[static_cast<std::size_t>(total - notation.count)];
        }
        if (melta.count != 0) {
            // A rolled Melta bonus is added after the look-up, because the table holds only the
            // weapon's own dice with their modifiers.
            value += melta.modifier;
            for (int i = 0; i < melta.count; ++i) value += random.die(melta.sides);
        }
        return value;
    }
};

// 5 becomes 3 and 1 stays 1, so halving never turns a positive value into 0.
int halveUp(int v) { return static_cast<int>(std::ceil(v / 2.0)); }

// Works out each possible damage total in advance, so that a roll in a run needs only the dice and
// an array read. The same pass builds the exact distribution and the average against which damage
// re-rolls are judged.
DamageTable damageTable(const Profile& profile, const std::vector<std::string>& ownKeywords, const Settings& s,
                        const TargetValues& target) {
    const std::string text = characteristic(profile, "D");
    // A damage modifier of -2 is a marker for halving, not a subtraction. The attacker's and the
    // target's markers each halve once, so with both set 7 becomes 4 and then 2.
    const int halvings = (s.damageModifier == -2 ? 1 : 0) + (target.damageModifier == -2 ? 1 : 0);
    // Values other than -2 are plain additions and are summed from both sides. The marker must be
    // left out here, or a halved weapon would also lose 2 points.
    const int added = (s.damageModifier != -2 ? s.damageModifier : 0) + (target.damageModifier != -2 ? target.damageModifier : 0);
    int melta = 0;
    DiceNotation meltaDice{0, 0, 0};
    bool meltaPresent = false;
    auto meltaText = firstKeywordValue(ownKeywords, "melta", &meltaPresent);
    if (meltaPresent && meltaText && withinHalfRange(profile, s)) {
        // A rolled bonus ("Melta D3") is a die of its own with every damage roll.
        if (auto d = matchDice(*meltaText); d && d->count >= 1 && d->sides >= 1) meltaDice = {std::min(d->count, 20), d->sides, d->modifier};
        else if (d) melta = std::max(d->modifier, 0);
        else melta = static_cast<int>(std::clamp<long long>(parseInt(*meltaText).value_or(0), 0, 1000));
    }
    auto finalValue = [&](int raw) {
        // The order matters: halve, add, hold at 1 or more, then add Melta, which is therefore
        // neither halved nor eaten by a reduction. Raw 6 with one halving, -4 added and Melta 2
        // goes 3, -1, 1, 3.
        for (int h = 0; h < halvings; ++h) raw = halveUp(raw);
        return std::max(raw + added, 1) + melta;
    };
    DamageTable table;
    auto dice = matchDice(text);
    if (dice && dice->count >= 1 && dice->sides >= 1) {
        table.notation = *dice;
        // The cap bounds the size of the table and of the probability array. The loop limits and
        // the index offset in roll() use this capped count, so they have to stay in step.
        table.notation.count = std::min(dice->count, 200);
        const std::vector<double> sums = diceSumProbabilities(table.notation.count, dice->sides);
        for (int total = table.notation.count; total <= table.notation.count * dice->sides; ++total) {
            const int value = finalValue(total + dice->modifier);
            table.valueByTotal.push_back(value);
            // Several totals can share one value, so the probabilities are added up. A halved D6
            // gives 1, 2 and 3 with one third each.
            table.distribution[value] += sums[static_cast<std::size_t>(total)];
        }
    } else {
        // Damage without usable dice is fixed. A notation contributes its modifier, at least 0,
        // and text that cannot be read as a number counts as 1 before modifiers.
        const int raw = dice ? std::max(dice->modifier, 0)
                             : static_cast<int>(std::clamp<long long>(parseInt(text).value_or(1), -1000000, 1000000));
        table.fixedValue = finalValue(raw);
        table.distribution[table.fixedValue] = 1.0;
    }
    if (meltaDice.count != 0) {
        table.melta = meltaDice;
        const std::vector<double> sums = diceSumProbabilities(meltaDice.count, meltaDice.sides);
        // Combines two independent rolls: each damage value is paired with each Melta total, and
        // their probabilities are multiplied. Fixed damage 3 with Melta D3 gives 4, 5 and 6 with
        // one third each.
        std::map<int, double> with;
        for (const auto& [v, p] : table.distribution)
            for (int total = meltaDice.count; total <= meltaDice.count * meltaDice.sides; ++total)
                with[v + total + meltaDice.modifier] += p * sums[static_cast<std::size_t>(total)];
        table.distribution = std::move(with);
    }
    // The field starts at 1, so it has to be cleared before the weighted sum.
    table.average = 0;
    for (const auto& [v, p] : table.distribution) table.average += v * p;
    return table;
}

// Everything one weapon needs in a run, resolved once.
struct CompiledWeapon {
    // The readable description, also returned by describeWeapon. simulateWeapon reads its
    // thresholds and counts from here, while the rolled parts lie in the fields below.
    SimulatedWeaponSetup setup;
    // Column of this weapon in the run table. Profiles with equal keys share one.
    std::size_t slot = 0;
    Rollable attacks;
    bool attackReroll = false;             // low attack dice are rolled once more
    int attacksModifier = 0;               // 0 when it does not apply
    bool rapidFire = false;
    Rollable rapidFireBonus;
    // May be a fraction. It is added once for each weapon fired, and only the sum of all attacks
    // is rounded.
    double perFiveBonus = 0;               // Blast (and Cleave under the 11th edition)
    Rollable sustainedRoll;
    DieTable hitTable;
    DieTable woundTable;
    DamageTable damage;
    int targetWounds = 0;
    int targetNumber = 0;
    bool damageReroll = false;
};

struct Plan {
    std::vector<CompiledWeapon> weapons;
    // Number of distinct weapon keys, which is less than the number of weapons when keys repeat.
    std::size_t slots = 0;
    int targetWounds = 0;
    int targetNumber = 0;
};

// Skill needed before hit modifiers, with 3 for unreadable text. Under `is11e`, cover or indirect
// fire worsens it by 1 at most, and a positive skill modifier improves it: 3+ in cover with
// modifier 1 stays 3. The result is not limited here; hitThreshold does that.
int skillOf(const Profile& profile, const std::vector<std::string>& own, const Settings& s) {
    const std::string text = characteristic(profile, s.isRanged ? "BS" : "WS");
    std::string_view t = text;
    if (!t.empty() && t.back() == '+') t.remove_suffix(1);
    const int read = static_cast<int>(std::clamp<long long>(parseInt(t).value_or(3), -1000, 1000));
    int penalty = s.is11e && s.isRanged && (s.cover || s.indirectFire >= 1) && !has(own, "ignores cover") ? 1 : 0;
    int modifier = s.skillModifier;
    // Psychic weapons keep helpful modifiers and drop the harmful ones, including the cover
    // penalty. hitThreshold applies the same rule to its own modifiers.
    if (s.is11e && has(own, "psychic")) {
        modifier = std::max(modifier, 0);
        penalty = 0;
    }
    return read + penalty - modifier;
}

int hitThreshold(const Profile& profile, const std::vector<std::string>& own, const std::vector<std::string>& keywords,
                 const TargetValues& target, const Settings& s) {
    int targetMod = typeMatches(target.hitModifierType, s.isRanged) ? target.hitModifier : 0;
    int keywordMod = has(keywords, "heavy") && s.stationary ? 1 : 0;
    int attackerMod = s.hitModifier;
    if (s.is11e && has(keywords, "psychic")) {
        targetMod = std::max(targetMod, 0);
        keywordMod = std::max(keywordMod, 0);
        attackerMod = std::max(attackerMod, 0);
    }
    // The modifiers are summed before the cap, so a -1 can cancel a +1, while two +1 count as one.
    // Skill 4 with Heavy +1 and attacker +1 needs 3. The outer clamp keeps 1 a failure and 6 a
    // success.
    int needed = std::clamp(skillOf(profile, own, s) - std::clamp(targetMod + keywordMod + attackerMod, -1, 1), 2, 6);
    // These overrides come after the modifiers, so no bonus can improve them. With overwatch and
    // indirect fire level 1 together the need stays at 6, because the latter only raises it to at
    // least 4.
    if (s.isRanged && s.overwatch) needed = 6;
    if (s.isRanged && s.indirectFire == 2) needed = 6;
    else if (s.isRanged && s.indirectFire == 1) needed = std::max(needed, 4);
    return needed;
}

int strengthOf(const Profile& profile, const Settings& s) {
    return static_cast<int>(std::clamp<long long>(parseInt(characteristic(profile, "S")).value_or(4), -1000, 1000)) +
           s.strengthModifier;
}

// The conditions and the base roll both see the strength after its modifier. The Lance bonus joins
// the sum inside the cap: base 4 with a +1 wound modifier and Lance needs 3, not 2.
int woundThreshold(const Profile& profile, const std::vector<std::string>& keywords, const TargetValues& target,
                   const Settings& s) {
    const int st = strengthOf(profile, s);
    const int t = target.toughness;
    int targetMod = 0;
    if (typeMatches(target.woundModifierType, s.isRanged)) {
        if (targetWoundConditionHolds(target.woundModifierCondition, st, t)) targetMod = target.woundModifier;
    }
    int attackerMod = attackerWoundConditionHolds(s.woundModifierCondition, st, t) ? s.woundModifier : 0;
    if (s.charged && has(keywords, "lance")) attackerMod += 1;
    return std::clamp(baseWoundRoll(st, t) - std::clamp(targetMod + attackerMod, -1, 1), 2, 6);
}

// Sustained Hits: a fixed number of extra hits per critical hit, or a rolled one ("D3").
void sustainedOf(const std::vector<std::string>& keywords, const Settings& s, int& fixed, std::optional<DiceNotation>& dice) {
    fixed = s.sustainedHits;
    dice.reset();
    for (const auto& keyword : keywords) {
        const std::string_view k = trim(keyword);
        if (!startsWith(toLower(k), "sustained hits")) continue;
        // 14 is the length of "sustained hits"; the value starts after the white space behind it.
        std::size_t j = 14;
        while (j < k.size() && isSpace(k[j])) ++j;
        if (j == 14 || j >= k.size()) continue;
        const std::string_view rest = k.substr(j);
        if (auto n = leadingDigits(rest)) {
            fixed = std::max<int>(fixed, static_cast<int>(std::min<long long>(*n, 1000)));
        } else if (auto d = matchDice(trim(rest.substr(0, rest.find(':'))), true)) {
            if (!dice || d->mean() > dice->mean()) dice = *d;
        }
    }
    if (dice && dice->mean() <= fixed) dice.reset();
}

// Picks the roll on which an automatic single-use die is spent: 1 for hit, 2 for wound. Torrent
// has no hit roll and Devastating Wounds rewards critical wounds, so both choose the wound roll.
// Abilities that reward critical hits choose the hit roll.
int autoStage(const Profile& profile, const std::vector<std::string>& own, const std::vector<std::string>& keywords,
              const TargetValues& target, const Settings& s, bool isFlip) {
    if (has(keywords, "torrent")) return 2;
    if (has(keywords, "devastating wounds") || s.devastatingWounds) return 2;
    int sustained = 0;
    std::optional<DiceNotation> sustainedDice;
    sustainedOf(keywords, s, sustained, sustainedDice);
    if (has(keywords, "lethal hits") || s.lethalHits || sustained > 0 || sustainedDice) return 1;
    const int h = hitThreshold(profile, own, keywords, target, s);
    const int w = woundThreshold(profile, keywords, target, s);
    if (h == w) return 2;
    // A flip is certain to succeed, so it goes to the harder roll, while a re-roll goes to the
    // easier one, where it succeeds more often. With hit 5 and wound 3, a flip gives 1 and a
    // re-roll gives 2.
    if (isFlip) return h > w ? 1 : 2;
    return h > w ? 2 : 1;
}

// Turns one profile into thresholds and tables. Two keyword lists are in use: `own` as printed on
// the profile, and `kw` after target restrictions are resolved. The die tables are built last
// because they copy the final thresholds and re-roll levels, and a later change to the setup would
// not reach the dice.
CompiledWeapon compileWeapon(const Profile& profile, int count, const TargetValues& target, const Settings& s) {
    CompiledWeapon w;
    SimulatedWeaponSetup& u = w.setup;
    u.key = profileKey(profile);
    u.count = count;
    const std::vector<std::string> own = weaponKeywords(profile);
    u.keywords = MathhammerKeywords::resolveTargetRestricted(own, target.keywords);
    const auto& kw = u.keywords;

    w.attacks = Rollable::read(characteristic(profile, "A"));
    w.attackReroll = s.attackReroll;
    bool extraAttacks = false;
    for (const auto& k : kw)
        if (toLower(k) == "extra attacks") extraAttacks = true;
    // Extra Attacks weapons do not take the attacks modifier unless `is11e` is set.
    w.attacksModifier = s.is11e || !extraAttacks ? s.attacksModifier : 0;
    bool rapidPresent = false;
    auto rapid = firstKeywordValue(kw, "rapid fire", &rapidPresent);
    if (rapidPresent && rapid && withinHalfRange(profile, s)) {
        w.rapidFire = true;
        w.rapidFireBonus = Rollable::read(*rapid);
    }
    // Only full groups of five count: 11 models make 2 groups, so a Blast value of 1 gives 2 more
    // attacks per weapon.
    const double groups = std::floor(target.number / 5.0);
    if (auto blast = MathhammerKeywords::perFiveModelsValue(kw, "blast")) w.perFiveBonus += *blast * groups;
    if (s.is11e)
        if (auto cleave = MathhammerKeywords::perFiveModelsValue(kw, "cleave")) w.perFiveBonus += *cleave * groups;

    u.torrent = has(kw, "torrent");
    u.hitNeeded = hitThreshold(profile, own, kw, target, s);
    u.hitCritical = s.isRanged && s.overwatch ? 6 : s.criticalHitOn;
    // Bars the re-roll level here and the single hit re-rolls in simulateWeapon. Flips are not
    // re-rolls and stay allowed.
    u.hitRerollsBarred = s.isRanged && ((s.is11e && s.overwatch) || s.indirectFire > 0);
    u.hitRerollLevel = u.hitRerollsBarred ? 0 : std::max(s.hitRerollLevel, MathhammerKeywords::weaponRerollLevel(kw, true));
    std::optional<DiceNotation> sustainedDice;
    sustainedOf(kw, s, u.sustainedHits, sustainedDice);
    if (sustainedDice) {
        // Text form for the description, with the modifier signed and left out when 0, such as
        // 1D3+1. The dice themselves are rolled from sustainedRoll.
        u.sustainedDice = fmt::format("{}D{}", sustainedDice->count, sustainedDice->sides);
        if (sustainedDice->modifier) u.sustainedDice += fmt::format("{:+}", sustainedDice->modifier);
        w.sustainedRoll.dice = true;
        w.sustainedRoll.notation = *sustainedDice;
    }
    u.lethalHits = has(kw, "lethal hits") || s.lethalHits;

    u.strength = strengthOf(profile, s);
    u.woundNeeded = woundThreshold(profile, kw, target, s);
    u.woundCritical = s.criticalWoundOn;
    std::vector<std::string> targetTags;
    for (const auto& k : target.keywords) targetTags.push_back(normalize(k));
    // Each Anti keyword that names one of the target's keywords may lower the critical threshold,
    // and the lowest wins. Since critical dice count as successes, a threshold of 4 lets a 4 wound
    // even where 6 is needed.
    for (const auto& k : kw)
        if (auto anti = matchAnti(k))
            for (const auto& alt : anti->alternatives)
                if (std::find(targetTags.begin(), targetTags.end(), normalize(alt)) != targetTags.end())
                    u.woundCritical = std::min(u.woundCritical, anti->threshold);
    u.woundRerollLevel = std::max(s.woundRerollLevel, MathhammerKeywords::weaponRerollLevel(kw, false));
    // Twin-linked raises the level to re-rolling all failures, but leaves a level 4 in place.
    if (has(kw, "twin-linked") && u.woundRerollLevel < 3) u.woundRerollLevel = 3;

    // Saves.
    const int ap = static_cast<int>(std::clamp<long long>(parseInt(trim(characteristic(profile, "AP"))).value_or(0), -1000, 1000));
    const int targetAp = typeMatches(target.apModifierType, s.isRanged) ? target.apModifier : 0;
    // AP is zero or negative. A positive modifier, from the attacker or in the target's data,
    // makes it stronger by subtraction: AP -1 with an attacker modifier of 1 becomes -2. The upper
    // bound stops AP from improving a save.
    const int modifiedAp = std::clamp(ap - targetAp - s.apModifier, -99, 0);
    const int afterAp = target.save - modifiedAp;
    // Cover improves the armour save by 1 outside `is11e`, where skillOf charges it to the hit
    // roll instead. A 3+ save against AP 0 gets nothing, but a 2+ save worsened to 3 by AP -1
    // returns to 2.
    const int cover = s.isRanged && s.cover && !s.is11e && !has(kw, "ignores cover") && !(afterAp == 3 && target.save > 2) ? 1 : 0;
    int invul = target.invul;
    const int typed = s.isRanged ? target.invulRanged : target.invulMelee;
    // 0 means no invulnerable save. The value for this kind of attack counts only if it is better
    // than the general one or there is no general one.
    if (typed > 0 && (invul == 0 || typed < invul)) invul = typed;
    int needed = afterAp - cover;
    // The invulnerable save is untouched by AP and cover. Save 4 against AP -3 needs 7, so an
    // invulnerable 5 takes over. Without one, 7 or more tells simulateWeapon to skip the roll.
    if (invul > 0 && invul < needed) needed = invul;
    u.saveNeeded = std::max(needed, 2);
    u.devastatingWounds = has(kw, "devastating wounds") || s.devastatingWounds;

    // Damage.
    w.damage = damageTable(profile, own, s, target);
    u.damage = w.damage.distribution;
    u.averageDamage = w.damage.average;
    const int base = lowerPositiveRoll(s.globalFeelNoPain, target.feelNoPain);
    const int psychic = has(own, "psychic") ? lowerPositiveRoll(target.fnpPsychic, 0) : 0;
    // Two values are kept because simulateWeapon applies the first to failed saves and the second
    // to devastating wounds. The value against mortal wounds enters only the second.
    u.feelNoPain = lowerPositiveRoll(base, psychic);
    u.feelNoPainMortal = lowerPositiveRoll(lowerPositiveRoll(base, target.fnpMortal), psychic);
    w.damageReroll = s.damageReroll;
    w.targetWounds = target.wounds;
    w.targetNumber = target.number;

    // Single-use dice: the calculator-wide ones for the reroll weapon, the keywords' for every weapon.
    if (s.rerollWeaponKey && *s.rerollWeaponKey == u.key) {
        u.singleRerollsHit = s.globalRerollHit;
        u.singleRerollsWound = s.globalRerollWound;
        u.flipsHit = s.globalFlipHit;
        u.flipsWound = s.globalFlipWound;
        u.damageRerolls = s.rerollOneDamage;
    }
    const StageCounts rerolls = MathhammerKeywords::stageCounts(kw, "Single Reroll");
    u.singleRerollsHit += rerolls.hit;
    u.singleRerollsWound += rerolls.wound;
    // Re-rolls that fit either stage all go to the one stage that autoStage picks; they are not
    // divided.
    if (rerolls.either > 0)
        (autoStage(profile, own, kw, target, s, false) == 1 ? u.singleRerollsHit : u.singleRerollsWound) += rerolls.either;
    const StageCounts flips = MathhammerKeywords::stageCounts(kw, "Flip to 6");
    u.flipsHit += flips.hit;
    u.flipsWound += flips.wound;
    if (flips.either > 0) (autoStage(profile, own, kw, target, s, true) == 1 ? u.flipsHit : u.flipsWound) += flips.either;

    w.hitTable = DieTable(u.hitNeeded, u.hitCritical, u.hitRerollLevel);
    w.woundTable = DieTable(u.woundNeeded, u.woundCritical, u.woundRerollLevel);
    return w;
}

std::string countKeyOf(const std::string& key, const std::map<std::string, std::string>& originals) {
    auto it = originals.find(key);
    return it == originals.end() ? key : it->second;
}

// Counts are stored under the original key where a profile's key was changed. A weapon without an
// entry fires once.
int countOf(const std::string& key, const SimulationInput& input) {
    auto it = input.profileCounts.find(countKeyOf(key, input.originalProfileKeys));
    return it == input.profileCounts.end() ? 1 : it->second;
}

Plan compilePlan(const SimulationInput& input) {
    const TargetValues target = TargetValues::fromJson(input.target);
    const Settings settings = Settings::read(input.modifiers);
    Plan plan;
    plan.targetWounds = target.wounds;
    plan.targetNumber = target.number;
    std::vector<std::string> slotKeys;
    for (const auto& profile : input.weaponProfiles) {
        // The count of 1 is a placeholder: the weapon's key, needed to look up the real count, is
        // set during compilation.
        CompiledWeapon w = compileWeapon(profile, 1, target, settings);
        w.setup.count = countOf(w.setup.key, input);
        // Slots are numbered by the first appearance of a key. calculateStatistics repeats this
        // numbering from the same profile list, so the two must change together.
        auto it = std::find(slotKeys.begin(), slotKeys.end(), w.setup.key);
        w.slot = static_cast<std::size_t>(it - slotKeys.begin());
        if (it == slotKeys.end()) slotKeys.push_back(w.setup.key);
        plan.weapons.push_back(std::move(w));
    }
    plan.slots = slotKeys.size();
    return plan;
}

// Whole models only, never more than the unit has: 7 damage against 3 wounds is 2 models. Wounds
// or a number below 1 give 0, which also prevents the division by zero.
int modelsKilledBy(double damage, int wounds, int number) {
    if (wounds < 1 || number < 1) return 0;
    return static_cast<int>(std::min<double>(std::floor(damage / wounds), number));
}

// Reused buffers of one batch, so that no die allocates.
struct Scratch {
    std::vector<int> rolls;
    // Positions in `rolls`, sorted by value, so that the rolls themselves keep their order.
    std::vector<std::size_t> order;
};

// The target unit within one run: the weapons fire at it in order, each on what the one before
// left.
struct UnitInRun {
    // Set to a full model at the start of a run. It falls to 0 only when the last model dies, and
    // then later weapons deal nothing.
    int remaining = 0;                     // the current model's wounds left
    int destroyed = 0;
    int dealt = 0;                         // all damage dealt so far
};

// Plays one weapon through attacks, hits, wounds, saves and damage, each step passing on a count
// of dice. The order of the draws decides the result for a given seed, so moving a step changes
// results. `unit` is updated for the next weapon, and `scratch` holds nothing that must survive
// the call.
WeaponRunResult simulateWeapon(DiceRandom& random, const CompiledWeapon& w, Scratch& scratch, UnitInRun& unit) {
    const SimulatedWeaponSetup& u = w.setup;
    WeaponRunResult r;
    if (u.count <= 0) return r;

    double attackSum = 0;
    for (int c = 0; c < u.count; ++c) {
        // The modifier acts on the number rolled (at least 0); the keywords' attacks come on top.
        double a = std::max(w.attacks.roll(random, w.attackReroll) + w.attacksModifier, 0.0);
        if (w.rapidFire) a += w.rapidFireBonus.roll(random, w.attackReroll);
        a += w.perFiveBonus;
        attackSum += std::max(a, 0.0);
    }
    // Rounding happens once on the sum, so fractional bonuses add up: three weapons with 1.5
    // attacks each make 4.5 and fire 5. The cap bounds the work of one weapon.
    const int attacks = static_cast<int>(std::min<long long>(roundHalfAway(attackSum), 1000000));
    r.attacks = attacks;

    int hitsToWound = 0, lethal = 0;
    if (u.torrent) {
        r.hits = attacks;
        hitsToWound = attacks;
    } else {
        const RollCounts hits = rollDice(random, attacks, w.hitTable, u.hitRerollsBarred ? 0 : u.singleRerollsHit, u.flipsHit);
        int extra = 0;
        if (w.sustainedRoll.dice) {
            // Every critical hit rolls its own extra hits, and a negative modifier cannot take
            // hits away.
            for (int i = 0; i < hits.critical; ++i) extra += std::max(static_cast<int>(w.sustainedRoll.roll(random)), 0);
        } else if (u.sustainedHits >= 1) {
            extra = u.sustainedHits * hits.critical;
        }
        // With 2 plain successes, 1 critical and Sustained Hits 1, this is 4 hits. Under Lethal
        // Hits 3 of them roll to wound and the critical wounds without a roll.
        r.hits = hits.success + extra + hits.critical;
        if (u.lethalHits) {
            hitsToWound = hits.success + extra;
            lethal = hits.critical;
        } else {
            hitsToWound = r.hits;
        }
    }

    const RollCounts wounds = rollDice(random, hitsToWound, w.woundTable, u.singleRerollsWound, u.flipsWound);
    // Lethal hits skip the wound roll, so they can never be critical wounds and still allow a save
    // under Devastating Wounds.
    const int normalWounds = lethal + wounds.success;
    r.wounds = normalWounds + wounds.critical;

    // Critical wounds under Devastating Wounds bypass the save and are added back as failed after
    // it.
    const int toSave = u.devastatingWounds ? normalWounds : normalWounds + wounds.critical;
    const int devastating = u.devastatingWounds ? wounds.critical : 0;
    int failed = 0;
    // No die can reach 7, so no dice are drawn.
    if (u.saveNeeded >= 7) {
        failed = toSave;
    } else {
        for (int i = 0; i < toSave; ++i) {
            const int d = random.die();
            if (d == 1 || d < u.saveNeeded) ++failed;
        }
    }
    r.failedSaves = failed + devastating;

    const int rollsNeeded = failed + devastating;
    if (rollsNeeded > 0 && w.targetWounds >= 1) {
        auto& rolls = scratch.rolls;
        rolls.clear();
        const double average = w.damage.average;
        for (int i = 0; i < rollsNeeded; ++i) {
            int v = w.damage.roll(random);
            // A roll is repeated only if it is below average and would not destroy a model at full
            // wounds. With average 3.5, a 2 is re-rolled against 3 wounds but kept against 2. The
            // second roll stands.
            if (w.damageReroll && v < average && v < w.targetWounds) v = w.damage.roll(random);
            rolls.push_back(v);
        }
        // Single damage re-rolls are spent on the lowest rolls. Positions are sorted instead of
        // values because the allocation below tells failed saves from devastating wounds by their
        // place in `rolls`. Only the first `take` positions need sorting.
        if (u.damageRerolls > 0) {
            auto& order = scratch.order;
            order.resize(rolls.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(u.damageRerolls), rolls.size());
            std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end(),
                              [&](std::size_t a, std::size_t b) { return rolls[a] < rolls[b]; });
            for (std::size_t j = 0; j < take; ++j) {
                int& v = rolls[order[j]];
                // The positions are in ascending order, so once one roll is good enough to keep,
                // the rest are too.
                if (!(v < average && v < w.targetWounds)) break;
                v = w.damage.roll(random);
            }
        }
        int& remaining = unit.remaining;
        int& destroyed = unit.destroyed;
        int dealtTotal = 0;
        // Stops when the last model is gone. The first `failed` entries are failed saves and the
        // rest are devastating wounds, which decides the Feel No Pain value used.
        for (int i = 0; i < rollsNeeded && remaining > 0; ++i) {
            int dmg = std::max(rolls[static_cast<std::size_t>(i)], 0);
            const int fnp = i < failed ? u.feelNoPain : u.feelNoPainMortal;
            if (fnp >= 1) {
                // `dmg` shrinks inside the loop, so the number of dice is fixed beforehand: one
                // for each point of damage.
                const int points = dmg;
                for (int p = 0; p < points; ++p)
                    if (random.die() >= fnp) --dmg;
            }
            // Damage beyond the current model's wounds is lost: 5 damage on 2 remaining counts as
            // 2 and does not reach the next model.
            const int dealt = std::min(dmg, remaining);
            remaining -= dealt;
            dealtTotal += dealt;
            // The last model is not replaced. Its 0 wounds stay in the unit and end this loop and
            // those of later weapons.
            if (remaining == 0 && destroyed < w.targetNumber - 1) {
                ++destroyed;
                remaining = w.targetWounds;
            }
        }
        r.damage = dealtTotal;
    }
    // The models this weapon destroyed: all destroyed after it less those destroyed before it.
    const int before = modelsKilledBy(unit.dealt, w.targetWounds, w.targetNumber);
    unit.dealt += static_cast<int>(r.damage);
    r.modelsKilled = modelsKilledBy(unit.dealt, w.targetWounds, w.targetNumber) - before;
    return r;
}

// Appends `runs` rows to the table. The weapon results lie flat, one block of `slots` entries per
// run, so run r and slot s are found at r * slots + s. A null `stop` means that the runs cannot be
// cancelled.
void runPlan(const Plan& plan, int runs, DiceRandom& random, MonteCarloRunTable& out, Scratch& scratch,
             const std::stop_token* stop) {
    out.weaponSlots = plan.slots;
    out.totals.reserve(out.totals.size() + static_cast<std::size_t>(runs));
    out.weapons.reserve(out.weapons.size() + static_cast<std::size_t>(runs) * plan.slots);
    for (int run = 0; run < runs; ++run) {
        // Asked once in 64 runs to keep the check cheap. The exception leaves a partly filled
        // table behind, which the caller must not use.
        if (stop && (run & 63) == 0 && stop->stop_requested()) throw SimulationCancelled();
        const std::size_t base = out.weapons.size();
        out.weapons.resize(base + plan.slots);
        WeaponRunResult total;
        // A fresh unit for each run, since damage carries between weapons but not between runs.
        UnitInRun unit{plan.targetWounds, 0, 0};
        for (const auto& w : plan.weapons) {
            const WeaponRunResult one = simulateWeapon(random, w, scratch, unit);
            out.weapons[base + w.slot] = one;
            total.attacks += one.attacks;
            total.hits += one.hits;
            total.wounds += one.wounds;
            total.failedSaves += one.failedSaves;
            total.damage += one.damage;
        }
        // Taken from the total damage, as the unit would lose them, not summed from the weapons.
        total.modelsKilled = modelsKilledBy(total.damage, plan.targetWounds, plan.targetNumber);
        out.totals.push_back(total);
    }
}

// Joins two draws, because one gives only an unsigned int; the first fills the upper half.
std::uint64_t systemSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

void logSetup(const Plan& plan, const SimulationInput& input) {
    // Leaves early so that the target is not parsed and no text is built when debug output is off.
    if (!Log::debugEnabled()) return;
    Log::debug("=== MONTE CARLO SIMULATION SETUP ===");
    const TargetValues t = TargetValues::fromJson(input.target);
    Log::debug(fmt::format("Target: T{} Sv{}+ {} W{} x{} damage modifier {}", t.toughness, t.save,
                           t.invul > 0 ? fmt::format("Invul {}+", t.invul) : std::string("No Invul"), t.wounds, t.number,
                           t.damageModifier));
    for (std::size_t i = 0; i < plan.weapons.size(); ++i) {
        // Plan entries and profiles share their index because compilePlan adds exactly one weapon
        // per profile, in order.
        const SimulatedWeaponSetup& u = plan.weapons[i].setup;
        std::string keywords;
        for (const auto& k : u.keywords) keywords += (keywords.empty() ? "" : ", ") + k;
        Log::debug(fmt::format("{} x{} [{}]", input.weaponProfiles[i].name, u.count, keywords));
        Log::debug(fmt::format("  hit {}+ critical {}+ reroll level {}{} single rerolls {} flips {}", u.hitNeeded,
                               u.hitCritical, u.hitRerollLevel, u.torrent ? " (torrent)" : "", u.singleRerollsHit,
                               u.flipsHit));
        Log::debug(fmt::format("  wound {}+ (S{}) critical {}+ reroll level {} single rerolls {} flips {}",
                               u.woundNeeded, u.strength, u.woundCritical, u.woundRerollLevel, u.singleRerollsWound,
                               u.flipsWound));
        Log::debug(fmt::format("  save {}+{}", u.saveNeeded, u.devastatingWounds ? " (devastating wounds)" : ""));
        Log::debug(fmt::format("  damage {}-{} average {:.3f} FNP {}+/{}+ rerolls {}", u.damage.begin()->first,
                               u.damage.rbegin()->first, u.averageDamage, u.feelNoPain, u.feelNoPainMortal,
                               u.damageRerolls));
    }
    Log::debug("=== MONTE CARLO SIMULATION SETUP END ===");
}

}  // namespace

// Average of dice or a plain number, used only to compare weapons: D6 gives 3.5. Blank or
// unreadable text counts as 1.
double MonteCarloSimulationService::avgDiceNotation(std::string_view text) {
    if (text.empty()) return 1;
    const std::string_view t = trim(text);
    if (auto d = matchDice(t, true)) return d->mean();
    return parseDouble(t).value_or(1.0);
}

// Chooses the weapon with the highest product of count, average attacks and average damage,
// ignoring hit, wound and save chances. Five weapons with 2 attacks and damage 1 score 10, and one
// with D6 attacks and damage 3 scores 10.5 and wins. On a tie the earlier profile stays. Returns
// nothing when no single-use dice are set.
std::optional<std::string> MonteCarloSimulationService::pickRerollWeaponKey(
    const std::vector<Profile>& profiles, const std::map<std::string, int>& profileCounts,
    const std::map<std::string, std::string>& originalProfileKeys, const json& modifiers) {
    if (intSetting(modifiers, "singleRerollStage", 0) == 0 && intSetting(modifiers, "flipStage", 0) == 0 &&
        intSetting(modifiers, "rerollOneDamage", 0) < 1)
        return std::nullopt;
    std::optional<std::string> best;
    double bestScore = 0;
    for (const auto& profile : profiles) {
        const std::string key = profileKey(profile);
        auto it = profileCounts.find(countKeyOf(key, originalProfileKeys));
        const int count = it == profileCounts.end() ? 1 : it->second;
        double damage = avgDiceNotation(characteristic(profile, "D"));
        // Damage that averages 0 or less counts as 1, so that the attacks still decide the score.
        if (damage <= 0) damage = 1;
        const double score = count * avgDiceNotation(characteristic(profile, "A")) * damage;
        if (!best || score > bestScore) {
            best = key;
            bestScore = score;
        }
    }
    return best;
}

// `keywords` is taken as already resolved against the target, while the profile's own list is read
// afresh for the rules that need it.
int MonteCarloSimulationService::resolveAutoStage(const Profile& profile, const std::vector<std::string>& keywords,
                                                  const json& target, const json& modifiers, bool isFlip) {
    return autoStage(profile, weaponKeywords(profile), keywords, TargetValues::fromJson(target), Settings::read(modifiers),
                     isFlip);
}

// Splits the chosen re-rolls and flips between the hit and wound rolls and writes the counts into
// `modifiers`, where Settings::read picks them up. It has to run before compilePlan to have an
// effect.
void MonteCarloSimulationService::resolveGlobalSingleUseCounts(const Profile& rerollWeapon, const json& target,
                                                               json& modifiers) {
    const TargetValues t = TargetValues::fromJson(target);
    const Settings s = Settings::read(modifiers);
    const auto own = weaponKeywords(rerollWeapon);
    const auto keywords = MathhammerKeywords::resolveTargetRestricted(own, t.keywords);
    auto split = [&](int stage, int count, bool flip, int& hit, int& wound) {
        hit = wound = 0;
        // Stage 1 is hit, 2 is wound, 3 gives the full count to both, and 4 lets autoStage choose.
        // Other values leave both at 0, so a count of 2 at stage 3 means 2 hit and 2 wound dice.
        switch (stage) {
        case 1: hit = count; break;
        case 2: wound = count; break;
        case 3: hit = wound = count; break;
        case 4: (autoStage(rerollWeapon, own, keywords, t, s, flip) == 1 ? hit : wound) = count; break;
        default: break;
        }
    };
    int rerollHit, rerollWound, flipHit, flipWound;
    split(intSetting(modifiers, "singleRerollStage", 0), intSetting(modifiers, "singleRerollCount", 1), false, rerollHit,
          rerollWound);
    split(intSetting(modifiers, "flipStage", 0), intSetting(modifiers, "flipCount", 1), true, flipHit, flipWound);
    // Written even when 0, so that counts from an earlier call do not linger.
    modifiers["_globalSingleRerollHit"] = rerollHit;
    modifiers["_globalSingleRerollWound"] = rerollWound;
    modifiers["_globalFlipHit"] = flipHit;
    modifiers["_globalFlipWound"] = flipWound;
}

void MonteCarloSimulationService::prepareSingleUseDice(SimulationInput& input) {
    if (!input.modifiers.is_object()) throw DiceInputError("Simulation modifiers are not a record");
    const auto key = pickRerollWeaponKey(input.weaponProfiles, input.profileCounts, input.originalProfileKeys,
                                         input.modifiers);
    // Null overwrites an earlier choice. The old counts may then stay in the modifiers, since
    // compileWeapon applies them only to a weapon with a matching key.
    input.modifiers["rerollWeaponKey"] = key ? json(*key) : json(nullptr);
    if (!key || input.weaponProfiles.empty()) return;
    const Profile* chosen = &input.weaponProfiles.front();
    for (const auto& p : input.weaponProfiles)
        if (profileKey(p) == *key) {
            chosen = &p;
            break;
        }
    resolveGlobalSingleUseCounts(*chosen, input.target, input.modifiers);
}

// Gives the numbers the simulation would use, without rolling dice. Single-use dice appear as they
// stand in `modifiers`.
SimulatedWeaponSetup MonteCarloSimulationService::describeWeapon(const Profile& profile, int count, const json& target,
                                                                 const json& modifiers) {
    CompiledWeapon w = compileWeapon(profile, count, TargetValues::fromJson(target), Settings::read(modifiers));
    w.setup.count = count;
    return w.setup;
}

// Compiles the plan anew on each call and draws from the caller's generator, which moves on.
MonteCarloRun MonteCarloSimulationService::simulateSingleRun(DiceRandom& random, const SimulationInput& input) {
    const Plan plan = compilePlan(input);
    MonteCarloRunTable table;
    Scratch scratch;
    runPlan(plan, 1, random, table, scratch, nullptr);
    return table.run(0);
}

// Runs on the calling thread with one generator made from `seed`, and cannot be cancelled. Call
// prepareSingleUseDice on the input first if single-use dice are to count.
MonteCarloRunTable MonteCarloSimulationService::runBatch(const SimulationInput& input, int runs, std::uint64_t seed) {
    const Plan plan = compilePlan(input);
    MonteCarloRunTable table;
    Scratch scratch;
    DiceRandom random(seed);
    runPlan(plan, runs, random, table, scratch, nullptr);
    return table;
}

std::map<std::string, double> MonteCarloSimulationService::calculateStepStats(const std::vector<int>& values) {
    return StepStatistics::of(values).asMap();
}

// Turns the table into one column of values per step, first for the totals and then for each
// distinct weapon. `input` must hold the same profiles in the same order as the plan behind
// `runs`, or columns would be read under the wrong key.
MonteCarloResults MonteCarloSimulationService::calculateStatistics(const MonteCarloRunTable& runs,
                                                                   const SimulationInput& input) {
    MonteCarloResults results;
    const std::size_t n = runs.runCount();
    results.runCount = n;
    std::vector<int> values(n);
    for (std::size_t step = 0; step < kSimulationSteps.size(); ++step) {
        for (std::size_t i = 0; i < n; ++i) values[i] = runs.totals[i].step(step);
        results.statistics[kSimulationSteps[step]] = StepStatistics::of(values);
        // A copy, because `values` is filled again for the next step.
        results.distributions[kSimulationSteps[step]] = values;
    }
    std::vector<std::string> slotKeys;
    for (const auto& profile : input.weaponProfiles) {
        const std::string key = profileKey(profile);
        results.weaponKeys.push_back(key);
        results.weaponNames[key] = profile.name;
        // weaponKeys gets an entry for each profile, but a repeated key has only one column, so
        // its statistics are computed once.
        if (std::find(slotKeys.begin(), slotKeys.end(), key) != slotKeys.end()) continue;
        const std::size_t slot = slotKeys.size();
        slotKeys.push_back(key);
        auto& distributions = results.weaponDistributions[key];
        auto& statistics = results.weaponStatistics[key];
        for (std::size_t step = 0; step < kSimulationSteps.size(); ++step) {
            for (std::size_t i = 0; i < n; ++i)
                values[i] = slot < runs.weaponSlots ? runs.weapons[i * runs.weaponSlots + slot].step(step) : 0;
            statistics[kSimulationSteps[step]] = StepStatistics::of(values);
            distributions[kSimulationSteps[step]] = values;
        }
    }
    // With no runs at all there is no share to report: 0.
    if (n > 0) {
        // A target without a number gets the largest int, which no run is expected to reach,
        // instead of counting every run as a kill.
        const int number = intSetting(input.target, "number", std::numeric_limits<int>::max());
        std::size_t destroyed = 0;
        for (const auto& t : runs.totals)
            if (t.modelsKilled >= number) ++destroyed;
        results.killProbability = static_cast<double>(destroyed) / static_cast<double>(n);
    }
    return results;
}

// Returns at once and does the work on another thread; errors and cancellation reach the caller
// through the future's get(). The lambda owns the input and is mutable because
// prepareSingleUseDice changes it.
std::future<MonteCarloResults> MonteCarloSimulationService::runSimulation(SimulationInput input,
                                                                          SimulationOptions options) {
    return std::async(std::launch::async, [input = std::move(input), options = std::move(options)]() mutable {
        const auto start = std::chrono::steady_clock::now();
        TargetValues::fromJson(input.target);  // names a missing field before anything runs
        prepareSingleUseDice(input);
        Log::info(fmt::format("Starting Monte Carlo simulation with {} weapons", input.weaponProfiles.size()));
        const Plan plan = compilePlan(input);
        logSetup(plan, input);

        const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
        // More threads than batches would find nothing to do. A thread count of 0 or less means
        // one per hardware thread.
        const int threads = std::clamp(options.threads > 0 ? options.threads : static_cast<int>(hardware), 1, kBatchCount);
        // Each batch has its own element in these three vectors, so workers write without a lock.
        // The flags are char because vector<bool> packs its bits, and neighbouring writes would
        // then race.
        std::vector<MonteCarloRunTable> outcomes(kBatchCount);
        std::vector<std::string> errors(kBatchCount);
        std::vector<char> succeeded(kBatchCount, 0);
        std::atomic<int> nextBatch{0};
        std::atomic<bool> cancelled{false};
        const std::stop_token stop = options.stopToken;

        auto worker = [&] {
            const Plan local = plan;  // each worker runs on its own copy
            Scratch scratch;
            while (true) {
                // The atomic counter hands each batch to exactly one worker, and a faster worker
                // simply takes more.
                const int batch = nextBatch.fetch_add(1);
                if (batch >= kBatchCount) return;
                if (stop.stop_requested()) {
                    cancelled = true;
                    return;
                }
                try {
                    // Called on the worker threads, possibly several at once. An ordinary
                    // exception thrown here fails this batch only.
                    if (options.beforeBatch) options.beforeBatch(batch);
                    // Seeds belong to the batch, not the thread. Together with the ordered merge
                    // this keeps a fully seeded result independent of the thread count. Batches
                    // beyond the given seeds get a random one.
                    const std::uint64_t seed = static_cast<std::size_t>(batch) < options.seeds.size()
                                                   ? options.seeds[static_cast<std::size_t>(batch)]
                                                   : systemSeed();
                    DiceRandom random(seed);
                    // The last batch takes what is left: with 100 runs per batch and 250 in total,
                    // batch 2 gets 50.
                    const int runs = std::min(kRunsPerBatch, kTotalRuns - batch * kRunsPerBatch);
                    runPlan(local, runs, random, outcomes[static_cast<std::size_t>(batch)], scratch, &stop);
                    // Set only after the whole batch is done, so a partly filled table is never
                    // merged.
                    succeeded[static_cast<std::size_t>(batch)] = 1;
                } catch (const SimulationCancelled&) {
                    // Cancellation is kept apart from failure: this worker ends, whereas after a
                    // failed batch it goes on to the next.
                    cancelled = true;
                    return;
                } catch (const std::exception& e) {
                    errors[static_cast<std::size_t>(batch)] = e.what();
                } catch (...) {
                    errors[static_cast<std::size_t>(batch)] = "unknown error";
                }
            }
        };
        std::vector<std::thread> pool;
        pool.reserve(static_cast<std::size_t>(threads));
        for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
        // The results may be read only after all workers have ended.
        for (auto& t : pool) t.join();
        // The stop is asked for once more, so a request that arrives after the last batch still
        // discards the result.
        if (cancelled || stop.stop_requested()) throw SimulationCancelled();

        MonteCarloRunTable merged;
        merged.weaponSlots = plan.slots;
        merged.totals.reserve(static_cast<std::size_t>(kTotalRuns));
        merged.weapons.reserve(static_cast<std::size_t>(kTotalRuns) * plan.slots);
        std::string firstError;
        int failures = 0;
        // Merging by batch number, not by time of completion, keeps the order of the runs
        // repeatable.
        for (int b = 0; b < kBatchCount; ++b) {
            if (succeeded[static_cast<std::size_t>(b)]) {
                merged.append(outcomes[static_cast<std::size_t>(b)]);
                continue;
            }
            ++failures;
            if (firstError.empty()) firstError = errors[static_cast<std::size_t>(b)];
            Log::warning(fmt::format("[MonteCarlo] Batch {} failed: {}", b + 1, errors[static_cast<std::size_t>(b)]));
        }
        // Some failed batches are tolerated: the statistics then rest on fewer runs, and runCount
        // shows how many. Only a complete failure is an error, reported with the first message.
        if (failures == kBatchCount) throw std::runtime_error("Every simulation batch failed: " + firstError);

        MonteCarloResults results = calculateStatistics(merged, input);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        Log::info(fmt::format("Monte Carlo simulation completed in {}ms", ms.count()));
        return results;
    });
}

}  // namespace tallyhorn
