#pragma once

#include <optional>
#include <string>

namespace tallyhorn {

class ArmyList;
struct Selection;
struct SelectionEntry;

// Entries the data allows only once in a roster (a constraint of at most 1 on selections in
// scope "force" or "roster", answered over all forces). Read-only.
class ForceUniqueUse {
public:
    static bool isOncePerForce(const SelectionEntry& entry);
    // A once-per-force entry that some top-level selection of any force already is.
    static bool alreadyInForce(const SelectionEntry& entry, const ArmyList& list);
    // The name of the first other top-level selection that holds the entry below it.
    static std::optional<std::string> heldByOther(const SelectionEntry& entry, const ArmyList& list,
                                                  const Selection* editing);
};

}  // namespace tallyhorn
