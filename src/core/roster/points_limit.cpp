/*
 * Finds, stores and formats the points limit of a list. The profile of the game system picks the
 * source: the "pts" entry among the stored cost limits, or a number in the name of a battle size.
 * For the first source, rosterLimitsFor() derives a limit from the system's cost types,
 * syncRosterLimits() writes it to the list and storedOn() reads it back. Limits are stored as
 * text, so they are compared only after readRounded() has turned them into numbers.
 */
#include "core/roster/points_limit.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/gamedata/xml_reading.h"
#include "core/roster/army_list.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

constexpr const char* kPointsName = "pts";

bool takesLimitFromGameData(std::string_view gameSystemId) {
    return GameProfiles::forSystemId(gameSystemId).pointsLimitSource == PointsLimitSource::gameData;
}

// A whole number as written, else a decimal rounded half away from zero. Infinite, not-a-number
// and out-of-range values do not read.
std::optional<std::int64_t> readRounded(std::string_view text) {
    // Integers are tried first because a double cannot hold every whole number above 2^53 exactly.
    if (auto whole = xml::parseInteger(text)) return whole;
    if (text.empty()) return std::nullopt;
    // std::from_chars does not accept a leading plus sign.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    double rounded = std::round(value);
    // The bounds lie just inside the 64-bit range (about 9.22e18), since casting a double beyond
    // that range is undefined.
    if (rounded >= 9.2e18 || rounded <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// The first whole number of at least three digits in the text ("Strike Force (2000 Point limit)").
std::optional<std::int64_t> limitInBattleSizeName(const std::string& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) continue;
        std::size_t j = i;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
        // Shorter runs are passed over: in "Size 2 (1000 Points)" the 2 is skipped and 1000 is
        // read.
        if (j - i >= 3) return xml::parseInteger(std::string_view(name).substr(i, j - i));
        i = j;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> PointsLimit::forList(const ArmyList& list) {
    switch (GameProfiles::forSystemId(list.gameSystemId).pointsLimitSource) {
    case PointsLimitSource::gameData: return storedOn(list);
    case PointsLimitSource::battleSizeName:
        for (const auto& force : list.forces())
            for (const auto& unit : force->selections) {
                if (unit->name != "Battle Size") continue;
                for (const auto& child : unit->children())
                    if (auto limit = limitInBattleSizeName(child->name)) return limit;
            }
        return std::nullopt;
    case PointsLimitSource::none: break;
    }
    return std::nullopt;
}

std::optional<std::int64_t> PointsLimit::fromCostLimits(std::string_view gameSystemId,
                                                        const std::vector<CostLimit>& costLimits) {
    if (!takesLimitFromGameData(gameSystemId)) return std::nullopt;
    for (const auto& limit : costLimits) {
        if (limit.name != kPointsName) continue;
        // An unreadable entry does not end the search, so a later "pts" entry can still give the
        // limit.
        auto value = readRounded(TextUtils::trim(limit.value));
        // A decimal just above 0 rounds to 0; only a limit above 0 counts.
        if (value && *value > 0) return value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> PointsLimit::storedOn(const ArmyList& list) {
    return fromCostLimits(list.gameSystemId, list.costLimits);
}

std::vector<CostLimit> PointsLimit::rosterLimitsFor(std::string_view gameSystemId, const GameSystem* gameSystem) {
    if (!takesLimitFromGameData(gameSystemId) || !gameSystem) return {};
    for (const auto& type : gameSystem->costTypes) {
        if (type.name != kPointsName || !type.defaultCostLimit) continue;
        return {CostLimit{type.id, type.name, fmt::format("{}", static_cast<std::int64_t>(std::round(*type.defaultCostLimit)))}};
    }
    return {};
}

bool PointsLimit::syncRosterLimits(ArmyList& list, const GameSystem* gameSystem) {
    auto wanted = rosterLimitsFor(list.gameSystemId, gameSystem);
    // Without a default to apply, a limit already stored on the list stays untouched.
    if (wanted.empty()) return false;
    auto current = storedOn(list);
    auto target = readRounded(wanted.front().value);
    // Comparing numbers rather than text keeps a stored "2000.0" from counting as different from
    // "2000".
    if (current == target) return false;
    // Every "pts" entry goes, because storedOn() takes the first usable one and a leftover would
    // win over the entry appended next.
    std::erase_if(list.costLimits, [](const CostLimit& l) { return l.name == kPointsName; });
    list.costLimits.push_back(wanted.front());
    return true;
}

std::string PointsLimit::label(std::int64_t points, std::optional<std::int64_t> limit, std::string_view unit) {
    if (limit) return fmt::format("{} / {} {}", points, *limit, unit);
    return fmt::format("{} {}", points, unit);
}

}  // namespace tallyhorn
