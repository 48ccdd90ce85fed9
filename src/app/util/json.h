#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QString>

#include <string>

namespace tallyhorn {

// JSON values of the app layer. Objects keep their members in insertion order, since stored
// settings and the files written from them preserve the order in which members were set.
using Json = nlohmann::ordered_json;

// Compact JSON text, the form in which stored values are compared and written.
std::string compactJson(const Json& value);

// Equality of stored values: compact texts compared, so members in another order differ.
bool jsonEqual(const Json& a, const Json& b);

}  // namespace tallyhorn
