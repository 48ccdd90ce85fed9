#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyhorn {

struct Selection;

// Points totals of selections. Stateless; one instance is kept for callers that want an object.
class CostService {
public:
    static CostService& instance();

    // The selection's "pts" cost lines (by name) times its number when above 1, plus the same of
    // every child; values that are not whole numbers count 0.
    static std::int64_t calculateSelectionPoints(const Selection& selection);
    // Whether the cost name is "Detachment Points" or "DP" (trimmed, any letter case).
    static bool isDetachmentPointsCostName(std::optional<std::string_view> name);
};

}  // namespace tallyhorn
