#pragma once

#include "core/dice/mathhammer_attackers.h"
#include "core/gamedata/profile.h"
#include "core/roster/insertion_ordered_map.h"

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

#include <functional>
#include <string>
#include <vector>

namespace tallyhorn {

// The attacking unit as the route carries it: what the calculator shows of the selection (the
// roster node itself stays with the list), with its points already counted by the cost service.
struct MathhammerSelectionArgument {
    std::string id;
    std::string name;
    std::string entryId;
    long long number = 0;
    int points = 0;
};

using MathhammerProfilesArgument = std::vector<Profile>;
using MathhammerCountsArgument = InsertionOrderedMap<int>;
// The other units of the list that may join, computed afresh from the roster at each call.
using MathhammerCandidatesArgument = std::function<std::vector<MathhammerAttacker>()>;

// The "/mathhammer" route arguments: "selection", "weaponProfiles", "profileCounts" and
// "attackerCandidates" (the last three optional).
QVariant mathhammerArguments(const MathhammerSelectionArgument& selection, const MathhammerProfilesArgument& profiles,
                             const MathhammerCountsArgument& counts, MathhammerCandidatesArgument candidates = {});

}  // namespace tallyhorn

Q_DECLARE_METATYPE(tallyhorn::MathhammerSelectionArgument)
Q_DECLARE_METATYPE(tallyhorn::MathhammerProfilesArgument)
Q_DECLARE_METATYPE(tallyhorn::MathhammerCountsArgument)
Q_DECLARE_METATYPE(tallyhorn::MathhammerCandidatesArgument)
