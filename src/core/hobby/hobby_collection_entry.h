#pragma once

#include "core/hobby/hobby_stages.h"
#include "core/util/date_time.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace tallyhorn {

// The id of the entry that carries the stage configuration in its name.
inline constexpr std::string_view kHobbyStageConfigId = "__hobby_stage_config__";
// The prefix of the army-note entries, followed by the faction.
inline constexpr std::string_view kHobbyArmyNotePrefix = "__hobby_army_note__";

// The id under which a faction's army note is kept (the faction trimmed and in lower case).
std::string hobbyArmyNoteUnitId(std::string_view faction);
// Ids that carry configuration or army notes: stored and synced, never listed as units.
bool isReservedHobbyUnitId(std::string_view unitId);

// The hobby record of one kind of unit: how many of its models stand at each stage, per model
// group, with the user's note and an estimate of points per model. Its JSON object is the
// element of the index file and of the server's hobby calls.
struct HobbyCollectionEntry {
    std::string unitId;        // the hobby unit id; the identity of the entry
    std::string name;          // display name, or the payload of a reserved id
    std::string faction;       // catalogue name of the list the unit was recorded from
    std::string gameSystemId;  // that list's game system
    HobbyCounts stageCounts;   // stage key -> models; only counts above 0
    InsertionOrderedMap<std::string> groupNames;  // label per non-empty model group id
    std::int64_t pointsPerModel = 0;              // 0: no estimate
    std::string notes;
    DateTime updatedAt{0, true};  // UTC; the version sync compares

    HobbyCollectionEntry() = default;
    // Keeps only the counts above 0.
    HobbyCollectionEntry(std::string unitId, std::string name, std::string faction, std::string gameSystemId,
                         const HobbyCounts& stageCounts, DateTime updatedAt, InsertionOrderedMap<std::string> groupNames = {},
                         std::int64_t pointsPerModel = 0, std::string notes = "");

    // Lenient, field by field; throws only on a value of a shape no field can take.
    static HobbyCollectionEntry fromJson(const nlohmann::ordered_json& object);
    nlohmann::ordered_json toJson() const;

    // The sum of all stage counts.
    std::int64_t totalTracked() const;
    // The counts whose stage stands at or after this index of the active pipeline.
    std::int64_t atOrBeyond(int stageIndex) const;
};

}  // namespace tallyhorn
