#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/roster/selection.h"

namespace tallyhorn {

// One line under a unit in lists, summaries and exports.
struct SubBullet {
    Selection* selection = nullptr;            // the selection the line shows
    std::int64_t shownCount = 0;               // how many of it this line stands for
    bool isNested = false;                     // indented under a model or another line
    bool isEnhancement = false;

    bool operator==(const SubBullet&) const = default;
};

// Stateless helpers on roster selections shared by screens and exports.
struct RosterUtils {
    using Predicate = std::function<bool(const Selection&)>;

    // The "::"-separated segments of an entry path, into `out` (cleared first); an empty path
    // gives one empty segment. The views point into `path`.
    static void splitEntryPath(std::string_view path, std::vector<std::string_view>& out);
    // Whether a selection name marks a leader or support attachment rather than a real option.
    static bool isAttachmentMarkerName(std::optional<std::string_view> name);
    // A cost "Enhancements" above 0; or, when countPointsAsEnhancement, a whole "pts" cost above 0.
    static bool isEnhancementSelection(const Selection& selection, bool countPointsAsEnhancement);
    // A category or a direct child named exactly "Character".
    static bool isCharacterUnit(const Selection& selection);
    // The numbers of all selections of type exactly "model" in the subtree.
    static std::int64_t getTotalModelCount(const Selection& selection);
    // Whether an "InSv" characteristic holds a save without a trailing "*" (a conditional one).
    static bool unitProfilesCarryUnconditionalInvuln(const std::vector<Profile>& profiles);
    // Sorts in place: models and units first, other items next, enhancements last; then by
    // lower-cased name, then by id. Returns the same list.
    static SelectionList& sortForBullets(SelectionList& selections, bool countPointsAsEnhancement);
    // The lines under a unit. Sorts the unit's child lists with sortForBullets as it goes.
    // Deeper lines are listed when `include` accepts them or `isUsed` marks them.
    static std::vector<SubBullet> buildSubBullets(Selection& unit, const Predicate& include,
                                                  const Predicate& isUsed = {});
};

}  // namespace tallyhorn
