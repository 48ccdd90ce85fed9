/*
 * Gathers a unit's keywords, sorts them into shared and particular ones, and finds the rule text
 * that explains a keyword. KeywordDisplay::group drives the gathering: collect reads one
 * selection, walkChildren carries it down the tree, and the results land in the unit's own set or
 * in one set per model name. It then intersects the units' own sets and labels what remains.
 * describe works apart from this, comparing normalised names. Sets that remember insertion order
 * keep the output in the order in which the roster names things.
 */
#include "core/structure/keyword_display.h"

#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/gamedata/profile.h"
#include "core/roster/lower_case.h"
#include "core/roster/selection.h"
#include "core/util/regex.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

namespace tallyhorn {

namespace {

// "Dx" as a whole word, case-sensitive; word characters are ASCII only.
const Regex& dxMarker() {
    static const Regex p(R"(\bDx\b)");
    return p;
}

// "non-" at the start or after any Unicode white space, any case. Category names with broken
// UTF-8 must still be tested, so invalid sequences only stop a match where they stand.
const Regex& constraintHelper() {
    static const Regex p(R"((^|\s)non-)", Regex::caseless | Regex::unicodeClasses);
    return p;
}

// A blank and "weapon" at the very end of the name (no final line feed allowed), any case.
const Regex& weaponMarker() {
    static const Regex p(R"( weapon$)", Regex::caseless);
    return p;
}

// A set of texts that remembers the order of first insertion.
class OrderedSet {
public:
    void add(const std::string& text) {
        // The index decides whether the text is new, so the vector and the set hold the same texts
        // and must change together.
        if (index_.insert(text).second) items_.push_back(text);
    }
    bool contains(const std::string& text) const { return index_.count(text) != 0; }
    const std::vector<std::string>& items() const { return items_; }

private:
    std::vector<std::string> items_;
    std::unordered_set<std::string> index_;
};

// Name-keyed sets in order of first use; rosters hold a handful of model kinds per unit.
class OrderedSets {
public:
    OrderedSet& at(const std::string& name) {
        for (auto& [key, set] : entries_)
            if (key == name) return set;
        entries_.emplace_back(name, OrderedSet{});
        return entries_.back().second;
    }
    const std::vector<std::pair<std::string, OrderedSet>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, OrderedSet>> entries_;
};

bool isNeverAKeyword(const std::string& name) {
    return name.empty() || name == "Configuration" || name == "Order of Battle";
}

// Category names are read in every case, the profiles' "Keywords" only with includeNested. The
// filters for hidden names apply to categories, not to words taken from a profile.
void collect(const Selection& selection, OrderedSet& into, bool includeNested) {
    if (selection.categories) {
        for (const auto& category : *selection.categories) {
            if (isNeverAKeyword(category.name)) continue;
            if (KeywordDisplay::isHiddenCategory(category.name, selection.type)) continue;
            into.add(category.name);
        }
    }
    if (!includeNested || !selection.profiles) return;
    for (const auto& profile : *selection.profiles) {
        // A substring test in lower case, so "Unit" and "Unit Profile" both count. Other profile
        // types are passed over even if they have a "Keywords" characteristic.
        if (lowerCased(profile.typeName).find("unit") == std::string::npos) continue;
        for (const auto& characteristic : profile.characteristics)
            if (characteristic.name == "Keywords")
                for (const auto& token : KeywordDisplay::split(characteristic.value)) into.add(token);
    }
}

void walkChildren(const Selection& selection, OrderedSet& current, OrderedSets& models, bool includeNested) {
    for (const auto& child : selection.children()) {
        if (child->type == "model") {
            OrderedSet& modelSet = models.at(child->name);
            collect(*child, modelSet, includeNested);
            walkChildren(*child, modelSet, models, includeNested);
            continue;
        }
        // Without includeNested a child that is no model adds no keywords, but it is still walked,
        // because models may sit below it.
        if (includeNested) collect(*child, current, includeNested);
        walkChildren(*child, current, models, includeNested);
    }
}

}  // namespace

nlohmann::ordered_json KeywordGroup::toJson() const {
    // The ordered JSON type keeps "label" ahead of "keywords"; the plain type would sort the keys.
    nlohmann::ordered_json json;
    json["label"] = label;
    json["keywords"] = keywords;
    return json;
}

std::vector<std::string> KeywordDisplay::split(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // Each round moves past one comma, and the last piece sets `start` beyond the size, which ends
    // the loop. "Infantry, -, Fly," gives Infantry and Fly: the dash and the empty piece after the
    // last comma are dropped.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view token = TextUtils::trim(text.substr(start, end - start));
        if (!token.empty() && token != "-") tokens.emplace_back(token);
        start = end + 1;
    }
    return tokens;
}

std::string KeywordDisplay::markToken(const std::string& token, const Characteristic& characteristic) {
    return characteristic.isTokenModified(token) ? token + "*" : token;
}

// Rebuilds the text from its tokens, so spacing becomes uniform and empty pieces vanish: "A,B"
// with B modified gives "A, B*".
std::string KeywordDisplay::markValue(const Characteristic& characteristic) {
    std::string out;
    bool first = true;
    for (const auto& token : split(characteristic.value)) {
        if (!first) out += ", ";
        out += markToken(token, characteristic);
        first = false;
    }
    return out;
}

bool KeywordDisplay::isHiddenCategory(std::string_view categoryName, std::string_view selectionType) {
    if (dxMarker().search(categoryName) || constraintHelper().search(categoryName)) return true;
    // The weapon ending hides a name on upgrades alone: "Melee Weapon" is hidden on an upgrade but
    // shown on a unit. The two patterns above apply to every selection type.
    return selectionType == "upgrade" && weaponMarker().search(categoryName);
}

GroupedKeywords KeywordDisplay::group(const std::vector<const Selection*>& units, bool includeNested) {
    GroupedKeywords result;
    struct UnitKeywords {
        const Selection* unit;
        OrderedSet own;
        OrderedSets models;
    };
    std::vector<UnitKeywords> perUnit;
    perUnit.reserve(units.size());
    for (const Selection* unit : units) {
        if (!unit) continue;
        UnitKeywords& b = perUnit.emplace_back(UnitKeywords{unit, {}, {}});
        collect(*unit, b.own, includeNested);
        walkChildren(*unit, b.own, b.models, includeNested);
    }
    // The intersection below reads front(), which needs at least one unit. Null pointers were
    // skipped, so a non-empty input can still end here.
    if (perUnit.empty()) return result;

    OrderedSet shared;
    // A shared keyword must be in the first unit's set, so testing that set is enough, and its
    // order becomes the output order. Units with {x, y} and {y, z} share y. A single unit shares
    // all its own keywords with itself.
    for (const auto& keyword : perUnit.front().own.items()) {
        bool everywhere = true;
        for (const auto& b : perUnit)
            if (!b.own.contains(keyword)) {
                everywhere = false;
                break;
            }
        if (everywhere) {
            shared.add(keyword);
            result.keywords.push_back(keyword);
        }
    }

    // Keyed by name across all units, so two units with one name, or a unit and a model with the
    // same name, merge into one group.
    OrderedSets byLabel;
    for (const auto& b : perUnit) {
        std::vector<const std::string*> particular;
        for (const auto& keyword : b.own.items())
            if (!shared.contains(keyword)) particular.push_back(&keyword);
        // Checked before at(), which creates the entry: otherwise a unit without particular
        // keywords would leave an empty group.
        if (!particular.empty()) {
            OrderedSet& label = byLabel.at(b.unit->name);
            for (const auto* keyword : particular) label.add(*keyword);
        }
        for (const auto& [modelName, set] : b.models.entries()) {
            std::vector<const std::string*> extra;
            // Leaves out what the unit itself has, since that already appears as shared or under
            // the unit's label. A model's group thus shows what sets it apart from its unit.
            for (const auto& keyword : set.items())
                if (!shared.contains(keyword) && !b.own.contains(keyword)) extra.push_back(&keyword);
            if (extra.empty()) continue;
            OrderedSet& label = byLabel.at(modelName);
            for (const auto* keyword : extra) label.add(*keyword);
        }
    }
    for (const auto& [label, set] : byLabel.entries()) result.groups.push_back(KeywordGroup{label, set.items()});
    return result;
}

std::string KeywordDisplay::normalizeForRuleMatch(std::string_view text) {
    const std::string lower = lowerCased(text);
    std::string out;
    out.reserve(lower.size());
    // A blank is held back until another character follows. A run of hyphens and white space
    // therefore becomes one blank, and those at either end disappear: " Anti-Infantry  4+ " gives
    // "anti infantry 4+".
    bool pendingBlank = false;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        const auto cp = utf16::decodeAt(lower, pos);
        const bool blank = cp.value == U'-' || TextUtils::isWhitespace(cp.value);
        if (blank) {
            pendingBlank = true;
        } else {
            if (pendingBlank && !out.empty()) out.push_back(' ');
            pendingBlank = false;
            out.append(lower, pos, cp.bytes);
        }
        pos += cp.bytes;
    }
    return out;
}

std::optional<std::string> KeywordDisplay::describe(std::string_view keyword, std::span<const Rule> rules) {
    const std::string wanted = normalizeForRuleMatch(keyword);
    // A keyword of nothing but hyphens and blanks normalises to nothing and has no description.
    if (wanted.empty()) return std::nullopt;
    const Rule* best = nullptr;
    std::size_t bestScore = 0;
    for (const auto& rule : rules) {
        const std::string_view text = TextUtils::trim(rule.description);
        // Rules without real text are passed over, so they cannot win against a weaker match that
        // explains something.
        if (text.empty() || text == "...") continue;
        const std::string name = normalizeForRuleMatch(rule.name);
        // An empty name would count as contained in every keyword.
        if (name.empty()) continue;
        // An exact match ends the search, whatever was found before; among several the first in
        // rule order wins.
        if (name == wanted) return rule.description;
        std::size_t score = 0;
        // The blank after the prefix makes it end at a word boundary. For "Sustained Hits 1" a
        // rule "Sustained Hits" scores 14 + 10000, while "Hits 1" is merely contained and scores
        // 6. The bonus puts prefixes ahead of contained names, and length decides within each
        // kind.
        if (wanted.starts_with(name) && wanted.size() > name.size() && wanted[name.size()] == ' ')
            score = utf16::length(name) + 10000;
        else if (wanted.find(name) != std::string::npos)
            score = utf16::length(name);
        else
            continue;
        // The strict comparison keeps the earlier rule when scores are equal.
        if (!best || score > bestScore) {
            best = &rule;
            bestScore = score;
        }
    }
    if (!best) return std::nullopt;
    return best->description;
}

}  // namespace tallyhorn
