/*
 * Converts between DocValue and the document store's typed JSON, where an object's key names the
 * kind of its value. Decoding and encoding are each mutually recursive: fields lead to values, and
 * maps and lists lead back to fields and elements. List elements follow narrower rules than fields
 * in both directions. Unknown kinds are passed over, while malformed integers and times throw
 * FormatError.
 */
#include "core/account/document_value.h"

#include "core/util/date_time.h"
#include "core/util/format_error.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Takes the number as a JSON string or as a bare JSON number, whose text is parsed the same way.
std::int64_t parseInteger(const nlohmann::json& text) {
    const std::string s = text.is_string() ? text.get<std::string>() : text.dump();
    std::size_t used = 0;
    std::int64_t value = 0;
    try {
        value = std::stoll(s, &used);
    } catch (...) {
        used = 0;
    }
    // The whole text must be consumed: for "12.5" stoll stops after 2 of 4 characters, so it is
    // refused. A failed conversion leaves `used` at 0, which differs from the size of any
    // non-empty text; the empty text needs its own test.
    if (s.empty() || used != s.size()) throw FormatError("Invalid integerValue: " + s);
    return value;
}

Timestamp parseTimestamp(const nlohmann::json& text) {
    const std::optional<DateTime> time = text.is_string() ? DateTime::parseIso8601(text.get<std::string>()) : std::nullopt;
    if (!time) throw FormatError("Invalid timestampValue");
    const std::int64_t micros = time->micros;
    // Rounds down to whole milliseconds on both sides of the epoch. Plain division truncates
    // toward zero, so -1500 micros would give -1; here (1500 + 999) / 1000 is 2, giving -2.
    return Timestamp::fromMillis(micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000));
}

// The shared part of field and element decoding; nothing when no kind applies.
std::optional<DocValue> decodeKnown(const nlohmann::json& v, bool allowArray) {
    // The kinds are tested in a fixed order and the first that applies wins. Kinds with a type
    // check, such as doubleValue, fall through to the later tests when the check fails.
    if (!v.is_object()) return std::nullopt;
    if (v.contains("nullValue")) return DocValue();
    if (auto it = v.find("stringValue"); it != v.end()) return DocValue(it->is_string() ? it->get<std::string>() : it->dump());
    if (auto it = v.find("integerValue"); it != v.end()) return DocValue(parseInteger(*it));
    if (auto it = v.find("doubleValue"); it != v.end() && it->is_number()) return DocValue(it->get<double>());
    if (auto it = v.find("booleanValue"); it != v.end() && it->is_boolean()) return DocValue(it->get<bool>());
    if (auto it = v.find("mapValue"); it != v.end() && it->is_object() && it->contains("fields"))
        return DocValue(decodeDocumentFields((*it)["fields"]));
    // False for list elements, so a list directly inside a list is not decoded. A map inside a
    // list goes through decodeDocumentFields(), which allows lists again.
    if (allowArray) {
        if (auto it = v.find("arrayValue"); it != v.end() && it->is_object() && it->contains("values")) {
            DocValue::List list;
            for (const auto& element : (*it)["values"]) list.push_back(decodeDocumentElement(element));
            return DocValue(std::move(list));
        }
    }
    if (auto it = v.find("timestampValue"); it != v.end()) return DocValue(parseTimestamp(*it));
    return std::nullopt;
}

// Encodes a list element. Kinds outside this set (none, list, time) are written as their text, so
// an inner list of 1 and 2 becomes the string "[1, 2]" and reads back as text.
nlohmann::json encodeElement(const DocValue& value) {
    if (value.is<std::string>() || value.is<std::int64_t>() || value.is<double>() || value.is<bool>() ||
        value.is<DocValue::Map>())
        return encodeDocumentValue(value);
    return {{"stringValue", value.toText()}};
}

}  // namespace

// Searches in order, so the first of several members with the same name is returned. The pointer
// is into this value and is valid only while the map is unchanged.
const DocValue* DocValue::find(const std::string& name) const {
    if (!is<Map>()) return nullptr;
    for (const auto& [key, member] : as<Map>())
        if (key == name) return &member;
    return nullptr;
}

// Strings are not quoted or escaped, even inside maps and lists, so the result is for display and
// cannot be parsed back reliably.
std::string DocValue::toText() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return fmt::format("{}", d); }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(const Map& m) const {
            std::string out = "{";
            for (std::size_t i = 0; i < m.size(); ++i) out += (i ? ", " : "") + m[i].first + ": " + m[i].second.toText();
            return out + "}";
        }
        std::string operator()(const List& l) const {
            std::string out = "[";
            for (std::size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + l[i].toText();
            return out + "]";
        }
        std::string operator()(const Timestamp& t) const { return t.toString(); }
    };
    return std::visit(Visitor{}, value_);
}

DocValue::Map decodeDocumentFields(const nlohmann::json& fields) {
    DocValue::Map out;
    if (!fields.is_object()) return out;
    // A field whose value fits no kind is dropped. The default nlohmann::json object sorts its
    // keys, so the members come out in name order.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (std::optional<DocValue> value = decodeKnown(it.value(), true)) out.emplace_back(it.key(), std::move(*value));
    return out;
}

// An element that fits no kind becomes none instead of being dropped, so the later elements keep
// their positions.
DocValue decodeDocumentElement(const nlohmann::json& typedValue) {
    return decodeKnown(typedValue, false).value_or(DocValue());
}

nlohmann::json encodeDocumentValue(const DocValue& value) {
    if (value.isNone()) return {{"nullValue", nullptr}};
    if (value.is<std::string>()) return {{"stringValue", value.as<std::string>()}};
    // Integers travel as decimal text, the form parseInteger() reads, so large 64-bit values are
    // not squeezed through a double.
    if (value.is<std::int64_t>()) return {{"integerValue", std::to_string(value.as<std::int64_t>())}};
    if (value.is<double>()) return {{"doubleValue", value.as<double>()}};
    if (value.is<bool>()) return {{"booleanValue", value.as<bool>()}};
    // The doubled braces matter: nlohmann::json turns a list of pairs that start with a string
    // into an object, here one "fields" member inside one "mapValue".
    if (value.is<DocValue::Map>()) return {{"mapValue", {{"fields", encodeDocumentFields(value.as<DocValue::Map>())}}}};
    if (value.is<DocValue::List>()) {
        nlohmann::json values = nlohmann::json::array();
        for (const DocValue& element : value.as<DocValue::List>()) values.push_back(encodeElement(element));
        return {{"arrayValue", {{"values", values}}}};
    }
    // Only a time is left at this point. A new alternative in Storage must be handled above, or
    // as<Timestamp>() throws std::bad_variant_access.
    return {{"timestampValue", utcIso8601FromMillis(value.as<Timestamp>().toMillis())}};
}

nlohmann::json encodeDocumentFields(const DocValue::Map& fields) {
    nlohmann::json out = nlohmann::json::object();
    // With a repeated name the last value wins here, whereas DocValue::find() returns the first.
    for (const auto& [name, value] : fields) out[name] = encodeDocumentValue(value);
    return out;
}

// DateTime counts microseconds, so 1500 ms goes in as 1500000.
std::string utcIso8601FromMillis(std::int64_t millis) { return DateTime{millis * 1000, true}.toIso8601(); }

}  // namespace tallyhorn
