/*
 * Adds, copies and removes the top-level selections of a force, which owns them through unique
 * pointers.
 */
#include "core/roster/force.h"

#include <algorithm>

namespace tallyhorn {

Selection& Force::addSelection(std::unique_ptr<Selection> selection) {
    selections.push_back(std::move(selection));
    return *selections.back();
}

std::shared_ptr<Force> Force::clone() const {
    auto copy = std::make_shared<Force>(id, name, catalogueId, catalogueName, catalogueRevision);
    copy->entryId = entryId;
    copy->categories = categories;
    copy->selections.reserve(selections.size());
    // Each selection is owned by one force only, so the copy needs a clone of its own.
    for (const auto& s : selections) copy->selections.push_back(s->clone(/*preserveId=*/true));
    return copy;
}

bool Force::removeSelection(const Selection* selection) {
    auto it = std::find_if(selections.begin(), selections.end(),
                           [&](const std::unique_ptr<Selection>& s) { return s.get() == selection; });
    if (it == selections.end()) return false;
    // Erasing destroys the selection, so the caller's pointer dangles once this returns true.
    selections.erase(it);
    return true;
}

}  // namespace tallyhorn
