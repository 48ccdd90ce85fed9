/*
 * Turns the text of a patch file into a DataPatchSet and answers which patches belong to a repo.
 * Parsing runs top down: fromJsonString checks the text and nesting, DataPatch::fromJson reads one
 * patch, and readItems hands each element of its lists to that item type's fromJson. A malformed
 * item is dropped on its own, so the rest of the patch still loads; only unparsable text or a root
 * that is not an object fails the whole set. Values stay text for the most part, even those
 * checked to be numbers.
 */
#include "app/gamedata/data_patch.h"

#include "core/util/log.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// The patch file is shallow (a handful of levels). Printing a JSON value recurses once per level,
// so a value nested thousands of levels deep would exhaust the stack; such a file is refused.
constexpr int kMaxPatchFileDepth = 64;

// A member as text, the way the JSON reader's values print (85 -> "85", 85.0 -> "85.0");
// nothing when missing or null.
std::optional<std::string> textOf(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // Objects, arrays and booleans come out as their JSON text too, so a caller that needs a
    // number has to check the result itself.
    return it->dump();
}

std::string textOr(const Json& json, const char* key, const char* fallback) {
    return textOf(json, key).value_or(fallback);
}

// Stricter than textOf: an empty string counts as missing, which suits ids that have to match
// something.
std::optional<std::string> requiredText(const Json& json, const char* key) {
    auto text = textOf(json, key);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// The whole text must be one integer in range: "85" gives 85, while "85.0" stops at the point, and
// "+85" or an overflowing value fails as well.
std::optional<std::int64_t> readInteger(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

bool readsAsNumber(const std::string& text) {
    if (text.empty()) return false;
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Keeps the file's order. A missing key or one that holds no array gives an empty list, and an
// element that is not an object or that Item::fromJson refuses is skipped without a log entry.
template <class Item>
std::vector<Item> readItems(const Json& json, const char* key) {
    std::vector<Item> items;
    auto it = json.find(key);
    if (it == json.end() || !it->is_array()) return items;
    for (const auto& element : *it) {
        if (!element.is_object()) continue;
        if (auto item = Item::fromJson(element)) items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace

std::optional<CostPatchItem> CostPatchItem::fromJson(const Json& json) {
    CostPatchItem item;
    auto entryId = requiredText(json, "entryId");
    // Read with textOf, so an empty new value is accepted while a missing or null one drops the
    // item.
    auto newValue = textOf(json, "newValue");
    if (!entryId || !newValue) return std::nullopt;
    item.entryId = *entryId;
    item.newValue = *newValue;
    item.costName = textOr(json, "costName", "pts");
    item.expectedOldValue = textOr(json, "expectedOldValue", "");
    auto create = json.find("create");
    // Only a JSON true counts; the string "true" or the number 1 leaves create off.
    item.create = create != json.end() && create->is_boolean() && create->get<bool>();
    if (item.create) {
        item.costTypeId = requiredText(json, "costTypeId");
        // An item that creates a cost has to name its cost type, whereas one that changes an
        // existing cost may leave it out.
        if (!item.costTypeId) return std::nullopt;
    } else {
        item.costTypeId = textOf(json, "costTypeId");
    }
    return item;
}

std::optional<CostModifierPatchItem> CostModifierPatchItem::fromJson(const Json& json) {
    CostModifierPatchItem item;
    auto entryId = requiredText(json, "entryId");
    auto newValue = textOf(json, "newValue");
    if (!entryId || !newValue) return std::nullopt;
    item.entryId = *entryId;
    item.newValue = *newValue;
    item.modifierType = textOr(json, "modifierType", "set");
    item.field = textOr(json, "field", "pts");
    item.expectedOldValue = textOr(json, "expectedOldValue", "");
    auto occurrence = json.find("occurrence");
    // A number written as 2.0 is a float to the JSON library, so it is ignored and the member
    // keeps its default, as when the key is missing.
    if (occurrence != json.end() && occurrence->is_number_integer()) item.occurrence = occurrence->get<std::int64_t>();
    item.conditionChildId = requiredText(json, "conditionChildId");
    return item;
}

std::optional<StepperThresholdPatchItem> StepperThresholdPatchItem::fromJson(const Json& json) {
    StepperThresholdPatchItem item;
    auto entryId = requiredText(json, "entryId");
    auto newValue = textOf(json, "newValue");
    // The value must read as an integer but is stored as text: 3 or "3" passes, 3.0 prints as
    // "3.0" and drops the item.
    if (!entryId || !newValue || !readInteger(*newValue)) return std::nullopt;
    item.entryId = *entryId;
    item.newValue = *newValue;
    item.expectedOldValue = textOr(json, "expectedOldValue", "");
    return item;
}

std::optional<StepperTaxPatchItem> StepperTaxPatchItem::fromJson(const Json& json) {
    StepperTaxPatchItem item;
    auto entryId = requiredText(json, "entryId");
    auto field = requiredText(json, "field");
    auto threshold = textOf(json, "threshold");
    if (!entryId || !field || !threshold) return std::nullopt;
    const auto thresholdValue = readInteger(*threshold);
    // Zero and negative thresholds drop the item, so a stored threshold is at least 1.
    if (!thresholdValue || *thresholdValue <= 0) return std::nullopt;
    item.amount = textOr(json, "amount", "");
    // A missing amount has become "" by now and fails here, which makes the amount required
    // although it is read with a fallback. Unlike the threshold it may have a fraction, such as
    // "2.5".
    if (!readsAsNumber(item.amount)) return std::nullopt;
    item.entryId = *entryId;
    item.field = *field;
    item.threshold = *thresholdValue;
    return item;
}

// Never refuses a patch: a missing id becomes empty and missing lists stay empty. An entry of
// gameSystems that is not a string is kept as its JSON text, so 40 becomes "40".
DataPatch DataPatch::fromJson(const Json& json) {
    DataPatch patch;
    patch.id = textOr(json, "id", "");
    auto systems = json.find("gameSystems");
    if (systems != json.end() && systems->is_array())
        for (const auto& s : *systems) patch.gameSystems.push_back(s.is_string() ? s.get<std::string>() : s.dump());
    patch.costs = readItems<CostPatchItem>(json, "costs");
    patch.costModifiers = readItems<CostModifierPatchItem>(json, "costModifiers");
    patch.stepperThresholds = readItems<StepperThresholdPatchItem>(json, "stepperThresholds");
    patch.addStepperTaxes = readItems<StepperTaxPatchItem>(json, "addStepperTaxes");
    return patch;
}

// Each repo appears once, in the order the patches first mention it: patches for A, B and then B,
// C give A, B, C.
std::vector<std::string> DataPatchSet::repos() const {
    std::vector<std::string> result;
    for (const auto& patch : patches)
        for (const auto& repo : patch.gameSystems)
            if (std::find(result.begin(), result.end(), repo) == result.end()) result.push_back(repo);
    return result;
}

// Returns copies in file order, matching the repo name exactly, case included. A patch that lists
// the repo twice is still returned once.
std::vector<DataPatch> DataPatchSet::patchesForRepo(const std::string& repo) const {
    std::vector<DataPatch> result;
    for (const auto& patch : patches)
        if (std::find(patch.gameSystems.begin(), patch.gameSystems.end(), repo) != patch.gameSystems.end())
            result.push_back(patch);
    return result;
}

// Patches without items do not count, so a set can hold patches and still be empty.
bool DataPatchSet::isEmpty() const {
    return std::none_of(patches.begin(), patches.end(), [](const DataPatch& p) { return p.hasItems(); });
}

// Nothing means the text could not be used; an object without a "patches" array gives a set with
// no patches instead. Callers can thus tell a bad file from one that has nothing to patch.
std::optional<DataPatchSet> DataPatchSet::fromJsonString(const std::string& text) {
    Json json;
    try {
        // The depth is checked while parsing because textOf and DataPatch::fromJson later print
        // whatever value they meet. The root is at depth 0; depth 64 still passes and 65 throws,
        // which ends the parse and lands in the catch below. Returning true keeps the value.
        json = Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaxPatchFileDepth)
                throw std::runtime_error("values nest deeper than " + std::to_string(kMaxPatchFileDepth) + " levels");
            return true;
        });
    } catch (const std::exception& e) {
        Log::warning(std::string("[DataPatch] failed to parse patch file: ") + e.what());
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;
    DataPatchSet set;
    auto patches = json.find("patches");
    if (patches != json.end() && patches->is_array())
        for (const auto& element : *patches)
            if (element.is_object()) set.patches.push_back(DataPatch::fromJson(element));
    return set;
}

}  // namespace tallyhorn
