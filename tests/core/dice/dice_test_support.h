#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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
    p.typeName = "Melee Weapons";
    return p;
}

inline nlohmann::json target(int number, int toughness, int wounds, int save, int invul = 0,
                             std::vector<std::string> keywords = {"Infantry"}) {
    return {{"name", "Test"}, {"number", number}, {"toughness", toughness}, {"wounds", wounds}, {"save", save},
            {"invul", invul}, {"feelNoPain", 0}, {"damageModifier", 0}, {"keywords", keywords}};
}

// The calculator's six built-in targets.
inline std::vector<nlohmann::json> builtInTargets(bool is11eRules) {
    auto make = [](const char* name, int number, int t, int w, int sv, int invul, int points,
                   std::vector<std::string> keywords) {
        return nlohmann::json{{"name", name}, {"number", number}, {"toughness", t}, {"wounds", w}, {"save", sv},
                              {"invul", invul}, {"points", points}, {"keywords", keywords}, {"feelNoPain", 0},
                              {"damageModifier", 0}, {"_orderId", name}};
    };
    return {make("Light Infantry", 20, 3, 1, 5, 0, 145, {"Infantry"}),
            make("Elite Infantry", 10, is11eRules ? 5 : 4, 2, 3, 0, 160, {"Infantry"}),
            make("Heavy Infantry", 5, is11eRules ? 6 : 5, 3, 2, 4, 160, {"Infantry"}),
            make("Light Vehicle", 1, 9, 11, 3, 0, 85, {"Vehicle"}),
            make("Heavy Vehicle", 1, 12, 18, 2, 0, 260, {"Vehicle"}),
            make("Titanic Vehicle", 1, 11, 28, 3, 5, 405, {"Vehicle", "Character", "Titanic"})};
}

inline nlohmann::json builtInTarget(const std::string& name, bool is11eRules = false) {
    for (auto& t : builtInTargets(is11eRules))
        if (t["name"] == name) return t;
    return {};
}

}  // namespace tallyhorn::test
