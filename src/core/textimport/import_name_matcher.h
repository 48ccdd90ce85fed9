#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/textimport/normalized_names.h"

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
    // The same score from the names and their normalised forms.
    static int scoreNormalized(std::string_view a, std::string_view normalA, std::string_view b,
                               std::string_view normalB);
    // The same score, the normalised forms taken from (and kept in) `names`.
    static int score(std::string_view a, std::string_view b, NormalizedNames& names) {
        return a == b ? 100 : scoreNormalized(a, names.of(a), b, names.of(b));
    }

    // The best candidate reaching minScore (the first of equal scores), or none.
    template <typename T, typename Key>
    static std::optional<MatchOutcome<T>> bestMatch(std::string_view query, const std::vector<T>& candidates,
                                                    Key key, int minScore = 60) {
        // Each name is normalised once per call, the query once for all.
        std::optional<std::string> normalQuery;
        return bestMatchBy(query, candidates, key, minScore, [&](std::string_view name) {
            if (!normalQuery) normalQuery = normalize(query);
            return Normalized{*normalQuery, normalize(name)};
        });
    }
    // The same, the normalised forms taken from (and kept in) `names`.
    template <typename T, typename Key>
    static std::optional<MatchOutcome<T>> bestMatch(std::string_view query, const std::vector<T>& candidates,
                                                    Key key, NormalizedNames& names, int minScore) {
        return bestMatchBy(query, candidates, key, minScore, [&](std::string_view name) {
            return NormalizedRef{names.of(query), names.of(name)};
        });
    }

    // Every candidate reaching minScore, best first, equal scores in list order.
    template <typename T, typename Key>
    static std::vector<MatchOutcome<T>> allMatches(std::string_view query, const std::vector<T>& candidates, Key key,
                                                   int minScore) {
        std::optional<std::string> normalQuery;
        return allMatchesBy(query, candidates, key, minScore, [&](std::string_view name) {
            if (!normalQuery) normalQuery = normalize(query);
            return Normalized{*normalQuery, normalize(name)};
        });
    }
    // The same, the normalised forms taken from (and kept in) `names`.
    template <typename T, typename Key>
    static std::vector<MatchOutcome<T>> allMatches(std::string_view query, const std::vector<T>& candidates, Key key,
                                                   NormalizedNames& names, int minScore) {
        return allMatchesBy(query, candidates, key, minScore, [&](std::string_view name) {
            return NormalizedRef{names.of(query), names.of(name)};
        });
    }

    // Two names made of the same parts in any order, the parts parted by commas or brackets:
    // "Ordo Hereticus, Purgation Force" and "Purgation Force (Ordo Hereticus)". A name of one
    // part only equals itself.
    static bool sameParts(std::string_view a, std::string_view b);

    // The edit distance of two normalised names, or -1 when it exceeds the bound.
    static int levenshtein(std::string_view a, std::string_view b, int bound);
    // One normalised name is the other followed by "s" or "es".
    static bool isPluralVariant(std::string_view a, std::string_view b);

private:
    // The normalised query and candidate name of one comparison, made or looked up.
    struct Normalized {
        std::string_view query;
        std::string name;
    };
    struct NormalizedRef {
        std::string_view query;
        std::string_view name;
    };

    // `normal` (a candidate's name) gives the normalised query and name; it is asked only for
    // names that differ from the query, and at most once per candidate.
    template <typename T, typename Key, typename Normal>
    static std::optional<MatchOutcome<T>> bestMatchBy(std::string_view query, const std::vector<T>& candidates,
                                                      Key& key, int minScore, Normal&& normal) {
        std::optional<MatchOutcome<T>> best;
        std::string bestKey;
        for (const auto& candidate : candidates) {
            decltype(auto) name = key(candidate);
            const std::string_view text(name);
            int s = 100;
            std::optional<decltype(normal(text))> forms;
            if (text != query) {
                forms.emplace(normal(text));
                s = scoreNormalized(query, forms->query, text, forms->name);
            }
            if (s < minScore) continue;
            const bool better = !best || s > best->score;
            if (!better && (s != best->score || best->ambiguous)) continue;
            if (!forms) forms.emplace(normal(text));
            if (better) {
                best = MatchOutcome<T>{candidate, s, false};
                bestKey = forms->name;
            } else if (forms->name != bestKey) {
                best->ambiguous = true;
            }
        }
        return best;
    }

    template <typename T, typename Key, typename Normal>
    static std::vector<MatchOutcome<T>> allMatchesBy(std::string_view query, const std::vector<T>& candidates,
                                                     Key& key, int minScore, Normal&& normal) {
        std::vector<MatchOutcome<T>> out;
        for (const auto& candidate : candidates) {
            decltype(auto) name = key(candidate);
            const std::string_view text(name);
            int s = 100;
            if (text != query) {
                const auto forms = normal(text);
                s = scoreNormalized(query, forms.query, text, forms.name);
            }
            if (s >= minScore) out.push_back(MatchOutcome<T>{candidate, s, false});
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
        return out;
    }
};

}  // namespace tallyhorn
