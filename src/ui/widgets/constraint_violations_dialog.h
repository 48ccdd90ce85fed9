#pragma once

#include <string>
#include <vector>

namespace tallyhorn {

class EditorDialog;

// The dialog that lists the current list's constraint violations, shared by the editors.
class ConstraintViolationsDialog {
public:
    // The messages worth showing: the unmet Warlord requirement (which the list editor does not
    // ask the player to fix here) is left out.
    static std::vector<std::string> shownMessages(const std::vector<std::string>& messages);
    // Opens "Constraint Violations" with one line per shown message; nothing (null) when there
    // is none to show.
    static EditorDialog* show(const std::vector<std::string>& messages);
};

}  // namespace tallyhorn
