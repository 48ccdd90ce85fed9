#pragma once

// Typed reading of the members of one JSON object from the maker's profile and feed server.
// Every failure is a FormatError that names the record and the member, so a reply with a value
// of the wrong JSON type fails the whole call instead of turning into a silent default.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tallyhorn {

class JsonFields {
public:
    using Json = nlohmann::ordered_json;

    // Fails unless `object` is a JSON object.
    JsonFields(const Json& object, std::string record);

    // The member, or null when it is missing or JSON null.
    const Json* find(const char* key) const;

    std::string requiredText(const char* key) const;
    std::optional<std::string> optionalText(const char* key) const;
    // Any JSON number, its integer part (2.9 gives 2); a text or other value fails.
    std::int64_t requiredNumber(const char* key) const;
    std::optional<std::int64_t> optionalNumber(const char* key) const;
    std::optional<bool> optionalBool(const char* key) const;
    // Any value in its text form (a number as its decimal text); nothing when missing or null.
    std::optional<std::string> timeText(const char* key) const;
    // A number's integer part, else the value's text parsed as a decimal integer (nothing when
    // that fails); nothing when missing or null.
    std::optional<std::int64_t> lenientNumber(const char* key) const;
    // The array of objects under `key` (missing or null: an empty array); fails on anything else.
    const Json& objectList(const char* key) const;
    // Checks the member's type only: missing and null pass.
    void checkText(const char* key) const;
    void checkBool(const char* key) const;
    void checkNumber(const char* key) const;

    [[noreturn]] void fail(const char* key, const std::string& what) const;

private:
    const Json& object_;
    std::string record_;
};

// The integer part of a JSON number, failing when it lies outside the 64-bit range.
std::int64_t integerPart(const nlohmann::ordered_json& number, const std::string& where);
// A value's text form: a text as it stands, anything else as its compact JSON.
std::string textForm(const nlohmann::ordered_json& value);
// A decimal integer with an optional sign and nothing else, or nothing.
std::optional<std::int64_t> parseDecimal(const std::string& text);

}  // namespace tallyhorn
