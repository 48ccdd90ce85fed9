#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class ArmyList;
struct Selection;

// How many Leaders one bodyguard unit may have. A unit leads when it has a profile named
// "Leader"; a bodyguard takes one of them, and a second only when that Leader's own text lets it
// join "even if" another has already been attached. A Leader whose text allows it "even if one or
// more" others lead the unit never counts towards the limit.
class AttachedLeaderLimit {
public:
    // The leaders attached to the bodyguard: the top-level selections of its force whose
    // `attached` names it, in list order.
    static std::vector<const Selection*> leadersOf(const ArmyList& list, const Selection& bodyguard);
    // Whether these leaders may all lead one bodyguard unit.
    static bool allows(const std::vector<const Selection*>& leaders);
    // Whether the unit is a Leader at all (has a profile named "Leader").
    static bool isLeader(const Selection& unit);
    // The list's problem for a bodyguard with more Leaders than they allow, or none.
    static std::optional<std::string> excessMessage(const ArmyList& list, const Selection& bodyguard);
    // The problem of every bodyguard of the list, in list order: what excessMessage() says of
    // each top-level selection, found with one look at each force rather than one per unit.
    static std::vector<std::pair<const Selection*, std::string>> excessMessages(const ArmyList& list);
};

}  // namespace tallyhorn
