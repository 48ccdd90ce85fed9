/*
 * Builds bare profiles and selections in memory, so that a test can state its input in one line
 * and compare results as plain lists of names.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/gamedata/profile.h"
#include "core/roster/selection.h"

namespace tallyhorn::testview {

inline Profile profile(std::string name, std::string typeName, std::vector<std::pair<std::string, std::string>> chars,
                       std::string id = "") {
    Profile p;
    p.name = std::move(name);
    p.typeName = std::move(typeName);
    // Without an id the name serves as one, so two profiles both named "Bow" share the id "Bow"
    // unless the caller tells them apart. It reads p.name because name has already been moved
    // from.
    p.id = id.empty() ? p.name : std::move(id);
    for (auto& [n, v] : chars) p.characteristics.emplace_back(n, "", v);
    return p;
}

inline Profile weapon(std::string name, std::string range, std::string keywords = "-") {
    return profile(std::move(name), "Ranged Weapons", {{"Range", std::move(range)}, {"A", "1"}, {"Keywords", std::move(keywords)}});
}

inline std::unique_ptr<Selection> selection(std::string id, std::string name, std::int64_t number = 1,
                                            std::string type = "unit") {
    auto s = std::make_unique<Selection>(id, name, "entry-" + id, number);
    s->type = std::move(type);
    return s;
}

inline std::vector<std::string> names(const std::vector<Profile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles) out.push_back(p.name);
    return out;
}

}  // namespace tallyhorn::testview
