#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/drumvale/force/force_code.h"
#include "core/drumvale/force/force_tie.h"

namespace tallyhorn {

// Which way a tied list and its force must move.
enum class DruSyncAction { none, push, pull, both };

// The pure decisions of the force sync: no files, no network, no service state.
class DruForceSyncRules {
public:
    // What the rules read of a force on the server.
    struct Force {
        std::string id;
        std::int64_t version = 0;
        DruForcePayload payload;
        std::optional<std::string> updatedAt;  // the server's time text; compared as text
    };
    // An untied list waiting to be paired.
    struct UntiedList {
        std::optional<std::chrono::system_clock::time_point> changed;
        std::string id;
        DruForcePayload payload;
    };

    // The list no longer has the content of the tie's base.
    static bool listChanged(const DruForcePayload& list, const DruForceTie& tie);
    static DruSyncAction decide(const DruForcePayload& list, const DruForceTie& tie, const Force& force);
    // The three-way merge; nothing when the factions differ or a field changed on both sides
    // to different values. Whole fields are taken, units are never merged one by one.
    static std::optional<DruForcePayload> merge(const DruForcePayload& base, const DruForcePayload& list,
                                                const DruForcePayload& force);
    // Pairs untied lists with untied forces of the same faction, subfaction and units: list id
    // to force id, in the order the pairs were made.
    static std::vector<std::pair<std::string, std::string>> matchUntied(const std::vector<UntiedList>& lists,
                                                                        const std::vector<Force>& forces);
    // The name, cut to 46 characters, with " (conflicted copy)" after it.
    static std::string conflictedCopyName(const std::string& name);
};

}  // namespace tallyhorn
