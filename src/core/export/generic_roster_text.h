#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class ArmyList;
class RulesHost;
struct CostNames;
struct Selection;

// The text export of a list of a game system other than Warhammer 40,000, in the words of its
// game profile: every unit under its primary category and every pick below it, labelled with the
// option group it was chosen from. The host is the state the list is built in (its game system's
// points, its category entries' names); without one, the points the list's own cost lines name
// and the categories' own names.
class GenericRosterText {
public:
    // Option-group id to name of a selection's catalogue entry; empty when unknown.
    using OptionGroupNames = std::function<std::vector<std::pair<std::string, std::string>>(const Selection&)>;

    static std::string build(const ArmyList& list, RulesHost* host, const std::vector<std::string>& displayCategories,
                             const OptionGroupNames& optionGroupNames = {});
    // The selection's own points costs (not its children's), decimals rounded half away from
    // zero, times its number when above 0.
    static std::int64_t ownPoints(const Selection& selection, const CostNames& names);
};

}  // namespace tallyhorn
