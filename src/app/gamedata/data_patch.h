#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// A published correction of one cost line of an entry or link.
struct CostPatchItem {
    std::string entryId;
    std::string costName = "pts";             // the cost's name or its cost-type id
    std::string expectedOldValue;
    std::string newValue;
    bool create = false;                       // add the cost when the node has none of the type
    std::optional<std::string> costTypeId;     // set when `create` is

    static std::optional<CostPatchItem> fromJson(const nlohmann::ordered_json& json);
};

// A correction of a modifier that changes a cost.
struct CostModifierPatchItem {
    std::string entryId;
    std::string modifierType = "set";
    std::string field = "pts";                 // a cost name or cost-type id
    std::string expectedOldValue;
    std::string newValue;
    std::optional<std::int64_t> occurrence;    // which matching modifier (0 = first); all when absent
    std::optional<std::string> conditionChildId;

    static std::optional<CostModifierPatchItem> fromJson(const nlohmann::ordered_json& json);
};

// A correction of the threshold of an existing duplicate tax.
struct StepperThresholdPatchItem {
    std::string entryId;
    std::string expectedOldValue;
    std::string newValue;                      // reads as an integer

    static std::optional<StepperThresholdPatchItem> fromJson(const nlohmann::ordered_json& json);
};

// A duplicate tax to add: further copies of the entry cost `amount` more.
struct StepperTaxPatchItem {
    std::string entryId;
    std::string field;                         // a cost name or cost-type id
    std::string amount;                        // reads as a number
    std::int64_t threshold = 1;                // above 0

    static std::optional<StepperTaxPatchItem> fromJson(const nlohmann::ordered_json& json);
};

// One patch of the published patch file.
struct DataPatch {
    std::string id;
    std::vector<std::string> gameSystems;      // repository names it applies to
    std::vector<CostPatchItem> costs;
    std::vector<CostModifierPatchItem> costModifiers;
    std::vector<StepperThresholdPatchItem> stepperThresholds;
    std::vector<StepperTaxPatchItem> addStepperTaxes;

    static DataPatch fromJson(const nlohmann::ordered_json& json);
    bool hasItems() const {
        return !costs.empty() || !costModifiers.empty() || !stepperThresholds.empty() || !addStepperTaxes.empty();
    }
};

// The parsed patch file ("data_patches.json").
struct DataPatchSet {
    std::vector<DataPatch> patches;

    // Every repository name of every patch, in first-seen order.
    std::vector<std::string> repos() const;
    // The patches that name the repository exactly, in file order.
    std::vector<DataPatch> patchesForRepo(const std::string& repo) const;
    // True when no patch has an item.
    bool isEmpty() const;

    // A set from a JSON object's text; nothing for any other JSON value, and nothing with a
    // warning when the text is not JSON or nests deeper than 64 levels.
    static std::optional<DataPatchSet> fromJsonString(const std::string& text);
};

}  // namespace tallyhorn
