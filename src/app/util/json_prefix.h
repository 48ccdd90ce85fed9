#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace tallyhorn {

// Reads a JSON text up to its first fault. Containers still open at the fault are kept with the
// members that were complete when they stand at most `keptDepth` levels below the root (the root
// is level 0); deeper ones are dropped whole, so no half-read record is ever taken as a record.
// A store file cut short keeps every record written before the cut this way.
// `error` is set to the fault's description, or emptied when the whole text was read; a text
// with nothing readable gives null.
nlohmann::ordered_json readJsonPrefix(std::string_view text, std::size_t keptDepth, std::string& error);

}  // namespace tallyhorn
