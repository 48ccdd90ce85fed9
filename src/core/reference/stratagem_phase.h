#pragma once

#include "core/gamedata/reference_records.h"

#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

// Sorts stratagems into the five battle phases for the lists' phase filter. A stratagem that
// belongs to no single phase, or to all of them, falls into "anyPhase".
class StratagemPhase {
public:
    static constexpr const char* anyPhase = "anyPhase";

    // The five phase keys in battle order.
    static const std::vector<std::string>& phaseKeys();
    // The label of a phase key ("Command" ...), "" for other texts.
    static std::string labelOf(const std::string& key);

    // The stratagem's phase keys from its data, else from the phases its "when" text names;
    // only "anyPhase" when none or all five.
    static std::set<std::string> bucketsFor(const Stratagem& stratagem);
    // The stratagems in a selected phase or in "anyPhase"; the input itself with no selection.
    static std::vector<Stratagem> filter(const std::vector<Stratagem>& stratagems, const std::set<std::string>& selected);
    // The phase keys, in battle order, that some stratagem falls into ("anyPhase" never).
    static std::vector<std::string> bucketsPresent(const std::vector<Stratagem>& stratagems);
};

}  // namespace tallyhorn
