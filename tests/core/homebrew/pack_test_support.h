#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallyhorn::test {

using Json = nlohmann::ordered_json;

// The object's keys in the order they are written.
inline std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

inline Json parse(const char* text) { return Json::parse(text); }

}  // namespace tallyhorn::test
