/*
 * Reads typed members out of one JSON object. Each getter goes through `find`, which treats a
 * missing member and JSON null alike, then checks the type and reports a mismatch through `fail`.
 * The required getters wrap the optional ones, and numbers pass through integerPart for the range
 * check. The object is held by reference and must outlive the reader.
 */
#include "core/social/json_fields.h"

#include "core/util/format_error.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tallyhorn {
namespace {

const char* typeName(const nlohmann::ordered_json& v) { return v.type_name(); }

}  // namespace

// `number` must already be known to be a JSON number; the callers here check that first.
std::int64_t integerPart(const nlohmann::ordered_json& number, const std::string& where) {
    if (number.is_number_integer()) {
        // The library counts unsigned values as integers too, and one above the signed maximum
        // would turn negative in the conversion below.
        if (number.is_number_unsigned() && number.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw FormatError(where + " is out of range");
        return number.get<std::int64_t>();
    }
    // Cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
    const double d = std::trunc(number.get<double>());
    // 2^63 is exactly representable; anything from there on does not fit.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) throw FormatError(where + " is out of range");
    return static_cast<std::int64_t>(d);
}

std::string textForm(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    // The replace handler puts a substitute character for invalid UTF-8, where the default one
    // would throw.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::int64_t> parseDecimal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars takes a leading minus but not a plus.
    if (*begin == '+') ++begin;
    if (begin == end) return std::nullopt;
    std::int64_t value = 0;
    const auto [at, error] = std::from_chars(begin, end, value);
    // Requires the whole text to be used: "12a" and "2.9" give nothing, and so does a value too
    // large for 64 bits.
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

JsonFields::JsonFields(const Json& object, std::string record) : object_(object), record_(std::move(record)) {
    if (!object_.is_object()) throw FormatError(record_ + ": expected a JSON object, got " + typeName(object_));
}

// The pointer leads into the object read and holds only while that is unchanged.
const JsonFields::Json* JsonFields::find(const char* key) const {
    auto it = object_.find(key);
    return it == object_.end() || it->is_null() ? nullptr : &*it;
}

// Never returns, which lets callers use a value right after their check. A message reads like:
// post: "title" is missing.
void JsonFields::fail(const char* key, const std::string& what) const {
    throw FormatError(record_ + ": \"" + key + "\" " + what);
}

std::string JsonFields::requiredText(const char* key) const {
    const std::optional<std::string> v = optionalText(key);
    // An empty text counts as present and passes.
    if (!v) fail(key, "is missing");
    return *v;
}

std::optional<std::string> JsonFields::optionalText(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, std::string("is not a text but ") + typeName(*v));
    return v->get<std::string>();
}

std::int64_t JsonFields::requiredNumber(const char* key) const {
    const std::optional<std::int64_t> v = optionalNumber(key);
    if (!v) fail(key, "is missing");
    return *v;
}

std::optional<std::int64_t> JsonFields::optionalNumber(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) fail(key, std::string("is not a number but ") + typeName(*v));
    return integerPart(*v, record_ + ": \"" + key + "\"");
}

std::optional<bool> JsonFields::optionalBool(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) fail(key, std::string("is not a boolean but ") + typeName(*v));
    return v->get<bool>();
}

std::optional<std::string> JsonFields::timeText(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    return textForm(*v);
}

// The number 2.9 gives 2, but the text "2.9" gives nothing, because a text must be a whole
// integer. A boolean gives nothing as well.
std::optional<std::int64_t> JsonFields::lenientNumber(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (v->is_number()) return integerPart(*v, record_ + ": \"" + key + "\"");
    return parseDecimal(textForm(*v));
}

const JsonFields::Json& JsonFields::objectList(const char* key) const {
    // Static because the result is a reference, which must stay valid after the call.
    static const Json empty = Json::array();
    const Json* v = find(key);
    if (!v) return empty;
    if (!v->is_array()) fail(key, std::string("is not a list but ") + typeName(*v));
    // Checked up front, so a caller can build a JsonFields on each element without a type failure.
    for (const Json& element : *v)
        if (!element.is_object()) fail(key, std::string("holds an element that is not an object but ") + typeName(element));
    return *v;
}

void JsonFields::checkText(const char* key) const { (void)optionalText(key); }
void JsonFields::checkBool(const char* key) const { (void)optionalBool(key); }

// Does not go through optionalNumber, so a number outside the 64-bit range passes here.
void JsonFields::checkNumber(const char* key) const {
    const Json* v = find(key);
    if (v && !v->is_number()) fail(key, std::string("is not a number but ") + typeName(*v));
}

}  // namespace tallyhorn
