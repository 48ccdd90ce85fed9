#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

// The stream overlay's two documents: the look of its pages (OverlaySettings, stored in the
// preference "overlaySettings" and served as "/api/settings") and the state of both lists
// (OverlayState, served as "/api/state"). Their JSON is an outside format: keys in fixed order,
// written compactly, doubles always with a fractional part.

enum class OverlayResolution { res1080p, res4k };

struct OverlaySettings {
    bool useSeparateSources = false;             // the settings screen offers one address per section
    OverlayResolution resolution = OverlayResolution::res1080p;
    std::string player1BackgroundColor = "rgba(0, 0, 0, 0.95)";
    std::string player1TextColor = "#FFFFFF";
    std::string player2BackgroundColor = "rgba(0, 0, 0, 0.95)";
    std::string player2TextColor = "#FFFFFF";
    std::string fontFamily = "Roboto";
    double baseFontSize = 1.0;                   // multiplier of every font size
    bool showTitle = true;                       // combined page only, like the four below
    bool showStratagems = true;
    bool showRules = true;
    bool showAliveUnits = true;
    bool showKilledUnits = true;

    double scaleFactor() const { return resolution == OverlayResolution::res4k ? 2.0 : 1.0; }
    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
    // Absent or null keys take their defaults; "4k" and "res4k" give 4k. A value of the wrong
    // type throws (std::invalid_argument with the key's name).
    static OverlaySettings fromJson(const nlohmann::json& json);
};

struct OverlayCharacteristic {
    std::string name;
    std::string value;
};

struct OverlayProfile {
    std::string name;                            // with a usage suffix where one applies
    std::string typeName;
    std::vector<OverlayCharacteristic> characteristics;
    std::optional<int> count;
};

struct OverlaySubSelection {
    std::string name;                            // "E: " before an enhancement
    int number = 0;
    bool hasUsedWeapons = false;
    bool hasUsedAbilities = false;
    std::optional<int> weaponUsedCount;
};

struct OverlayKeywordGroup {
    std::string label;
    std::vector<std::string> keywords;
};

// One unit card: a unit with the leaders merged into it.
struct OverlayUnit {
    std::string id;
    std::string name;
    bool expanded = false;
    std::vector<std::string> usedWeapons;
    std::vector<std::string> usedAbilities;
    std::vector<OverlayProfile> unitProfiles;    // these four empty unless expanded
    std::vector<OverlayProfile> weaponProfiles;
    std::vector<OverlayProfile> otherProfiles;
    std::vector<OverlaySubSelection> subSelections;
    std::optional<std::string> notes;
    std::optional<std::vector<std::pair<std::string, long long>>> counters;  // in stored order
    int selectionModelCount = 0;
    std::vector<std::string> abilities;
    std::vector<std::string> keywords;
    std::vector<OverlayKeywordGroup> keywordGroups;
};

struct OverlayRule {
    std::string id;
    std::string name;
    std::string description;
};

struct OverlayDetachment {
    std::string name;
    std::vector<OverlayRule> rules;
};

struct OverlayStratagem {
    std::string id;
    std::string name;
    long long cpCost = 0;
    std::optional<std::string> whenRules;        // null when the reference text is empty
    std::optional<std::string> targetRules;
    std::optional<std::string> effectRules;
    std::optional<std::string> restrictionRules;
    std::optional<std::string> secondaryEffect;
    long long secondaryEffectAdditionalCpCost = 0;
};

// One side's list as the pages draw it.
struct OverlayListData {
    std::string name;
    std::optional<std::string> detachmentName;
    std::vector<OverlayUnit> units;
    std::vector<OverlayUnit> killedUnits;
    std::vector<OverlayStratagem> stratagems;
    std::vector<OverlayRule> armyRules;
    bool armyRulesExpanded = false;
    std::vector<OverlayRule> detachmentRules;
    bool detachmentRulesExpanded = false;
    std::vector<OverlayDetachment> detachments;
};

struct OverlayState {
    std::optional<OverlayListData> playerList;
    std::optional<OverlayListData> opponentList;

    nlohmann::ordered_json toJson() const;
    std::string toJsonText() const;
};

nlohmann::ordered_json toJson(const OverlayUnit& unit);
nlohmann::ordered_json toJson(const OverlayListData& list);

}  // namespace tallyhorn
