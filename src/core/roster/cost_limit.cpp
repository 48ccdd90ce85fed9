/*
 * Writes a cost limit as JSON, keeping its value as text.
 */
#include "core/roster/cost_limit.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

nlohmann::ordered_json CostLimit::toJson() const {
    return nlohmann::ordered_json{{"id", id}, {"name", name}, {"value", value}};
}

}  // namespace tallyhorn
