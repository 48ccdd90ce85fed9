/*
 * Answers questions about loaded reference records: whether a unit is a legends one, which primary
 * mission a pair of dispositions plays, and how secondary missions are scored and grouped. The
 * scoring types found in a mission decide whether it belongs to the tactical deck. The methods
 * only read their record and return copies, so results stay valid without it.
 */
#include "core/reference/reference_unit.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

bool Unit::isLegends() const {
    if (!data || !data->is_object()) return false;
    auto it = data->find("isLegends");
    // Only a JSON true counts; a missing flag, a number or a text gives false, and the is_boolean
    // test keeps get from throwing.
    return it != data->end() && it->is_boolean() && it->get<bool>();
}

}  // namespace tallyhorn

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {

std::optional<PrimaryMission> PrimaryMissionData::missionFor(const std::string& friendlyId,
                                                             const std::string& oppositionId) const {
    for (const MissionMatchup& m : matchups) {
        // The pair is ordered: a matchup stored for (A, B) does not answer for (B, A).
        if (m.friendlyForceDispositionId != friendlyId || m.oppositionForceDispositionId != oppositionId) continue;
        for (const auto& [id, mission] : missionsById)
            if (id == m.primaryMissionId) return mission;
        return std::nullopt;  // only the first matchup of the pair counts
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::vector<SecondaryScoring>>> SecondaryObjective::scoringByType() const {
    std::vector<std::pair<std::string, std::vector<SecondaryScoring>>> byType;
    // The first pass only opens groups, in this fixed order and just for types that occur; the
    // second fills them and appends other types as they appear. Scorings typed standard, bonus,
    // fixed give the groups fixed, standard, bonus.
    for (const char* known : {"fixed", "tactical", "standard"})
        for (const SecondaryScoring& s : scorings)
            if (s.scoringType == known) {
                byType.emplace_back(known, std::vector<SecondaryScoring>{});
                break;
            }
    for (const SecondaryScoring& s : scorings) {
        auto it = std::find_if(byType.begin(), byType.end(), [&](const auto& e) { return e.first == s.scoringType; });
        if (it == byType.end()) it = byType.insert(byType.end(), {s.scoringType, {}});
        it->second.push_back(s);
    }
    return byType;
}

std::vector<std::string> SecondaryMission::scoringTypes() const {
    std::vector<std::string> types;
    for (const SecondaryObjective& o : objectives)
        for (const SecondaryScoring& s : o.scorings)
            if (std::find(types.begin(), types.end(), s.scoringType) == types.end()) types.push_back(s.scoringType);
    return types;
}

// A fixed mission needs a tactical or standard scoring to qualify, so one without scorings does
// not. A mission can therefore be in both fixedMissions and tacticalDeckMissions.
bool SecondaryMission::isTacticalEligible() const {
    if (!isFixedSecondary) return true;
    const auto types = scoringTypes();
    return std::find(types.begin(), types.end(), "tactical") != types.end() ||
           std::find(types.begin(), types.end(), "standard") != types.end();
}

namespace {
// Copies the matches in their stored order.
template <class Pred>
std::vector<SecondaryMission> missionsWhere(const std::vector<SecondaryMission>& all, Pred pred) {
    std::vector<SecondaryMission> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), pred);
    return out;
}
}  // namespace

std::vector<SecondaryMission> SecondaryMissionData::fixedMissions() const {
    return missionsWhere(missions, [](const SecondaryMission& m) { return m.isFixedSecondary; });
}
std::vector<SecondaryMission> SecondaryMissionData::poolMissions() const {
    return missionsWhere(missions, [](const SecondaryMission& m) { return !m.isFixedSecondary; });
}
std::vector<SecondaryMission> SecondaryMissionData::tacticalDeckMissions() const {
    return missionsWhere(missions, [](const SecondaryMission& m) { return m.isTacticalEligible(); });
}

}  // namespace tallyhorn
