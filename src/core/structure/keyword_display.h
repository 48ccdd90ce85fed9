#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/gamedata/rule.h"
#include "core/util/shared_list.h"

namespace tallyhorn {

struct Characteristic;
struct Selection;

// The keywords shown under one label: a unit's or a kind of model's own keywords.
struct KeywordGroup {
    std::string label;                      // the unit's or the model's name
    std::vector<std::string> keywords;      // in order of first collection

    // {"label": ..., "keywords": [...]}, for the stream overlay.
    nlohmann::ordered_json toJson() const;
};

// The keywords of a unit and the units attached to it, arranged for display.
struct GroupedKeywords {
    std::vector<std::string> keywords;      // held by every unit, in the first unit's order
    std::vector<KeywordGroup> groups;       // the rest by unit or model name, labels in first use

    bool isEmpty() const { return keywords.empty() && groups.empty(); }
};

// How the keywords of roster units are shown. Keywords come as category names and as the
// comma-separated value of "Keywords" characteristics; marker and constraint categories of the
// game data are not keywords and stay hidden.
class KeywordDisplay {
public:
    // The tokens of a keyword text: split on ",", trimmed, without empty tokens and lone "-".
    static std::vector<std::string> split(std::string_view text);
    // The token with "*" appended when a modifier changed it in the characteristic.
    static std::string markToken(const std::string& token, const Characteristic& characteristic);
    // The characteristic's tokens, each marked, joined with ", ".
    static std::string markValue(const Characteristic& characteristic);
    // Whether a category is a marker or constraint category rather than a keyword: the word
    // "Dx", or "non-" opening a word (any case); for upgrades also a name ending in " weapon".
    static bool isHiddenCategory(std::string_view categoryName, std::string_view selectionType);

    // The keywords of the units (usually a unit followed by its attached units): those every
    // unit has, and per unit and per model name the rest. Models are found at any depth. With
    // includeNested, upgrades' categories and the "Keywords" of unit profiles count too.
    static GroupedKeywords group(const std::vector<const Selection*>& units, bool includeNested = false);

    // The description of the rule that best explains the keyword: an exact name match at once,
    // else the longest rule name that opens the keyword as a word ("Deadly Demise D3" finds
    // "Deadly Demise"), else the longest name found anywhere in it. Rules without a real
    // description ("" or "...") never answer. Null when nothing matches.
    static std::optional<std::string> describe(std::string_view keyword, std::span<const Rule> rules);
    static std::optional<std::string> describe(std::string_view keyword, const std::vector<Rule>& rules) {
        return describe(keyword, std::span<const Rule>(rules));
    }
    static std::optional<std::string> describe(std::string_view keyword, const SharedList<Rule>& rules) {
        return describe(keyword, rules.items());
    }

private:
    // Lower case, "-" as a blank, white-space runs as one blank, trimmed.
    static std::string normalizeForRuleMatch(std::string_view text);
};

}  // namespace tallyhorn
