#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tallyhorn {

// What follows a keyword's name when it is written.
enum class WeaponKeywordValueType { none, count, antiThreshold, rerollLevel, stageCount };

// Which weapons a keyword is offered for.
enum class KeywordScope { both, rangedOnly, meleeOnly };

// The choices that complete a keyword text; absent values take the defaults of `format`.
struct KeywordFormatArgs {
    std::optional<int> value;
    std::optional<int> diceSides;          // a count written as a roll (3 gives "D3") instead of `value`
    std::optional<std::string> antiKeyword;
    std::optional<int> stage;
    std::vector<std::string> targetTags;
    bool targetNegated = false;
};

// One keyword that the user may add to a weapon.
struct WeaponKeywordDefinition {
    std::string name;                      // shown and written
    WeaponKeywordValueType valueType = WeaponKeywordValueType::none;
    KeywordScope scope = KeywordScope::both;
    bool targetRestrictable = false;       // may be limited to targets with (or without) tags

    // The keyword text for this keyword with these choices ("Sustained Hits 2: INFANTRY").
    std::string format(const KeywordFormatArgs& args) const;
    std::string format() const;

    bool operator==(const WeaponKeywordDefinition&) const = default;
};

// The target part of a keyword ("...: non-VEHICLE").
struct KeywordTargetFilter {
    std::vector<std::string> tags;         // as written
    bool negated = false;                  // applies to every target except those with a tag

    // Whether a target with these normalised tags is covered.
    bool matches(const std::unordered_set<std::string>& normalizedTargetTags) const;
    bool operator==(const KeywordTargetFilter&) const = default;
};

// One keyword text read back into its name, value and target part.
struct QualifiedKeyword {
    std::string name;
    std::optional<std::string> value;      // trailing number or dice expression, no "+"
    std::optional<KeywordTargetFilter> targetFilter;

    static std::optional<QualifiedKeyword> parse(std::string_view text);
    bool operator==(const QualifiedKeyword&) const = default;
};

// Single-use dice granted by a weapon's keywords, by the roll they go to.
struct StageCounts {
    int hit = 0;
    int wound = 0;
    int either = 0;                        // the engines choose the roll
    bool operator==(const StageCounts&) const = default;
};

// The weapon keyword vocabulary of the attack calculator.
class MathhammerKeywords {
public:
    // The 19 keywords that may be added, in the order they are offered.
    static const std::vector<WeaponKeywordDefinition>& catalogue();
    // The catalogue rows for ranged or melee weapons, in catalogue order.
    static std::vector<WeaponKeywordDefinition> weaponKeywordsFor(bool isRanged);
    // The 17 unit keywords offered for targets.
    static const std::vector<std::string>& unitKeywords();
    // The word of a stage number (1 "Hit" .. 4 "Hit or Wound", else "None").
    static std::string stageWord(int stage);
    // "Reroll 1s to Hit", "Reroll all Wounds", "Fish for Crit Hits".
    static std::string rerollKeyword(std::string_view name, int level);
    // The keywords a weapon has against a target with these keywords.
    static std::vector<std::string> resolveTargetRestricted(const std::vector<std::string>& weaponKeywords,
                                                            const std::vector<std::string>& targetKeywords);
    static std::string normalizeTag(std::string_view text);
    // Uses of "<base> (Hit|Wound|Both|Hit or Wound|Auto) <n>" keywords.
    static StageCounts stageCounts(const std::vector<std::string>& keywords, std::string_view baseName);
    // The highest re-roll level (0..4) the keywords give the hit or the wound roll.
    static int weaponRerollLevel(const std::vector<std::string>& keywords, bool forHit);
    // The value of a "Blast 2"/"Cleave" keyword per five target models, absent without one.
    static std::optional<double> perFiveModelsValue(const std::vector<std::string>& keywords, std::string_view name);
};

}  // namespace tallyhorn
