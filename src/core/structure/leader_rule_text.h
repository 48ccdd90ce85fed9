#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

struct Selection;

// The units a leader's "Leader" ability names as the ones it can be attached to, for data that
// declares no attach associations: the ability's text is then all that says who it may lead.
class LeaderRuleText {
public:
    // The names listed after "attached to the following unit(s):" in the description of the
    // selection's profile named "Leader", one per bullet line ("■", "-", "•" or "*"), without
    // their bold and keyword markup. None when there is no such profile or it lists no unit.
    static std::optional<std::vector<std::string>> attachableUnitNames(const Selection& leader);
    // The same from a description text.
    static std::optional<std::vector<std::string>> listedUnitNames(const std::string& description);
    // A unit name as the lists compare it: markup and outer blanks dropped, blanks collapsed,
    // lower case.
    static std::string comparable(const std::string& name);
};

}  // namespace tallyhorn
