/*
 * Builds the weapon profiles and target records that the dice tests feed to the calculator. Both
 * weapon kinds go through one builder that keeps the characteristics in the order given, so A sits
 * at index 1 and S at index 3, and tests rely on those positions. Targets are JSON objects, made
 * from plain numbers or looked up by name among the built-in ones.
 */
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dice/mathhammer_targets.h"
#include "core/gamedata/profile.h"

namespace tallyhorn::test {

// A weapon profile with the given characteristics, in order.
inline Profile weapon(std::string name, std::vector<std::pair<std::string, std::string>> characteristics) {
    Profile p;
    p.name = std::move(name);
    p.typeName = "Ranged Weapons";
    for (auto& [n, v] : characteristics) p.characteristics.emplace_back(n, "", v);
    return p;
}

// A ranged weapon: range, A, BS, S, AP, D and keywords.
inline Profile ranged(std::string name, std::string a, std::string bs, std::string s, std::string ap, std::string d,
                      std::string keywords = "-", std::string range = "24\"") {
    return weapon(std::move(name), {{"Range", range}, {"A", a}, {"BS", bs}, {"S", s}, {"AP", ap}, {"D", d},
                                    {"Keywords", keywords}});
}

inline Profile melee(std::string name, std::string a, std::string ws, std::string s, std::string ap, std::string d,
                     std::string keywords = "-") {
    Profile p = weapon(std::move(name), {{"Range", "Melee"}, {"A", a}, {"WS", ws}, {"S", s}, {"AP", ap}, {"D", d},
                                         {"Keywords", keywords}});
    // weapon() marks what it builds as ranged, so the type has to be overwritten after the call.
    p.typeName = "Melee Weapons";
    return p;
}

inline nlohmann::json target(int number, int toughness, int wounds, int save, int invul = 0,
                             std::vector<std::string> keywords = {"Infantry"}) {
    return {{"name", "Test"}, {"number", number}, {"toughness", toughness}, {"wounds", wounds}, {"save", save},
            {"invul", invul}, {"feelNoPain", 0}, {"damageModifier", 0}, {"keywords", keywords}};
}

// The calculator's six built-in targets, as the screen lists them.
inline std::vector<nlohmann::json> builtInTargets(bool is11eRules) { return builtInMathhammerTargets(is11eRules); }

// An unknown name gives a null JSON value, not a failure, so a misspelt name surfaces only where
// the result is read.
inline nlohmann::json builtInTarget(const std::string& name, bool is11eRules = false) {
    for (auto& t : builtInTargets(is11eRules))
        if (t["name"] == name) return t;
    return {};
}

}  // namespace tallyhorn::test
