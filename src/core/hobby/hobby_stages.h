#pragma once

#include "core/roster/insertion_ordered_map.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// Models per stage key ("<group id>::<stage id>", or the bare stage id), in first-seen order.
using HobbyCounts = InsertionOrderedMap<std::int64_t>;

// One painting stage of the pipeline.
struct HobbyStage {
    std::string id;
    std::string label;
    std::uint32_t color = 0;  // 0xRRGGBB, always opaque
    bool custom = false;      // false for the five built-ins

    bool operator==(const HobbyStage&) const = default;
};

// The five built-in stages in their default order, earliest first.
const std::vector<HobbyStage>& builtInHobbyStages();

// The process-wide pipeline that every stage position refers to. Changed only by
// applyHobbyStageConfig; observers hear of real changes only.
class HobbyStageList {
public:
    using Observer = std::function<void()>;

    HobbyStageList();

    const std::vector<HobbyStage>& stages() const { return stages_; }
    // Replaces the pipeline; false (and no notice) when it is the same.
    bool replace(std::vector<HobbyStage> stages);
    // Returns an id for `unobserve`.
    int observe(Observer observer);
    void unobserve(int id);
    // The built-ins again, without notices; for tests.
    void reset();

    static HobbyStageList& shared();

private:
    std::vector<HobbyStage> stages_;
    std::vector<std::pair<int, Observer>> observers_;
    int nextId_ = 1;
};

// The active pipeline.
const std::vector<HobbyStage>& kHobbyStages();

// "<group>::<stage>", or the bare stage id for an empty group id.
std::string hobbyStageKey(std::string_view groupId, std::string_view stageId);
// The part after the key's last "::" (the whole key without one).
std::string hobbyStageIdOfKey(std::string_view key);
// The part before the key's last "::" ("" without one).
std::string hobbyGroupIdOfKey(std::string_view key);

// The configuration text: {"o": [ids in order], "c": {custom id: {"l": label, "c": "#RRGGBB"}}}.
std::string encodeHobbyStageConfig(const std::vector<HobbyStage>& stages);
// The pipeline a configuration text describes (built-ins always present), or nothing.
std::optional<std::vector<HobbyStage>> decodeHobbyStageConfig(std::string_view text);
// Makes the text's pipeline active; nothing, an empty or an unreadable text selects the built-ins.
void applyHobbyStageConfig(const std::optional<std::string>& text);
// "c" and five random letters or digits, none of `usedIds`.
std::string newHobbyCustomStageId(const std::vector<std::string>& usedIds);

// Stage id to its count summed over the model groups; zero counts skipped.
HobbyCounts hobbyStageTotals(const HobbyCounts& counts);
// Group id ("" for bare keys) to stage id to count; zero counts skipped.
InsertionOrderedMap<HobbyCounts> hobbyCountsByGroup(const HobbyCounts& counts);
// The stage's place in the active pipeline, or -1.
int hobbyStageIndex(std::string_view stageId);
std::optional<HobbyStage> hobbyStageById(std::string_view stageId);
// The counts of a bare-stage map at or after the given stage; 0 for a stage not in the pipeline.
std::int64_t hobbyAtOrBeyondTotal(const HobbyCounts& totals, std::string_view stageId);

// Adds to the count under the key (appending it when new).
void addHobbyCount(HobbyCounts& counts, std::string_view key, std::int64_t amount);
// Only the counts above 0, in order.
HobbyCounts prunedHobbyCounts(const HobbyCounts& counts);

}  // namespace tallyhorn
