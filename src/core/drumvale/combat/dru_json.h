#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tallyhorn {

// Defensive reads of the calculator's JSON (stored targets, side files, unit details).
struct DruJson {
    using Value = nlohmann::ordered_json;

    // The member of an object, or null when the value is no object or lacks the key.
    static const Value* member(const Value& object, const char* key);
    // A JSON integer within the range of int; anything else (2.0, "2", huge values) is none.
    static std::optional<int> integer(const Value* value);
    static std::optional<int> integer(const Value& object, const char* key) { return integer(member(object, key)); }
    // The text form of a value: a string as it is, numbers and flags as written, null and absent
    // values as the empty text.
    static std::string text(const Value* value);
};

}  // namespace tallyhorn
