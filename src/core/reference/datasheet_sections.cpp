/*
 * Turns the JSON details of one datasheet into plain structs: stat rows, weapon blocks,
 * composition, wargear, abilities, keywords and linked units. The section functions read the JSON
 * through member(), list(), objects() and textOf(), which answer a null or wrongly typed value
 * with nothing, so lookups chain without checks. Text is then cleaned of tags and escaped line
 * breaks and copied into the result. Descriptions missing from an entry are looked up in the rule
 * containers or the army rules. Nothing is kept between calls except constant tables and compiled
 * patterns, so the sections can be built in any order.
 */
#include "core/reference/datasheet_sections.h"

#include "core/reference/reference_text.h"
#include "core/util/regex.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace tallyhorn::datasheet {
namespace {

std::string trimmed(std::string_view text) { return std::string(TextUtils::trim(text)); }
std::string lower(std::string_view text) { return referenceLowerCase(text); }
bool equalsIgnoringCase(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. An "é" takes
// two bytes but counts once, so length limits don't depend on accents.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A "<" with no ">" after it matches nothing and stays in the text. Nothing is put in a tag's
// place, so "<b>Deep</b> Strike" becomes "Deep Strike".
std::string stripTags(std::string_view text) {
    static const Regex tags("<[^>]*>");
    return tags.replaceAll(text, "");
}

// Folds a missing key, a JSON null and an empty string into "", for callers that treat the three
// alike.
std::string textField(const ReferenceJson& object, std::string_view key) {
    return textOf(member(&object, key)).value_or(std::string());
}

// Accepts JSON numbers only and cuts fractions toward zero: 2.9 gives 2 and -2.9 gives -2. Numbers
// written as strings give 0; parsePoints() is the one that reads those.
std::int64_t integerOf(const ReferenceJson* value) {
    if (!value) return 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number()) return static_cast<std::int64_t>(std::trunc(value->get<double>()));
    return 0;
}

// The array under the key as a list of pointers to its object entries.
std::vector<const ReferenceJson*> objects(const ReferenceJson* array) {
    // The pointers lead into the caller's JSON, so it must outlive the list and stay unchanged
    // while the list is in use.
    std::vector<const ReferenceJson*> out;
    if (!array || !array->is_array()) return out;
    for (const auto& entry : *array)
        if (entry.is_object()) out.push_back(&entry);
    return out;
}

// Numbers and booleans are turned into text too, while nulls and empty strings are dropped. Order
// and duplicates are kept.
std::vector<std::string> texts(const ReferenceJson* array) {
    std::vector<std::string> out;
    if (!array || !array->is_array()) return out;
    for (const auto& entry : *array)
        if (auto t = textOf(&entry); t && !t->empty()) out.push_back(*t);
    return out;
}

// Glue goes between parts only, so a single part comes back unchanged and an empty list gives "".
// Empty parts still get their glue; callers filter them out where that matters.
std::string joinWith(const std::vector<std::string>& parts, std::string_view glue) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += glue;
        out += parts[i];
    }
    return out;
}

// Always yields at least one entry: empty text gives one empty line, and "a\n" gives "a" and "".
// Callers skip the empty ones themselves.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find('\n', start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// Because \s also matches line breaks, a run of blank lines is one separator: "a\n \n\nb" splits
// into "a" and "b".
const Regex& blankLine() {
    static const Regex pattern("\n\\s*\n");
    return pattern;
}

// The second key is tried after cleaning, so a textContent holding nothing but tags also falls
// through to text.
std::string componentText(const ReferenceJson& component) {
    std::string text = cleanText(textOf(member(&component, "textContent")));
    if (text.empty()) text = cleanText(textOf(member(&component, "text")));
    return text;
}

// Returns nothing when no component has text, which lets callers go on to another source. Cleaning
// runs on the joined text, so a leading "Change to" is removed only at the very start, not from
// each component.
std::optional<std::string> joinedDescription(const std::vector<const ReferenceJson*>& components) {
    std::vector<std::string> parts;
    for (const ReferenceJson* c : components)
        if (std::string t = componentText(*c); !t.empty()) parts.push_back(std::move(t));
    if (parts.empty()) return std::nullopt;
    return cleanAbilityDescription(joinWith(parts, " "));
}

// Collects components in JSON order: first those that name the container as their owner, then, if
// asked, those whose own id equals the given id. The comparison is between an optional and a
// string, so a component lacking the key never matches, not even an empty containerId.
std::vector<const ReferenceJson*> componentsOf(const ReferenceJson* details, const std::string& containerId, bool viaComponentId) {
    std::vector<const ReferenceJson*> out;
    const auto all = objects(member(details, "ruleContainerComponents"));
    for (const ReferenceJson* c : all)
        if (textOf(member(c, "ruleContainerId")) == containerId) out.push_back(c);
    if (viaComponentId)
        for (const ReferenceJson* c : all)
            if (textOf(member(c, "ruleContainerComponentId")) == containerId) out.push_back(c);
    return out;
}

}  // namespace

// Strings come back without quotes, while numbers, arrays and objects come back as their JSON
// text, so 3 becomes "3". An empty string is still a value here; only a missing value or a JSON
// null gives nullopt.
std::optional<std::string> textOf(const ReferenceJson* value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
    return value->dump();
}

// Accepts null and non-objects so that calls can nest, as in the base size lookup in
// composition(). A key that holds a JSON null returns a pointer to that null, not nullptr;
// textOf() then treats both the same.
const ReferenceJson* member(const ReferenceJson* object, std::string_view key) {
    if (!object || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

// Returns null unless the value is an array. objects() and texts() take that null and give an
// empty list, while callers that loop over the array directly must test it first.
const ReferenceJson* list(const ReferenceJson& details, std::string_view key) {
    const ReferenceJson* value = member(&details, key);
    return value && value->is_array() ? value : nullptr;
}

// Tags go before the trim, so spaces just inside an outer tag disappear too: "<p> Move </p>" gives
// "Move". Text made of tags alone gives "".
std::string cleanText(const std::optional<std::string>& text) {
    if (!text) return {};
    return trimmed(stripTags(*text));
}

std::string cleanAbilityDescription(const std::optional<std::string>& text) {
    if (!text || text->empty()) return {};
    static const Regex prefix("^[Cc]hange\\s+to\\s*:?\\s*\\n*\\s*", Regex::caseless);
    static const Regex manyBreaks("\\n{3,}");
    // Escaped breaks, a backslash followed by n, must become real line breaks first, because both
    // patterns below look for real ones. "Change to:\nScouts" then loses its prefix, and four
    // breaks in a row shrink to two, which keeps one blank line between paragraphs.
    std::string out = replaceAll(*text, "\\n", "\n");
    out = prefix.replaceFirst(out, "");
    out = manyBreaks.replaceAll(out, "\n\n");
    return cleanText(out);
}

// Looks for the rule text by ability id first and by name second. The name search runs when there
// is no id, no container carries it, or the container found has no text.
std::optional<std::string> weaponAbilityDescription(const std::string& name, const std::optional<std::string>& id,
                                                    const ReferenceJson* details) {
    if (!details) return std::nullopt;
    const auto containers = objects(member(details, "ruleContainers"));
    if (id && !id->empty()) {
        for (const ReferenceJson* container : containers) {
            if (textOf(member(container, "wargearAbilityId")) != *id) continue;
            // Only the first container of the id counts; without texts the name decides.
            const std::string containerId = textOf(member(container, "id")).value_or(std::string());
            if (auto found = joinedDescription(componentsOf(details, containerId, true))) return found;
            break;
        }
    }
    static const Regex dice("\\s+D\\d+$");
    static const Regex plus("\\s+\\d+\\+?$");
    static const Regex number("\\s+\\d+$");
    // Strips a trailing value so that the name fits a general rule title: "Rapid Fire D6" becomes
    // "Rapid Fire", and "Sustained Hits 1" becomes "Sustained Hits". Each pattern works on the
    // result of the one before, and the "$" keeps numbers inside the name untouched.
    std::string base = trimmed(number.replaceFirst(plus.replaceFirst(dice.replaceFirst(name, ""), ""), ""));
    // All variants of this ability share one key: "Anti-Infantry 4+" is first cut to
    // "Anti-Infantry" and then looked up as "Anti".
    const std::string key = lower(base).rfind("anti-", 0) == 0 ? std::string("Anti") : base;
    for (const ReferenceJson* container : containers) {
        const std::string title = trimmed(stripTags(textOf(member(container, "title")).value_or(std::string())));
        const std::string cname = trimmed(stripTags(textOf(member(container, "name")).value_or(std::string())));
        // The full name is compared as well as the shortened key, so a container titled with the
        // value, such as "Rapid Fire 2", is found too.
        const bool matches = equalsIgnoringCase(title, key) || equalsIgnoringCase(title, name) ||
                             equalsIgnoringCase(cname, key) || equalsIgnoringCase(cname, name);
        if (!matches) continue;
        const std::string containerId = textOf(member(container, "id")).value_or(std::string());
        auto components = componentsOf(details, containerId, true);
        // Components without a numeric displayOrder count as 0 and come before positive ones. The
        // stable sort leaves equal entries in JSON order, so the joined text is the same on each
        // call.
        std::stable_sort(components.begin(), components.end(), [](const ReferenceJson* a, const ReferenceJson* b) {
            return integerOf(member(a, "displayOrder")) < integerOf(member(b, "displayOrder"));
        });
        // A matching container without text doesn't end the search; the next match gets its turn.
        if (auto found = joinedDescription(components)) return found;
    }
    return std::nullopt;
}

// Searches container names only, not titles, and tolerates small differences. Containers are tried
// in JSON order and the first match with text wins, so a near match placed earlier is taken before
// an exact one placed later.
std::optional<std::string> abilityDescriptionFromRuleContainer(const std::string& name, const ReferenceJson* details) {
    if (!details) return std::nullopt;
    const std::string wanted = lower(name);
    // Without a name on either side every short name would count as a match.
    if (wanted.empty()) return std::nullopt;
    const std::size_t wantedLength = characterCount(wanted);
    for (const ReferenceJson* container : objects(member(details, "ruleContainers"))) {
        const std::string n = lower(trimmed(stripTags(textOf(member(container, "name")).value_or(std::string()))));
        const std::size_t length = characterCount(n);
        if (n.empty()) continue;
        // One name may contain the other if it is at most four characters longer. For "scouts"
        // (6), "scouts 6\"" with 9 characters passes because 9 < 11, while "scouts ability" with
        // 14 does not. Lengths are in characters, so accents don't use up the allowance.
        const bool matches = n == wanted || (n.find(wanted) != std::string::npos && length < wantedLength + 5) ||
                             (wanted.find(n) != std::string::npos && wantedLength < length + 5);
        if (!matches) continue;
        const std::string containerId = textOf(member(container, "id")).value_or(std::string());
        // A description can exist and still be empty, for instance when the whole text was "Change
        // to:". Such a container is passed over as well.
        if (auto found = joinedDescription(componentsOf(details, containerId, false)); found && !found->empty()) return found;
    }
    return std::nullopt;
}

// The first rule with the name decides, ignoring case. If its description is empty the search
// stops there, and later rules of the same name aren't tried.
std::optional<std::string> factionAbilityDescription(const std::string& name, const std::vector<ArmyRule>& armyRules) {
    for (const ArmyRule& rule : armyRules) {
        if (!equalsIgnoringCase(rule.name, name)) continue;
        if (rule.description.empty()) return std::nullopt;
        return rule.description;
    }
    return std::nullopt;
}

// The order of this table fixes the order of the values in each StatRow, since statRows() fills
// them by index. Within an entry, the aliases are listed by priority: statValue() takes the first
// one with a usable value.
const std::array<Characteristic, 6>& characteristics() {
    static const std::array<Characteristic, 6> table = {{
        {"M", 0.8, {"movement", "movementValue", "M", "m", "Move", "move", "movement_value"}},
        {"T", 0.8, {"toughness", "toughnessValue", "T", "t", "Tough", "tough", "toughness_value"}},
        {"Sv", 0.9, {"save", "saveValue", "SV", "sv", "Save", "save_value", "armourSave", "armourSaveValue"}},
        {"W", 0.8, {"wounds", "woundsValue", "W", "w", "Wound", "wound", "wounds_value"}},
        {"Ld", 0.9, {"leadership", "leadershipValue", "LD", "Ld", "ld", "Leadership", "leadership_value"}},
        {"OC", 0.8, {"objectiveControl", "objectiveControlValue", "OC", "Obj", "oc", "obj", "ObjectiveControl",
                     "objective_control", "objective_control_value"}},
    }};
    return table;
}

// Makes two passes: exact keys in alias order, then keys that differ only in case, in the row's
// own order. The result is never empty; "-" stands for no value, and statRows() relies on that
// mark to spot rows without stats.
std::string statValue(const ReferenceJson& row, const std::vector<std::string>& aliases) {
    // An empty string or the word "null" counts as missing, so a later alias can still supply the
    // value: an empty "movement" beside an "M" of 6 gives "6".
    auto usable = [](const ReferenceJson& v) -> std::optional<std::string> {
        auto t = textOf(&v);
        if (!t || t->empty() || *t == "null") return std::nullopt;
        return t;
    };
    for (const std::string& key : aliases)
        if (const ReferenceJson* v = member(&row, key))
            if (auto t = usable(*v)) return *t;
    if (row.is_object()) {
        for (auto it = row.begin(); it != row.end(); ++it) {
            const std::string key = lower(it.key());
            const bool alias = std::any_of(aliases.begin(), aliases.end(), [&](const std::string& a) { return lower(a) == key; });
            if (!alias) continue;
            if (auto t = usable(it.value())) return *t;
        }
    }
    return "-";
}

std::vector<StatRow> statRows(const ReferenceJson& details) {
    const ReferenceJson* datasheetRow = member(&details, "datasheet");
    // Without a datasheet entry there are no stat rows at all, even if the miniatures carry
    // values.
    if (!datasheetRow || datasheetRow->is_null()) return {};
    auto stats = [](const ReferenceJson& row) {
        std::array<std::string, 6> values;
        for (std::size_t i = 0; i < 6; ++i) values[i] = statValue(row, characteristics()[i].aliases);
        return values;
    };
    auto hasStats = [](const std::array<std::string, 6>& values) {
        return std::any_of(values.begin(), values.end(), [](const std::string& v) { return v != "-"; });
    };
    std::vector<std::pair<const ReferenceJson*, std::array<std::string, 6>>> rows;
    // Models whose six values are all "-" are dropped here, before the rows are counted, so they
    // can't cause the remaining single row to be given a name.
    for (const ReferenceJson* model : objects(member(&details, "miniatures")))
        if (auto values = stats(*model); hasStats(values)) rows.emplace_back(model, values);
    bool fromDatasheet = false;
    // The datasheet's own values are a fallback for when no miniature had any; the two sources are
    // never mixed.
    if (rows.empty() && datasheetRow->is_object()) {
        if (auto values = stats(*datasheetRow); hasStats(values)) {
            rows.emplace_back(datasheetRow, values);
            fromDatasheet = true;
        }
    }
    std::vector<StatRow> out;
    for (const auto& [row, values] : rows) {
        StatRow stat{{}, values};
        // Names serve to tell several models apart, so a lone row keeps an empty name.
        if (rows.size() >= 2 && !fromDatasheet) stat.name = cleanText(textOf(member(row, "name")));
        out.push_back(std::move(stat));
    }
    return out;
}

// Only the first entry of the list is used. Without a save value there is no result, even if the
// entry has rules text.
std::optional<InvulnerableSave> invulnerableSave(const ReferenceJson& details) {
    const auto saves = objects(list(details, "invulnerableSaves"));
    if (saves.empty()) return std::nullopt;
    const ReferenceJson* first = saves.front();
    std::string save;
    // The first key with a non-null value decides. If that value is an empty string the loop still
    // stops, and the function returns nothing.
    for (const char* key : {"save", "value", "invulnerableSave"}) {
        if (auto t = textOf(member(first, key))) {
            save = *t;
            break;
        }
    }
    if (save.empty()) return std::nullopt;
    InvulnerableSave out{save, std::nullopt};
    if (auto rules = textOf(member(first, "rules")); rules && !rules->empty() && *rules != "null") out.rules = cleanText(rules);
    return out;
}

// The columns must stay in the order of the keys array in weaponBlocks(), which fills the values
// by position. Only the third column differs between the two kinds.
const std::array<const char*, 6>& weaponHeaders(bool melee) {
    static const std::array<const char*, 6> ranged = {"Range", "A", "BS", "S", "AP", "D"};
    static const std::array<const char*, 6> close = {"Range", "A", "WS", "S", "AP", "D"};
    return melee ? close : ranged;
}

// Builds one block per matching profile, not per weapon. A weapon with both ranged and melee
// profiles therefore shows up in both calls, each time with its own share.
std::vector<WeaponBlock> weaponBlocks(const ReferenceJson& details, bool melee) {
    std::vector<WeaponBlock> out;
    for (const ReferenceJson* weapon : objects(list(details, "weapons"))) {
        std::vector<const ReferenceJson*> kept;
        for (const ReferenceJson* profile : objects(member(weapon, "profiles"))) {
            const std::string range = lower(cleanText(textOf(member(profile, "range"))));
            const std::string type = lower(cleanText(textOf(member(profile, "type"))));
            // Range is the main sign and type fills in where range is blank. A profile with
            // neither field counts as melee, so it still appears in one of the two tables.
            const bool pass = melee ? (range == "melee" || (range.empty() && type != "ranged") || type == "melee")
                                    : ((!range.empty() && range != "melee") || type == "ranged");
            if (pass) kept.push_back(profile);
        }
        const std::string weaponName = cleanText(textOf(member(weapon, "name")));
        for (const ReferenceJson* profile : kept) {
            WeaponBlock block;
            block.heading = weaponName;
            const std::string profileName = cleanText(textOf(member(profile, "name")));
            // Only profiles kept for this table count. A weapon with one ranged and one melee
            // profile shows its plain name in both tables, while two ranged profiles each get
            // their profile name added.
            if (kept.size() > 1 && !profileName.empty()) block.heading += " \u2014 " + profileName;
            const char* keys[6] = {"range", "attacks", melee ? "weaponSkill" : "ballisticSkill", "strength", "armourPenetration", "damage"};
            for (std::size_t i = 0; i < 6; ++i) {
                std::string value = cleanText(textOf(member(profile, keys[i])));
                if (value.empty()) value = (i == 0 && melee) ? "Melee" : "-";
                block.values[i] = value;
            }
            for (const ReferenceJson* ability : objects(member(profile, "abilities"))) {
                WeaponAbilityChip chip;
                chip.label = cleanText(textOf(member(ability, "name")));
                std::string description = cleanAbilityDescription(textOf(member(ability, "description")));
                // The profile's own text takes precedence; the rule containers are searched only
                // when it is empty. If both fail, the description stays unset rather than empty.
                if (description.empty()) {
                    if (auto found = weaponAbilityDescription(chip.label, textOf(member(ability, "id")), &details)) description = *found;
                }
                if (!description.empty()) chip.description = description;
                block.abilities.push_back(std::move(chip));
            }
            out.push_back(std::move(block));
        }
    }
    return out;
}

// Reads numbers and strings made of an optional sign and digits. "95" and "+95" give 95, while "95
// pts", " 95", a lone sign and a missing value give 0.
std::int64_t parsePoints(const ReferenceJson* points) {
    if (!points || points->is_null()) return 0;
    if (points->is_number()) return integerOf(points);
    if (points->is_string()) {
        const std::string text = points->get<std::string>();
        if (text.empty()) return 0;
        std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
        if (i == text.size()) return 0;
        for (std::size_t k = i; k < text.size(); ++k)
            if (text[k] < '0' || text[k] > '9') return 0;
        // Only digits are left at this point, so the conversion can fail only on a number too
        // large for the type, which counts as 0 as well.
        try {
            return std::stoll(text);
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

std::string ordinal(std::int64_t n) {
    // Adding the modulus and reducing again brings negative remainders into 0 to 99, and below
    // into 0 to 9.
    const std::int64_t hundred = ((n % 100) + 100) % 100;
    const std::int64_t ten = ((n % 10) + 10) % 10;
    const char* suffix = "th";
    // Numbers ending in 11, 12 or 13 keep "th" whatever their last digit: 112 leaves 12 and gives
    // "112th", while 22 gives "22nd".
    if (hundred < 11 || hundred > 13) {
        if (ten == 1) suffix = "st";
        else if (ten == 2) suffix = "nd";
        else if (ten == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

// Joins rows that have the same cost and the same models but different conditions into one row
// that carries all the conditions. Rows are sorted by points first, and the stable sort keeps rows
// of equal cost in JSON order.
std::vector<MergedCompositionRow> mergeCompositionRows(const ReferenceJson& rows) {
    std::vector<const ReferenceJson*> sorted = objects(&rows);
    std::stable_sort(sorted.begin(), sorted.end(), [](const ReferenceJson* a, const ReferenceJson* b) {
        return parsePoints(member(a, "points")) < parsePoints(member(b, "points"));
    });
    std::vector<MergedCompositionRow> merged;
    std::vector<std::string> keys;
    for (const ReferenceJson* row : sorted) {
        const std::vector<std::string> factions = texts(member(row, "requiredFactionKeywords"));
        const std::vector<std::string> detachments = texts(member(row, "requiredDetachments"));
        const std::string grouping = textField(*row, "groupingKeyword");
        const bool unconditional = factions.empty() && detachments.empty() && grouping.empty();
        const auto pointsText = textOf(member(row, "points"));
        // The key is built from points and models, for example "95|Captain x1;Marine x4". It uses
        // the text of the points, so 95 and "95" agree, and the order of the models matters.
        std::string key = pointsText.value_or("null") + "|";
        std::vector<CompositionModel> models;
        std::vector<std::string> modelKeys;
        for (const ReferenceJson* model : objects(member(row, "miniatures"))) {
            const auto count = textOf(member(model, "count"));
            modelKeys.push_back(textOf(member(model, "name")).value_or("null") + " x" + count.value_or("null"));
            models.push_back({cleanText(textOf(member(model, "name"))), count.value_or("-")});
        }
        key += joinWith(modelKeys, ";");
        // keys and merged grow together, so the position of a key is also the position of its row.
        const auto at = std::find(keys.begin(), keys.end(), key);
        if (at == keys.end()) {
            keys.push_back(key);
            merged.push_back({std::move(models), pointsText.value_or("-"), factions, detachments, grouping, unconditional});
            continue;
        }
        MergedCompositionRow& into = merged[static_cast<std::size_t>(at - keys.begin())];
        // One unconditional row makes the merged row unconditional for good.
        // compositionCondition() then shows no condition, whatever keywords were gathered.
        if (unconditional) into.unconditional = true;
        for (const auto& f : factions)
            if (std::find(into.factionKeywords.begin(), into.factionKeywords.end(), f) == into.factionKeywords.end())
                into.factionKeywords.push_back(f);
        for (const auto& d : detachments)
            if (std::find(into.detachments.begin(), into.detachments.end(), d) == into.detachments.end()) into.detachments.push_back(d);
        // There is room for one grouping keyword only, and the first non-empty one is kept.
        if (into.groupingKeyword.empty()) into.groupingKeyword = grouping;
    }
    return merged;
}

// Tells whether a conditional row names a faction. compositionCondition() uses the answer to write
// "Other X armies" instead of "X armies", since the named faction already has its own row.
bool otherArmies(const std::vector<MergedCompositionRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const MergedCompositionRow& r) { return !r.unconditional && !r.factionKeywords.empty(); });
}

// Gives "" for an unconditional row. Otherwise alternatives are joined with "or" on both levels:
// factions A and B plus detachment C read "A or B army or C detachment".
std::string compositionCondition(const MergedCompositionRow& row, bool others) {
    if (row.unconditional) return {};
    std::vector<std::string> factions = row.factionKeywords;
    std::string grouping = row.groupingKeyword;
    // A row for both a faction and the armies of a keyword names neither: it would read as two
    // conditions where the data means one.
    if (!factions.empty() && !grouping.empty()) {
        factions.clear();
        grouping.clear();
    }
    std::vector<std::string> parts;
    if (!factions.empty()) parts.push_back(joinWith(factions, " or ") + " army");
    if (!grouping.empty()) parts.push_back(others ? "Other " + grouping + " armies" : grouping + " armies");
    if (!row.detachments.empty()) parts.push_back(joinWith(row.detachments, " or ") + " detachment");
    return joinWith(parts, " or ");
}

std::vector<std::string> pointsStepNotes(const ReferenceJson& details) {
    std::vector<std::string> notes;
    for (const ReferenceJson* step : objects(list(details, "pointsSteps"))) {
        const std::int64_t at = integerOf(member(step, "stepAt"));
        const std::int64_t points = integerOf(member(step, "stepPoints"));
        // Steps without a positive position or with no change in cost say nothing. integerOf()
        // gives 0 for missing or non-numeric fields, so incomplete steps are skipped here too.
        if (at <= 0 || points == 0) continue;
        // A stepAt of 3 with 10 points reads "the 3rd and subsequent units of this datasheet each
        // cost +10 pts." Only the plus is added by hand, because to_string() writes the minus
        // itself.
        notes.push_back("Repeated units: the " + ordinal(at) + " and subsequent units of this datasheet each cost " +
                        (points > 0 ? "+" : "") + std::to_string(points) + " pts.");
    }
    return notes;
}

// Combines structured rows and notes from details with base sizes and free text. The free text
// comes from unitRow alone, and hasText records that it was there even if cleaning leaves no
// lines.
Composition composition(const ReferenceJson& details, const ReferenceJson& unitRow) {
    Composition out;
    if (const ReferenceJson* rows = list(details, "unitComposition")) {
        out.rows = mergeCompositionRows(*rows);
        out.otherArmies = otherArmies(out.rows);
        if (!out.rows.empty()) out.notes = pointsStepNotes(details);
    }
    std::optional<std::string> base = textOf(member(member(&details, "datasheet"), "baseSize"));
    // The unit row is asked only when the datasheet has no baseSize or a null one; an empty string
    // there counts as an answer and adds no entry.
    if (!base) base = textOf(member(&unitRow, "baseSize"));
    if (base && !base->empty() && *base != "null") {
        // Each paragraph becomes an entry of its own, so a text with two sizes divided by a blank
        // line gives two "Base Size:" lines.
        for (const std::string& part : blankLine().split(replaceAll(*base, "\\n", "\n")))
            if (std::string t = trimmed(part); !t.empty()) out.baseSizes.push_back("Base Size: " + t);
    }
    const std::optional<std::string> text = textOf(member(&unitRow, "unitComposition"));
    if (!text || text->empty()) return out;
    out.hasText = true;
    static const Regex prefix("^[^(]+\\s*\\(\\d+\\s+models?\\)\\s*", Regex::caseless);
    // The form with two backslashes must be replaced first; the other way round, the shorter
    // pattern would match inside it and leave a stray backslash behind. The prefix removed next is
    // a leading name with its size, such as "Some Squad (5 models)".
    std::string cleaned = cleanText(replaceAll(replaceAll(*text, "\\\\n", "\n"), "\\n", "\n"));
    cleaned = trimmed(prefix.replaceFirst(cleaned, ""));
    bool gap = false;
    for (const std::string& line : splitLines(cleaned)) {
        const std::string shown = trimmed(line);
        if (shown.empty()) {
            // Blank lines aren't stored but mark the next line as following a gap. Several in a
            // row make one gap, and those before the first line make none.
            if (!out.lines.empty()) gap = true;
            continue;
        }
        // The indent is read from the untrimmed line, because shown has already lost it.
        out.lines.push_back({shown, !line.empty() && (line[0] == ' ' || line[0] == '\t'), gap});
        gap = false;
    }
    return out;
}

// Entries without a name are skipped, while a cost of 0 stays in the list.
std::vector<WargearCost> wargearCosts(const ReferenceJson& details) {
    std::vector<WargearCost> out;
    for (const ReferenceJson* entry : objects(list(details, "wargearCosts"))) {
        std::string name = cleanText(textOf(member(entry, "name")));
        if (name.empty()) continue;
        out.push_back({std::move(name), integerOf(member(entry, "points"))});
    }
    return out;
}

// Divides an option into a heading and sub-lines. With a blank line, the first paragraph is the
// heading; otherwise the first of several lines is. "Swap one:\nA\nB" gives the heading "Swap
// one:" and the sub-lines A and B, and a single line is all heading.
std::optional<WargearOption> splitWargearOption(const std::string& raw) {
    const std::string text = cleanText(raw);
    if (text.empty()) return std::nullopt;
    const std::vector<std::string> paragraphs = blankLine().split(text);
    WargearOption option;
    if (paragraphs.size() < 2) {
        std::vector<std::string> lines;
        for (const std::string& line : splitLines(text))
            if (std::string t = trimmed(line); !t.empty()) lines.push_back(std::move(t));
        if (lines.size() >= 2) {
            option.heading = lines.front();
            option.subLines.assign(lines.begin() + 1, lines.end());
        } else {
            option.heading = text;
        }
        return option;
    }
    // The first paragraph stays whole, with any line breaks inside it, while later paragraphs are
    // broken into separate sub-lines.
    option.heading = trimmed(paragraphs.front());
    for (std::size_t i = 1; i < paragraphs.size(); ++i)
        for (const std::string& line : splitLines(paragraphs[i]))
            if (std::string t = trimmed(line); !t.empty()) option.subLines.push_back(std::move(t));
    return option;
}

std::vector<WargearOption> wargearOptions(const ReferenceJson& details) {
    std::vector<WargearOption> out;
    const ReferenceJson* rules = list(details, "wargearRules");
    if (!rules) return out;
    // The entries are plain texts, so the array is walked directly; objects() would drop them.
    for (const auto& entry : *rules)
        if (auto option = splitWargearOption(textOf(&entry).value_or(std::string()))) out.push_back(std::move(*option));
    return out;
}

// The name must start with "damaged", then spaces and a digit, in any case: "Damaged 1-4" matches
// and "Damaged: 1-4" does not. Keywords are plain texts, while the two ability lists are searched
// by name.
bool hasDamagedKeyword(const ReferenceJson& details) {
    static const Regex damaged("^damaged\\s+\\d", Regex::caseless);
    if (const ReferenceJson* keywords = list(details, "keywords"))
        for (const auto& k : *keywords)
            if (damaged.search(cleanText(textOf(&k)))) return true;
    for (const char* key : {"datasheetAbilities", "factionAbilities"})
        for (const ReferenceJson* ability : objects(list(details, key)))
            if (damaged.search(cleanText(textOf(member(ability, "name"))))) return true;
    return false;
}

// Stays empty when the damage bracket already appears as a keyword or ability, so that it isn't
// shown twice. Otherwise the entries follow displayOrder, and those with neither name nor text are
// left out.
std::vector<NamedText> damagedEntries(const ReferenceJson& details) {
    std::vector<NamedText> out;
    if (hasDamagedKeyword(details)) return out;
    auto entries = objects(list(details, "datasheetDamages"));
    std::stable_sort(entries.begin(), entries.end(), [](const ReferenceJson* a, const ReferenceJson* b) {
        return integerOf(member(a, "displayOrder")) < integerOf(member(b, "displayOrder"));
    });
    for (const ReferenceJson* entry : entries) {
        NamedText item{cleanText(textOf(member(entry, "name"))), cleanAbilityDescription(textOf(member(entry, "rules")))};
        if (item.name.empty() && item.text.empty()) continue;
        out.push_back(std::move(item));
    }
    return out;
}

namespace {

// Takes the first of the three keys that still has text after cleaning, so a description made of
// tags alone doesn't hide a rule.
std::string ownText(const ReferenceJson& ability) {
    for (const char* key : {"description", "rule", "rules"})
        if (std::string t = cleanAbilityDescription(textOf(member(&ability, key))); !t.empty()) return t;
    return {};
}

// An empty parent id counts as none. This test divides the sub-abilities: those without a parent
// go to abilities(), the others to groupedDatasheetAbilities(), so no entry is shown by both.
bool hasParent(const ReferenceJson& sub) {
    const auto parent = textOf(member(&sub, "datasheetAbilityId"));
    return parent && !parent->empty();
}

}  // namespace

Abilities abilities(const ReferenceJson& details, const std::vector<ArmyRule>& armyRules) {
    Abilities out;
    const auto factions = objects(list(details, "factionAbilities"));
    const auto datasheets = objects(list(details, "datasheetAbilities"));
    std::vector<const ReferenceJson*> parentless;
    for (const ReferenceJson* sub : objects(list(details, "subAbilities")))
        if (!hasParent(*sub)) parentless.push_back(sub);
    // These flags look at the raw lists, before any sorting by type. An ability that is neither
    // "datasheet" nor "core" makes present true without appearing in a list below.
    out.present = !factions.empty() || !datasheets.empty() || !parentless.empty();
    out.hasDatasheetAbilities = !datasheets.empty();
    for (const ReferenceJson* ability : datasheets)
        if (textField(*ability, "abilityType") == "datasheet")
            out.datasheetEntries.push_back({cleanText(textOf(member(ability, "name"))), ownText(*ability)});
    // Faction chips are added before the core ones, and that is the order in the result.
    for (const ReferenceJson* ability : factions) {
        AbilityChip chip{cleanText(textOf(member(ability, "name"))), std::nullopt};
        const std::string armyRuleId = textField(*ability, "armyRuleId");
        if (!armyRuleId.empty()) {
            // The link by id is tried first. If it finds no rule, or one without a description,
            // the name is looked up among the same army rules.
            const auto rule = std::find_if(armyRules.begin(), armyRules.end(), [&](const ArmyRule& r) { return r.id == armyRuleId; });
            if (rule != armyRules.end() && !rule->description.empty()) chip.description = rule->description;
        }
        if (!chip.description) chip.description = factionAbilityDescription(chip.name, armyRules);
        out.chips.push_back(std::move(chip));
    }
    for (const ReferenceJson* ability : datasheets) {
        if (textField(*ability, "abilityType") != "core") continue;
        AbilityChip chip{cleanText(textOf(member(ability, "name"))), std::nullopt};
        std::string text = ownText(*ability);
        // Core abilities often carry just a name here, so the text is then taken from a rule
        // container with a similar name.
        if (text.empty()) text = abilityDescriptionFromRuleContainer(chip.name, &details).value_or(std::string());
        if (!text.empty()) chip.description = text;
        out.chips.push_back(std::move(chip));
    }
    for (const ReferenceJson* sub : parentless)
        out.parentless.push_back({cleanText(textOf(member(sub, "name"))), cleanText(textOf(member(sub, "description")))});
    return out;
}

// Gathers sub-abilities under the datasheet ability they belong to. Groups appear in the order in
// which their parent ids first turn up among the sub-abilities; inside a group, displayOrder
// decides.
std::vector<AbilityGroup> groupedDatasheetAbilities(const ReferenceJson& details) {
    std::vector<std::pair<std::string, std::vector<const ReferenceJson*>>> groups;
    for (const ReferenceJson* sub : objects(list(details, "subAbilities"))) {
        if (!hasParent(*sub)) continue;
        const std::string parent = textField(*sub, "datasheetAbilityId");
        auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == parent; });
        // insert() may move the whole vector, so the iterator it returns replaces the old one
        // before it is used.
        if (at == groups.end()) at = groups.insert(groups.end(), {parent, {}});
        at->second.push_back(sub);
    }
    const auto datasheets = objects(list(details, "datasheetAbilities"));
    std::vector<AbilityGroup> out;
    for (auto& entry : groups) {
        // Named, not bound: a lambda captures it (clang 14 refuses to capture structured bindings).
        const std::string& parentId = entry.first;
        auto& subs = entry.second;
        const auto parent = std::find_if(datasheets.begin(), datasheets.end(),
                                         [&](const ReferenceJson* a) { return textOf(member(a, "id")) == parentId; });
        // Groups whose parent isn't among the datasheet abilities, or whose parent has no name,
        // are left out together with their entries.
        if (parent == datasheets.end()) continue;
        AbilityGroup group{trimmed(stripTags(textField(**parent, "name"))), {}};
        if (group.title.empty()) continue;
        std::stable_sort(subs.begin(), subs.end(), [](const ReferenceJson* a, const ReferenceJson* b) {
            return integerOf(member(a, "displayOrder")) < integerOf(member(b, "displayOrder"));
        });
        for (const ReferenceJson* sub : subs) group.entries.push_back({cleanText(textOf(member(sub, "name"))), ownText(*sub)});
        out.push_back(std::move(group));
    }
    return out;
}

// Lists each wargear ability once, whether it comes from an item's rule text or from one of its
// profiles. Both sources are gathered first, and the order list then puts them back in the
// sequence in which they were met.
std::vector<NamedText> wargearAbilities(const ReferenceJson& details) {
    std::vector<ReferenceJson> made;  // entries made from an item's rule text
    std::unordered_set<std::string> ids;
    // Indexes are stored instead of pointers because made can reallocate as it grows, which would
    // leave pointers into it dangling.
    std::vector<std::pair<bool, std::size_t>> order;  // (made, index)
    std::vector<const ReferenceJson*> taken;
    for (const ReferenceJson* item : objects(list(details, "otherWargear"))) {
        const auto id = textOf(member(item, "id"));
        const std::string rule = cleanText(textOf(member(item, "ruleText")));
        // The id is claimed last, only once the item is known to have rule text. An item without
        // text thus leaves its id free for a profile ability. Both sources share the set, so the
        // first to use an id wins.
        if (id && !rule.empty() && ids.insert(*id).second) {
            made.push_back(ReferenceJson{{"id", *id}, {"name", cleanText(textOf(member(item, "name")))}, {"description", rule}});
            order.emplace_back(true, made.size() - 1);
        }
        for (const ReferenceJson* profile : objects(member(item, "profiles")))
            for (const ReferenceJson* ability : objects(member(profile, "abilities"))) {
                const auto abilityId = textOf(member(ability, "id"));
                // An ability without an id can't be checked for duplicates and is skipped.
                if (!abilityId || !ids.insert(*abilityId).second) continue;
                taken.push_back(ability);
                order.emplace_back(false, taken.size() - 1);
            }
    }
    std::vector<NamedText> out;
    for (const auto& [isMade, index] : order) {
        const ReferenceJson& entry = isMade ? made[index] : *taken[index];
        NamedText item{cleanText(textOf(member(&entry, "name"))), cleanAbilityDescription(textOf(member(&entry, "description")))};
        // As with weapon profiles, an empty description is looked up in the rule containers by id
        // and then by name.
        if (item.text.empty())
            item.text = weaponAbilityDescription(item.name, textOf(member(&entry, "id")), &details).value_or(std::string());
        out.push_back(std::move(item));
    }
    return out;
}

// Sorts keywords under the heading that keywordModelRestrictions gives for them; those without one
// stay ungrouped. Headings keep the order in which their first keyword appears. If there is no
// restrictions object, member() finds nothing and all keywords are ungrouped.
KeywordGroups keywordGroups(const ReferenceJson& details) {
    KeywordGroups out;
    const ReferenceJson* restrictions = member(&details, "keywordModelRestrictions");
    for (const std::string& keyword : texts(list(details, "keywords"))) {
        const auto heading = textOf(member(restrictions, keyword));
        if (!heading) {
            out.ungrouped.push_back(keyword);
            continue;
        }
        auto at = std::find_if(out.groups.begin(), out.groups.end(), [&](const auto& g) { return g.first == *heading; });
        if (at == out.groups.end()) at = out.groups.insert(out.groups.end(), {*heading, {}});
        at->second.push_back(keyword);
    }
    return out;
}

// The units this one can join take precedence. The reverse list, with its "Led By" or "Supported
// By" heading, is used only when that list is empty, and if both are empty there is no section.
std::optional<LinkedUnits> linkedUnits(const ReferenceJson& details, bool support) {
    const auto own = objects(list(details, support ? "unitsCanSupport" : "unitsCanLead"));
    const auto others = objects(list(details, support ? "supportersCanSupportThis" : "leadersCanLeadThis"));
    if (own.empty() && others.empty()) return std::nullopt;
    LinkedUnits out;
    out.heading = !own.empty() ? (support ? "Support" : "Leader") : (support ? "Supported By" : "Led By");
    // A missing name is shown as "Unknown", while a missing id stays unset so the caller can tell
    // there is nothing to link to.
    for (const ReferenceJson* entry : own.empty() ? others : own)
        out.units.push_back({textOf(member(entry, "name")).value_or("Unknown"), textOf(member(entry, "id"))});
    return out;
}

// The name falls back to a fixed heading, but without rule text there is no result. The text is
// passed on as it stands, with no tag stripping or trimming.
std::optional<NamedText> attachedUnitRule(const ReferenceJson& details) {
    const auto rule = textOf(member(&details, "attachedUnitRule"));
    if (!rule || rule->empty()) return std::nullopt;
    std::string name = textOf(member(&details, "attachedUnitRuleName")).value_or(std::string());
    if (name.empty()) name = "Attached Unit";
    return NamedText{name, *rule};
}

// A missing or empty list gives nullopt. A list whose entries all clean down to nothing gives an
// empty vector instead, so callers must allow for both.
std::optional<std::vector<std::string>> transportParagraphs(const ReferenceJson& details) {
    const ReferenceJson* rules = list(details, "transportRules");
    if (!rules || rules->empty()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& entry : *rules)
        if (std::string t = cleanAbilityDescription(textOf(member(&entry, "rules")).value_or(std::string())); !t.empty())
            out.push_back(std::move(t));
    return out;
}

}  // namespace tallyhorn::datasheet
