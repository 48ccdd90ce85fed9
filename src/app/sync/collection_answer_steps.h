#pragma once

// The steps every reader of a synced collection's server answers takes. Header-only on
// nlohmann/json so that the readers build without the network layer.

#include "app/util/json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace tallyhorn::collection_answer {

// A malformed answer: the whole body is unusable and the fetch gives its neutral result.
[[noreturn]] inline void bad(const std::string& what) { throw std::runtime_error("FormatException: " + what); }

// A member that is present and not null, or null.
inline const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A value taken as text, as the server may send ids as numbers.
inline std::string asText(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace tallyhorn::collection_answer
