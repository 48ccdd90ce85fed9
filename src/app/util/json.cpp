/*
 * Writes JSON as compact text, replacing invalid UTF-8 instead of throwing, and compares
 * containers by that text.
 */
#include "app/util/json.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool jsonEqual(const Json& a, const Json& b) {
    // Scalars compare by value: 1 equals 1.0, yet [1] and [1.0] differ.
    if (!a.is_structured() && !b.is_structured()) return a == b;
    return compactJson(a) == compactJson(b);
}

}  // namespace tallyhorn
