/*
 * Builds the summary of a list held in memory and writes it as JSON. fromArmyList copies plain
 * fields and derives the force, detachment and limit entries, but leaves lastModified unset for
 * its caller to fill in before toJson. Absent values still get their key, so readers meet the same
 * set of keys for every list.
 */
#include "core/roster/army_list_metadata.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/roster/detachment_names.h"
#include "core/roster/points_limit.h"
#include "core/util/date_time.h"

namespace tallyhorn {
namespace {
template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Works in whole microseconds, dropping finer clock ticks: 1.5 seconds after the epoch is passed
// on as 1500000.
std::string isoUtc(std::chrono::system_clock::time_point time) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    return DateTime{micros, /*isUtc=*/true}.toIso8601();
}
}  // namespace

ArmyListMetadata ArmyListMetadata::fromArmyList(const ArmyList& list) {
    ArmyListMetadata m;
    m.id = list.id;
    m.name = list.name;
    m.catalogue = list.catalogue;
    m.gameSystemName = list.gameSystemName;
    m.gameSystemId = list.gameSystemId;
    m.points = list.points;
    m.disposition = list.disposition;
    m.frozenAt = list.frozenAt;
    // The test is needed because front() on an empty vector is undefined; a list without forces
    // has no forceName.
    if (!list.forces().empty()) m.forceName = list.forces().front()->name;
    auto names = selectedDetachmentNames(list);
    // Both fields are set together or stay absent: names A and B give detachment "A" and
    // detachments "A, B".
    if (!names.empty()) {
        m.detachment = names.front();
        m.detachments = fmt::format("{}", fmt::join(names, ", "));
    }
    m.pointsLimit = PointsLimit::storedOn(list);
    return m;
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// output.
nlohmann::ordered_json ArmyListMetadata::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = id;
    j["name"] = name;
    j["catalogue"] = catalogue;
    j["gameSystemName"] = gameSystemName;
    j["gameSystemId"] = gameSystemId;
    j["points"] = points;
    j["detachment"] = orNull(detachment);
    j["detachments"] = orNull(detachments);
    j["disposition"] = orNull(disposition);
    j["pointsLimit"] = orNull(pointsLimit);
    j["frozenAt"] = orNull(frozenAt);
    j["forceName"] = orNull(forceName);
    // Does not go through orNull, since the time point must first become text.
    j["lastModified"] = lastModified ? nlohmann::ordered_json(isoUtc(*lastModified)) : nlohmann::ordered_json(nullptr);
    return j;
}

std::string ArmyListMetadata::displayName() const { return homebrewListDisplayName(name, catalogue); }

}  // namespace tallyhorn
