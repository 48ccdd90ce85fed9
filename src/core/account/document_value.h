#pragma once

#include "core/account/timestamp.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tallyhorn {

// A plain value of a cloud document field: none, text, integer, floating-point number, boolean,
// map (in field order), list or a stored time.
class DocValue {
public:
    using List = std::vector<DocValue>;
    using Map = std::vector<std::pair<std::string, DocValue>>;
    using Storage = std::variant<std::monostate, std::string, std::int64_t, double, bool, Map, List, Timestamp>;

    DocValue() = default;
    DocValue(std::nullptr_t) {}
    DocValue(std::string v) : value_(std::move(v)) {}
    DocValue(const char* v) : value_(std::string(v)) {}
    DocValue(std::int64_t v) : value_(v) {}
    DocValue(int v) : value_(static_cast<std::int64_t>(v)) {}
    DocValue(double v) : value_(v) {}
    DocValue(bool v) : value_(v) {}
    DocValue(Map v) : value_(std::move(v)) {}
    DocValue(List v) : value_(std::move(v)) {}
    DocValue(Timestamp v) : value_(v) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(value_); }
    template <class T>
    bool is() const { return std::holds_alternative<T>(value_); }
    template <class T>
    const T& as() const { return std::get<T>(value_); }
    const Storage& storage() const { return value_; }

    // The member of a map by name, or null when absent or not a map.
    const DocValue* find(const std::string& name) const;
    // The value's text form ("null" for none).
    std::string toText() const;

    bool operator==(const DocValue&) const = default;

private:
    Storage value_;
};

// The document store's typed-value encoding of fields ({"stringValue": ...} and so on).
// Decoding throws FormatError when an "integerValue" is not an integer.
DocValue::Map decodeDocumentFields(const nlohmann::json& fields);
DocValue decodeDocumentElement(const nlohmann::json& typedValue);
nlohmann::json encodeDocumentFields(const DocValue::Map& fields);
nlohmann::json encodeDocumentValue(const DocValue& value);

// A time as UTC ISO-8601 text with milliseconds ("2024-05-01T10:20:30.123Z").
std::string utcIso8601FromMillis(std::int64_t millis);

}  // namespace tallyhorn
