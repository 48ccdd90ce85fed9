#include "core/roster/army_list_metadata.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/roster/detachment_names.h"
#include "core/roster/points_limit.h"

namespace tallyhorn {
namespace {
template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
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
    if (!list.forces().empty()) m.forceName = list.forces().front()->name;
    auto names = selectedDetachmentNames(list);
    if (!names.empty()) {
        m.detachment = names.front();
        m.detachments = fmt::format("{}", fmt::join(names, ", "));
    }
    m.pointsLimit = PointsLimit::storedOn(list);
    return m;
}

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
    j["lastModified"] = lastModified ? nlohmann::ordered_json(toIsoUtc(*lastModified)) : nlohmann::ordered_json(nullptr);
    return j;
}

std::string ArmyListMetadata::displayName() const { return homebrewListDisplayName(name, catalogue); }

std::string toIsoUtc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto millis = floor<milliseconds>(time);
    auto day = floor<days>(millis);
    year_month_day date{day};
    hh_mm_ss clock{millis - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                       clock.subseconds().count());
}

}  // namespace tallyhorn
