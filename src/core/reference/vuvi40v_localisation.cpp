/*
 * Turns a published dump into flat tables and answers queries over such tables.
 * withManifestVersion hands a nested dump to flattenDumpToReferenceData, which passes object rows
 * to flattenReferenceRow, and puts the etag in front of the result, where manifestVersionIn finds
 * it by text search alone. That search ends at the first closing quote, so it relies on
 * parseDumpPointer having stripped quotes and backslashes from the etag. The dump queries at the
 * end read names at the top level of a row, so they need tables that are already flattened.
 */
#include "core/reference/vuvi40v_localisation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <cctype>
#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

using reference_rows::table;
using reference_rows::text;

std::string keyText(const std::string& key) { return key; }

// A pointer value's text form ("url", "etag" may arrive as numbers in odd answers).
std::optional<std::string> textOf(const ReferenceJson& v) {
    // A missing key and an explicit null end up the same, because callers pass null as the default
    // for a missing key.
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

// The first insertion fixes a key's place and the last value wins: A=1, B=2 followed by A=3 gives
// A=3, B=2. The search is linear, and the vector keeps the table order that a std::map would lose.
template <class Pairs, class V>
void putKeepingPosition(Pairs& pairs, const std::string& key, V value) {
    for (auto& [k, v] : pairs)
        if (k == key) {
            v = std::move(value);
            return;
        }
    pairs.emplace_back(key, std::move(value));
}

}  // namespace

ReferenceJson flattenReferenceRow(const ReferenceJson& row) {
    ReferenceJson flat = ReferenceJson::object();
    for (const auto& [key, value] : row.items())
        if (key != "localisations") flat[keyText(key)] = value;
    // Runs after the base fields are copied, so the English value wins for a key both have: name
    // "x" with an English name "Y" becomes "Y". A row without an "en" object keeps just its base
    // fields.
    const auto loc = row.find("localisations");
    if (loc != row.end() && loc->is_object()) {
        const auto en = loc->find("en");
        if (en != loc->end() && en->is_object())
            for (const auto& [key, value] : en->items()) flat[key] = value;
    }
    return flat;
}

ReferenceJson flattenDumpToReferenceData(const ReferenceJson& dump) {
    ReferenceJson out = ReferenceJson::object();
    const auto meta = dump.find("metadata");
    if (meta != dump.end() && meta->is_object()) {
        const auto version = meta->find("data_version");
        if (version != meta->end() && !version->is_null()) out["data_version"] = *version;
    }
    const auto data = dump.find("data");
    // Without a "data" object the result holds at most the version, so callers can get an empty
    // object but not an error.
    if (data == dump.end() || !data->is_object()) return out;
    for (const auto& [name, value] : data->items()) {
        if (!value.is_array()) {
            out[name] = value;
            continue;
        }
        ReferenceJson rows = ReferenceJson::array();
        // Items that are not objects are kept, so row counts and positions match the dump. This is
        // why the queries below test is_object on each row.
        for (const auto& item : value) rows.push_back(item.is_object() ? flattenReferenceRow(item) : item);
        out[name] = std::move(rows);
    }
    return out;
}

ReferenceJson withManifestVersion(const ReferenceJson& dumpOrFlat, const std::optional<std::string>& etag) {
    ReferenceJson out = ReferenceJson::object();
    // Assigned before the loop so that it takes the first place. Without an etag the key holds
    // JSON null, which manifestVersionIn reports as none because no quote follows the colon.
    out["manifest_version"] = etag ? ReferenceJson(*etag) : ReferenceJson();
    const ReferenceJson flat = dumpOrFlat.contains("data") ? flattenDumpToReferenceData(dumpOrFlat) : dumpOrFlat;
    for (const auto& [key, value] : flat.items()) out[key] = value;
    return out;
}

std::optional<DumpPointer> parseDumpPointer(std::string_view body) {
    // With exceptions turned off, malformed text gives a discarded value. That is not an object
    // either, so one test covers both bad JSON and JSON of another kind.
    const ReferenceJson doc = ReferenceJson::parse(body.begin(), body.end(), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    DumpPointer pointer;
    if (auto url = textOf(doc.value("url", ReferenceJson())); url && !url->empty()) pointer.url = url;
    if (auto etag = textOf(doc.value("etag", ReferenceJson()))) {
        std::string clean;
        // HTTP etags carry their own quotes: "abc" becomes abc, and W/"abc" becomes W/abc.
        for (char c : *etag)
            if (c != '"' && c != '\\') clean += c;
        if (!clean.empty()) pointer.etag = std::move(clean);
    }
    return pointer;
}

// Searches text instead of parsing, since the head of a file is usually cut off in the middle of
// the JSON and would not parse. Escapes in the value are not decoded.
std::optional<std::string> manifestVersionIn(std::string_view head) {
    // "manifest_version" <ws> : <ws> "<text without quotes>"
    const std::string_view key = "\"manifest_version\"";
    std::size_t from = 0;
    while ((from = head.find(key, from)) != std::string_view::npos) {
        std::size_t i = from + key.size();
        const auto skipSpace = [&] {
            while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
        };
        skipSpace();
        if (i < head.size() && head[i] == ':') {
            ++i;
            skipSpace();
            if (i < head.size() && head[i] == '"') {
                const std::size_t end = head.find('"', i + 1);
                // When the head ends inside the value there is no closing quote, and a partial
                // version is not returned.
                if (end != std::string_view::npos) return std::string(head.substr(i + 1, end - i - 1));
            }
        }
        // Steps past this match, for instance one that is a value and has no colon after it.
        // Without the step, find would return the same position forever.
        from += key.size();
    }
    return std::nullopt;
}

// Works in two passes: base costs in table order, then the faction's rows laid over them through
// the id-to-name map. With base costs A=1, B=2 and a faction row of 3 for A, the result is A=3,
// B=2.
std::vector<std::pair<std::string, std::int64_t>> dumpDetachmentPoints(const ReferenceJson& tables,
                                                                      const std::optional<std::string>& factionKeywordId) {
    std::vector<std::pair<std::string, std::int64_t>> result;
    std::map<std::string, std::string> names;
    for (const auto& row : table(tables, "detachment")) {
        if (!row.is_object()) continue;
        const auto id = text(row, "id");
        const std::string name = text(row, "name").value_or("");
        // Recorded even when the row has no numeric cost, so a faction row can still add that
        // detachment, at the end of the list.
        if (id && !name.empty()) names[*id] = name;
        const ReferenceJson& cost = reference_rows::value(row, "detachmentPointsCost");
        // Fractions are cut toward zero, so 2.9 counts as 2.
        if (!name.empty() && cost.is_number()) putKeepingPosition(result, name, static_cast<std::int64_t>(std::trunc(cost.get<double>())));
    }
    if (factionKeywordId) {
        for (const auto& row : table(tables, "detachment_faction_detachment_points_cost")) {
            if (!row.is_object() || text(row, "factionKeywordId") != factionKeywordId) continue;
            const auto detachment = text(row, "detachmentId");
            const ReferenceJson& cost = reference_rows::value(row, "detachmentPointsCost");
            // The count test comes before names[...] below, which would otherwise insert an empty
            // name for an unknown id.
            if (!detachment || !names.count(*detachment) || !cost.is_number()) continue;
            putKeepingPosition(result, names[*detachment], static_cast<std::int64_t>(std::trunc(cost.get<double>())));
        }
    }
    return result;
}

// Joins three tables: disposition names by id, then links grouped by detachment id, then
// detachment rows, which set the order of the result. Detachments without a usable link are left
// out.
std::vector<std::pair<std::string, std::vector<std::string>>> dumpDetachmentDispositionLabels(const ReferenceJson& tables) {
    std::map<std::string, std::string> dispositions;
    for (const auto& row : table(tables, "force_disposition")) {
        if (!row.is_object()) continue;
        const auto id = text(row, "id");
        const std::string name = text(row, "name").value_or("");
        if (id && !name.empty()) dispositions[*id] = name;
    }
    std::map<std::string, std::vector<std::string>> byDetachment;
    for (const auto& row : table(tables, "detachment_force_disposition")) {
        if (!row.is_object()) continue;
        const auto detachment = text(row, "detachmentId");
        const auto disposition = text(row, "forceDispositionId");
        if (!detachment || !disposition) continue;
        const auto found = dispositions.find(*disposition);
        if (found == dispositions.end()) continue;
        auto& list = byDetachment[*detachment];
        // Compares names, not ids, so two dispositions with the same name appear once.
        if (std::find(list.begin(), list.end(), found->second) == list.end()) list.push_back(found->second);
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    for (const auto& row : table(tables, "detachment")) {
        if (!row.is_object()) continue;
        const std::string name = text(row, "name").value_or("");
        const auto id = text(row, "id");
        if (name.empty() || !id) continue;
        const auto list = byDetachment.find(*id);
        // For two detachments of the same name, the later row's list replaces the earlier one in
        // its place; the lists are not merged.
        if (list != byDetachment.end()) putKeepingPosition(result, name, list->second);
    }
    return result;
}

// The pointers refer to rows inside `tables`, so they are valid only while that data lives and is
// not changed.
std::vector<const ReferenceJson*> dumpGenericStratagemRows(const ReferenceJson& tables) {
    std::vector<const ReferenceJson*> rows;
    for (const auto& row : table(tables, "stratagem"))
        if (row.is_object() && reference_rows::value(row, "detachmentId").is_null()) rows.push_back(&row);
    return rows;
}

}  // namespace tallyhorn
