/*
 * Computes what a weapon can be expected to do to a target: attacks, hits, wounds, failed saves,
 * damage and models killed. breakdownOn runs these stages in order, each fed by the one before,
 * and then either allocates damage exactly from probability distributions or, for very large
 * numbers, falls back to estimates. calculateUnitBreakdowns hands the state of the target unit
 * from one weapon to the next, so the order of the profiles matters. Single-use re-rolls and flips
 * are worked into finished breakdowns afterwards. The stages share the settings in config_, which
 * no method here changes.
 */
#include "core/dice/mathhammer_engine.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/dice/damage_allocation.h"
#include "core/dice/dice_random.h"
#include "core/dice/dice_text.h"
#include "core/dice/mathhammer_config.h"
#include "core/dice/mathhammer_keywords.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/profile.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using namespace dice_text;

// The two counts do not overlap: normal leaves out the criticals, so the sum is the number of
// successes.
struct Successes {
    double normal = 0;
    double critical = 0;
};

// Expected non-critical and critical successes of n dice that succeed with p and are critical
// with c, under re-roll level r.
Successes rerollExpectation(double n, double p, double c, int r) {
    // A critical succeeds even when the needed roll is higher, so the chance of success is the
    // larger of p and c, and q cannot go below 0. With a 4+ needed and criticals on 6, q is 1/3
    // and pc is 1/2.
    const double q = std::max(p - c, 0.0);
    const double pc = std::max(p, c);
    switch (r) {
    // One face in six is rolled again and succeeds at the original rates: q of 1/3 becomes 1/3 *
    // 7/6, about 0.389.
    case 1: return {n * q * (1 + 1.0 / 6), n * c * (1 + 1.0 / 6)};
    case 2: {
        // Up to two faces are rolled again, but never more than the dice that actually failed. On
        // a 2+ just 1/6 fails, so the share is 1/6 and not 1/3.
        const double f = std::min(1 - pc, 1.0 / 3);
        return {n * q * (1 + f), n * c * (1 + f)};
    }
    // Each failed die is rolled again, so the share is the whole chance of failure.
    case 3: return {n * q * (1 + (1 - pc)), n * c * (1 + (1 - pc))};
    // Here everything that is not critical is rolled again, ordinary successes included. With c at
    // 1/6 the criticals rise to 11/36, and normal successes come from the second roll alone.
    case 4: return {n * (1 - c) * q, n * (c + (1 - c) * c)};
    default: return {n * q, n * c};
    }
}

// A needed 4 gives 1/2. The clamp makes 7 and above impossible, which covers thresholds used to
// mean "none".
double rollProbability(int needed) { return std::clamp((7 - needed) / 6.0, 0.0, 1.0); }

// The distribution of the points of one damage roll that get through Feel No Pain, each point
// ignored with probability pIgnore.
std::map<int, double> throughFeelNoPain(const std::map<int, double>& damage, double pIgnore) {
    // Besides saving work, this keeps a zero out of the division by pIgnore below.
    if (pIgnore <= 0) return damage;
    std::map<int, double> out;
    for (const auto& [value, p] : damage) {
        // Negative damage counts as 0 points.
        const int k = std::max(value, 0);
        // Binomial(k, 1 - pIgnore), built term by term.
        double term = std::pow(pIgnore, k);
        for (int t = 0; t <= k; ++t) {
            out[t] += p * term;
            // Each term follows from the one before by the binomial recurrence. For two points,
            // each ignored with 1/3, the terms are 1/9, 4/9 and 4/9.
            if (t < k) term = term * (k - t) / (t + 1) * (1 - pIgnore) / pIgnore;
        }
    }
    return out;
}

// One damage roll against models of W wounds: with the damage re-roll, a value below the mean
// and below W is rolled once more.
std::map<int, double> rerolledDamage(const std::map<int, double>& probabilities, int woundsPerModel, bool reroll) {
    // A D6 against 3 wounds has mean 3.5, so 1 and 2 are rolled again: they end at 1/18 each and
    // the faces 3 to 6 at 2/9 each. simulated rolls and calculateAverageDamageWithRerolls follow
    // the same condition.
    if (!reroll) return probabilities;
    double mean = 0;
    for (const auto& [k, p] : probabilities) mean += k * p;
    double rerolledMass = 0;
    std::map<int, double> rolled;
    for (const auto& [k, p] : probabilities) {
        if (k < mean && k < woundsPerModel) rerolledMass += p;
        else rolled[k] += p;
    }
    // The second roll draws from the full original distribution, so low values return with a
    // smaller share and the total probability is unchanged.
    for (const auto& [k, p] : probabilities) rolled[k] += rerolledMass * p;
    return rolled;
}

// Beyond these (attacks times hits per attack, models times wounds) the exact damage step would
// cost more than a calculation may, and the figure shown is marked as an estimate. Forty D6-shot
// weapons with Sustained Hits D6 (240 x 7) stay within them.
constexpr long long kExactDamageMostWounds = 2000;
constexpr long long kExactDamageLargestUnit = 4000;

}  // namespace

double DamageDistribution::mean() const {
    double sum = 0;
    for (const auto& [v, p] : probabilities) sum += v * p;
    return sum;
}

MathhammerEngine::MathhammerEngine(MathhammerConfig config) : config_(std::move(config)) {}

// ---------------------------------------------------------------------------------------------
// Weapon characteristics and keywords

std::string MathhammerEngine::getCharacteristicValue(const Profile& profile, std::string_view name) const {
    if (!config_.modifiedCharacteristics.empty()) {
        // The key must have the same form as the one from characteristicEditKey, or stored edits
        // are silently missed.
        std::string key = profileKey(profile);
        key.append("::").append(name);
        if (auto it = config_.modifiedCharacteristics.find(key); it != config_.modifiedCharacteristics.end())
            return it->second;
    }
    // With duplicate names the first one counts. An absent characteristic reads as "-", not as
    // empty text, which matters to callers that test for empty.
    for (const auto& c : profile.characteristics)
        if (c.name == name) return c.value;
    return "-";
}

// The keyword text goes through getCharacteristicValue, so an edited list replaces the printed one
// before the added keywords are appended.
std::vector<std::string> MathhammerEngine::getWeaponKeywords(const Profile& profile) const {
    const std::string text = getCharacteristicValue(profile, "Keywords");
    std::vector<std::string> keywords = text.empty() ? std::vector<std::string>{} : splitKeywords(text, true);
    if (!config_.addedKeywords.empty()) {
        auto it = config_.addedKeywords.find(profileKey(profile));
        // An added keyword that the weapon already has is skipped, so its effect cannot be counted
        // twice.
        if (it != config_.addedKeywords.end())
            for (const auto& added : it->second)
                if (!hasKeyword(keywords, added)) keywords.push_back(added);
    }
    return keywords;
}

bool MathhammerEngine::hasKeyword(const std::vector<std::string>& keywords, std::string_view keyword) {
    if (keywords.empty()) return false;
    // The wanted text is normalised once, outside the loop, for all the comparisons.
    const std::string wanted = normalize(keyword);
    for (const auto& k : keywords)
        if (normalizedEquals(k, wanted)) return true;
    return false;
}

int MathhammerEngine::effectiveIndirect() const { return config_.is11eRules ? config_.indirectFire : 0; }

// While an indirect mode is in force a weapon needs the keyword to fire; with the mode at 0 the
// answer is true for any weapon.
bool MathhammerEngine::weaponFiresUnderIndirect(const Profile& profile) const {
    if (effectiveIndirect() == 0) return true;
    return hasKeyword(getWeaponKeywords(profile), "indirect fire");
}

// Returns the mean of a value text and not a roll: "2D6+1" gives 8. Empty or unreadable text
// counts as 1.
double MathhammerEngine::parseDiceNotation(std::string_view text) const {
    if (text.empty()) return 1;
    if (auto dice = matchDice(text)) {
        const double n = dice->count, s = dice->sides, m = dice->modifier;
        if (!config_.attackReroll || dice->count == 0) return n * (s + 1) / 2 + m;
        // Zero sides would be a division by zero in the re-roll formula, so just the modifier is
        // left.
        if (dice->sides == 0) return m;
        // Each die showing e or less is rolled once more.
        const int e = (dice->sides + 1) / 2;
        // g is the mean of the faces that are kept. For a D6 e is 3 and g is 5, which gives 0.5 *
        // 3.5 + 0.5 * 5 = 4.25. A one-sided die keeps no face above e, hence the 0.
        const double g = e == dice->sides ? 0.0 : (e + 1 + s) / 2;
        return n * ((e / s) * (s + 1) / 2 + (1 - e / s) * g) + m;
    }
    return parseDouble(text).value_or(1.0);
}

// A skill that cannot be read as a number counts as 3. The clamp keeps later additions far from
// overflow.
int MathhammerEngine::parseWeaponSkill(std::string_view text) {
    if (!text.empty() && text.back() == '+') text.remove_suffix(1);
    auto v = parseInt(text);
    return v ? static_cast<int>(std::clamp<long long>(*v, -1000, 1000)) : 3;
}

// A lower result is better, so a positive skill modifier is subtracted and the cover penalty is
// added. BS 4+ with modifier +1 under cover stays at 4.
int MathhammerEngine::getWeaponSkill(const Profile& profile) const {
    const auto own = getWeaponKeywords(profile);
    int penalty = 0;
    // Under these rules cover worsens the shooter's skill, while calculateSaveProbability handles
    // it for the other rules, so it is not counted twice. Cover and indirect fire together still
    // cost one point.
    if (config_.is11eRules && config_.isRanged && (config_.cover || config_.indirectFire >= 1) &&
        !hasKeyword(own, "ignores cover")) {
        penalty = 1;
        Log::debug("Cover (11th edition): -1 to BS");
    }
    int skillModifier = config_.skillModifier;
    // A psychic weapon ignores what makes its skill worse but keeps a bonus, so a modifier of -1
    // becomes 0 and +1 stays.
    if (config_.is11eRules && hasKeyword(own, "psychic")) {
        skillModifier = std::max(skillModifier, 0);
        penalty = 0;
    }
    if (config_.isRanged) {
        const std::string bs = getCharacteristicValue(profile, "BS");
        // The clamp to 2 to 6 leaves a roll of 1 a failure and a roll of 6 a success.
        if (!bs.empty()) return std::clamp(parseWeaponSkill(bs) - skillModifier + penalty, 2, 6);
    }
    const std::string ws = getCharacteristicValue(profile, "WS");
    if (!ws.empty()) return std::clamp(parseWeaponSkill(ws) - skillModifier + penalty, 2, 6);
    return std::clamp(3 - skillModifier + penalty, 2, 6);
}

// Reads three forms: a sum such as "X+2" gives 4 + 2 = 6, a product such as "X*2" gives 4 * 2 = 8,
// and a plain number counts as itself. The text before the sign is not read.
int MathhammerEngine::getWeaponStrength(const Profile& profile) const {
    const std::string text = getCharacteristicValue(profile, "S");
    int strength = 4;
    // A Strength based on the bearer's counts from 4; an unreadable number after the sign reads 4.
    if (auto plus = text.find('+'); plus != std::string::npos) {
        std::string_view rest = std::string_view(text).substr(plus + 1);
        // Just the part up to a further plus sign is read as the number.
        rest = rest.substr(0, rest.find('+'));
        if (auto v = parseInt(rest)) strength = 4 + static_cast<int>(std::clamp<long long>(*v, -1000, 1000));
    } else if (auto star = text.find('*'); star != std::string::npos) {
        if (auto v = parseInt(std::string_view(text).substr(star + 1)))
            strength = 4 * static_cast<int>(std::clamp<long long>(*v, -1000, 1000));
    } else if (auto v = parseInt(text)) {
        strength = static_cast<int>(std::clamp<long long>(*v, -1000, 1000));
    }
    // The modifier is added last and the result held at 1 or more, so the wound roll is not worked
    // out with a Strength of 0 or less.
    return std::max(strength + config_.strengthModifier, 1);
}

// AP is negative in its printed form, and unreadable text counts as 0. The AP modifiers are left
// to calculateSaveProbability.
int MathhammerEngine::getWeaponAP(const Profile& profile) const {
    auto v = parseInt(trim(getCharacteristicValue(profile, "AP")));
    return v ? static_cast<int>(std::clamp<long long>(*v, -1000, 1000)) : 0;
}

// 0 stands for "no range", both for melee and for text without digits; isWithinHalfRange relies on
// that.
int MathhammerEngine::weaponRange(const Profile& profile) const {
    const std::string text = getCharacteristicValue(profile, "Range");
    if (text.empty() || toLower(text).find("melee") != std::string::npos) return 0;
    // Looks for the first digit, so leadingDigits starts on a digit and has a value to give.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] >= '0' && text[i] <= '9')
            return static_cast<int>(*leadingDigits(std::string_view(text).substr(i)));
    return 0;
}

bool MathhammerEngine::isWithinHalfRange(const Profile& profile) const {
    const int range = weaponRange(profile);
    // A distance of 0 means none was set and never counts as half range. Dividing by 2.0 keeps the
    // half of odd ranges: with range 9 a distance of 4 passes and 5 does not.
    return config_.withinRange > 0 && range > 0 && config_.withinRange <= range / 2.0;
}

namespace {

// The value after "<prefix> " of the first keyword beginning with the prefix (any case).
std::optional<std::string> keywordValue(const std::vector<std::string>& keywords, std::string_view prefix) {
    for (const auto& k : keywords) {
        if (!startsWithNoCase(k, prefix)) continue;
        std::size_t i = prefix.size();
        std::size_t j = i;
        while (j < k.size() && isSpace(k[j])) ++j;
        // Without a blank after the prefix, or with nothing behind the blank, there is no value.
        // The search also ends here, because the first keyword with the prefix decides.
        if (j == i || j >= k.size()) return std::nullopt;
        return std::string(trim(std::string_view(k).substr(j)));
    }
    return std::nullopt;
}

bool hasKeywordStartingWith(const std::vector<std::string>& keywords, std::string_view prefix) {
    for (const auto& k : keywords)
        if (startsWithNoCase(k, prefix)) return true;
    return false;
}

}  // namespace

// This is the mean of the bonus; meltaValues gives the same bonus as a distribution for the damage
// step.
double MathhammerEngine::getMeltaBonus(const Profile& profile) const {
    const auto own = getWeaponKeywords(profile);
    if (!hasKeywordStartingWith(own, "melta") || !isWithinHalfRange(profile)) return 0;
    auto value = keywordValue(own, "melta");
    return value ? parseDiceNotation(*value) : 0;
}

// attackCountDistribution builds this number again as a distribution. A rule changed here has to
// change there as well, or its comparison of means discards the distribution.
double MathhammerEngine::getWeaponAttacks(const Profile& profile) const {
    const std::string text(trim(getCharacteristicValue(profile, "A")));
    const double value = parseDiceNotation(text);
    // Under these rules a weapon with this keyword keeps its own number of attacks, untouched by
    // the attacks modifier.
    if (!config_.is11eRules) {
        for (const auto& k : getWeaponKeywords(profile))
            if (toLower(k) == "extra attacks") return value;
    }
    if (config_.attacksModifier == 0) return value;
    // A modifier acts on the number rolled, each roll at least 0: D6 - 2 makes 1.667, not 1.5.
    if (matchDice(text)) {
        double mean = 0;
        for (const auto& [v, p] : valueDistribution(text)) mean += std::max(v + config_.attacksModifier, 0) * p;
        return mean;
    }
    return std::max(value + config_.attacksModifier, 0.0);
}

double MathhammerEngine::getWeaponAttacksWithKeywords(const Profile& profile, int targetModels,
                                                      const std::vector<std::string>& keywords) const {
    // Keyword bonuses are added after the attacks modifier, so the modifier does not act on them.
    double attacks = getWeaponAttacks(profile);
    if (keywords.empty()) return attacks;
    if (hasKeywordStartingWith(keywords, "rapid fire") && isWithinHalfRange(profile))
        if (auto value = keywordValue(keywords, "rapid fire")) attacks += parseDiceNotation(*value);
    // The bonus counts full groups of five: with a value of 1 and 11 models, floor(11 / 5) adds 2
    // attacks, and fewer than five models add none.
    if (auto blast = MathhammerKeywords::perFiveModelsValue(keywords, "blast"))
        attacks += *blast * std::floor(targetModels / 5.0);
    if (config_.is11eRules)
        if (auto cleave = MathhammerKeywords::perFiveModelsValue(keywords, "cleave"))
            attacks += *cleave * std::floor(targetModels / 5.0);
    return attacks;
}

namespace {

// The value texts of the Sustained Hits keywords, upper-cased so that "d3" reads as dice.
std::vector<std::string> sustainedHitsValues(const std::vector<std::string>& keywords) {
    std::vector<std::string> values;
    for (const auto& keyword : keywords) {
        const std::string_view k = trim(keyword);
        if (!startsWithNoCase(k, "sustained hits")) continue;
        // 14 is the length of "sustained hits"; the value starts behind the blanks that follow it.
        std::size_t i = 14;
        std::size_t j = i;
        while (j < k.size() && isSpace(k[j])) ++j;
        // With no blank after the name there is no value to read, as when the keyword ends there.
        if (j == i) continue;
        std::string_view rest = k.substr(j);
        // Anything from a colon on is not part of the value and is cut off before parsing.
        rest = rest.substr(0, rest.find(':'));
        if (rest.empty()) continue;
        std::string upper(trim(rest));
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        values.push_back(std::move(upper));
    }
    return values;
}

}  // namespace

// Takes the larger of the best keyword and the setting, not their sum. A rolled value counts with
// its rounded mean, so "D3" gives 2. resolveAutoStage needs this level just to see whether it is
// at least 1.
int MathhammerEngine::getSustainedHitsLevel(const std::vector<std::string>& keywords) const {
    double best = 0;
    for (const auto& value : sustainedHitsValues(keywords)) best = std::max(best, parseDiceNotation(value));
    const double level = best > config_.sustainedHits ? best : config_.sustainedHits;
    return static_cast<int>(roundHalfAway(level));
}

namespace {

// A whole or fractional count as the two nearest whole counts with the same mean.
std::map<int, double> splitAttackCount(double value) {
    // A value of 2.3 becomes 2 with probability 0.7 and 3 with 0.3. The clamp keeps the cast to
    // int in range and turns negative counts into 0.
    value = std::clamp(value, 0.0, 1e6);
    const double low = std::floor(value);
    const double share = value - low;
    std::map<int, double> out{{static_cast<int>(low), 1 - share}};
    // A whole value stays a single certain entry, with no second one of probability 0.
    if (share > 0) out[static_cast<int>(low) + 1] = share;
    return out;
}

}  // namespace

// Follows the attack re-roll setting; Sustained Hits and Melta call rolledValues with false
// instead, because that re-roll is not meant for them.
std::map<int, double> MathhammerEngine::valueDistribution(std::string_view text) const {
    return rolledValues(text, config_.attackReroll);
}

std::map<int, double> MathhammerEngine::rolledValues(std::string_view text, bool reroll) const {
    if (text.empty()) return {{1, 1.0}};
    if (auto dice = matchDice(text)) {
        // Dice that cannot be summed face by face, or more than 60 of them, are replaced by the
        // two whole numbers around their mean. That loses the spread but bounds the work.
        if (dice->count == 0 || dice->sides < 1 || dice->count > 60) return splitAttackCount(parseDiceNotation(text));
        const int s = dice->sides;
        // One die; with the attack re-roll a die showing e or less is rolled once more.
        const int e = (s + 1) / 2;
        // With the re-roll a D6 shows 1 to 3 with 1/12 each and 4 to 6 with 1/4 each. The mean is
        // 4.25, the same as in parseDiceNotation.
        std::map<int, double> die;
        for (int k = 1; k <= s; ++k)
            die[k] = reroll ? (static_cast<double>(e) / s) / s + (k > e ? 1.0 / s : 0.0) : 1.0 / s;
        // Starts from the modifier as a certain value and adds one independent die at a time.
        std::map<int, double> out{{dice->modifier, 1.0}};
        for (int i = 0; i < dice->count; ++i) out = damage_allocation::addCounts(out, die);
        return out;
    }
    if (auto v = parseDouble(text)) return splitAttackCount(*v);
    return {{1, 1.0}};
}

std::map<int, double> MathhammerEngine::attackCountDistribution(const Profile& profile, int targetModels,
                                                                const std::vector<std::string>& keywords,
                                                                int weaponCount, double expectedAttacks) const {
    // The distribution for one weapon; it is added up over the weapon count further down.
    std::map<int, double> copy;
    bool extraAttacks = false;
    if (!config_.is11eRules)
        for (const auto& k : getWeaponKeywords(profile))
            if (toLower(k) == "extra attacks") extraAttacks = true;
    // Each possible roll is modified and floored at 0 before the probabilities are gathered, so
    // several low rolls can share the entry for 0.
    for (const auto& [value, p] : valueDistribution(trim(getCharacteristicValue(profile, "A"))))
        copy[std::max(value + (extraAttacks ? 0 : config_.attacksModifier), 0)] += p;
    if (hasKeywordStartingWith(keywords, "rapid fire") && isWithinHalfRange(profile))
        if (auto value = keywordValue(keywords, "rapid fire"))
            copy = damage_allocation::addCounts(copy, valueDistribution(*value));
    double perFive = 0;
    if (auto blast = MathhammerKeywords::perFiveModelsValue(keywords, "blast")) perFive += *blast;
    if (config_.is11eRules)
        if (auto cleave = MathhammerKeywords::perFiveModelsValue(keywords, "cleave")) perFive += *cleave;
    // The bonus per five models is not rolled, so it shifts the counts; a fractional product is
    // spread over two neighbours.
    if (perFive != 0) copy = damage_allocation::addCounts(copy, splitAttackCount(perFive * std::floor(targetModels / 5.0)));

    // Each weapon rolls its own number of attacks, so the copies are added as independent values
    // instead of multiplying one roll by the count.
    std::map<int, double> total{{0, 1.0}};
    for (int i = 0; i < std::max(weaponCount, 0); ++i) total = damage_allocation::addCounts(total, copy);
    // The mean is compared with the attacks the earlier stages used, because hit and wound chances
    // were derived from that figure.
    double mean = 0;
    for (const auto& [value, p] : total) mean += value * p;
    // Only a value the reader cannot roll (a count of dice beyond any weapon) misses the mean.
    if (std::abs(mean - expectedAttacks) > 1e-9 * std::max(1.0, expectedAttacks)) return splitAttackCount(expectedAttacks);
    return total;
}

std::map<int, double> MathhammerEngine::sustainedExtraHits(const std::vector<std::string>& keywords) const {
    // The value of the largest mean: a rolled one ("D6") by its faces, one roll per critical
    // hit; a number of the same mean wins the tie.
    std::map<int, double> best{{std::max(config_.sustainedHits, 0), 1.0}};
    // The setting takes part as a plain number and is the value to beat.
    double bestMean = std::max(config_.sustainedHits, 0);
    bool bestRolled = false;
    for (const auto& value : sustainedHitsValues(keywords)) {
        // A plain number is rounded to a whole count and cannot be negative; dice keep their faces
        // and are read without the attack re-roll.
        const bool rolled = matchDice(value).has_value();
        std::map<int, double> faces =
            rolled ? rolledValues(value, false)
                   : std::map<int, double>{{static_cast<int>(roundHalfAway(std::max(parseDiceNotation(value), 0.0))), 1.0}};
        double mean = 0;
        for (const auto& [k, p] : faces) mean += k * p;
        // A fixed "2" replaces an earlier "D3" of equal mean, while a "D3" does not replace a
        // fixed 2. Otherwise the first of equals stays.
        if (mean > bestMean || (mean == bestMean && bestRolled && !rolled)) {
            best = std::move(faces);
            bestMean = mean;
            bestRolled = rolled;
        }
    }
    // A mean below one half counts as no extra hits, and so does a value whose lowest face is
    // negative. A certain 0 is returned, so the map is never empty and breakdownOn may read its
    // last entry.
    if (bestMean < 0.5 || best.begin()->first < 0) return {{0, 1.0}};
    return best;
}

// Built from the same distribution that breakdownOn hands to the damage step, so the mean number
// of hits and the exact calculation agree.
double MathhammerEngine::sustainedHitsMean(const std::vector<std::string>& keywords) const {
    double mean = 0;
    for (const auto& [k, p] : sustainedExtraHits(keywords)) mean += k * p;
    return mean;
}

// A certain 0 stands for "no bonus", whether the keyword, the distance or the value is missing;
// the damage step tests for it.
std::map<int, double> MathhammerEngine::meltaValues(const Profile& profile) const {
    const auto own = getWeaponKeywords(profile);
    if (!hasKeywordStartingWith(own, "melta") || !isWithinHalfRange(profile)) return {{0, 1.0}};
    auto value = keywordValue(own, "melta");
    if (!value) return {{0, 1.0}};
    // A rolled bonus is rolled with every damage roll; a number is read as a whole one.
    if (matchDice(*value)) return rolledValues(*value, false);
    // A fractional number loses its fraction in the cast, and a negative one becomes 0.
    return {{std::max(static_cast<int>(parseDiceNotation(*value)), 0), 1.0}};
}

bool MathhammerEngine::hasLethalHits(const std::vector<std::string>& keywords) const {
    return config_.lethalHits || hasKeyword(keywords, "lethal hits");
}

bool MathhammerEngine::hasDevastatingWounds(const std::vector<std::string>& keywords) const {
    return config_.devastatingWounds || hasKeyword(keywords, "devastating wounds");
}

int MathhammerEngine::calculateKeywordHitModifier(const std::vector<std::string>& keywords) const {
    return config_.stationary && hasKeyword(keywords, "heavy") ? 1 : 0;
}

// True for digits, a "D" of either case and another digit, as in "D6" or "2d3+1". Fixed damage is
// false, so damage re-rolls are not spent on it.
bool MathhammerEngine::isVariableDamage(std::string_view text) {
    text = trim(text);
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i >= text.size() || (text[i] != 'D' && text[i] != 'd')) return false;
    return i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
}

// ---------------------------------------------------------------------------------------------
// Hits, wounds and saves

bool MathhammerEngine::defensiveModifierApplies(int value, std::string_view type) const {
    // An unknown type applies to nothing, so a modifier with a misspelt type is ignored and not
    // treated as "all".
    if (value == 0) return false;
    if (type == "all") return true;
    if (type == "ranged") return config_.isRanged;
    if (type == "melee") return !config_.isRanged;
    return false;
}

HitResult MathhammerEngine::calculateHitResults(const Profile& profile, int weaponSkill,
                                                const std::vector<std::string>& keywords, bool isRanged,
                                                int targetHitModifier, double attacks,
                                                std::string_view targetHitModifierType) const {
    (void)profile;
    int keywordMod = calculateKeywordHitModifier(keywords);
    int configMod = config_.hitModifier;
    int targetMod = defensiveModifierApplies(targetHitModifier, targetHitModifierType) ? targetHitModifier : 0;
    // Each part is floored on its own before the sum. With +1 from the settings and -1 from the
    // target the weapon gets +1, where flooring the sum would give 0.
    if (config_.is11eRules && hasKeyword(keywords, "psychic")) {
        keywordMod = std::max(keywordMod, 0);
        configMod = std::max(configMod, 0);
        targetMod = std::max(targetMod, 0);
    }
    // The cap acts on the sum and not on each part, so +1, +1 and -1 together still make +1.
    const int sum = std::clamp(keywordMod + configMod + targetMod, -1, 1);
    // A bonus lowers the needed roll. The bounds leave a 1 a failure and a 6 a success.
    int needed = std::clamp(weaponSkill - sum, 2, 6);
    int critical = config_.criticalHitOn;

    HitResult r;
    // Automatic hits skip the roll altogether, so there are no critical hits and nothing for
    // Sustained or Lethal Hits to work on.
    if (hasKeyword(keywords, "torrent")) {
        r.normalHits = attacks;
        r.totalHits = attacks;
        return r;
    }
    if (isRanged) {
        // These modes override the modified roll computed above: in overwatch a 6 is needed
        // whatever the skill and modifiers are, and it is also the critical roll.
        if (config_.overwatch) {
            needed = 6;
            critical = 6;
        } else if (config_.is11eRules && config_.indirectFire == 2) {
            needed = 6;
        } else if (config_.is11eRules && config_.indirectFire == 1) {
            // This mode sets a floor: a 3+ becomes 4+, while a 5+ stays as it is.
            needed = std::max(needed, 4);
        }
    }
    // Re-roll levels from the settings and the weapon do not add up; the higher one counts.
    int level = std::max(config_.hitRerollLevel, MathhammerKeywords::weaponRerollLevel(keywords, true));
    // applySingleUseHeuristic repeats this condition for its single re-rolls, so the two have to
    // stay in step.
    if (isRanged && ((config_.overwatch && config_.is11eRules) || effectiveIndirect() >= 1)) level = 0;

    // Ten attacks on 3+ with criticals on 6 and no re-roll give 5 normal and about 1.67 critical
    // hits.
    const Successes s = rerollExpectation(attacks, rollProbability(needed), rollProbability(critical), level);
    r.normalHits = s.normal;
    r.criticalHits = s.critical;
    // The extra hits are kept apart from the criticals that cause them, because with Lethal Hits
    // the critical wounds by itself while its extra hits still have to roll.
    r.sustainedBonus = sustainedHitsMean(keywords) * s.critical;
    r.totalHits = r.normalHits + r.criticalHits + r.sustainedBonus;
    if (Log::debugEnabled())
        Log::debug(fmt::format("=== HIT CALCULATION START === needed {}+ critical {}+ reroll {} attacks {:.3f} -> "
                               "{:.3f} hits === HIT CALCULATION END ===",
                               needed, critical, level, attacks, r.totalHits));
    return r;
}

WoundResult MathhammerEngine::calculateWoundResults(const Profile& profile, int toughness,
                                                    const std::vector<std::string>& keywords,
                                                    const std::vector<std::string>& targetKeywords, bool isRanged,
                                                    double hitsToWound, double automaticWounds,
                                                    int targetWoundModifier, std::string_view targetWoundCondition,
                                                    std::string_view targetWoundModifierType) const {
    (void)isRanged;
    const int s = getWeaponStrength(profile);
    const int t = toughness;
    int targetPart = 0;
    // The target's modifier has to pass two tests, the attack type and the comparison of Strength
    // with Toughness, before it counts.
    if (defensiveModifierApplies(targetWoundModifier, targetWoundModifierType)) {
        if (targetWoundConditionHolds(targetWoundCondition, s, t)) targetPart = targetWoundModifier;
    }
    // The setting has its own condition, while the Lance bonus is added whether or not that
    // condition holds.
    int configPart = attackerWoundConditionHolds(config_.woundModifierCondition, s, t) ? config_.woundModifier : 0;
    if (config_.charged && hasKeyword(keywords, "lance")) configPart += 1;
    // Both sides are summed before the cap of one point, so +2 from the attacker against -1 from
    // the target still gives +1.
    const int needed = std::clamp(baseWoundRoll(s, t) - std::clamp(targetPart + configPart, -1, 1), 2, 6);

    int critical = config_.criticalWoundOn;
    // The target's keywords are normalised once, because each alternative of each Anti keyword is
    // looked up in them.
    std::vector<std::string> targetTags;
    for (const auto& k : targetKeywords) targetTags.push_back(normalize(k));
    // 99 means that no Anti keyword matches; it is above any real threshold, so the comparison
    // below leaves the critical roll alone.
    int anti = 99;
    for (const auto& k : keywords) {
        auto match = matchAnti(k);
        if (!match) continue;
        for (const auto& alt : match->alternatives)
            if (std::find(targetTags.begin(), targetTags.end(), normalize(alt)) != targetTags.end())
                anti = std::min(anti, match->threshold);
    }
    // Anti can make criticals easier but not harder. With 6 needed and Anti 4+, half the dice are
    // critical wounds and none are normal ones, since the critical succeeds by itself.
    if (anti < critical) critical = anti;

    int level = std::max(config_.woundRerollLevel, MathhammerKeywords::weaponRerollLevel(keywords, false));
    // Twin-linked lifts the level to 3, a re-roll of failures, and leaves a higher level as it is.
    if (hasKeyword(keywords, "twin-linked") && level < 3) level = 3;

    const Successes w = rerollExpectation(hitsToWound, rollProbability(needed), rollProbability(critical), level);
    WoundResult r;
    r.normalWounds = w.normal;
    r.criticalWounds = w.critical;
    // The automatic wounds count in the total but not in normalWounds, so the caller has to add
    // them again before the saves.
    r.totalWounds = automaticWounds + w.normal + w.critical;
    if (Log::debugEnabled())
        Log::debug(fmt::format("=== WOUND CALCULATION START === S{} T{} needed {}+ critical {}+ reroll {} -> {:.3f} "
                               "wounds === WOUND CALCULATION END ===",
                               s, t, needed, critical, level, r.totalWounds));
    return r;
}

// Returns the chance that the save succeeds; the caller takes 1 minus it for the wounds that get
// through.
double MathhammerEngine::calculateSaveProbability(const Profile& profile, int save, int invul,
                                                  const std::vector<std::string>& keywords, bool isRanged,
                                                  int targetApModifier, std::string_view targetApModifierType) const {
    const int ap = getWeaponAP(profile);
    const int targetMod = defensiveModifierApplies(targetApModifier, targetApModifierType) ? targetApModifier : 0;
    // Subtracting makes a positive modifier deepen the AP and a negative one weaken it: AP -1 with
    // a target modifier of -1 becomes 0. The upper bound of 0 stops AP from ever improving a save.
    const int apInForce = std::clamp(ap - targetMod - config_.apModifier, -99, 0);
    int modified = save - apInForce;
    // Cover improves the save by one, except for a 3+ save facing AP 0, which stays 3+. A 2+ save
    // worsened to 3 by AP -1 does get back to 2+.
    if (!config_.is11eRules && isRanged && config_.cover && !hasKeyword(keywords, "ignores cover") &&
        !(modified == 3 && save > 2))
        modified -= 1;
    // AP and cover do not touch the invulnerable save; it is used when it is the lower roll, and 0
    // means there is none.
    if (invul > 0 && invul < modified) modified = invul;
    // A roll of 1 fails, so no save is better than 2+.
    modified = std::max(modified, 2);
    // A save of 4 succeeds with 1/2. From 7 on no face of the die is enough.
    return modified >= 7 ? 0.0 : (7 - modified) / 6.0;
}

// ---------------------------------------------------------------------------------------------
// Damage

DamageDistribution MathhammerEngine::parseDamageDistribution(std::string_view text) {
    // An empty set of probabilities tells the caller that the text gave no damage value; the
    // callers then count it as 1.
    DamageDistribution d;
    if (auto dice = matchDice(text)) {
        const int n = dice->count, s = dice->sides, m = dice->modifier;
        if (n < 1 || s < 1) return d;
        // The exact distribution of the sum of the dice.
        const std::vector<double> sums = diceSumProbabilities(std::min(n, 200), s);
        // The index is the sum of the dice before the modifier, so "D3+1" yields 2, 3 and 4 with
        // 1/3 each. Impossible sums are skipped, which makes the first and last keys the true
        // bounds.
        for (std::size_t total = 0; total < sums.size(); ++total)
            if (sums[total] > 0) d.probabilities[static_cast<int>(total) + m] += sums[total];
        d.min = d.probabilities.begin()->first;
        d.max = d.probabilities.rbegin()->first;
        return d;
    }
    if (auto k = parseInt(text); k && text == trim(text)) {
        const int v = static_cast<int>(std::clamp<long long>(*k, -1000000, 1000000));
        d.probabilities[v] = 1.0;
        d.min = d.max = v;
    }
    return d;
}

DamageDistribution MathhammerEngine::applyAllDamageModifiersToDistribution(std::string_view text, const Profile& profile,
                                                                           int targetDamageModifier) const {
    DamageDistribution d = parseDamageDistribution(text);
    // A value of -2 is a code for halving and not a subtraction. The target and the settings can
    // each ask for it, and then the damage is halved twice.
    const int halvings = (targetDamageModifier == -2 ? 1 : 0) + (config_.damageModifier == -2 ? 1 : 0);
    for (int h = 0; h < halvings; ++h) {
        std::map<int, double> next;
        // Each halving rounds up: 5 becomes 3 and then 2. Different rolls can land on the same
        // value, hence the addition.
        for (const auto& [v, p] : d.probabilities) next[static_cast<int>(std::ceil(v / 2.0))] += p;
        d.probabilities = std::move(next);
    }
    // The halving code is left out of the flat sum, otherwise it would also take two points off.
    const int flat = (targetDamageModifier != -2 ? targetDamageModifier : 0) +
                     (config_.damageModifier != -2 ? config_.damageModifier : 0);
    if (flat != 0) {
        std::map<int, double> next;
        // A modified roll deals at least 1: a D3 with -1 gives 1 with 2/3 and 2 with 1/3.
        for (const auto& [v, p] : d.probabilities) next[std::max(v + flat, 1)] += p;
        d.probabilities = std::move(next);
    }
    // The Melta bonus comes last, so it is neither halved nor reduced by the flat modifiers.
    const std::map<int, double> melta = meltaValues(profile);
    if (!d.probabilities.empty() && (melta.size() > 1 || melta.begin()->first != 0))
        d.probabilities = damage_allocation::addCounts(d.probabilities, melta);
    if (d.probabilities.empty()) {
        // Bounds of 1 with no probabilities steer calculateAccurateDamage to its fixed path with
        // one point of damage.
        d.min = d.max = 1;
    } else {
        d.min = d.probabilities.begin()->first;
        d.max = d.probabilities.rbegin()->first;
    }
    return d;
}

// The estimate breakdownOn uses when exact allocation would be too large. It picks the simplest
// formula that fits the case, and the order of the tests matters because the later paths assume
// the earlier ones did not apply.
DamageResult MathhammerEngine::calculateAccurateDamage(std::string_view damageText, int woundsPerModel, int models,
                                                       int feelNoPain, int targetDamageModifier, double woundsThrough,
                                                       const Profile& profile) const {
    const DamageDistribution d = applyAllDamageModifiersToDistribution(damageText, profile, targetDamageModifier);
    DamageResult r;
    // Fixed damage above 1 no longer behaves as fixed once Feel No Pain can stop single points, so
    // it goes to a later path. A single point is either stopped or not, which one factor
    // describes.
    if (d.min == d.max && (feelNoPain < 1 || d.min == 1)) {
        Log::debug("Path 1: Fixed damage calculation");
        r = calculateFixedDamage(d.min, woundsPerModel, feelNoPain, woundsThrough);
    } else if (models == 1 || (woundsPerModel == 1 && feelNoPain < 1)) {
        Log::debug("Path 2: Variable damage simple calculation (single model or 1-wound models without Feel No Pain)");
        r = calculateVariableDamageSimple(d.probabilities, woundsPerModel, feelNoPain, woundsThrough);
    } else {
        Log::debug("Path 3: Complex calculation (simulation for variable damage with Feel No Pain or "
                   "multi-wound/multi-model)");
        r = calculateVariableDamageComplex(d.probabilities, woundsPerModel, models, feelNoPain, woundsThrough);
    }
    // A unit cannot lose more than it has.
    r.damage = std::min(r.damage, static_cast<double>(std::max(models, 0)) * std::max(woundsPerModel, 0));
    r.modelsKilled = std::min(r.modelsKilled, static_cast<double>(std::max(models, 0)));
    return r;
}

DamageResult MathhammerEngine::calculateFixedDamage(int damage, int woundsPerModel, int feelNoPain,
                                                    double woundsThrough) const {
    // Points beyond one model's wounds are lost, hence the minimum. Damage 3 against 2 wounds with
    // Feel No Pain 5+ gives 2 * 2/3, about 1.33 per wound.
    const double e = std::min(damage, woundsPerModel) * (1 - calculateFeelNoPainProbability(feelNoPain));
    return {woundsThrough * e, calculateModelsKilledFromFixedDamage(woundsPerModel, woundsThrough, e)};
}

DamageResult MathhammerEngine::calculateVariableDamageSimple(const std::map<int, double>& probabilities,
                                                             int woundsPerModel, int feelNoPain,
                                                             double woundsThrough) const {
    // Feel No Pain is applied as one factor on the capped mean, not point by point.
    const double e = (1 - calculateFeelNoPainProbability(feelNoPain)) *
                     calculateAverageDamageWithRerolls(probabilities, woundsPerModel);
    return {woundsThrough * e, calculateModelsKilledFromFixedDamage(woundsPerModel, woundsThrough, e)};
}

double MathhammerEngine::calculateAverageDamageWithRerolls(const std::map<int, double>& probabilities,
                                                           int woundsPerModel) const {
    double capped = 0;
    // A D6 against 3 wounds is worth (1 + 2 + 3 * 4) / 6 = 2.5. With the re-roll the 1 and the 2
    // are each worth 2.5 as well, which gives 17/6, about 2.83.
    for (const auto& [k, p] : probabilities) capped += std::min(k, woundsPerModel) * p;
    if (!config_.damageReroll) return capped;
    double mean = 0;
    for (const auto& [k, p] : probabilities) mean += k * p;
    // A re-rolled value is worth what a fresh roll is worth against these models: the capped mean.
    double sum = 0;
    for (const auto& [k, p] : probabilities)
        sum += (k < mean && k < woundsPerModel ? capped : std::min(k, woundsPerModel)) * p;
    return sum;
}

DamageResult MathhammerEngine::calculateFractionalWoundDamage(const std::map<int, double>& probabilities,
                                                              int woundsPerModel, int feelNoPain,
                                                              double woundsThrough) const {
    // Less than one expected wound leaves no sequence of wounds to follow, so a single capped mean
    // is scaled. The damage re-roll is not applied, just as for the last partial wound in
    // expectedSequentialDamage.
    const double pass = 1 - calculateFeelNoPainProbability(feelNoPain);
    double e = 0;
    for (const auto& [k, p] : probabilities) e += std::min(k, woundsPerModel) * pass * p;
    return {woundsThrough * e, calculateModelsKilledFromFixedDamage(woundsPerModel, woundsThrough, e)};
}

DamageResult MathhammerEngine::calculateVariableDamageComplex(const std::map<int, double>& probabilities,
                                                              int woundsPerModel, int models, int feelNoPain,
                                                              double woundsThrough) const {
    if (woundsThrough < 1) return calculateFractionalWoundDamage(probabilities, woundsPerModel, feelNoPain, woundsThrough);
    return expectedSequentialDamage(probabilities, woundsPerModel, models, feelNoPain, woundsThrough);
}

// Follows the probability of each state of the unit, wound after wound, instead of drawing random
// runs, so equal input gives equal output.
DamageResult MathhammerEngine::expectedSequentialDamage(const std::map<int, double>& probabilities, int woundsPerModel,
                                                        int models, int feelNoPain, double woundsThrough) const {
    DamageResult result;
    const int w = woundsPerModel;
    const int n = models;
    if (woundsThrough <= 0 || w < 1 || n < 1 || probabilities.empty()) return result;
    const double pIgnore = calculateFeelNoPainProbability(feelNoPain);

    // One whole wound: the damage roll with its re-roll, then Feel No Pain point by point.
    const std::map<int, double> rolled = rerolledDamage(probabilities, w, config_.damageReroll);
    // Whole wounds use the damage with its re-roll, the final fraction uses the damage as first
    // rolled. Feel No Pain is applied after the re-roll in both the exact and this calculation.
    const std::map<int, double> wholeThrough = throughFeelNoPain(rolled, pIgnore);
    const std::map<int, double> lastThrough = throughFeelNoPain(probabilities, pIgnore);

    // state[kills * w + (remaining - 1)]: probability that the current model has `remaining`
    // wounds left after `kills` models died; `dead` holds the unit destroyed.
    const std::size_t states = static_cast<std::size_t>(n) * w;
    // Two buffers are needed because each wound must start from the states before it; writing into
    // the same one would apply a wound twice.
    std::vector<double> state(states, 0.0), next(states, 0.0);
    // The start is certain: no model dead and the first one at full wounds, which is index w - 1.
    state[w - 1] = 1.0;
    double dead = 0;
    const double whole = std::floor(woundsThrough);
    const double fraction = woundsThrough - whole;
    for (double step = 0; step < whole; ++step) {
        std::fill(next.begin(), next.end(), 0.0);
        double alive = 0;
        for (int kills = 0; kills < n; ++kills)
            for (int remaining = 1; remaining <= w; ++remaining) {
                const double p = state[kills * w + remaining - 1];
                if (p == 0) continue;
                for (const auto& [t, q] : wholeThrough) {
                    // Damage is limited to what the current model has left; the rest is lost and
                    // does not reach the next model.
                    const int dealt = std::min(std::max(t, 0), remaining);
                    result.damage += p * q * dealt;
                    const int left = remaining - dealt;
                    if (left > 0) {
                        next[kills * w + left - 1] += p * q;
                        alive += p * q;
                    } else if (kills + 1 < n) {
                        // The next model starts at full wounds, which is the last slot of its row.
                        next[(kills + 1) * w + w - 1] += p * q;
                        alive += p * q;
                    } else {
                        dead += p * q;
                    }
                }
            }
        state.swap(next);
        // Once practically all probability lies on the destroyed unit, further wounds would change
        // nothing.
        if (alive < 1e-15) break;
    }
    double kills = dead * n;
    for (int k = 0; k < n; ++k)
        for (int remaining = 1; remaining <= w; ++remaining) {
            const double p = state[k * w + remaining - 1];
            if (p == 0) continue;
            if (fraction <= 0) {
                // A wounded model counts as a fraction of a kill: with 3 wounds each, two dead
                // models and one with 1 wound left count as 2.67.
                kills += p * (k + static_cast<double>(w - remaining) / w);
                continue;
            }
            for (const auto& [t, q] : lastThrough) {
                // The remaining fraction is handled by scaling the damage of one more wound, not
                // by rolling whether that wound happens.
                const double dealt = std::min(std::max(t, 0) * fraction, static_cast<double>(remaining));
                result.damage += p * q * dealt;
                const double left = remaining - dealt;
                // The tolerance treats a model left with a rounding remainder as dead.
                if (left <= 1e-12) kills += p * q * (k + 1);
                else kills += p * q * (k + (left < w ? (w - left) / w : 0.0));
            }
        }
    result.modelsKilled = kills;
    return result;
}

DamageResult MathhammerEngine::simulateVariableDamageWithDistribution(const std::map<int, double>& probabilities,
                                                                     int woundsPerModel, int models, int feelNoPain,
                                                                     double woundsThrough, DiceRandom& random) const {
    // The number of runs doubles when models times wounds reaches 50: 30 models and 2 wounds make
    // 60, so 10000 runs.
    const int runs = models * woundsThrough >= 50 ? 10000 : 5000;
    DamageResult sum;
    for (int i = 0; i < runs; ++i) {
        const DamageResult one = simulateSingleScenarioWithModelsKilled(probabilities, woundsPerModel, models, feelNoPain,
                                                                        woundsThrough, random);
        sum.damage += one.damage;
        sum.modelsKilled += one.modelsKilled;
    }
    return {sum.damage / runs, sum.modelsKilled / runs};
}

// One random run of the same sequence that expectedSequentialDamage follows by probability: whole
// wounds first, then the fraction, with the damage beyond each model lost.
DamageResult MathhammerEngine::simulateSingleScenarioWithModelsKilled(const std::map<int, double>& probabilities,
                                                                     int woundsPerModel, int models, int feelNoPain,
                                                                     double woundsThrough, DiceRandom& random) const {
    DamageResult r;
    const int w = woundsPerModel;
    if (woundsThrough <= 0 || w < 1 || models < 1) return r;
    double left = w;
    int killed = 0;
    const double whole = std::floor(woundsThrough);
    // The loop stops early when the unit is destroyed, so no dice are drawn for wounds without a
    // target.
    for (double i = 0; i < whole && killed < models; ++i) {
        const int through = applyFeelNoPainToDamage(rollDamageWithReroll(probabilities, w, false, random), feelNoPain, random);
        const double dealt = std::min<double>(through, left);
        left -= dealt;
        r.damage += dealt;
        if (left <= 0) {
            ++killed;
            left = w;
        }
    }
    const double f = woundsThrough - whole;
    if (f > 0 && killed < models) {
        // rollDamage marks the roll as already re-rolled, so the partial wound gets no damage
        // re-roll.
        const int through = applyFeelNoPainToDamage(rollDamage(probabilities, w, random), feelNoPain, random);
        const double dealt = std::min(through * f, left);
        left -= dealt;
        r.damage += dealt;
        if (left <= 1e-12) {
            ++killed;
            left = w;
        }
    }
    r.modelsKilled = killed;
    // The model left wounded adds its lost share; a dead or untouched one adds nothing more.
    if (killed < models && left > 0 && left < w) r.modelsKilled += (w - left) / w;
    return r;
}

int MathhammerEngine::rollDamage(const std::map<int, double>& probabilities, int woundsPerModel,
                                 DiceRandom& random) const {
    return rollDamageWithReroll(probabilities, woundsPerModel, true, random);
}

int MathhammerEngine::rollDamageWithReroll(const std::map<int, double>& probabilities, int woundsPerModel,
                                           bool alreadyRerolled, DiceRandom& random) const {
    // Without probabilities the roll counts as 1, the same value used elsewhere for unreadable
    // damage.
    if (probabilities.empty()) return 1;
    auto draw = [&] {
        const double r = std::round(random.uniform() * 1e6) / 1e6;
        double sum = 0;
        for (const auto& [k, p] : probabilities) {
            // Walks up the summed probabilities until they reach the drawn number. The value after
            // the loop covers sums that rounding left just short of it.
            sum += p;
            if (sum >= r) return k;
        }
        return probabilities.rbegin()->first;
    };
    int roll = draw();
    if (config_.damageReroll && !alreadyRerolled) {
        double mean = 0;
        for (const auto& [k, p] : probabilities) mean += k * p;
        // The same condition as in rerolledDamage: below the mean and not enough to kill a fresh
        // model. The second roll stands even when it is lower.
        if (roll < mean && roll < woundsPerModel) roll = draw();
    }
    return roll;
}

int MathhammerEngine::applyFeelNoPainToDamage(int damage, int feelNoPain, DiceRandom& random) {
    // A value below 1 means the target has no Feel No Pain. Otherwise each point needs its own
    // die: with 5+ a point gets through on 1 to 4.
    if (feelNoPain < 1) return damage;
    int through = 0;
    for (int i = 0; i < damage; ++i)
        if (random.die() < feelNoPain) ++through;
    return through;
}

double MathhammerEngine::calculateModelsKilledFromFixedDamage(int woundsPerModel, double woundsThrough,
                                                              double damagePerWound) {
    const int w = woundsPerModel;
    const double x = woundsThrough;
    const double e = damagePerWound;
    if (x <= 0 || w < 1) return 0;
    // The rounded damage serves just for the test whether hits divide a model's wounds evenly; the
    // walk itself uses the unrounded value.
    const long long rounded = roundHalfAway(e);
    // Below half a point per wound the rounded damage is 0 and the test has no meaning: proportional.
    const bool woundByWound = e != 1 && w != 1 && x * e >= w && rounded >= 1 && w % rounded != 0 && e < w && x > 1;
    // When hits divide the wounds evenly, or too few get through, the share of wounds removed is a
    // fair count: 3 wounds of damage 1 against 2-wound models give 1.5.
    if (!woundByWound) return x * std::min(e, static_cast<double>(w)) / w;
    double killed = 0;
    double left = w;
    const double whole = std::floor(x);
    // Each wound is taken off the current model, and the excess is lost. Four wounds of damage 2
    // against 3-wound models kill 2, where the proportional count would say 2.67.
    for (double i = 0; i < whole; ++i) {
        left -= e;
        if (left <= 1e-12) {
            killed += 1;
            left = w;
        }
    }
    const double f = x - whole;
    // The fractional wound takes off its share of the damage, after the whole wounds.
    if (f > 0) {
        left -= e * f;
        if (left <= 1e-12) {
            killed += 1;
            left = w;
        }
    }
    if (left > 0 && left < w) killed += (w - left) / w;
    return killed;
}

// A 5+ ignores a point with 1/3. Anything outside 1 to 6 counts as no Feel No Pain.
double MathhammerEngine::calculateFeelNoPainProbability(int feelNoPain) {
    return feelNoPain >= 1 && feelNoPain <= 6 ? (7 - feelNoPain) / 6.0 : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Weapon breakdown and single-use dice

std::vector<std::string> MathhammerEngine::resolvedKeywords(const Profile& profile,
                                                            const std::vector<std::string>& targetKeywords) const {
    return MathhammerKeywords::resolveTargetRestricted(getWeaponKeywords(profile), targetKeywords);
}

// The null pointer makes the weapon meet a fresh unit, with no state passed on to a later weapon.
WeaponBreakdown MathhammerEngine::calculateWeaponBreakdown(const Profile& profile, const TargetValues& target,
                                                           int weaponCount) const {
    return breakdownOn(profile, target, weaponCount, nullptr);
}

std::vector<WeaponBreakdown> MathhammerEngine::calculateUnitBreakdowns(const std::vector<Profile>& profiles,
                                                                      const std::vector<int>& counts,
                                                                      const TargetValues& target) const {
    std::vector<WeaponBreakdown> out;
    out.reserve(profiles.size());
    // Holds the state of the unit between weapons; breakdownOn reads it and replaces it after each
    // exact allocation.
    std::vector<double> unit;
    bool exact = true;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // A profile without a matching entry in the counts is taken once.
        const int count = i < counts.size() ? counts[i] : 1;
        WeaponBreakdown b = breakdownOn(profiles[i], target, count, exact ? &unit : nullptr);
        // Once a weapon's damage is an estimate, the unit it leaves is unknown: the later
        // weapons start from a fresh unit and are estimates too.
        if (b.estimated) exact = false;
        else if (!exact) b.estimated = b.damage > 0;
        out.push_back(std::move(b));
    }
    return out;
}

WeaponBreakdown MathhammerEngine::breakdownOn(const Profile& profile, const TargetValues& target, int weaponCount,
                                              std::vector<double>* unit) const {
    // The keywords are resolved against this target before anything else, so each stage that gets
    // the list sees the same ones.
    const auto keywords = resolvedKeywords(profile, target.keywords);
    WeaponBreakdown b;
    b.name = profile.name;
    b.count = weaponCount;
    b.attacks = getWeaponAttacksWithKeywords(profile, target.number, keywords) * weaponCount;

    const HitResult hits = calculateHitResults(profile, getWeaponSkill(profile), keywords, config_.isRanged,
                                               target.hitModifier, b.attacks, target.hitModifierType);
    b.hits = hits.totalHits;
    const bool lethal = hasLethalHits(keywords);
    // With Lethal Hits the critical hits skip the wound roll, but the extra hits they caused do
    // not. For 5 normal, 2 critical and 2 extra hits, 7 roll and 2 wound automatically.
    const double rolling = lethal ? hits.normalHits + hits.sustainedBonus : hits.totalHits;
    const double automatic = lethal ? hits.criticalHits : 0;
    const WoundResult wounds =
        calculateWoundResults(profile, target.toughness, keywords, target.keywords, config_.isRanged, rolling, automatic,
                              target.woundModifier, target.woundModifierCondition, target.woundModifierType);
    b.wounds = wounds.totalWounds;

    const int typed = config_.isRanged ? target.invulRanged : target.invulMelee;
    // Combines the general invulnerable save with the one for this kind of attack.
    const int invul = lowerPositiveRoll(target.invul, typed);
    const double saved = calculateSaveProbability(profile, target.save, invul, keywords, config_.isRanged,
                                                  target.apModifier, target.apModifierType);
    // Devastating criticals bypass the save and are kept out of failedSaves. With 3 normal and 1
    // critical wounds and a save of 1/2, that makes 1.5 failed saves plus 1 devastating wound;
    // without the keyword it is 2 failed saves.
    if (hasDevastatingWounds(keywords)) {
        b.failedSaves = (wounds.normalWounds + automatic) * (1 - saved);
        b.devastatingWounds = wounds.criticalWounds;
    } else {
        b.failedSaves = (wounds.normalWounds + automatic + wounds.criticalWounds) * (1 - saved);
    }

    const int psychic = hasKeyword(keywords, "psychic") ? target.fnpPsychic : 0;
    const int normalFnp = lowerPositiveRoll(target.feelNoPain, psychic);
    // Devastating damage uses this roll, which also takes the target's protection against mortal
    // wounds into account, while failed saves use the normal one.
    const int mortalFnp = lowerPositiveRoll(lowerPositiveRoll(target.feelNoPain, target.fnpMortal), psychic);
    const std::string damageText = getCharacteristicValue(profile, "D");

    // Exactly as the dice give it: every count of wounds through, allocated model by model.
    damage_allocation::AttackDiceChances dice;
    dice.torrent = hasKeyword(keywords, "torrent");
    // The expected counts are divided back into chances per die, which then already contain
    // modifiers and re-rolls. With nothing rolled the chances keep their defaults, avoiding a
    // division by zero.
    if (b.attacks > 0) {
        dice.hitNormal = hits.normalHits / b.attacks;
        dice.hitCritical = hits.criticalHits / b.attacks;
    }
    dice.extraHits = sustainedExtraHits(keywords);
    dice.lethalHits = lethal;
    if (rolling > 0) {
        dice.woundNormal = wounds.normalWounds / rolling;
        dice.woundCritical = wounds.criticalWounds / rolling;
    }
    dice.devastatingWounds = hasDevastatingWounds(keywords);
    dice.saved = saved;
    const auto attackCounts = attackCountDistribution(profile, target.number, keywords, weaponCount, b.attacks);
    // The largest possible count, not the mean, decides whether the exact step is affordable.
    const int mostAttacks = attackCounts.empty() ? 0 : attackCounts.rbegin()->first;
    const int mostExtra = dice.extraHits.rbegin()->first;
    // Widened to 64 bits before multiplying, so a large unit cannot overflow an int.
    const long long unitSize = static_cast<long long>(std::max(target.number, 0)) * std::max(target.wounds, 0);
    if (b.attacks <= 0) {
        // Nothing to roll.
    } else if (static_cast<long long>(mostAttacks) * (1 + mostExtra) <= kExactDamageMostWounds &&
               unitSize <= kExactDamageLargestUnit) {
        std::map<int, double> roll =
            applyAllDamageModifiersToDistribution(damageText, profile, target.damageModifier).probabilities;
        if (roll.empty()) roll = {{1, 1.0}};  // a damage that cannot be read deals 1
        // The re-roll has to come before Feel No Pain, because the choice to roll again looks at
        // the damage rolled and not at what is left of it.
        roll = rerolledDamage(roll, target.wounds, config_.damageReroll);
        const auto through = damage_allocation::woundsThrough(dice, attackCounts);
        // Failed saves and devastating wounds share one allocation but bring separate damage
        // distributions, since their Feel No Pain rolls can differ.
        auto result = damage_allocation::allocate(
            through, throughFeelNoPain(roll, calculateFeelNoPainProbability(normalFnp)),
            throughFeelNoPain(roll, calculateFeelNoPainProbability(mortalFnp)), target.wounds, target.number, unit);
        b.damage = result.damage;
        b.devastatingDamage = b.devastatingWounds > 0 ? result.devastatingDamage : 0;
        b.modelsKilled = result.modelsKilled;
        // Hands the worn-down unit to the next weapon of calculateUnitBreakdowns; with a null
        // pointer the state is dropped.
        if (unit) *unit = std::move(result.state);
    } else if (b.devastatingWounds > 0) {
        b.estimated = true;
        // Beyond any real game: the per-wound expectation, each group on its own.
        const DamageResult dev = calculateAccurateDamage(damageText, target.wounds, target.number, mortalFnp,
                                                         target.damageModifier, b.devastatingWounds, profile);
        b.devastatingDamage = dev.damage;
        b.damage = dev.damage;
        b.modelsKilled = dev.modelsKilled;
        // Each group was computed against a full unit, so the sum can exceed what the unit has;
        // the limits at the end take care of that.
        if (b.failedSaves > 0) {
            const DamageResult normal = calculateAccurateDamage(damageText, target.wounds, target.number, normalFnp,
                                                                target.damageModifier, b.failedSaves, profile);
            b.damage += normal.damage;
            b.modelsKilled += normal.modelsKilled;
        }
    } else {
        b.estimated = true;
        const DamageResult normal = calculateAccurateDamage(damageText, target.wounds, target.number, normalFnp,
                                                            target.damageModifier, b.failedSaves, profile);
        b.damage = normal.damage;
        b.modelsKilled = normal.modelsKilled;
    }
    // Applies to the exact and the estimated result alike. Negative sizes count as 0.
    b.damage = std::min(b.damage, static_cast<double>(std::max(target.number, 0)) * std::max(target.wounds, 0));
    b.modelsKilled = std::min(b.modelsKilled, static_cast<double>(std::max(target.number, 0)));
    if (Log::debugEnabled())
        Log::debug(fmt::format("Breakdown {} x{}: {:.3f} attacks, {:.3f} hits, {:.3f} wounds, {:.3f} failed saves, "
                               "{:.3f} devastating, {:.3f} damage, {:.3f} killed",
                               b.name, b.count, b.attacks, b.hits, b.wounds, b.failedSaves, b.devastatingWounds,
                               b.damage, b.modelsKilled));
    return b;
}

namespace {

struct Rates {
    double hit = 0, wound = 0, through = 0;
};

// Sustained Hits can make more hits than attacks, so the rates are capped at 1: 12 hits from 10
// attacks count as 1. A stage with no input has rate 0.
Rates ratesOf(const WeaponBreakdown& b) {
    Rates r;
    r.hit = b.attacks > 0 ? std::clamp(b.hits / b.attacks, 0.0, 1.0) : 0;
    r.wound = b.hits > 0 ? std::clamp(b.wounds / b.hits, 0.0, 1.0) : 0;
    r.through = b.wounds > 0 ? std::clamp(b.totalWoundsToDamage() / b.wounds, 0.0, 1.0) : 0;
    return r;
}

}  // namespace

// Returns 1 for the hit roll and 2 for the wound roll. The order of the tests is a ranking: a
// weapon with both Devastating Wounds and Lethal Hits uses its die on the wound roll.
int MathhammerEngine::resolveAutoStage(const WeaponBreakdown& breakdown, const std::vector<std::string>& keywords,
                                       bool isFlip) const {
    if (hasKeyword(keywords, "torrent")) return 2;
    if (hasDevastatingWounds(keywords)) return 2;
    if (hasLethalHits(keywords) || getSustainedHitsLevel(keywords) >= 1) return 1;
    const Rates r = ratesOf(breakdown);
    if (r.hit == r.wound) return 2;
    // A flip succeeds for sure and is worth most where dice fail most; a re-roll may fail again
    // and goes where success is likelier. With hits at 1/2 and wounds at 2/3, the flip goes to the
    // hit roll and the re-roll to the wound roll.
    if (r.hit < r.wound) return isFlip ? 1 : 2;
    return isFlip ? 2 : 1;
}

std::vector<WeaponBreakdown> MathhammerEngine::applySingleUseHeuristic(const std::vector<WeaponBreakdown>& breakdowns,
                                                                       const std::vector<Profile>& profiles,
                                                                       const std::vector<std::string>& targetKeywords,
                                                                       int targetWoundsPerModel, int targetDamageModifier,
                                                                       int targetFeelNoPain) const {
    if (breakdowns.empty()) return breakdowns;
    const std::size_t n = std::min(breakdowns.size(), profiles.size());
    std::vector<std::vector<std::string>> keywords(n);
    bool keywordUses = false;
    for (std::size_t i = 0; i < n; ++i) {
        keywords[i] = resolvedKeywords(profiles[i], targetKeywords);
        if (MathhammerKeywords::stageCounts(keywords[i], "Single Reroll") != StageCounts{} ||
            MathhammerKeywords::stageCounts(keywords[i], "Flip to 6") != StageCounts{})
            keywordUses = true;
    }
    const bool configUses = config_.singleRerollStage != 0 || config_.flipStage != 0 || config_.rerollOneDamage != 0;
    // Without any single-use effect the breakdowns go back unchanged.
    if (!configUses && !keywordUses) return breakdowns;

    // The uses granted by the settings go to the weapon with the most damage, the first one on a
    // tie. Uses from keywords stay with their own weapon.
    std::size_t top = 0;
    for (std::size_t i = 1; i < breakdowns.size(); ++i)
        if (breakdowns[i].damage > breakdowns[top].damage) top = i;

    // Gains are worked out from the original breakdowns and written to this copy, so one weapon's
    // gain cannot influence another's.
    std::vector<WeaponBreakdown> out = breakdowns;
    std::string gainsLine;
    for (std::size_t i = 0; i < n; ++i) {
        const WeaponBreakdown& b = breakdowns[i];
        // A weapon that deals no damage has no rate to build a gain on, and the kills below are
        // divided by its damage.
        if (b.damage <= 0) continue;
        const auto& kw = keywords[i];
        const StageCounts rr = MathhammerKeywords::stageCounts(kw, "Single Reroll");
        const StageCounts fl = MathhammerKeywords::stageCounts(kw, "Flip to 6");
        int hitRerolls = rr.hit, woundRerolls = rr.wound, hitFlips = fl.hit, woundFlips = fl.wound;
        // Uses that fit either roll are given as a block to the stage chosen for this weapon.
        if (rr.either > 0) (resolveAutoStage(b, kw, false) == 1 ? hitRerolls : woundRerolls) += rr.either;
        if (fl.either > 0) (resolveAutoStage(b, kw, true) == 1 ? hitFlips : woundFlips) += fl.either;
        int damageRerolls = 0;
        if (i == top) {
            // Stage 1 is the hit roll and 2 the wound roll. Stage 3 gives the full count to both,
            // and 4 leaves the choice to resolveAutoStage.
            auto grant = [&](int stage, int count, bool flip, int& hit, int& wound) {
                if (stage == 1) hit += count;
                else if (stage == 2) wound += count;
                else if (stage == 3) {
                    hit += count;
                    wound += count;
                } else if (stage == 4) {
                    (resolveAutoStage(b, kw, flip) == 1 ? hit : wound) += count;
                }
            };
            grant(config_.singleRerollStage, config_.singleRerollCount, false, hitRerolls, woundRerolls);
            grant(config_.flipStage, config_.flipCount, true, hitFlips, woundFlips);
            damageRerolls = config_.rerollOneDamage;
        }
        if (hitRerolls <= 0 && woundRerolls <= 0 && hitFlips <= 0 && woundFlips <= 0 && damageRerolls <= 0) continue;

        const Rates rate = ratesOf(b);
        const double toDamage = b.totalWoundsToDamage();
        // g is the average damage per wound that reaches the damage step, over normal and
        // devastating wounds together; perDev is the same for devastating ones alone.
        const double g = toDamage > 0 ? b.damage / toDamage : 0;
        const double devShare = toDamage > 0 ? std::clamp(b.devastatingWounds / toDamage, 0.0, 1.0) : 0;
        const double perDev = b.devastatingWounds > 0 ? b.devastatingDamage / b.devastatingWounds : g;
        const bool torrent = hasKeyword(kw, "torrent");
        const bool lethal = hasLethalHits(kw);
        const bool devastating = hasDevastatingWounds(kw);
        const double sustained = sustainedHitsMean(kw);

        double dHits = 0, dWounds = 0, dFailed = 0, dDev = 0, dDevDamage = 0, dDamage = 0;
        // Takes extra wounds and carries them through saves and damage at the weapon's existing
        // rates, split into failed saves and devastating wounds in their present proportion. The
        // total uses g, which already blends both kinds, so the devastating part is not added to
        // it again.
        auto passOn = [&](double t) {
            const double through = t * rate.through;
            dFailed += (1 - devShare) * through;
            dDev += devShare * through;
            dDevDamage += devShare * through * perDev;
            dDamage += through * g;
            dWounds += t;
        };

        // Expected failed hit rolls. Flips use them up first, so the re-rolls below work on what
        // is left.
        double missed = (1 - rate.hit) * b.attacks;
        if (hitFlips > 0 && !torrent && missed > 0) {
            const double k = std::min<double>(hitFlips, missed);
            // A flipped die is a critical hit, so it brings itself and the Sustained Hits. With
            // one extra hit and a wound rate of 1/2, a flip gives 2 hits and 1 wound, or 1.5
            // wounds when Lethal Hits makes the first one automatic.
            dHits += (sustained + 1) * k;
            passOn(lethal ? k * (sustained * rate.wound + 1) : (sustained + 1) * k * rate.wound);
            missed -= k;
        }
        // Besides the cases where hit re-rolls are forbidden, level 3 and above already rolls each
        // failure again, and no die is rolled a third time.
        const bool hitRerollsBarred =
            torrent || (config_.isRanged && ((config_.overwatch && config_.is11eRules) || effectiveIndirect() >= 1)) ||
            std::max(config_.hitRerollLevel, MathhammerKeywords::weaponRerollLevel(kw, true)) >= 3;
        if (!hitRerollsBarred && hitRerolls > 0 && missed > 0) {
            // Each re-roll succeeds at the weapon's hit rate, and there can be no more of them
            // than missed dice.
            const double k = std::min<double>(hitRerolls, missed) * rate.hit;
            dHits += k;
            passOn(k * rate.wound);
        }
        double failedWoundRolls = (1 - rate.wound) * b.hits;
        if (woundFlips > 0 && failedWoundRolls > 0) {
            const double k = std::min<double>(woundFlips, failedWoundRolls);
            dWounds += k;
            // A flipped wound roll is critical. With Devastating Wounds it goes straight to
            // damage, otherwise it still has to get past the save at the usual rate.
            if (devastating) {
                dDev += k;
                dDevDamage += k * perDev;
                dDamage += k * perDev;
            } else {
                dFailed += k * rate.through;
                dDamage += k * rate.through * g;
            }
            failedWoundRolls -= k;
        }
        // The same rule as in calculateWoundResults; both must change together, or a die could be
        // re-rolled twice.
        int woundLevel = std::max(config_.woundRerollLevel, MathhammerKeywords::weaponRerollLevel(kw, false));
        if (hasKeyword(kw, "twin-linked") && woundLevel < 3) woundLevel = 3;
        if (woundLevel < 3 && woundRerolls > 0 && failedWoundRolls > 0)
            passOn(std::min<double>(woundRerolls, failedWoundRolls) * rate.wound);

        const std::string damageText = getCharacteristicValue(profiles[i], "D");
        // The number of damage rolls that can be chosen from, taken as the wounds reaching the
        // damage step before the gains above.
        double rolls = toDamage;
        if (damageRerolls > 0 && rolls > 0 && isVariableDamage(damageText)) {
            const DamageDistribution dist =
                applyAllDamageModifiersToDistribution(damageText, profiles[i], targetDamageModifier);
            const double mu = dist.mean();
            double cappedMean = 0;
            // What a fresh roll is worth against one of these models, since damage beyond its
            // wounds is lost.
            for (const auto& [k, p] : dist.probabilities) cappedMean += std::min(k, targetWoundsPerModel) * p;
            const double pass = 1 - calculateFeelNoPainProbability(targetFeelNoPain);
            // Each re-roll is spent on the lowest of the rolls. The lowest is k with probability
            // S(k-)^rolls - S(k)^rolls, and replacing it gains the capped mean minus k. For two D6
            // against models of 6 wounds that is (11 * 2.5 + 9 * 1.5 + 7 * 0.5) / 36, about 1.24.
            for (int r = 0; r < damageRerolls && rolls > 0; ++r) {
                double gain = 0;
                double previousExceed = 1;  // S(k-)
                double exceed = 1;
                for (const auto& [k, p] : dist.probabilities) {
                    exceed = std::max(exceed - p, 0.0);  // S(k): one roll exceeds k
                    // The condition for a re-roll is the same as in rerolledDamage, so high rolls
                    // are left alone.
                    if (k < mu && k < targetWoundsPerModel)
                        gain += (std::pow(previousExceed, rolls) - std::pow(exceed, rolls)) *
                                std::max(cappedMean - k, 0.0);
                    previousExceed = exceed;
                }
                // Feel No Pain takes its share of the gained points as well.
                dDamage += gain * pass;
                // The die just used is no longer available to the next re-roll.
                rolls -= 1;
            }
        }
        if (dDamage <= 0) continue;
        WeaponBreakdown raised = b;
        raised.hits += dHits;
        raised.wounds += dWounds;
        raised.failedSaves += dFailed;
        raised.devastatingWounds += dDev;
        raised.devastatingDamage += dDevDamage;
        raised.damage += dDamage;
        // Kills grow in proportion to damage: 2 kills at 4 damage become 2.5 at 5.
        raised.modelsKilled = b.modelsKilled * (b.damage + dDamage) / b.damage;
        out[i] = raised;
        gainsLine += fmt::format("{}{} +{:.2f}", gainsLine.empty() ? "" : ", ", b.name, dDamage);
    }
    if (!gainsLine.empty()) Log::debug("Single-use heuristic gains: " + gainsLine);
    return out;
}

}  // namespace tallyhorn
