/*
 * Reads single values out of a pack's JSON under one set of rules, and makes the ids and
 * comparison keys that pack records use. The typed readers go through member, which folds a
 * missing key, a null and a non-object parent into one null pointer; the caller's fallback applies
 * only then. A present scalar of another type ends in wrongType, whose exception stops the read.
 */
#include "core/homebrew/hb_json.h"

#include <cstdint>
#include <random>

#include "core/roster/lower_case.h"
#include "core/util/format_error.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

std::string hbNewId() {
    static constexpr char digits[] = "0123456789abcdef";
    // A fresh, ordinary generator per call (ids need to differ, not to be unguessable): one
    // splitmix64 step over a seed from the system, 4 bits per digit. Records draw an id each
    // time they are built, so a heavier generator would show in reading a large pack.
    std::random_device entropy;
    std::uint64_t value = (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
    value += 0x9e3779b97f4a7c15ull;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    value ^= value >> 31;
    std::string id(12, '0');
    for (char& c : id) {
        // Takes the lowest 4 bits first, so a value ending in 0xa3 gives an id starting "3a"; 12
        // digits use 48 of the 64 bits.
        c = digits[value & 0xf];
        value >>= 4;
    }
    return id;
}

std::string hbKeywordKey(std::string_view keyword) { return lowerCased(TextUtils::trim(keyword)); }

namespace hbjson {
void wrongType(const std::string& key, const char* expected, const Json& value) {
    throw FormatError("Homebrew pack: \"" + key + "\" must be " + expected + ", not " + value.type_name());
}

// The result points into the caller's document, so it holds only while that document lives and is
// not changed.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::vector<std::string> strings(const Json* value, const char* key) {
    std::vector<std::string> out;
    if (!value || !value->is_array()) return out;
    out.reserve(value->size());
    for (const Json& item : *value) {
        if (!item.is_string()) wrongType(std::string(key) + " item", "a text", item);
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<const Json*> maps(const Json* value) {
    std::vector<const Json*> out;
    if (!value || !value->is_array()) return out;
    for (const Json& item : *value)
        if (item.is_object()) out.push_back(&item);
    return out;
}

std::string text(const Json& object, const char* key, std::string fallback) {
    const Json* v = member(object, key);
    if (!v) return fallback;
    if (!v->is_string()) wrongType(key, "a text", *v);
    return v->get<std::string>();
}

std::string id(const Json& object) {
    // An id that is present but empty is kept as it is; only a missing or null one is replaced.
    std::optional<std::string> given = optionalText(object, "id");
    return given ? std::move(*given) : hbNewId();
}

std::optional<std::string> optionalText(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key, "a text", *v);
    return v->get<std::string>();
}

std::int64_t integer(const Json& object, const char* key, std::int64_t fallback) {
    const Json* v = member(object, key);
    if (!v) return fallback;
    // The parser stores non-negative numbers as unsigned, and is_number_integer accepts both
    // kinds. Without the range test 9223372036854775808 would turn negative in the conversion; it
    // is rejected instead, as is 3.0, which is a floating-point value.
    if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX))
        return v->get<std::int64_t>();
    wrongType(key, "a 64-bit integer", *v);
}

bool flag(const Json& object, const char* key, bool fallback) {
    const Json* v = member(object, key);
    if (!v) return fallback;
    if (!v->is_boolean()) wrongType(key, "a boolean", *v);
    return v->get<bool>();
}

std::vector<std::string> textList(const Json& object, const char* key) { return strings(member(object, key), key); }

Json array(const std::vector<std::string>& texts) {
    // Starting from array() makes an empty list come out as [] and not as null.
    Json out = Json::array();
    for (const std::string& t : texts) out.push_back(t);
    return out;
}

}  // namespace hbjson
}  // namespace tallyhorn
