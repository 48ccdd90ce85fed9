#pragma once

#include "core/reference/reference_search.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// One remembered search hit: only what identifies it; reopening looks it up again.
struct RecentReferenceResult {
    static constexpr std::size_t maxKept = 8;

    std::string name;  // never empty
    ReferenceItemType type = ReferenceItemType::faction;
    std::optional<std::string> faction;

    // {"name", "type", "faction" (only when there is one)}.
    nlohmann::ordered_json toJson() const;
    // None for anything but an object with a non-empty text "name" and a known "type"; a
    // "faction" that is not a text counts as missing.
    static std::optional<RecentReferenceResult> fromJson(const nlohmann::ordered_json& value);
    bool sameItem(const RecentReferenceResult& other) const {
        return name == other.name && type == other.type && faction == other.faction;
    }
};

// The list with the item in front, its earlier copies dropped, cut to eight.
std::vector<RecentReferenceResult> pushedRecent(const std::vector<RecentReferenceResult>& list,
                                                const RecentReferenceResult& item);
// The stored array read leniently: malformed elements are skipped, a non-array gives none.
std::vector<RecentReferenceResult> recentFromJson(const nlohmann::ordered_json& value);
nlohmann::ordered_json recentToJson(const std::vector<RecentReferenceResult>& list);

}  // namespace tallyhorn
