#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tallyhorn {

class ArmyList;
struct Selection;

// The `attached` links between the top-level selections of a force.
class AttachmentUtils {
public:
    // Keeps attachments one level deep: a unit attached to a unit that is itself attached is
    // re-pointed at the end of the chain (within its force; cycles and missing ids left alone).
    // True when any link changed. `beforeWrite`, when given, is told of each unit before its link
    // is re-pointed (the update passes' record of what they wrote).
    static bool flattenAttachmentChains(ArmyList& list, const std::function<void(const Selection&)>& beforeWrite = {});
    // Each bodyguard unit with the units attached to it: the attached units by name, the bodyguard
    // last; groups ordered by their combined names. Only selections that `keep` accepts take part.
    static std::vector<std::vector<const Selection*>> computeAttachmentGroups(
        const ArmyList& list, const std::function<bool(const Selection&)>& keep);
    // The names joined with " + ".
    static std::string attachedUnitsCombinedName(const std::vector<const Selection*>& units);
};

}  // namespace tallyhorn
