#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include "core/util/compact_string.h"

namespace tallyhorn {

// A set of ids looked up with a model id or a view of one, without building a std::string.
using IdSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

}  // namespace tallyhorn
