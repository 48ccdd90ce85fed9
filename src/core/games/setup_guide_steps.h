#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/gamedata/reference_records.h"

namespace tallyhorn {

// Which rule containers of the mission sequence make the pre-battle checklist, and how a step
// is headed once renumbered for display.
class SetupGuideSteps {
public:
    static constexpr int firstKept = 5;
    static constexpr int lastKept = 11;

    // The number a title begins with (after blanks) followed by a full stop, or none.
    static std::optional<int> leadingNumber(const std::string& title);
    // The containers numbered 5 to 11, in their order.
    static std::vector<RuleContainer> filter(const std::vector<RuleContainer>& containers);
    // Whether a section name names the mission sequence (any letter case).
    static bool isMissionSequence(const std::string& sectionName);
    // "<number>. " and the title without its own leading number and the blanks around it.
    static std::string heading(int number, const std::string& title);
};

}  // namespace tallyhorn
