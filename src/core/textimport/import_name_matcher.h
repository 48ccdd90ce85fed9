#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The result of matching a name against candidates.
template <typename T>
struct MatchOutcome {
    T candidate;
    int score = 0;           // 0 to 100
    bool ambiguous = false;  // another candidate with a different normalised key scored the same best
};

// The one name-scoring function of the text import: 100 equal, 95 equal when normalised, 90
// plural, 75 prefix, 65 substring, 60 or 61 within one or two edits, else 0.
class ImportNameMatcher {
public:
    // Lower case, "&" as "and", "armour" as "armor", the word "with" as "w", accents folded,
    // typographic quotes dropped; only "a" to "z" and "0" to "9" kept.
    static std::string normalize(std::string_view text);
    // Symmetric in its names.
    static int score(std::string_view a, std::string_view b);

    // The best candidate reaching minScore (the first of equal scores), or none.
    template <typename T, typename Key>
    static std::optional<MatchOutcome<T>> bestMatch(std::string_view query, const std::vector<T>& candidates,
                                                    Key key, int minScore = 60) {
        std::optional<MatchOutcome<T>> best;
        std::string bestKey;
        for (const auto& candidate : candidates) {
            const std::string name(key(candidate));
            const int s = score(query, name);
            if (s < minScore) continue;
            if (!best || s > best->score) {
                best = MatchOutcome<T>{candidate, s, false};
                bestKey = normalize(name);
            } else if (s == best->score && !best->ambiguous && normalize(name) != bestKey) {
                best->ambiguous = true;
            }
        }
        return best;
    }

    // Every candidate reaching minScore, best first, equal scores in list order.
    template <typename T, typename Key>
    static std::vector<MatchOutcome<T>> allMatches(std::string_view query, const std::vector<T>& candidates, Key key,
                                                   int minScore) {
        std::vector<MatchOutcome<T>> out;
        for (const auto& candidate : candidates) {
            const int s = score(query, std::string(key(candidate)));
            if (s >= minScore) out.push_back(MatchOutcome<T>{candidate, s, false});
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
        return out;
    }

    // Two names made of the same parts in any order, the parts parted by commas or brackets:
    // "Ordo Hereticus, Purgation Force" and "Purgation Force (Ordo Hereticus)". A name of one
    // part only equals itself.
    static bool sameParts(std::string_view a, std::string_view b);

    // The edit distance of two normalised names, or -1 when it exceeds the bound.
    static int levenshtein(std::string_view a, std::string_view b, int bound);
    // One normalised name is the other followed by "s" or "es".
    static bool isPluralVariant(std::string_view a, std::string_view b);
};

}  // namespace tallyhorn
