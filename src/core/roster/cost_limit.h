#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

// A roster's limit for one cost type.
struct CostLimit {
    std::string id;                            // the cost type's id
    std::string name;                          // the cost type's name, such as "pts"
    std::string value;                         // the limit as written ("2000")

    // {"id", "name", "value"}.
    nlohmann::ordered_json toJson() const;
    bool operator==(const CostLimit&) const = default;
};

}  // namespace tallyhorn
