#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/homebrew/hb_id.h"
#include "core/homebrew/hb_small_records.h"

namespace tallyhorn {

// A stratagem of a pack detachment.
struct HbStratagem {
    std::string id = hbNewId();
    std::string name{};
    std::string category{};                  // free text naming the stratagem's kind
    std::int64_t cpCost = 1;
    std::string when{};
    std::string target{};
    std::string effect{};
    std::string restrictions{};

    static HbStratagem fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbStratagem&) const = default;
};

// An enhancement of a character, or (`isUpgrade`) an upgrade a unit takes.
struct HbEnhancement {
    std::string id = hbNewId();
    std::string name{};
    std::int64_t pts = 0;
    std::string description{};                     // rule text, restriction included
    std::vector<HbStatMod> statMods{};             // changes to the bearer's unit profile
    std::vector<HbWeaponBuff> weaponBuffs{};       // grants for the bearer's weapons
    std::vector<std::string> extraLeaderTargets{}; // further units the bearer can lead
    std::vector<std::string> requiredKeywords{};   // the bearer has all of these
    bool isUpgrade = false;
    std::vector<std::string> anyKeywords{};        // the bearer has at least one of these
    std::vector<std::string> excludedKeywords{};   // the bearer has none of these
    bool onePerArmy = false;                       // an upgrade a single unit may take

    static HbEnhancement fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbEnhancement&) const = default;
};

// A keyword a named unit gains while the detachment is chosen.
struct HbKeywordGrant {
    std::string unitName{};
    std::string keyword{};

    static HbKeywordGrant fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbKeywordGrant&) const = default;
};

// A pack detachment.
struct HbDetachment {
    std::string id = hbNewId();                    // seeds the compiled detachment's ids
    std::string name{};
    std::string ruleName{};
    std::string ruleText{};
    std::vector<HbStratagem> stratagems{};
    std::string replacesName{};                    // official detachment hidden by this one
    std::vector<std::string> dispositions{};       // force dispositions, in order
    std::int64_t detachmentPoints = 3;
    std::vector<HbEnhancement> enhancements{};
    std::vector<HbWeaponBuff> weaponBuffs{};       // no targets: every unit of the army
    std::vector<HbKeywordGrant> keywordGrants{};
    std::vector<std::string> uniqueKeywords{};     // at most one detachment of each per army
    std::vector<std::string> keywords{};           // carried by the detachment itself
    std::vector<std::string> hiddenWhenKeywords{}; // hidden while the army has any

    // The first disposition, or "".
    std::string disposition() const;

    // Older documents hold a single "disposition" instead of "dispositions".
    static HbDetachment fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbDetachment&) const = default;
};

// One of the pack's own army rules.
struct HbRule {
    std::string id = hbNewId();
    std::string name{};
    std::string description{};

    static HbRule fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbRule&) const = default;
};

// A change to an official army rule: "modify" gives it `description`, "remove" drops it, any
// other action does nothing.
struct HbArmyRuleChange {
    std::string name{};                            // the official rule's exact name
    std::string action = "modify";
    std::string description{};                     // the new text

    static HbArmyRuleChange fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbArmyRuleChange&) const = default;
};

}  // namespace tallyhorn
