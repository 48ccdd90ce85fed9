#include "core/roster/force.h"

#include <algorithm>

namespace tallyhorn {

Selection& Force::addSelection(std::unique_ptr<Selection> selection) {
    selections.push_back(std::move(selection));
    return *selections.back();
}

bool Force::removeSelection(const Selection* selection) {
    auto it = std::find_if(selections.begin(), selections.end(),
                           [&](const std::unique_ptr<Selection>& s) { return s.get() == selection; });
    if (it == selections.end()) return false;
    selections.erase(it);
    return true;
}

}  // namespace tallyhorn
