/*
 * Converts between a player's account JSON and a standing whose fields are all optional. Reading
 * leaves a field unset when its key gives no usable value, and writing turns unset fields into
 * JSON nulls, so both directions must keep using the same keys.
 */
#include "core/drumvale/match/dru_standing.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

template <class T>
DruJson orNull(const std::optional<T>& value) {
    return value ? DruJson(*value) : DruJson(nullptr);
}

}  // namespace

std::optional<DruStanding> DruStanding::fromAccount(const DruJson& value) {
    if (!value.is_object()) return std::nullopt;
    DruStanding standing;
    // A JSON null, which toJson writes for an unset rating, is not a number and so leaves the
    // field unset.
    if (const DruJson* rating = dru_read::member(value, "glickoRating"); rating && rating->is_number())
        standing.glickoRating = rating->get<double>();
    standing.leagueTier = dru_read::string(dru_read::member(value, "leagueTier"));
    standing.peakTier = dru_read::string(dru_read::member(value, "peakTier"));
    standing.equippedTitle = dru_read::string(dru_read::member(value, "equippedTitle"));
    if (const DruJson* played = dru_read::member(value, "rankedMatchesPlayed"); played && played->is_number())
        standing.rankedMatchesPlayed = dru_read::integer(played);
    // An object with just a peak tier and a title gives nothing, though both keys were looked up.
    if (!standing.glickoRating && !standing.leagueTier) return std::nullopt;
    return standing;
}

DruJson DruStanding::toJson() const {
    DruJson out = DruJson::object();
    out["glickoRating"] = orNull(glickoRating);
    out["leagueTier"] = orNull(leagueTier);
    out["peakTier"] = orNull(peakTier);
    out["rankedMatchesPlayed"] = orNull(rankedMatchesPlayed);
    out["equippedTitle"] = orNull(equippedTitle);
    return out;
}

}  // namespace tallyhorn
