/*
 * Makes the placeholder objects. The entry and the group are returned by value, so a caller may
 * change its own; the selection is one constant built on first use and shared by its callers
 * through a reference.
 */
#include "core/rules/rules_placeholders.h"

namespace tallyhorn {

SelectionEntry defaultEntry() {
    SelectionEntry entry("", "Default Entry", true, "");
    entry.modifierGroups = SharedList<ModifierGroup>::empty_list();
    return entry;
}

SelectionEntryGroup placeholderGroup(std::string name) {
    SelectionEntryGroup group;
    group.name = std::move(name);
    group.hidden = true;
    group.selectionEntries = SharedList<SelectionEntry>::empty_list();
    group.modifierGroups = SharedList<ModifierGroup>::empty_list();
    return group;
}

const Selection& emptySelection() {
    static const Selection empty = [] {
        Selection s("", "", "", 0);
        return s;
    }();
    return empty;
}

}  // namespace tallyhorn
