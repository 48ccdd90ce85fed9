/*
 * Orders and searches reference units and converts a unit's reference details into a target record
 * with plain numbers. The conversion first brings catalogue-style details into the model-line
 * form, then picks the smallest composition, the most numerous model in it, and the stat line that
 * fits that model's name. Size and points come from that same composition, so they describe one
 * and the same unit option. Field names and value kinds vary in the input, so lookups try several
 * spellings and numbers are dug out of text, with defaults where nothing usable is found.
 */
#include "core/dice/reference_target.h"

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>

#include "core/dice/dice_text.h"
#include "core/util/utf16.h"

namespace tallyhorn {
namespace {

using nlohmann::ordered_json;
using namespace dice_text;

// Accepted spellings for each stat, in order of preference: refStat returns the first exact match
// with a usable value before it tries any other casing.
const std::vector<std::string> kToughnessKeys = {"toughness", "toughnessValue", "T", "t", "Tough", "tough", "toughness_value"};
const std::vector<std::string> kWoundsKeys = {"wounds", "woundsValue", "W", "w", "Wound", "wound", "wounds_value"};
const std::vector<std::string> kSaveKeys = {"save", "saveValue", "SV", "sv", "Save", "save_value", "armourSave", "armourSaveValue"};
// The shorter lists decide whether a line has stats at all; the full lists then read the values.
const std::vector<std::string> kShortToughnessKeys = {"toughness", "toughnessValue", "T", "t"};
const std::vector<std::string> kShortWoundsKeys = {"wounds", "woundsValue", "W", "w"};

// A value as text: a text as it is, null as "null", anything else as JSON.
std::string asText(const ordered_json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Gives null for an absent key or a non-object, but a key holding JSON null still yields a
// pointer, so callers test is_null where that matters. The pointer refers into `map` and must not
// outlive it.
const ordered_json* referenceTargetEntry(const ordered_json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// The first run of decimal digits of the text as a whole number (saturating).
std::optional<int> firstDigits(std::string_view text) {
    const auto start = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (start == text.end()) return std::nullopt;
    long long v = 0;
    // Capping after each digit keeps v * 10 far inside long long however long the digit run is.
    // "3+" gives 3; a sign in front is not read.
    for (auto it = start; it != text.end() && *it >= '0' && *it <= '9'; ++it) v = std::min<long long>(v * 10 + (*it - '0'), INT_MAX);
    return static_cast<int>(v);
}

// A whole number from a value's text; none when it is not one.
std::optional<int> wholeFromText(const ordered_json& v) {
    if (v.is_number_integer()) return static_cast<int>(std::clamp<long long>(v.get<long long>(), INT_MIN, INT_MAX));
    const auto n = parseInt(asText(v));
    if (!n) return std::nullopt;
    return static_cast<int>(std::clamp<long long>(*n, INT_MIN, INT_MAX));
}

// An absent, null or unreadable minimum counts as one model, while a stated 0 stays 0.
int modelMinimum(const ordered_json& miniature) {
    const ordered_json* min = referenceTargetEntry(miniature, "min");
    if (!min || min->is_null()) return 1;
    return wholeFromText(*min).value_or(1);
}

// Requires a "miniatures" entry: operator[] on a const object must not be given a missing key.
// Callers make sure of it through nonEmptyMiniatures or by using a result of minSizeComposition.
long long minimumSum(const ordered_json& composition) {
    long long sum = 0;
    for (const ordered_json& m : composition["miniatures"])
        if (m.is_object()) sum += modelMinimum(m);
    return sum;
}

bool nonEmptyMiniatures(const ordered_json& composition) {
    const ordered_json* minis = referenceTargetEntry(composition, "miniatures");
    return minis && minis->is_array() && !minis->empty();
}

int statOrDefault(const ordered_json& line, const std::vector<std::string>& keys, int fallback) {
    return firstDigits(refStat(line, keys)).value_or(fallback);
}

// A "Unit" stat block of the catalogue-derived reference as a model line ({"name", "T", ...}).
void collectUnitProfiles(const ordered_json& profiles, ordered_json& lines) {
    if (!profiles.is_array()) return;
    for (const ordered_json& p : profiles) {
        if (!p.is_object() || p.value("typeName", std::string()) != "Unit") continue;
        ordered_json line = {{"name", p.value("name", std::string())}};
        // Each characteristic becomes a key of the line, so {"name": "T", "value": "4"} ends as
        // "T": "4", where refStat can find it. A missing value becomes null, which refStat passes
        // over.
        if (const ordered_json* cs = referenceTargetEntry(p, "characteristics"); cs && cs->is_array())
            for (const ordered_json& c : *cs)
                if (c.is_object() && c.contains("name") && c["name"].is_string()) line[c["name"].get<std::string>()] = c.value("value", ordered_json());
        lines.push_back(std::move(line));
    }
}

// The reference built from installed catalogues describes a datasheet by its stat blocks and
// option groups; this gives it the model lines and the smallest size the conversion reads.
ordered_json withModelEntries(const ordered_json& details) {
    // Details that already have either entry are returned unchanged, so a stated composition is
    // never replaced by a derived one.
    if (!details.is_object() || details.contains("miniatures") || details.contains("unitComposition")) return details;
    ordered_json out = details;
    ordered_json lines = ordered_json::array();
    collectUnitProfiles(details.value("profiles", ordered_json::array()), lines);
    ordered_json models = ordered_json::array();
    if (const ordered_json* groups = referenceTargetEntry(details, "optionGroups"); groups && groups->is_array())
        for (const ordered_json& g : *groups) {
            if (!g.is_object()) continue;
            ordered_json groupLines = ordered_json::array();
            if (const ordered_json* options = referenceTargetEntry(g, "options"); options && options->is_array())
                for (const ordered_json& o : *options)
                    if (o.is_object()) collectUnitProfiles(o.value("profiles", ordered_json::array()), groupLines);
            // A group counts as models only if one of its options carries a "Unit" stat block;
            // other groups add neither lines nor size.
            if (groupLines.empty()) continue;
            for (ordered_json& l : groupLines) lines.push_back(std::move(l));
            const ordered_json* min = referenceTargetEntry(g, "min");
            // The model entry takes the group's name, whereas the stat lines keep their profile
            // names. The two may differ, which is why the later name match also accepts partial
            // matches. Groups without a positive minimum are left out, as they add nothing to the
            // smallest size.
            if (min && min->is_number_integer() && min->get<long long>() > 0) models.push_back({{"name", g.value("name", std::string())}, {"min", *min}});
        }
    if (lines.empty()) return details;
    out["miniatures"] = std::move(lines);
    // With no required group the unit counts as a single model under the datasheet's own name, so
    // the composition has a positive sum and minSizeComposition accepts it.
    if (models.empty()) models.push_back({{"name", details.value("name", std::string())}, {"min", 1}});
    ordered_json option = {{"miniatures", std::move(models)}};
    if (const ordered_json* points = referenceTargetEntry(details, "points")) option["points"] = *points;
    out["unitComposition"] = ordered_json::array({std::move(option)});
    return out;
}

}  // namespace

std::vector<ReferenceTargetUnit> orderReferenceUnits(std::vector<ReferenceTargetUnit> units,
                                                     const std::vector<std::string>& factionIds) {
    if (!factionIds.empty())
        std::stable_partition(units.begin(), units.end(), [&](const ReferenceTargetUnit& u) {
            return std::find(factionIds.begin(), factionIds.end(), u.id) != factionIds.end();
        });
    // The later partition outranks the earlier one: units not marked isLegends come first, and
    // because both are stable, each half keeps the order it had before.
    std::stable_partition(units.begin(), units.end(), [](const ReferenceTargetUnit& u) { return !u.isLegends; });
    return units;
}

std::vector<ReferenceTargetUnit> matchReferenceUnits(const std::vector<ReferenceTargetUnit>& units, std::string_view query) {
    const std::string q = toLower(trim(query));
    std::vector<ReferenceTargetUnit> out;
    for (const ReferenceTargetUnit& u : units) {
        // Caps the result at 60 units. An empty or blank query matches everything, so it gives the
        // first 60 in the given order.
        if (out.size() >= 60) break;
        if (q.empty() || toLower(u.name).find(q) != std::string::npos) out.push_back(u);
    }
    return out;
}

std::string refStat(const ordered_json& line, const std::vector<std::string>& keys) {
    auto usable = [](const ordered_json& v) {
        if (v.is_null()) return false;
        const std::string t = asText(v);
        return !t.empty() && t != "null";
    };
    if (!line.is_object()) return "-";
    // Exact spellings go first, in the order of `keys`. An unusable value does not end the search:
    // with "sv" null and "Save" at "3+", the save keys give "3+".
    for (const std::string& k : keys) {
        const auto it = line.find(k);
        if (it != line.end() && usable(*it)) return asText(*it);
    }
    std::vector<std::string> lowered;
    for (const std::string& k : keys) lowered.push_back(toLower(k));
    // The second pass ignores case and follows the order of the line's own entries instead of the
    // order of `keys`.
    for (const auto& [key, value] : line.items()) {
        if (std::find(lowered.begin(), lowered.end(), toLower(key)) != lowered.end() && usable(value)) return asText(value);
    }
    // "-" is the marker for no value: refHasStats compares against it, and statOrDefault finds no
    // digits in it and takes its fallback.
    return "-";
}

bool refHasStats(const ordered_json& line) {
    return refStat(line, kShortToughnessKeys) != "-" || refStat(line, kShortWoundsKeys) != "-";
}

std::optional<ordered_json> minSizeComposition(const ordered_json& details) {
    const ordered_json* list = referenceTargetEntry(details, "unitComposition");
    if (!list || !list->is_array()) return std::nullopt;
    const ordered_json* best = nullptr;
    long long bestSum = 0;
    for (const ordered_json& c : *list) {
        if (!c.is_object() || !nonEmptyMiniatures(c)) continue;
        const long long sum = minimumSum(c);
        // The strict comparison keeps the first of equally small options. Options summing to 10, 5
        // and 5 give the second one; a sum of 0 or less is never chosen.
        if (sum > 0 && (!best || sum < bestSum)) {
            best = &c;
            bestSum = sum;
        }
    }
    if (!best) return std::nullopt;
    // Returned as a copy, so the result does not depend on the lifetime of `details`.
    return *best;
}

int minUnitSizeFromReference(const ordered_json& details) {
    const auto c = minSizeComposition(details);
    if (!c) return 1;
    // The chosen sum is at least 1 already; the clamp also keeps a huge sum within int.
    return static_cast<int>(std::clamp<long long>(minimumSum(*c), 1, INT_MAX));
}

int referencePointsFromDetails(const ordered_json& details) {
    const auto c = minSizeComposition(details);
    if (!c) return 0;
    const ordered_json* points = referenceTargetEntry(*c, "points");
    if (!points || points->is_null()) return 0;
    // Points that cannot be read count as 0, as do negative ones below.
    const int p = wholeFromText(*points).value_or(0);
    return p > 0 ? p : 0;
}

std::optional<std::string> dominantMiniatureName(const ordered_json& details) {
    const auto c = minSizeComposition(details);
    if (!c) return std::nullopt;
    const ordered_json* best = nullptr;
    int bestMin = 0;
    for (const ordered_json& m : (*c)["miniatures"]) {
        if (!m.is_object()) continue;
        const int min = modelMinimum(m);
        // The model with the highest minimum wins and a tie keeps the earlier one: minimums of 1
        // and 4 pick the second model.
        if (!best || min > bestMin) {
            best = &m;
            bestMin = min;
        }
    }
    if (!best) return std::nullopt;
    const ordered_json* name = referenceTargetEntry(*best, "name");
    if (!name || name->is_null()) return std::nullopt;
    return asText(*name);
}

ordered_json referenceUnitToCustomTarget(std::string_view unitName, const ordered_json& given) {
    // A local copy that has to live to the end of the function, because `minis`, `withStats`,
    // `line` and `datasheet` point into it.
    const ordered_json details = withModelEntries(given);
    // The stat line: the dominant model's line by name, else the first line with stats, else
    // the datasheet's own.
    const ordered_json* line = nullptr;
    const ordered_json* minis = referenceTargetEntry(details, "miniatures");
    std::vector<const ordered_json*> withStats;
    if (minis && minis->is_array())
        for (const ordered_json& m : *minis)
            if (m.is_object() && refHasStats(m)) withStats.push_back(&m);
    if (const auto dominant = dominantMiniatureName(details)) {
        const std::string want = normalize(*dominant);
        for (const ordered_json* m : withStats) {
            const ordered_json* n = referenceTargetEntry(*m, "name");
            const std::string have = n && !n->is_null() ? normalize(asText(*n)) : std::string();
            // Names match when equal or when one contains the other, so a model called "Troopers"
            // can still find a stat line called "Trooper". The first fitting line in the list is
            // taken.
            if (have == want || (!have.empty() && have.find(want) != std::string::npos) || want.find(have) != std::string::npos) {
                line = m;
                break;
            }
        }
    }
    if (!line && !withStats.empty()) line = withStats.front();
    // Static so that `line` can point at it. With this empty object `line` is never null, and the
    // stats below fall back to toughness 4, wounds 1 and save 6.
    static const ordered_json kEmpty = ordered_json::object();
    const ordered_json* datasheet = referenceTargetEntry(details, "datasheet");
    if (!line) line = datasheet && datasheet->is_object() ? datasheet : &kEmpty;

    int invul = 0;
    if (const ordered_json* saves = referenceTargetEntry(details, "invulnerableSaves"); saves && saves->is_array() && !saves->empty() &&
                                                                         saves->front().is_object()) {
        const ordered_json& first = saves->front();
        const ordered_json* v = referenceTargetEntry(first, "save");
        if (!v) v = referenceTargetEntry(first, "value");
        if (!v) v = referenceTargetEntry(first, "invulnerableSave");
        // Only the first listed save is used. "4+" gives 4; text without digits or a result
        // outside 2 to 6 becomes 0, meaning no such save.
        invul = v ? firstDigits(asText(*v)).value_or(0) : 0;
        if (invul < 2 || invul > 6) invul = 0;
    }
    ordered_json keywords = ordered_json::array();
    if (const ordered_json* k = referenceTargetEntry(details, "keywords"); k && k->is_array())
        for (const ordered_json& item : *k) {
            const std::string t = asText(item);
            if (!t.empty()) keywords.push_back(t);
        }

    // ordered_json keeps insertion order, so the order of these assignments is the field order of
    // the record when it is written out.
    ordered_json t;
    t["name"] = utf16::truncate(unitName, 20);
    t["number"] = minUnitSizeFromReference(details);
    t["toughness"] = statOrDefault(*line, kToughnessKeys, 4);
    t["wounds"] = statOrDefault(*line, kWoundsKeys, 1);
    t["save"] = statOrDefault(*line, kSaveKeys, 6);
    t["invul"] = invul;
    // These have no counterpart read from the reference, so they start neutral, as do the modifier
    // fields below.
    for (const char* k : {"invulRanged", "invulMelee", "feelNoPain", "fnpMortal", "fnpPsychic"}) t[k] = 0;
    t["points"] = referencePointsFromDetails(details);
    t["damageModifier"] = 0;
    for (const char* k : {"hitModifierOption", "woundModifierOption", "apModifierOption"}) t[k] = "none";
    t["keywords"] = std::move(keywords);
    return t;
}

}  // namespace tallyhorn
