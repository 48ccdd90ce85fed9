/*
 * Answers lookups over the reference tables, a JSON object of named row arrays: factions, units,
 * detachments, their rules and stratagems. Most queries follow the same path: read a link table
 * into a map or set of ids, walk the main table, drop rows that do not qualify, then clean,
 * deduplicate or sort the names. Detachment queries that take a detachment name first resolve it
 * through findDetachmentByName. Units by faction and phases by stratagem are cached in members
 * tied to the tables handle they were built from. Those caches are filled without a lock here, so
 * calls that use them must not overlap on one object.
 */
#include "core/reference/reference_queries.h"

#include "core/reference/reference_text.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace tallyhorn {

namespace rows = reference_rows;

namespace {

constexpr const char* kReferenceQueriesPrefix = "[StratagemService] ";

// Datasheets of these publications never appear in a unit list.
bool isExcludedPublication(const std::optional<std::string>& id) {
    return id && (*id == "vUMAdjkfDBc" || *id == "Cw8Q6-20t5I");
}

void sortText(std::vector<std::string>& names) { std::stable_sort(names.begin(), names.end(), referenceTextLess); }

// Keeps the first occurrence of each name: insert reports false for a name already in the set, and
// that entry is erased. The comparison is exact, so names that differ in case both stay.
void distinctInOrder(std::vector<std::string>& names) {
    std::unordered_set<std::string> seen;
    std::erase_if(names, [&](const std::string& n) { return !seen.insert(n).second; });
}

// An empty common name counts as missing and falls back to the name column. With neither present
// the result is an empty string, which the callers test for and leave out.
std::string displayName(const ReferenceJson& factionRow) {
    const auto common = rows::text(factionRow, "commonName");
    if (common && !common->empty()) return *common;
    return rows::text(factionRow, "name").value_or("");
}

// The first row of the table per text id.
std::unordered_map<std::string, const ReferenceJson*> firstById(const ReferenceJson& table) {
    // The values point into the table itself, so the map must not outlive the tables. emplace
    // leaves an existing entry alone, which is what makes the first row win when an id occurs
    // twice.
    std::unordered_map<std::string, const ReferenceJson*> byId;
    for (const auto& row : table)
        if (auto id = rows::text(row, "id")) byId.emplace(*id, &row);
    return byId;
}

// Each datasheet's primary faction keyword: the link with the highest display order, the later
// link in table order among equals.
std::unordered_map<std::string, std::string> primaryFactionKeywords(const ReferenceJson& tables) {
    struct Link {
        double order;
        std::string factionKeywordId;
        // Records whether the link had a keyword at all, since a missing one is stored as an empty
        // string and could not be told apart later.
        bool present;
    };
    std::unordered_map<std::string, std::vector<Link>> links;
    for (const auto& row : rows::table(tables, "datasheet_faction_keyword")) {
        const auto datasheetId = rows::text(row, "datasheetId");
        if (!datasheetId) continue;
        const ReferenceJson& order = rows::value(row, "displayOrder");
        const auto keyword = rows::text(row, "factionKeywordId");
        // A display order that is not a number counts as 0. Links without a keyword are still
        // stored, because they take part in the choice of the last link below.
        links[*datasheetId].push_back({order.is_number() ? order.get<double>() : 0.0, keyword.value_or(""), keyword.has_value()});
    }
    std::unordered_map<std::string, std::string> primary;
    for (auto& [datasheetId, list] : links) {
        // Ascending and stable, so the last element is the wanted link. With orders 1, 3, 3 in
        // table order, the third link ends up at the back.
        std::stable_sort(list.begin(), list.end(), [](const Link& a, const Link& b) { return a.order < b.order; });
        // If the winning link has no keyword, the datasheet gets no primary faction. The next best
        // link is not tried, and callers then treat the datasheet as belonging nowhere.
        if (list.back().present) primary.emplace(datasheetId, list.back().factionKeywordId);
    }
    return primary;
}

// Publication ids of boxed sets (combat patrols, boarding actions).
std::unordered_set<std::string> boxedSetPublications(const ReferenceJson& tables) {
    std::unordered_set<std::string> boxed;
    for (const auto& row : rows::table(tables, "publication")) {
        const auto id = rows::text(row, "id");
        if (!id) continue;
        const std::string name = referenceLowerCase(rows::text(row, "name").value_or(""));
        // A substring test on the lower-cased name, so case and any text around the phrase do not
        // matter, and "boarding action" also matches the plural.
        if (name.find("combat patrol") != std::string::npos || name.find("boarding action") != std::string::npos)
            boxed.insert(*id);
    }
    return boxed;
}

// A row without a publication id is kept: both tests need an id to exclude it. The boxed set comes
// in as a parameter so that callers build it once per query instead of once per row.
bool excludedFromUnitLists(const ReferenceJson& row, const std::unordered_set<std::string>& boxed) {
    const auto publication = rows::text(row, "publicationId");
    return isExcludedPublication(publication) || (publication && boxed.count(*publication) > 0);
}

// Fails only for a row that is not an object. A missing id becomes an empty string, and the unit
// is still created.
std::optional<Unit> unitFromRow(const ReferenceTablesPtr& tables, const ReferenceJson& row) {
    if (!row.is_object()) {
        Log::error("[Unit] Error creating unit from JSON: datasheet row is not an object");
        return std::nullopt;
    }
    return Unit{rows::text(row, "id").value_or(""), cleanReferenceText(rows::text(row, "name")),
                rows::share(tables, row)};
}

// Current units first, then one unit per lower-cased name (the first wins), sorted by name.
std::vector<Unit> currentFirstDistinctSorted(std::vector<Unit> units) {
    // This must run before the duplicates are removed. If a Legends unit and a current one share a
    // name, the partition puts the current one first, so it is the one that survives. The final
    // sort by name then mixes both groups again.
    std::stable_partition(units.begin(), units.end(), [](const Unit& u) { return !u.isLegends(); });
    std::unordered_set<std::string> seen;
    std::erase_if(units, [&](const Unit& u) { return !seen.insert(referenceLowerCase(u.name)).second; });
    std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return referenceTextLess(a.name, b.name); });
    return units;
}

// Sorts rows by their numeric "displayOrder"; rows without one go last, equal rows keep order.
void sortByDisplayOrder(std::vector<const ReferenceJson*>& list) {
    // Two rows that both lack a number compare as equal in either direction, which keeps this a
    // valid ordering for the sort. Orders 2, none, 1 come out as 1, 2, none.
    std::stable_sort(list.begin(), list.end(), [](const ReferenceJson* a, const ReferenceJson* b) {
        const ReferenceJson& x = rows::value(*a, "displayOrder");
        const ReferenceJson& y = rows::value(*b, "displayOrder");
        if (x.is_number() && y.is_number()) return x.get<double>() < y.get<double>();
        return x.is_number() && !y.is_number();
    });
}

// Only line breaks are removed from the end; other trailing blanks and breaks at the start are
// left to collapseLineBreaks.
std::string collapseAndTrimBreaks(std::string text) {
    std::string out = collapseLineBreaks(text);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Builds one rule per detail block of the detachment, with the block's bullet points as its
// description. Blocks and bullets are both put in display order, and a missing or empty detachment
// id gives no rules.
std::vector<DetachmentRule> detachmentDetailRules(const ReferenceJson& tables, const std::optional<std::string>& detachmentId) {
    const ReferenceJson& details = rows::table(tables, "detachment_detail");
    if (!detachmentId || detachmentId->empty() || details.empty()) return {};
    std::vector<const ReferenceJson*> blocks;
    for (const auto& row : details)
        if (row.is_object() && rows::text(row, "detachmentId") == detachmentId) blocks.push_back(&row);
    sortByDisplayOrder(blocks);
    const ReferenceJson& bulletTable = rows::table(tables, "detachment_detail_bullet_point");
    std::vector<DetachmentRule> rules;
    for (const ReferenceJson* block : blocks) {
        const std::string id = rows::text(*block, "id").value_or("");
        std::vector<const ReferenceJson*> bullets;
        for (const auto& row : bulletTable)
            if (row.is_object() && rows::text(row, "detachmentDetailId") == id) bullets.push_back(&row);
        sortByDisplayOrder(bullets);
        std::vector<std::string> texts;
        for (const ReferenceJson* bullet : bullets) {
            std::string text = cleanReferenceText(rows::text(*bullet, "text"));
            if (!text.empty()) texts.push_back(std::move(text));
        }
        // A block whose bullets are missing or clean to nothing is dropped, title included.
        if (texts.empty()) continue;
        std::string description;
        // A single text stands alone without a marker. Several are each marked and separated by a
        // blank line: "A" and "B" become "■ A", an empty line, then "■ B".
        if (texts.size() == 1) {
            description = texts.front();
        } else {
            for (std::size_t k = 0; k < texts.size(); ++k) {
                if (k) description += "\n\n";
                description += "\u25A0 " + texts[k];
            }
        }
        std::string title = cleanReferenceText(rows::text(*block, "title"));
        // Only a title that equals its own upper-case form is recased, because titleCaseIfAllCaps
        // does not check this itself and would flatten capitals inside a mixed-case title.
        if (!title.empty() && title == TextUtils::toUpperCase(title)) title = ReferenceQueries::titleCaseIfAllCaps(title);
        rules.push_back({id, title.empty() ? "Details" : title, description});
    }
    return rules;
}

// Accepts surrounding blanks, one optional sign and then digits up to the end. Everything else
// gives 0, so a caller cannot tell bad input from a real zero: "+2" gives 2, "-1" gives -1, "3.5"
// and "-" give 0.
std::int64_t parseWholeNumber(const std::optional<std::string>& text) {
    if (!text) return 0;
    const std::string_view t = TextUtils::trim(*text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i >= t.size()) return 0;
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        // Tests for overflow before multiplying, since signed overflow is undefined. At value
        // 922337203685477580 a next digit of 7 still fits and gives INT64_MAX, while 8 lowers the
        // limit to 922337203685477579 and the result is 0. The sign is applied last, so the same
        // limit holds for negative numbers.
        if (value > (INT64_MAX - (t[i] - '0')) / 10) return 0;
        value = value * 10 + (t[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

// ---- factions and units ----

std::vector<std::string> ReferenceQueries::getAllFactions(const ReferenceTablesPtr& tables) const {
    // Collected first so that faction rows can be filtered with a set lookup: a faction is listed
    // only if some detachment links to it.
    std::unordered_set<std::string> withDetachments;
    for (const auto& row : rows::table(*tables, "detachment_faction_keyword"))
        if (auto id = rows::text(row, "factionKeywordId")) withDetachments.insert(*id);
    if (Log::debugEnabled())
        Log::debug(std::string(kReferenceQueriesPrefix) + "Found " + std::to_string(withDetachments.size()) + " faction keywords with detachments");
    std::vector<std::string> names;
    for (const auto& row : rows::table(*tables, "faction_keyword")) {
        const auto id = rows::text(row, "id");
        if (!id || !withDetachments.count(*id)) continue;
        std::string name = displayName(row);
        if (!name.empty()) names.push_back(std::move(name));
    }
    // Needed because several faction rows can share one display name, for instance through the
    // same common name.
    distinctInOrder(names);
    sortText(names);
    if (Log::debugEnabled())
        Log::debug(std::string(kReferenceQueriesPrefix) + "Found " + std::to_string(names.size()) + " unique factions with detachments");
    return names;
}

std::vector<Unit> ReferenceQueries::getUnitsByFaction(const ReferenceTablesPtr& tables, const std::string& factionName,
                                                      bool includeLegends) {
    // Filters a copy of the cached list for one call. The cache has to hold the Legends units too,
    // so that calls with either setting can share an entry.
    auto forCaller = [includeLegends](const std::vector<Unit>& units) {
        std::vector<Unit> out;
        for (const Unit& u : units)
            if (includeLegends || !u.isLegends()) out.push_back(u);
        return out;
    };
    const auto datasheets = tables->find("datasheet");
    // A missing table and one that is not an array are treated alike: the keys that do exist are
    // logged and the list is empty.
    if (datasheets == tables->end() || !datasheets->is_array()) {
        std::string keys;
        for (const auto& [key, _] : tables->items()) keys += (keys.empty() ? "" : ", ") + key;
        Log::warning(std::string(kReferenceQueriesPrefix) + "No datasheet data found. Available keys: [" + keys + "]");
        return {};
    }
    // The handles are compared, not the table contents. A different handle drops every cached
    // faction, so results from older tables are never returned. Tables changed in place behind the
    // same handle would not be noticed.
    if (unitsByFactionSource_ != tables) {
        unitsByFaction_.clear();
        unitsByFactionSource_ = tables;
    }
    // The cache key is the lower-cased name as the caller gave it. A faction asked for by its name
    // and by its common name therefore gets two entries.
    const std::string key = referenceLowerCase(factionName);
    if (auto hit = unitsByFaction_.find(key); hit != unitsByFaction_.end()) return forCaller(hit->second);

    const ReferenceJson* faction = nullptr;
    // The first row that matches by name or common name, ignoring case, decides the faction. Later
    // rows are not looked at, even if this one turns out to have no id.
    for (const auto& row : rows::table(*tables, "faction_keyword")) {
        const auto name = rows::text(row, "name");
        const auto common = rows::text(row, "commonName");
        if ((name && *name == factionName) || (common && *common == factionName) ||
            (name && referenceLowerCase(*name) == key) || (common && referenceLowerCase(*common) == key)) {
            faction = &row;
            break;
        }
    }
    // An unknown faction is not stored in the cache, so asking for it again repeats the scan.
    if (!faction) return {};
    const auto factionId = rows::text(*faction, "id");
    if (!factionId) {
        Log::warning(std::string(kReferenceQueriesPrefix) + "Faction keyword has no ID");
        return {};
    }

    const auto primary = primaryFactionKeywords(*tables);
    const auto factionsById = firstById(rows::table(*tables, "faction_keyword"));
    const auto publicationsById = firstById(rows::table(*tables, "publication"));
    const auto boxed = boxedSetPublications(*tables);
    // A datasheet belongs if its primary keyword is the faction's id. Failing that, a second route
    // applies to keywords flagged excludedFromArmyBuilder: the publication's name without its
    // prefix must equal the requested name. For example, a datasheet published in "Codex: Foo Bar"
    // under such a keyword is listed for "foo bar".
    auto belongs = [&](const ReferenceJson& row) {
        const auto id = rows::text(row, "id");
        const auto p = id ? primary.find(*id) : primary.end();
        if (p == primary.end()) return false;
        if (p->second == *factionId) return true;
        const auto keyword = factionsById.find(p->second);
        if (keyword == factionsById.end() || !rows::flag(*keyword->second, "excludedFromArmyBuilder")) return false;
        const auto publicationId = rows::text(row, "publicationId");
        if (!publicationId) return false;
        const auto publication = publicationsById.find(*publicationId);
        if (publication == publicationsById.end()) return false;
        const std::string stripped = stripPublicationPrefix(rows::text(*publication->second, "name").value_or(""));
        // The empty check keeps a publication without a usable name from matching a request for an
        // empty faction name.
        return !stripped.empty() && referenceLowerCase(stripped) == key;
    };

    std::vector<Unit> units;
    for (const auto& row : *datasheets) {
        if (!belongs(row) || excludedFromUnitLists(row, boxed)) continue;
        if (auto unit = unitFromRow(tables, row)) units.push_back(std::move(*unit));
    }
    units = currentFirstDistinctSorted(std::move(units));
    // Stored before the Legends filter is applied, so the entry does not depend on includeLegends.
    unitsByFaction_[key] = units;
    return forCaller(units);
}

std::vector<Unit> ReferenceQueries::getAllUnits(const ReferenceTablesPtr& tables) const {
    const auto datasheets = tables->find("datasheet");
    if (datasheets == tables->end() || !datasheets->is_array()) {
        std::string keys;
        for (const auto& [key, _] : tables->items()) keys += (keys.empty() ? "" : ", ") + key;
        Log::warning(std::string(kReferenceQueriesPrefix) + "No datasheet data found. Available keys: [" + keys + "]");
        return {};
    }
    const auto boxed = boxedSetPublications(*tables);
    std::vector<Unit> units;
    for (const auto& row : *datasheets) {
        // Rows flagged isCombatPatrol are dropped as well as those ruled out by their publication,
        // so either mark is enough.
        if (rows::flag(row, "isCombatPatrol") || excludedFromUnitLists(row, boxed)) continue;
        if (auto unit = unitFromRow(tables, row)) units.push_back(std::move(*unit));
    }
    // Duplicates are removed across factions here: two datasheets with the same name from
    // different factions leave one unit.
    units = currentFirstDistinctSorted(std::move(units));
    if (Log::debugEnabled()) Log::debug(std::string(kReferenceQueriesPrefix) + "Found " + std::to_string(units.size()) + " total units");
    return units;
}

std::vector<std::pair<Unit, std::vector<std::string>>> ReferenceQueries::getUnitsWithFactions(
    const ReferenceTablesPtr& tables) const {
    const auto datasheets = tables->find("datasheet");
    if (datasheets == tables->end() || !datasheets->is_array()) return {};
    const auto boxed = boxedSetPublications(*tables);
    const auto primary = primaryFactionKeywords(*tables);
    const auto factionsById = firstById(rows::table(*tables, "faction_keyword"));
    std::vector<std::pair<Unit, std::vector<std::string>>> result;
    // Units come out in table order, with Legends units included and without removing duplicate
    // names. A datasheet is skipped if it has no id, no primary keyword, or a keyword whose
    // faction row is unknown or nameless. The list in each pair thus holds exactly one faction
    // name.
    for (const auto& row : *datasheets) {
        if (rows::flag(row, "isCombatPatrol") || excludedFromUnitLists(row, boxed)) continue;
        auto unit = unitFromRow(tables, row);
        if (!unit) continue;
        const auto id = rows::text(row, "id");
        if (!id) continue;
        const auto p = primary.find(*id);
        if (p == primary.end()) continue;
        const auto faction = factionsById.find(p->second);
        if (faction == factionsById.end()) continue;
        std::string name = displayName(*faction->second);
        if (!name.empty()) result.emplace_back(std::move(*unit), std::vector<std::string>{std::move(name)});
    }
    return result;
}

std::vector<std::pair<std::string, std::vector<std::string>>> ReferenceQueries::getUnitKeywordsIndex(
    const ReferenceTablesPtr& tables) const {
    using IdList = std::vector<std::string>;
    // Appends a value unless the key's list already has it, so ids stay in the order they were
    // first seen. That order carries through to the keyword lists at the end.
    auto addTo = [](std::unordered_map<std::string, IdList>& map, const std::string& key, const std::string& value) {
        IdList& list = map[key];
        if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
    };
    // Reads a link table into a map from key to values. Rows lacking either column are skipped,
    // and accept is asked only about rows that have both.
    auto pairs = [&](const char* tableName, const char* keyColumn, const char* valueColumn,
                     std::unordered_map<std::string, IdList>& into, auto&& accept) {
        for (const auto& row : rows::table(*tables, tableName)) {
            const auto k = rows::text(row, keyColumn);
            const auto v = rows::text(row, valueColumn);
            if (k && v && accept(row)) addTo(into, *k, *v);
        }
    };
    auto always = [](const ReferenceJson&) { return true; };

    std::unordered_map<std::string, std::string> keywordNames;
    for (const auto& row : rows::table(*tables, "keyword")) {
        const auto id = rows::text(row, "id");
        const auto name = rows::text(row, "name");
        // Assignment makes the last row win for a repeated id, unlike firstById. Names that clean
        // to nothing are stored too and are dropped later by add.
        if (id && name) keywordNames[*id] = cleanReferenceText(*name);
    }
    std::unordered_map<std::string, IdList> modelKeywords, datasheetModels, conditional, datasheetFactions;
    pairs("miniature_keyword", "miniatureId", "keywordId", modelKeywords, always);
    pairs("base_miniature_loadout", "datasheetId", "miniatureId", datasheetModels, always);
    // Adds to the same map as the loadout table, so a model is found through either one. A model
    // listed in both is stored once, in its loadout position.
    pairs("miniature", "datasheetId", "id", datasheetModels, always);
    // Keeps a conditional keyword only if the row states no condition, meaning that each column
    // starting with "required" is null or an empty string.
    pairs("conditional_keyword", "datasheetId", "keywordId", conditional, [](const ReferenceJson& row) {
        if (!row.is_object()) return false;
        for (const auto& [column, value] : row.items()) {
            // rfind with position 0 can only match at the start, which makes this a prefix test
            // that does not search the rest of the column name.
            if (column.rfind("required", 0) != 0 || value.is_null()) continue;
            // Values that are not strings are turned into their JSON text, so 0 and false become
            // "0" and "false". These are not empty and therefore count as conditions.
            const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            if (!text.empty()) return false;
        }
        return true;
    });
    std::unordered_map<std::string, std::string> factionNames;
    for (const auto& row : rows::table(*tables, "faction_keyword")) {
        const auto id = rows::text(row, "id");
        const auto name = rows::text(row, "name");
        if (id && name) factionNames[*id] = cleanReferenceText(*name);
    }
    pairs("datasheet_faction_keyword", "datasheetId", "factionKeywordId", datasheetFactions, always);

    std::vector<std::pair<std::string, std::vector<std::string>>> index;
    for (const auto& row : rows::table(*tables, "datasheet")) {
        const auto id = rows::text(row, "id");
        if (!id) continue;
        IdList names;
        // Ids without a known, non-empty name are passed over. Duplicates are checked by name and
        // not by id, so two keywords with the same text appear once.
        auto add = [&](const std::unordered_map<std::string, std::string>& lookup, const std::string& keyId) {
            auto it = lookup.find(keyId);
            if (it == lookup.end() || it->second.empty()) return;
            if (std::find(names.begin(), names.end(), it->second) == names.end()) names.push_back(it->second);
        };
        // The order of these steps sets the order of the names: model keywords, unconditional
        // extra keywords, faction names, and last the Legends mark.
        if (auto models = datasheetModels.find(*id); models != datasheetModels.end())
            for (const auto& model : models->second)
                if (auto kws = modelKeywords.find(model); kws != modelKeywords.end())
                    for (const auto& k : kws->second) add(keywordNames, k);
        if (auto kws = conditional.find(*id); kws != conditional.end())
            for (const auto& k : kws->second) add(keywordNames, k);
        if (auto fks = datasheetFactions.find(*id); fks != datasheetFactions.end())
            for (const auto& k : fks->second) add(factionNames, k);
        if (rows::flag(row, "isLegends") && std::find(names.begin(), names.end(), "Legends") == names.end())
            names.push_back("Legends");
        // Datasheets that collected no names are left out of the index instead of getting an empty
        // list.
        if (!names.empty()) index.emplace_back(*id, std::move(names));
    }
    if (Log::debugEnabled())
        Log::debug(std::string(kReferenceQueriesPrefix) + "Built unit keywords index: " + std::to_string(index.size()) + " units");
    return index;
}

// The match is exact and case-sensitive, unlike the one in getUnitsByFaction. The first matching
// row ends the search, so an empty result means either that no row matched or that the matching
// row has no id.
std::optional<std::string> ReferenceQueries::factionKeywordIdByName(const ReferenceTables& tables, const std::string& name) {
    for (const auto& row : rows::table(tables, "faction_keyword")) {
        if (!row.is_object()) continue;
        if (rows::text(row, "name") == name || rows::text(row, "commonName") == name) return rows::text(row, "id");
    }
    return std::nullopt;
}

std::string ReferenceQueries::normalizeDiacritics(const std::string& text) {
    // Built on the first call and shared afterwards; the language guarantees that this
    // initialisation happens once even with several threads. Each entry maps one composed letter
    // to one ASCII letter, so "é" becomes "e", while a separate combining accent is not in the map
    // and stays.
    static const std::unordered_map<char32_t, char> letters = [] {
        std::unordered_map<char32_t, char> map;
        auto add = [&](std::u32string_view from, char to) {
            for (char32_t c : from) map[c] = to;
        };
        add(U"âáàãäå", 'a'); add(U"êéèë", 'e'); add(U"îíìï", 'i'); add(U"ôóòõöø", 'o'); add(U"ûúùü", 'u');
        add(U"ýÿ", 'y'); add(U"ñ", 'n'); add(U"ç", 'c'); add(U"š", 's'); add(U"ž", 'z');
        add(U"ÂÁÀÃÄÅ", 'A'); add(U"ÊÉÈË", 'E'); add(U"ÎÍÌÏ", 'I'); add(U"ÔÓÒÕÖØ", 'O'); add(U"ÛÚÙÜ", 'U');
        add(U"ÝŸ", 'Y'); add(U"Ñ", 'N'); add(U"Ç", 'C'); add(U"Š", 'S'); add(U"Ž", 'Z');
        return map;
    }();
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Bytes below 0x80 are whole characters in UTF-8 and have no entry in the map, so they are
        // copied without decoding.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        const auto cp = utf16::decodeAt(text, i);
        auto it = letters.find(cp.value);
        // A character without an entry is copied with its original bytes. The loop relies on
        // decodeAt reporting at least one byte, or it would not advance.
        if (it != letters.end()) out.push_back(it->second);
        else out.append(text, i, cp.bytes);
        i += cp.bytes;
    }
    return out;
}

// Removes a leading "codex supplement", "codex" or "index", in any case, but only when a colon
// follows, with blanks allowed before it. "Index : Foo" gives "Foo" and "Codex Foo" stays whole. A
// name that ends at the colon gives an empty string, which getUnitsByFaction checks for.
std::string ReferenceQueries::stripPublicationPrefix(const std::string& name) {
    auto stripped = [&]() -> std::string_view {
        for (std::string_view prefix : {"codex supplement", "codex", "index"}) {
            if (name.size() < prefix.size()) continue;
            bool same = true;
            for (std::size_t k = 0; k < prefix.size() && same; ++k)
                same = std::tolower(static_cast<unsigned char>(name[k])) == prefix[k];
            if (!same) continue;
            std::size_t i = prefix.size();
            while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
            // Without a colon the word is part of the name. The remaining prefixes still get their
            // turn: "Codex Supplement: Foo" is matched by the first, and "Codex: Foo" by the
            // second.
            if (i >= name.size() || name[i] != ':') continue;
            ++i;
            while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
            return std::string_view(name).substr(i);
        }
        return name;
    }();
    // Up to here the result is a view into the caller's string, so it is copied before returning.
    return std::string(TextUtils::trim(stripped));
}

// Keeps the first character of each word and lower-cases the rest, whatever the input looks like;
// the test for all capitals is up to the caller. Words end only at spaces, so "ALL-OUT WAR"
// becomes "All-out War".
std::string ReferenceQueries::titleCaseIfAllCaps(const std::string& title) {
    std::string out;
    std::size_t start = 0;
    // The bound includes size() so that a trailing space is followed by one last empty word. That
    // pass writes the space back, and double spaces inside the title survive in the same way.
    while (start <= title.size()) {
        std::size_t blank = title.find(' ', start);
        if (blank == std::string::npos) blank = title.size();
        const std::string word = title.substr(start, blank - start);
        if (start) out.push_back(' ');
        if (!word.empty()) {
            // Measures the first character in bytes, so that a leading letter such as "É" is not
            // cut in half.
            const std::size_t first = utf16::decodeAt(word, 0).bytes;
            out += word.substr(0, first) + referenceLowerCase(word.substr(first));
        }
        start = blank + 1;
    }
    return out;
}

// ---- detachments ----

const ReferenceJson* ReferenceQueries::findDetachmentByName(const ReferenceTables& tables,
                                                            const std::optional<std::string>& name) {
    // Both sides go through the same normalisation, and a match without diacritics is accepted as
    // well, so "Élan" and "Elan" find each other. The first row that matches in either way wins,
    // even if a later one is closer. The returned pointer refers into the tables and is valid only
    // as long as they are.
    const std::string target = normalizeDetachmentName(name.value_or(""));
    const std::string plainTarget = normalizeDiacritics(target);
    for (const auto& row : rows::table(tables, "detachment")) {
        const std::string key = normalizeDetachmentName(rows::text(row, "name").value_or(""));
        if (key == target || normalizeDiacritics(key) == plainTarget) return &row;
    }
    return nullptr;
}

std::vector<std::string> ReferenceQueries::getDetachmentsByFaction(const ReferenceTablesPtr& tables,
                                                                   const std::string& factionName) const {
    const auto factionId = factionKeywordIdByName(*tables, factionName);
    if (!factionId) {
        Log::warning(std::string(kReferenceQueriesPrefix) + "Faction \"" + factionName + "\" not found in faction_keyword");
        return {};
    }
    std::unordered_set<std::string> ids;
    // Both sides are optionals, and factionId is known to be set here, so links without a faction
    // id cannot match.
    for (const auto& row : rows::table(*tables, "detachment_faction_keyword"))
        if (rows::text(row, "factionKeywordId") == factionId)
            if (auto id = rows::text(row, "detachmentId")) ids.insert(*id);
    if (Log::debugEnabled())
        Log::debug(std::string(kReferenceQueriesPrefix) + "Found " + std::to_string(ids.size()) + " detachment IDs for faction keyword \"" +
                   *factionId + "\"");
    std::vector<std::string> names;
    for (const auto& row : rows::table(*tables, "detachment")) {
        const auto id = rows::text(row, "id");
        if (!id || !ids.count(*id) || rows::flag(row, "isCombatPatrol")) continue;
        auto name = rows::text(row, "name");
        if (name && !name->empty()) names.push_back(std::move(*name));
    }
    sortText(names);
    if (Log::debugEnabled())
        Log::debug(std::string(kReferenceQueriesPrefix) + "Found " + std::to_string(names.size()) + " detachments for faction \"" +
                   factionName + "\"");
    return names;
}

std::vector<std::string> ReferenceQueries::getAllDetachments(const ReferenceTablesPtr& tables) const {
    std::vector<std::string> names;
    for (const auto& row : rows::table(*tables, "detachment")) {
        if (rows::flag(row, "isCombatPatrol")) continue;
        auto name = rows::text(row, "name");
        if (name && !name->empty()) names.push_back(std::move(*name));
    }
    distinctInOrder(names);
    sortText(names);
    if (Log::debugEnabled()) Log::debug(std::string(kReferenceQueriesPrefix) + "Found " + std::to_string(names.size()) + " total detachments");
    return names;
}

std::vector<std::pair<std::string, std::string>> ReferenceQueries::getDetachmentsWithFactions(
    const ReferenceTablesPtr& tables) const {
    std::unordered_map<std::string, std::vector<std::string>> factionIdsByDetachment;
    for (const auto& row : rows::table(*tables, "detachment_faction_keyword")) {
        const auto d = rows::text(row, "detachmentId");
        const auto f = rows::text(row, "factionKeywordId");
        if (!d || !f) continue;
        auto& list = factionIdsByDetachment[*d];
        // A repeated link is stored once. The order of this list has no effect on the result,
        // because the faction is chosen by table order below.
        if (std::find(list.begin(), list.end(), *f) == list.end()) list.push_back(*f);
    }
    const ReferenceJson& factions = rows::table(*tables, "faction_keyword");
    std::vector<std::pair<std::string, std::string>> result;
    std::unordered_set<std::string> named;
    for (const auto& row : rows::table(*tables, "detachment")) {
        if (rows::flag(row, "isCombatPatrol")) continue;
        const auto name = rows::text(row, "name");
        // A name is reported once. Only names that already produced a pair are in the set, so if
        // one row has no usable faction, a later row with the same name can still supply it.
        if (!name || name->empty() || named.count(*name)) continue;
        const auto id = rows::text(row, "id");
        if (!id) continue;
        const auto links = factionIdsByDetachment.find(*id);
        if (links == factionIdsByDetachment.end()) continue;
        // Walks the factions in their own table order and takes the first that is linked. If a
        // detachment links to B and then A, but A comes first in the faction table, the pair names
        // A.
        for (const auto& faction : factions) {
            const auto fid = rows::text(faction, "id");
            if (!fid || std::find(links->second.begin(), links->second.end(), *fid) == links->second.end()) continue;
            std::string display = displayName(faction);
            if (!display.empty()) {
                result.emplace_back(*name, std::move(display));
                named.insert(*name);
            }
            // Stops at the first linked faction even when it has no display name; the detachment
            // row then adds nothing.
            break;
        }
    }
    return result;
}

// Returns the rules from the rule table first, followed by those built from the detail blocks.
// Each rule's text is put together from its components in display order, using ** and _ as markers
// for titles and subtitles.
std::vector<DetachmentRule> ReferenceQueries::getDetachmentRules(const ReferenceTablesPtr& tables,
                                                                 const std::string& detachmentName) const {
    const ReferenceJson* detachment = findDetachmentByName(*tables, detachmentName);
    if (!detachment) {
        Log::warning("detachment not found");
        return {};
    }
    // Kept as raw JSON, so ids must agree in type as well as value: the number 5 does not match
    // the string "5". The detail rules further down take the same id as text.
    const ReferenceJson& detachmentId = rows::value(*detachment, "id");
    const ReferenceJson& components = rows::table(*tables, "rule_container_component");
    std::vector<DetachmentRule> rules;
    for (const auto& rule : rows::table(*tables, "detachment_rule")) {
        if (rows::value(rule, "detachmentId") != detachmentId) continue;
        const ReferenceJson& ruleId = rows::value(rule, "id");
        std::vector<const ReferenceJson*> parts;
        for (const auto& component : components) {
            if (rows::value(component, "detachmentRuleId") != ruleId) continue;
            const auto type = rows::text(component, "type");
            // Components of other types are ignored, so a new type has to be added both here and
            // in the branches below.
            if (type == "text" || type == "header" || type == "accordion" || type == "image") parts.push_back(&component);
        }
        sortByDisplayOrder(parts);
        std::string joined;
        for (const ReferenceJson* part : parts) {
            auto column = [&](const char* name) { return cleanReferenceText(rows::text(*part, name)); };
            const std::string type = rows::text(*part, "type").value_or("");
            std::string text;
            if (type == "header") {
                text = "**" + column("textContent") + "**";
            } else if (type == "accordion") {
                const std::string title = column("title"), subtitle = column("subtitle"), body = column("textContent");
                if (!title.empty()) text += "**" + title + "**\n";
                if (!subtitle.empty()) text += "_" + subtitle + "_\n";
                if (!body.empty()) text += body + "\n";
            } else if (type == "image") {
                text = column("altText") + "\n";
            } else {
                text = column("textContent") + "\n";
            }
            // An accordion whose three columns are all empty adds nothing, not even the separating
            // line break.
            if (text.empty()) continue;
            // Parts other than headers already end in a break, so this one leaves a blank line
            // after them, while a header is directly followed by its text. A header "A" and texts
            // "B" and "C" join as "**A**", "B", an empty line and "C", before line breaks are
            // collapsed.
            if (!joined.empty()) joined += "\n";
            joined += text;
        }
        // A rule without any usable component is still returned, with an empty description.
        rules.push_back({rows::text(rule, "id").value_or(""), cleanReferenceText(rows::text(rule, "name")),
                         collapseAndTrimBreaks(std::move(joined))});
    }
    auto details = detachmentDetailRules(*tables, rows::text(*detachment, "id"));
    rules.insert(rules.end(), std::make_move_iterator(details.begin()), std::make_move_iterator(details.end()));
    return rules;
}

namespace {

// The non-empty names of a table's rows by their ids.
std::unordered_map<std::string, std::string> namesById(const ReferenceJson& tables, std::string_view table) {
    std::unordered_map<std::string, std::string> names;
    for (const auto& row : rows::table(tables, table)) {
        if (!row.is_object()) continue;
        const auto id = rows::text(row, "id");
        const auto name = rows::text(row, "name");
        // The last named row wins for a repeated id, the opposite of firstById. Names are stored
        // as they are, so a caller that wants them cleaned must do it.
        if (id && name && !name->empty()) names[*id] = *name;
    }
    return names;
}

}  // namespace

std::vector<std::string> ReferenceQueries::getDetachmentUniqueKeywords(const ReferenceTablesPtr& tables,
                                                                       const std::string& detachmentName) const {
    const ReferenceJson* detachment = findDetachmentByName(*tables, detachmentName);
    if (!detachment) return {};
    const auto id = rows::text(*detachment, "id");
    const ReferenceJson& links = rows::table(*tables, "detachment_unique_keyword");
    // Leaves before the keyword names are gathered, as that means a pass over the whole keyword
    // table.
    if (!id || id->empty() || links.empty()) return {};
    const auto names = namesById(*tables, "keyword");
    std::vector<std::string> keywords;
    for (const auto& row : links) {
        if (!row.is_object() || rows::text(row, "detachmentId") != id) continue;
        const auto kid = rows::text(row, "keywordId");
        if (!kid) continue;
        // Keywords follow the order of the link table, and repeated links are kept. Links to an
        // unknown or nameless keyword are skipped.
        if (auto it = names.find(*kid); it != names.end()) keywords.push_back(cleanReferenceText(it->second));
    }
    return keywords;
}

std::vector<std::string> ReferenceQueries::getDispositionsForDetachmentName(const ReferenceTablesPtr& tables,
                                                                            const std::string& detachmentName) const {
    // Both tables are needed, one for the links and one for the names, so data lacking either
    // simply yields no dispositions.
    if (detachmentName.empty() || !tables->contains("detachment_force_disposition") || !tables->contains("force_disposition"))
        return {};
    const ReferenceJson* detachment = findDetachmentByName(*tables, detachmentName);
    if (!detachment) return {};
    const auto id = rows::text(*detachment, "id");
    if (!id) return {};
    const auto names = namesById(*tables, "force_disposition");
    std::vector<std::string> result;
    for (const auto& row : rows::table(*tables, "detachment_force_disposition")) {
        if (!row.is_object() || rows::text(row, "detachmentId") != id) continue;
        const auto fid = rows::text(row, "forceDispositionId");
        if (!fid) continue;
        auto it = names.find(*fid);
        // Compares names and not ids, so two dispositions with the same name are listed once.
        if (it != names.end() && std::find(result.begin(), result.end(), it->second) == result.end())
            result.push_back(it->second);
    }
    return result;
}

// ---- stratagems ----

const std::vector<std::string>& ReferenceQueries::phasesForStratagem(const ReferenceTablesPtr& tables, const std::string& id) {
    // Rebuilds the whole index when the tables handle differs from the one it was made from. The
    // returned reference points into this index, so it must not be kept across a call with other
    // tables, which clears it.
    if (phasesSource_ != tables) {
        phasesByStratagemId_.clear();
        for (const auto& row : rows::table(*tables, "stratagem_phase")) {
            if (!row.is_object()) continue;
            const auto sid = rows::text(row, "stratagemId");
            const auto phase = rows::text(row, "phase");
            if (sid && phase) phasesByStratagemId_[*sid].push_back(*phase);
        }
        // Set only after the index is complete. If filling it throws, the next call with these
        // tables starts over instead of using half an index.
        phasesSource_ = tables;
    }
    // Gives a stratagem without phases something that outlives the call to refer to, and avoids
    // adding an empty entry to the index.
    static const std::vector<std::string> none;
    auto it = phasesByStratagemId_.find(id);
    return it == phasesByStratagemId_.end() ? none : it->second;
}

Stratagem ReferenceQueries::stratagemFromRaw(const ReferenceTablesPtr& tables, const ReferenceJson& row) {
    Stratagem s;
    s.id = rows::text(row, "id").value_or("");
    s.name = cleanReferenceText(rows::text(row, "name"));
    // A missing cost is read as 0, and so is one that is not a whole number, because
    // parseWholeNumber returns 0 for both.
    s.cpCost = parseWholeNumber(rows::text(row, "cpCost").value_or("0"));
    s.whenRules = cleanReferenceText(rows::text(row, "whenRules"));
    s.targetRules = cleanReferenceText(rows::text(row, "targetRules"));
    s.effectRules = cleanReferenceText(rows::text(row, "effectRules"));
    s.restrictionRules = cleanReferenceText(rows::text(row, "restrictionRules"));
    s.key = rows::text(row, "key").value_or("");
    s.secondaryEffect = cleanReferenceText(rows::text(row, "secondaryEffect"));
    s.secondaryEffectAdditionalCpCost = parseWholeNumber(rows::text(row, "secondaryEffectAdditionalCPCost").value_or("0"));
    // Needs s.id to be set already. This lookup may also fill the phase index, which is why
    // building a stratagem is not a const operation.
    s.phases = phasesForStratagem(tables, s.id);
    return s;
}

std::vector<Stratagem> ReferenceQueries::getStratagemsByDetachment(const ReferenceTablesPtr& tables,
                                                                   const std::string& detachmentName) {
    const ReferenceJson& stratagems = rows::table(*tables, "stratagem");
    const ReferenceJson* detachment = findDetachmentByName(*tables, detachmentName);
    if (!detachment) {
        Log::error(std::string(kReferenceQueriesPrefix) + "ERROR: Detachment \"" + detachmentName + "\" not found");
        return {};
    }
    if (Log::debugEnabled())
        Log::debug(std::string(kReferenceQueriesPrefix) + "Found detachment: ID=" + rows::text(*detachment, "id").value_or("null") +
                   ", Name=" + rows::text(*detachment, "name").value_or("null"));
    // As in getDetachmentRules, the raw JSON ids are compared, so the types must match too. The
    // stratagems are returned in table order.
    const ReferenceJson& id = rows::value(*detachment, "id");
    std::vector<Stratagem> result;
    for (const auto& row : stratagems)
        if (rows::value(row, "detachmentId") == id) result.push_back(stratagemFromRaw(tables, row));
    if (Log::debugEnabled())
        Log::debug(std::string(kReferenceQueriesPrefix) + "Found " + std::to_string(result.size()) + " stratagems for detachment \"" +
                   detachmentName + "\"");
    return result;
}

}  // namespace tallyhorn
