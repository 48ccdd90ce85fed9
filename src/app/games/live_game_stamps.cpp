/*
 * Turns the side stamps and the dirty flag into a short JSON text and back, with storedStamp
 * bringing each number read into the range 0 to the int64 maximum.
 */
#include "app/games/live_game_stamps.h"

#include <nlohmann/json.hpp>

#include "app/util/json.h"

#include <algorithm>
#include <limits>

namespace tallyhorn {
namespace {

std::int64_t storedStamp(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return 0;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        // A plain cast would turn values above the int64 maximum negative.
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return std::max<std::int64_t>(0, it->get<std::int64_t>());
    // Stamps count from the epoch: a negative one counts as none.
    const double value = it->get<double>();
    if (!(value > 0)) return 0;
    // Casting a double of 2^63 (about 9.22e18) or more is undefined, so the cut lies just below:
    // 1e30 gives the maximum, 12.7 truncates to 12.
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::string liveGameStampsText(const LiveGameStamps& stamps) {
    return Json{{"m", stamps.mineAt}, {"t", stamps.theirsAt}, {"d", stamps.theirsDirty}}.dump();
}

std::optional<LiveGameStamps> readLiveGameStamps(std::string_view text) {
    const Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    LiveGameStamps out;
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    out.mineAt = storedStamp(j, "m");
    out.theirsAt = storedStamp(j, "t");
    const auto dirty = j.find("d");
    // The type is checked first because get<bool> throws on other types; a stored 1 reads as
    // false.
    out.theirsDirty = dirty != j.end() && dirty->is_boolean() && dirty->get<bool>();
    return out;
}

}  // namespace tallyhorn
