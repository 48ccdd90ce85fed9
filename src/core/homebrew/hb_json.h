#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/homebrew/hb_id.h"

// Included by the records' sources only: the headers of the records need just json_fwd.
namespace tallyhorn {

// A keyword as pack keyword comparisons see it: trimmed and lower-cased.
std::string hbKeywordKey(std::string_view keyword);

// The shared reading rules of every pack record's JSON object: null counts as absent, lists
// that are not arrays read as empty, and a present scalar of the wrong JSON type is a
// FormatError (no conversion between numbers, texts and booleans).
namespace hbjson {

using Json = nlohmann::ordered_json;

// Fails the read: the key holds a value of the wrong JSON type.
[[noreturn]] void wrongType(const std::string& key, const char* expected, const Json& value);

// The value under the key, or null when the key is absent or holds JSON null.
const Json* member(const Json& object, const char* key);

// The texts of an array, in order (each item must be a text); empty for any other value.
std::vector<std::string> strings(const Json* value, const char* key = "list");
// The object items of an array, in order; other items are skipped; empty for any other value.
std::vector<const Json*> maps(const Json* value);

std::string text(const Json& object, const char* key, std::string fallback = {});
// The record's "id", or a fresh one when it has none.
std::string id(const Json& object);
std::optional<std::string> optionalText(const Json& object, const char* key);
std::int64_t integer(const Json& object, const char* key, std::int64_t fallback);
bool flag(const Json& object, const char* key, bool fallback);
// A text list key read with `strings`.
std::vector<std::string> textList(const Json& object, const char* key);

// A record list key: every object item read by the record's reader, in order.
template <typename Record>
std::vector<Record> records(const Json& object, const char* key) {
    std::vector<Record> out;
    for (const Json* item : maps(member(object, key))) out.push_back(Record::fromJson(*item));
    return out;
}

// An array of the records' objects.
template <typename Record>
Json array(const std::vector<Record>& records) {
    Json out = Json::array();
    for (const Record& r : records) out.push_back(r.toJson());
    return out;
}

// An array of texts.
Json array(const std::vector<std::string>& texts);

}  // namespace hbjson
}  // namespace tallyhorn
