#pragma once

// The texts every view of the companion game's matches shows.

#include "core/drumvale/match/dru_match.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tallyhorn {

struct DruMatchText {
    // "67%"; empty for nothing.
    static std::string percent(std::optional<double> rate);
    // "plate_armor-mk2" -> "Plate Armor Mk2".
    static std::string keyName(const std::string& key);
    // The unit's name, with its wargear set and upgrade in brackets when it has them.
    static std::string unit(const DruSnapshotUnit& unit);
    // "5 Mar 2026" in local time; empty for nothing.
    static std::string date(const std::optional<DateTime>& time);
    // "5 Mar 2026, 09:07" in local time; empty for nothing.
    static std::string dateTime(const std::optional<DateTime>& time);
    // "12 - 9", the user's points first; empty unless both final scores are known.
    static std::string score(const DruMatch& match);
    // "+15", "-12", "±0"; empty without a rating change.
    static std::string ratingChange(const DruMatch& match);
    // "WIN", "LOSS", "TIE" or "ABANDONED".
    static std::string result(const DruMatch& match);
    // How a forfeit ended the match; empty when it did not end by one.
    static std::string ending(const DruMatch& match);
};

struct DruResultColor {
    // ARGB.
    static std::uint32_t of(DruMatchResult result);
};

}  // namespace tallyhorn
