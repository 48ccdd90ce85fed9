/*
 * Translates weapon keywords between display text and structured values. Formatting builds the
 * text from a definition and its arguments, while parsing splits text into a name, a trailing
 * value and a target filter. Target-restricted keywords are meant to be resolved against the
 * target first; the readers of stage counts, re-roll levels and per-five-models values then match
 * lowercase text and do not evaluate a ":" condition. The wording produced for stages and re-rolls
 * is matched literally by those readers, so both sides must change together. The keyword tables
 * are constant, and no mutable state is shared.
 */
#include "core/dice/mathhammer_keywords.h"

#include "core/dice/dice_text.h"

namespace tallyhorn {
namespace {

using namespace dice_text;

// Changes ASCII letters only; the bytes of multi-byte characters pass through untouched.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// "[.;,\s]+$" removed.
std::string_view trimTrailingPunctuation(std::string_view text) {
    // The result is a view into the caller's text, so that text must outlive it.
    while (!text.empty() && (text.back() == '.' || text.back() == ';' || text.back() == ',' || isSpace(text.back())))
        text.remove_suffix(1);
    return text;
}

// Length of a leading "non" followed by hyphens or blanks (at least `minSeparators` of them).
std::size_t nonPrefixLength(std::string_view text, std::size_t minSeparators) {
    // The returned length covers "non" and its separators: "non-Vehicle" gives 4. "Nonvehicle"
    // gives 3 when no separator is required and 0 when one is, which keeps a tag that merely
    // starts with those letters whole.
    if (text.size() < 3 || toLower(text.substr(0, 3)) != "non") return 0;
    std::size_t i = 3;
    while (i < text.size() && (text[i] == '-' || isSpace(text[i]))) ++i;
    return i - 3 >= minSeparators ? i : 0;
}

// A keyword's trailing value: "\d*D\d+(?:[+\-]\d+)?" (any case) or "\d+".
bool isValueToken(std::string_view token) {
    // Without this check an empty token would pass the digit loop below and count as a number.
    if (token.empty()) return false;
    if (matchDice(token, true)) return true;
    for (char c : token)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// With default arguments a count reads 1, and the Anti keyword becomes "Anti-Infantry 4+".
std::string WeaponKeywordDefinition::format() const { return format(KeywordFormatArgs{}); }

std::string WeaponKeywordDefinition::format(const KeywordFormatArgs& args) const {
    std::string text;
    switch (valueType) {
    case WeaponKeywordValueType::none: text = name; break;
    case WeaponKeywordValueType::count:
        // Dice sides win over a plain value: 3 sides give "D3" even when a value is also set.
        text = name + " " + (args.diceSides ? "D" + std::to_string(*args.diceSides) : std::to_string(args.value.value_or(1)));
        break;
    case WeaponKeywordValueType::antiThreshold:
        text = "Anti-" + args.antiKeyword.value_or("Infantry") + " " + std::to_string(args.value.value_or(4)) + "+";
        break;
    case WeaponKeywordValueType::rerollLevel: text = MathhammerKeywords::rerollKeyword(name, args.value.value_or(1)); break;
    case WeaponKeywordValueType::stageCount:
        text = name + " (" + MathhammerKeywords::stageWord(args.stage.value_or(1)) + ") " +
               std::to_string(args.value.value_or(1));
        break;
    }
    // Tags are ignored for a keyword that cannot be restricted. Otherwise the suffix has the form
    // that QualifiedKeyword::parse reads back: value 2 with negated tags Vehicle and Monster gives
    // "Sustained Hits 2: non-VEHICLE/MONSTER".
    if (targetRestrictable && !args.targetTags.empty()) {
        text += ": ";
        if (args.targetNegated) text += "non-";
        for (std::size_t i = 0; i < args.targetTags.size(); ++i) {
            if (i) text += "/";
            text += upper(args.targetTags[i]);
        }
    }
    return text;
}

// One shared tag is enough for a plain filter, while a negated one needs the target to have none
// of them. With no tags, a plain filter therefore fails and a negated one matches. The set must
// hold tags that went through normalizeTag, since just the filter's own side is normalized here.
bool KeywordTargetFilter::matches(const std::unordered_set<std::string>& normalizedTargetTags) const {
    bool any = false;
    for (const auto& tag : tags)
        if (normalizedTargetTags.count(MathhammerKeywords::normalizeTag(tag))) {
            any = true;
            break;
        }
    return negated ? !any : any;
}

std::optional<QualifiedKeyword> QualifiedKeyword::parse(std::string_view input) {
    // No-break spaces read as plain blanks.
    std::string text;
    for (std::size_t i = 0; i < input.size(); ++i) {
        // The no-break space is the UTF-8 byte pair C2 A0. Both bytes must be consumed together,
        // or a stray byte would stay in the name.
        if (i + 1 < input.size() && static_cast<unsigned char>(input[i]) == 0xC2 &&
            static_cast<unsigned char>(input[i + 1]) == 0xA0) {
            text.push_back(' ');
            ++i;
        } else {
            text.push_back(input[i]);
        }
    }
    const std::string_view all = trim(text);
    if (all.empty()) return std::nullopt;
    const std::size_t colon = all.find(':');
    // Without a colon the substring runs to the end, so the whole text is the head. Head and tail
    // are views into the local text, so what goes into the result has to be copied.
    const std::string_view head = trim(all.substr(0, colon));
    if (head.empty()) return std::nullopt;

    QualifiedKeyword result;
    if (colon != std::string_view::npos) {
        std::string_view tail = trimTrailingPunctuation(trim(all.substr(colon + 1)));
        // Negation is read once, at the start of the list, and holds for the list as a whole.
        const bool negated = nonPrefixLength(tail, 1) > 0;
        if (negated) tail.remove_prefix(nonPrefixLength(tail, 0));
        KeywordTargetFilter filter;
        filter.negated = negated;
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = tail.find('/', start);
            std::string_view part = trim(tail.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
            // A repeated prefix is dropped from the tag: "non-Vehicle/non-Monster" yields one
            // negated filter with the tags Vehicle and Monster.
            part.remove_prefix(nonPrefixLength(part, 1));
            if (!part.empty()) filter.tags.emplace_back(part);
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        // "Lethal Hits:" gets no filter at all, but a bare "non-" keeps its negated, empty filter,
        // which matches whatever the target is.
        if (!filter.tags.empty() || negated) result.targetFilter = std::move(filter);
    }

    // "^(.+?)\s+(value)\+?$", never splitting an Anti keyword.
    result.name = std::string(head);
    // "Anti-Vehicle 4+" stays whole as the name with no value, so its threshold and plus sign
    // survive when the keyword is rebuilt from its parts.
    if (!startsWith(toLower(head), "anti")) {
        // Scans back from the end for the last word, then past the blanks before it. For
        // "Sustained Hits D3" the token starts at 15 and the name ends at 14.
        std::size_t tokenStart = head.size();
        while (tokenStart > 0 && !isSpace(head[tokenStart - 1])) --tokenStart;
        std::string_view token = head.substr(tokenStart);
        std::size_t nameEnd = tokenStart;
        while (nameEnd > 0 && isSpace(head[nameEnd - 1])) --nameEnd;
        // A single word leaves the name end at 0, so "Heavy", or even a lone "2", remains the
        // name.
        if (nameEnd > 0 && nameEnd < tokenStart) {
            std::optional<std::string_view> value;
            if (isValueToken(token)) value = token;
            else if (token.size() > 1 && token.back() == '+' && isValueToken(token.substr(0, token.size() - 1)))
                value = token.substr(0, token.size() - 1);
            // A last word that is no value stays in the name, as in "Lethal Hits". A closing plus
            // is not kept: "4+" is stored as "4".
            if (value) {
                result.name = std::string(trim(head.substr(0, nameEnd)));
                result.value = std::string(*value);
            }
        }
    }
    return result;
}

// Built on the first call and kept for the program's lifetime, so the returned reference stays
// valid.
const std::vector<WeaponKeywordDefinition>& MathhammerKeywords::catalogue() {
    using V = WeaponKeywordValueType;
    using S = KeywordScope;
    static const std::vector<WeaponKeywordDefinition> keywords = {
        {"Lethal Hits", V::none, S::both, true},
        {"Devastating Wounds", V::none, S::both, true},
        {"Twin-Linked", V::none, S::both, false},
        {"Psychic", V::none, S::both, false},
        {"Torrent", V::none, S::rangedOnly, false},
        {"Heavy", V::none, S::rangedOnly, false},
        {"Ignores Cover", V::none, S::rangedOnly, false},
        {"Blast", V::count, S::rangedOnly, false},
        {"Rapid Fire", V::count, S::rangedOnly, false},
        {"Melta", V::count, S::rangedOnly, false},
        {"Lance", V::none, S::meleeOnly, false},
        {"Extra Attacks", V::none, S::meleeOnly, false},
        {"Cleave", V::count, S::meleeOnly, false},
        {"Sustained Hits", V::count, S::both, true},
        {"Anti", V::antiThreshold, S::both, false},
        {"Reroll Hits", V::rerollLevel, S::both, false},
        {"Reroll Wounds", V::rerollLevel, S::both, false},
        {"Single Reroll", V::stageCount, S::both, false},
        {"Flip to 6", V::stageCount, S::both, false},
    };
    return keywords;
}

// Returns copies in catalogue order: keywords for both kinds of weapon plus those of the requested
// kind.
std::vector<WeaponKeywordDefinition> MathhammerKeywords::weaponKeywordsFor(bool isRanged) {
    std::vector<WeaponKeywordDefinition> out;
    for (const auto& keyword : catalogue())
        if (keyword.scope == KeywordScope::both || (isRanged ? keyword.scope == KeywordScope::rangedOnly
                                                             : keyword.scope == KeywordScope::meleeOnly))
            out.push_back(keyword);
    return out;
}

const std::vector<std::string>& MathhammerKeywords::unitKeywords() {
    static const std::vector<std::string> keywords = {
        "Infantry", "Vehicle", "Monster", "Character", "Titanic", "Walker", "Mounted", "Beast", "Swarm",
        "Fly", "Psyker", "Epic Hero", "Battleline", "Daemon", "Imperium", "Chaos", "Xenos"};
    return keywords;
}

// These words, lowercased, are what stageCounts accepts between parentheses; "None" is not among
// them, so such an entry adds nothing there.
std::string MathhammerKeywords::stageWord(int stage) {
    switch (stage) {
    case 1: return "Hit";
    case 2: return "Wound";
    case 3: return "Both";
    case 4: return "Hit or Wound";
    default: return "None";
    }
}

// A name without "hit" is taken as a wound re-roll. Level 3 and unlisted levels both give the
// "all" wording, and weaponRerollLevel recovers levels 1 to 4 from these texts.
std::string MathhammerKeywords::rerollKeyword(std::string_view name, int level) {
    const std::string roll = toLower(name).find("hit") != std::string::npos ? "Hit" : "Wound";
    switch (level) {
    case 1: return "Reroll 1s to " + roll;
    case 2: return "Reroll 1s and 2s to " + roll;
    case 4: return "Fish for Crit " + roll + "s";
    default: return "Reroll all " + roll + "s";
    }
}

// Keeps the order of the keywords, drops those whose filter rejects the target and strips the
// condition from those that pass. Against an Infantry target, "Sustained Hits 2: non-Vehicle"
// becomes "Sustained Hits 2", while "Lethal Hits: Vehicle" disappears.
std::vector<std::string> MathhammerKeywords::resolveTargetRestricted(const std::vector<std::string>& weaponKeywords,
                                                                     const std::vector<std::string>& targetKeywords) {
    bool anyColon = false;
    for (const auto& k : weaponKeywords)
        if (k.find(':') != std::string::npos) anyColon = true;
    // With no condition present, the target's tags need not be normalized and the list is returned
    // unchanged.
    if (!anyColon) return weaponKeywords;
    std::unordered_set<std::string> tags;
    for (const auto& t : targetKeywords) tags.insert(normalizeTag(t));
    std::vector<std::string> out;
    out.reserve(weaponKeywords.size());
    for (const auto& k : weaponKeywords) {
        if (k.find(':') == std::string::npos) {
            out.push_back(k);
            continue;
        }
        auto parsed = QualifiedKeyword::parse(k);
        // A colon without a usable condition is no restriction, so the text passes through as
        // written, colon included.
        if (!parsed || !parsed->targetFilter) {
            out.push_back(k);
            continue;
        }
        if (parsed->targetFilter->matches(tags))
            out.push_back(parsed->value ? parsed->name + " " + *parsed->value : parsed->name);
    }
    return out;
}

std::string MathhammerKeywords::normalizeTag(std::string_view text) { return normalize(text); }

// Adds up entries such as "Single Reroll (Hit) 2" over the whole list, so duplicates accumulate.
// An entry that does not fit the pattern is skipped rather than reported.
StageCounts MathhammerKeywords::stageCounts(const std::vector<std::string>& keywords, std::string_view baseName) {
    StageCounts counts;
    const std::string base = toLower(baseName);
    for (const auto& keyword : keywords) {
        const std::string k = toLower(trim(keyword));
        if (!startsWith(k, base)) continue;
        std::size_t i = base.size();
        while (i < k.size() && isSpace(k[i])) ++i;
        // The parenthesis must follow the base name directly or after blanks, which rules out
        // longer names sharing the same start.
        if (i >= k.size() || k[i] != '(') continue;
        const std::size_t close = k.find(')', i);
        if (close == std::string::npos) continue;
        const std::string word = k.substr(i + 1, close - i - 1);
        if (word != "hit or wound" && word != "hit" && word != "wound" && word != "both" && word != "auto") continue;
        std::string_view rest = std::string_view(k).substr(close + 1);
        // A missing number means one use, so "Flip to 6 (Wound)" adds 1 to the wound count.
        int count = 1;
        if (!rest.empty()) {
            std::size_t j = 0;
            while (j < rest.size() && isSpace(rest[j])) ++j;
            // The number must be set off by a blank: "(hit) 2" counts, "(hit)2" is skipped.
            if (j == 0 || j == rest.size()) continue;
            const std::string_view digits = rest.substr(j);
            bool allDigits = true;
            for (char c : digits)
                if (c < '0' || c > '9') allDigits = false;
            if (!allDigits) continue;
            // Capped at 1000 before narrowing, so a long number cannot overflow the int.
            count = static_cast<int>(std::min<long long>(*leadingDigits(digits), 1000));
        }
        // "Both" grants its count to each roll separately: 2 gives two hit uses and two wound
        // uses. "Hit or wound" and "auto" instead add to one pool that may go to either roll.
        if (word == "hit") counts.hit += count;
        else if (word == "wound") counts.wound += count;
        else if (word == "both") {
            counts.hit += count;
            counts.wound += count;
        } else {
            counts.either += count;
        }
    }
    return counts;
}

// Duplicates do not stack: the highest level wins, and 0 means no re-roll. With "Reroll 1s to Hit"
// and "Fish for Crit Hits" the hit level is 4.
int MathhammerKeywords::weaponRerollLevel(const std::vector<std::string>& keywords, bool forHit) {
    int best = 0;
    for (const auto& keyword : keywords) {
        const std::string k = toLower(keyword);
        if (k.find(forHit ? "hit" : "wound") == std::string::npos) continue;
        int level = 0;
        // The longer prefix has to be tested first, because "reroll 1s" also matches the text for
        // 1s and 2s.
        if (startsWith(k, "reroll 1s and 2s")) level = 2;
        else if (startsWith(k, "reroll 1s")) level = 1;
        else if (startsWith(k, "reroll all")) level = 3;
        else if (startsWith(k, "fish for crit")) level = 4;
        best = std::max(best, level);
    }
    return best;
}

// The first matching keyword decides. An absent keyword gives no value, which callers can tell
// apart from a bare one, worth 1: "Blast" gives 1 and "Blast 2" gives 2.
std::optional<double> MathhammerKeywords::perFiveModelsValue(const std::vector<std::string>& keywords,
                                                             std::string_view name) {
    const std::string lowered = toLower(name);
    for (const auto& keyword : keywords) {
        const std::string k = std::string(trim(toLower(keyword)));
        if (k == lowered) return 1.0;
        // The added blank stops a longer word that begins with the same letters from matching.
        if (startsWith(k, lowered + " ")) {
            const std::string_view rest = trim(std::string_view(k).substr(lowered.size()));
            if (auto n = leadingDigits(rest)) return static_cast<double>(*n);
            return 1.0;
        }
    }
    return std::nullopt;
}

}  // namespace tallyhorn
