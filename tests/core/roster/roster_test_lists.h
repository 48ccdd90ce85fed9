/*
 * Builds selections, profiles and point costs with ids derived from their names, so that a test
 * states just the values it cares about.
 */
#pragma once

#include <memory>
#include <string>

#include "core/roster/army_list.h"

// Small builders of roster trees shared by the roster tests.
namespace tallyhorn::test {

inline std::unique_ptr<Selection> makeSelection(std::string id, std::string name, std::string type = "upgrade",
                                                std::int64_t number = 1) {
    // The name is copied here, not moved, because the entry id is built from it in the same call.
    auto s = std::make_unique<Selection>(std::move(id), name, "entry-" + name, number);
    s->type = std::move(type);
    return s;
}

inline Profile makeProfile(std::string id, std::string name,
                           std::vector<std::pair<std::string, std::string>> characteristics) {
    Profile p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.typeName = "Unit";
    p.typeId = "type-unit";
    // Characteristics keep the order given, and each type id follows from its name: "M" gets
    // "char-M".
    for (auto& [n, v] : characteristics) p.characteristics.emplace_back(n, "char-" + n, v);
    return p;
}

inline Cost points(std::string value) { return Cost{"pts", "51b2-306e-1021-d207", std::move(value)}; }

}  // namespace tallyhorn::test
