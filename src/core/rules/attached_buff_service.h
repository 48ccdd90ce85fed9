#pragma once

#include <vector>

namespace tallyhorn {

class ArmyList;
struct Selection;

// The units a top-level selection is joined with through attachments (`attached`).
class AttachedBuffService {
public:
    // The top-level selections of all forces (force and list order) that the selection is
    // attached to, or that are attached to it; the selection itself (same object or id) excluded.
    static std::vector<const Selection*> attachmentPartners(const ArmyList& list, const Selection& selection);
    // Every other top-level selection connected to the selection through attachments, in either
    // direction and transitively, only through links to existing top-level selections.
    static std::vector<const Selection*> attachmentGroupMembers(const ArmyList& list, const Selection& selection);
};

}  // namespace tallyhorn
