#pragma once

#include "core/gamedata/reference_records.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The records that keep their source row of the loaded tables.

using ReferenceJson = nlohmann::ordered_json;
// A row of the loaded tables; shares ownership of the whole table object, so a record that
// keeps its source row keeps the tables alive and never copies the row.
using ReferenceRow = std::shared_ptr<const ReferenceJson>;

// A datasheet (a unit entry of the reference).
struct Unit {
    std::string id;    // "" when the row has none
    std::string name;  // cleaned for display
    ReferenceRow data; // the whole datasheet row; never null (an empty object when made by hand)

    // Only the boolean true counts; the text "true" does not.
    bool isLegends() const;
};

// An enhancement a detachment offers a character.
struct Enhancement {
    std::string id;
    std::string name;
    std::string detachmentId;
    std::optional<std::string> description;
    std::optional<std::int64_t> basePointsCost;
    std::vector<ReferenceJson> weapons;        // granted weapons; empty in the search index
    std::vector<ReferenceJson> attachGroups;   // units the bearer may join; empty in the search index
    ReferenceRow raw;                          // the source row, or the provider's extra values
};

}  // namespace tallyhorn
