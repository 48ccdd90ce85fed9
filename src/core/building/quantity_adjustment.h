#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "core/gamedata/modifier.h"
#include "core/roster/selection.h"
#include "core/util/shared_list.h"

namespace tallyhorn {

class SelectionCounter;

// The quantity lowered so that adding it does not by itself set off one of the owner's
// "add"/"error" modifiers, counting in the given list. May be 0 or negative. With the owner's id,
// an "and" group that counts the owner itself ("Max 1 special weapon per 5 models": more than 1
// of this group while under 10 models) also bounds the quantity to what it allows.
std::int64_t applyErrorModifierAdjustment(SelectionCounter& counts, std::int64_t quantity,
                                          const SharedList<Modifier>& ownerModifiers, const SelectionList& countIn,
                                          std::string_view ownerId = {});

// What an add raises of the counts an error modifier's conditions take: by `perUnit` for each one
// added (a model carrying one meltagun raises the meltagun count by one).
struct RaisedCount {
    std::string_view id;
    std::int64_t perUnit = 1;
};

inline constexpr std::int64_t kNoErrorBound = std::numeric_limits<std::int64_t>::max();

// How many may be added before one of the owner's "add"/"error" modifiers, not holding now,
// would hold through what the add raises; kNoErrorBound when none would.
std::int64_t errorModifierRoom(SelectionCounter& counts, const SharedList<Modifier>& ownerModifiers,
                               const SelectionList& countIn, std::span<const RaisedCount> raised);

}  // namespace tallyhorn
