#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class ArmyList;
struct Selection;

// The text export of a list of a game system other than Warhammer 40,000, in the words of its
// game profile: every unit under its primary category and every pick below it, labelled with the
// option group it was chosen from.
class GenericRosterText {
public:
    // Option-group id to name of a selection's catalogue entry; empty when unknown.
    using OptionGroupNames = std::function<std::vector<std::pair<std::string, std::string>>(const Selection&)>;

    static std::string build(const ArmyList& list, const std::vector<std::string>& displayCategories,
                             const OptionGroupNames& optionGroupNames = {});
    // The selection's own "pts" costs (not its children's), decimals rounded half away from zero,
    // times its number when above 0.
    static std::int64_t ownPoints(const Selection& selection);
};

}  // namespace tallyhorn
