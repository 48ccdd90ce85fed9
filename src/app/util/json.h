#pragma once

#include <nlohmann/json.hpp>

#include <QtCore/QString>

#include <string>

namespace tallyhorn {

// JSON values of the app layer. Objects keep their members in insertion order, since stored
// settings and the files written from them preserve the order in which members were set.
using Json = nlohmann::ordered_json;

// Compact JSON text, the form in which stored values are compared and written.
inline std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Equality of stored values: compact texts compared, so members in another order differ.
inline bool jsonEqual(const Json& a, const Json& b) {
    if (!a.is_structured() && !b.is_structured()) return a == b;
    return compactJson(a) == compactJson(b);
}

}  // namespace tallyhorn
