#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/gamedata/profile.h"
#include "core/roster/insertion_ordered_map.h"

namespace tallyhorn {

// The attacker input that a calculator screen keeps in secure storage while it is open, so that
// a screen opened without arguments can come back.
struct MathhammerRecord {
    std::string selectionId;
    std::string selectionName;             // the attacker set's title
    std::string selectionEntryId;
    long long selectionNumber = 0;
    std::vector<Profile> weaponProfiles;   // as they came from the roster, without edits
    InsertionOrderedMap<int> profileCounts;
};

// The record's "selection" object and its list of profile objects.
nlohmann::ordered_json recordSelectionJson(const MathhammerRecord& record);
nlohmann::ordered_json recordProfilesJson(const std::vector<Profile>& profiles);
nlohmann::ordered_json recordCountsJson(const InsertionOrderedMap<int>& counts);

// The stored text: selection, profiles, counts and the write time.
std::string encodeMathhammerRecord(const MathhammerRecord& record, long long timestampMs);

// Why a stored record cannot be restored.
enum class RecordProblem { none, missing, invalidFormat, broken };
struct DecodedRecord {
    std::optional<MathhammerRecord> record;
    RecordProblem problem = RecordProblem::none;
    std::string error;                     // for `broken`
};
// "selection" must be an object, "weaponProfiles" a list and "profileCounts" an object; absent
// fields inside them take empty values.
DecodedRecord decodeMathhammerRecord(const std::optional<std::string>& text);

// Whether a stored record can restore a screen: a selection and a non-empty weapon list.
bool mathhammerRecordUsable(const std::optional<std::string>& text);
bool mathhammerRecordUsable(const DecodedRecord& decoded);

}  // namespace tallyhorn
