#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

// A reference datasheet as the calculator's search lists it.
struct ReferenceTargetUnit {
    std::string id;
    std::string name;
    bool isLegends = false;
};

// The search's order: the opponent faction's units first (when any of theirs are listed), then
// the rest; non-Legends before Legends; each group keeps the list's order.
std::vector<ReferenceTargetUnit> orderReferenceUnits(std::vector<ReferenceTargetUnit> units,
                                                     const std::vector<std::string>& opponentFactionUnitIds);
// The first 60 units whose lower-cased name contains the trimmed, lower-cased query.
std::vector<ReferenceTargetUnit> matchReferenceUnits(const std::vector<ReferenceTargetUnit>& units, std::string_view query);

// A datasheet's details (as its reference provider gives them) turned into a custom target:
// the smallest unit, its main model's toughness, wounds and save, the invulnerable save, points
// and keywords. The result has no id. Never throws on missing entries; unreadable stats take
// toughness 4, wounds 1, save 6.
nlohmann::ordered_json referenceUnitToCustomTarget(std::string_view unitName, const nlohmann::ordered_json& details);

// The size option whose model minimums add up to the smallest sum above 0 (the first on a tie).
std::optional<nlohmann::ordered_json> minSizeComposition(const nlohmann::ordered_json& details);
int minUnitSizeFromReference(const nlohmann::ordered_json& details);
int referencePointsFromDetails(const nlohmann::ordered_json& details);
// The name of the model type with the largest minimum in the smallest size option.
std::optional<std::string> dominantMiniatureName(const nlohmann::ordered_json& details);
// A stat of a model line by the first key with a value (exact keys, then keys in any case); "-".
std::string refStat(const nlohmann::ordered_json& line, const std::vector<std::string>& keys);
bool refHasStats(const nlohmann::ordered_json& line);

}  // namespace tallyhorn
