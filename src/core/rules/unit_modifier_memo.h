#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/rules/unit_memo_store.h"
#include "core/rules/unit_validation_memo.h"

namespace tallyhorn {

class ArmyList;
struct Force;
struct Selection;

// What the modifier pass learnt of each unit on the editor's road: a unit whose walk changed
// nothing in its tree, collected no profile effect and read only force counts that can be asked
// again, changes nothing on a later walk while its tree is the same and every count answers as it
// did; such a walk is left out. A recalculation never takes from it. It serves one list over one
// load of the game data; anything else empties it.
class UnitModifierMemo {
public:
    struct Unit {
        const Force* force = nullptr;
        // The unit's tree as the walk found it and left it.
        std::string fingerprint;
        UnitReads reads;
    };

    // Starts a pass over `list` under the data at `dataGeneration`; another list, other forces or
    // other data drop what is held.
    void begin(const ArmyList& list, std::uint64_t dataGeneration);
    // The unit's record, when its walk can be left out with the tree and counts unchanged; the
    // unit counts as seen by this pass.
    const Unit* find(const Selection* unit);
    void store(const Selection* unit, Unit record);
    // The unit's walk cannot be left out next time.
    void forget(const Selection* unit);
    // Drops the records of units this pass did not see.
    void finish();
    void clear();

    // How the last pass went: walks left out, and walks made.
    std::size_t skipped = 0;
    std::size_t walked = 0;

private:
    UnitMemoStore<Unit> units_;
};

}  // namespace tallyhorn
