#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/homebrew/hb_id.h"
#include "core/homebrew/hb_small_records.h"
#include "core/homebrew/hb_wargear.h"
#include "core/roster/insertion_ordered_map.h"

namespace tallyhorn {

// Characteristic name to value text, in the order the author wrote them.
using HbStats = InsertionOrderedMap<std::string>;

// The profile of a new model type: the seven unit characteristics, each empty.
HbStats hbDefaultModelStats();

// One datasheet ability.
struct HbAbility {
    std::string id = hbNewId();
    std::string name{};
    std::string description{};               // the rules text

    static HbAbility fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbAbility&) const = default;
};

// A rule the unit has only while a given character leads it.
struct HbConditionalRule {
    std::string rule{};                      // a core or faction rule's name
    std::string whenLedBy{};                 // the leading character unit's name

    static HbConditionalRule fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbConditionalRule&) const = default;
};

// The models of one model type within a size option.
struct HbSizeCount {
    std::string modelName{};                 // a model type's `name`, matched exactly
    std::int64_t min = 0;
    std::int64_t max = 0;                    // 0 means the same as `min`
    std::int64_t pts = 0;                    // per model; 0 means the model type's own pts

    static HbSizeCount fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbSizeCount&) const = default;
};

// One discrete composition of a unit.
struct HbSizeOption {
    std::string id = hbNewId();
    std::string name{};                      // empty: the compiler names it from its counts
    std::vector<HbSizeCount> counts{};
    std::int64_t pts = 0;                    // extra unit points when chosen

    // Sum of the counts' `min`.
    std::int64_t minModels() const;
    // Sum of the counts' `max`, or `min` where `max` is 0.
    std::int64_t maxModels() const;

    static HbSizeOption fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbSizeOption&) const = default;
};

// The unit's points from a number of models on, in place of its base points.
struct HbPointsTier {
    std::int64_t minModels = 1;
    std::int64_t pts = 0;

    static HbPointsTier fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbPointsTier&) const = default;
};

// Points added to the unit (taken off when negative) while the list's main catalogue is, or is
// not, a given catalogue: an allied unit's surcharge outside its own army, or its discount in it.
struct HbPointsChange {
    std::int64_t pts = 0;
    std::string catalogueId{};               // the catalogue the list's main catalogue is compared with
    bool otherMainCatalogue = false;         // applies while the main catalogue is another one

    static HbPointsChange fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbPointsChange&) const = default;
};

// One model type of a unit: its profile, keywords and wargear.
struct HbModelType {
    std::string id = hbNewId();
    std::string name{};                      // empty means the unit's name
    std::int64_t min = 0;                    // 0 means no minimum
    std::int64_t max = 0;                    // 0 means no cap
    std::int64_t perModels = 0;              // with `max`: allowed per this many models
    bool isDefault = false;                  // fills the unit to its minimum size
    std::int64_t pts = 0;                    // per model, added to the unit's points
    HbStats stats = hbDefaultModelStats();
    std::vector<std::string> keywords{};     // keywords only this model type has
    std::vector<HbWargearSlot> wargear{};

    static HbModelType fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbModelType&) const = default;
};

// One datasheet a pack adds to its base catalogue, or puts in place of an official unit.
struct HbUnit {
    std::string id = hbNewId();
    std::string name{};
    std::optional<std::string> replacesEntryId{};        // official unit entry replaced
    std::string replacesName{};                          // that unit's name
    std::vector<std::string> categories = {"Infantry"};  // role keywords that are categories
    std::vector<std::string> keywords{};
    std::vector<HbAbility> abilities{};
    std::vector<std::string> coreAbilities{};            // core ability names, with parameter
    std::vector<HbConditionalRule> conditionalRules{};
    std::vector<std::string> factionRules{};
    std::vector<HbWeapon> weapons{};                     // options of any unit refer to them
    std::vector<HbModelType> models{};
    std::vector<HbSizeOption> sizeOptions{};             // when any, one is picked
    std::int64_t minModels = 1;                          // without size options
    std::int64_t maxModels = 1;
    std::int64_t basePoints = 0;
    std::vector<HbPointsTier> pointsTiers{};
    std::vector<HbPointsChange> pointsChanges{};         // by the list's main catalogue
    std::int64_t duplicateTaxPts = 0;                    // added from copy `duplicateTaxFromCopy`
    std::int64_t duplicateTaxFromCopy = 3;
    std::int64_t maxPerArmy = 3;                         // 0 means unlimited
    bool epicHero = false;
    bool mustBeWarlord = false;
    std::vector<std::string> leaderTargets{};            // units this one can lead
    std::vector<HbWeaponBuff> weaponBuffs{};             // given by the unit's own abilities
    std::string transportCapacity{};                     // blank: not a transport
    std::vector<std::string> hiddenWhenKeywords{};       // not offered when the army has any

    // The size range: `minModels`/`maxModels`, or the extremes over the size options.
    std::int64_t effectiveMinModels() const;
    std::int64_t effectiveMaxModels() const;
    // No size options, at most one model and at most one model type.
    bool isSingleModel() const;
    // Has the exact category "Character".
    bool isCharacter() const;
    bool hasSizeOptions() const { return !sizeOptions.empty(); }

    static HbUnit fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbUnit&) const = default;
};

}  // namespace tallyhorn
