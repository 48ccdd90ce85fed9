/*
 * Edits and inspects the direct children of a selection, treating an absent child list as having
 * no children. Removal matches on the last segment of a child's entry or group path. Count limits
 * come from the child's own constraints, and updateChildSelections combines requiredChildMin with
 * absoluteChildMax to decide how far a child follows its parent.
 */
#include "core/roster/entry_path.h"
#include "core/roster/child_selection_ops.h"

#include <algorithm>

#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"
#include "core/util/ascii_case.h"

namespace tallyhorn {
namespace {

std::string_view lastSegment(std::string_view path) { return EntryPath::lastOf(path); }

template <typename Pred>
void removeChildren(Selection& selection, Pred pred) {
    if (!selection.selections) return;
    auto& list = *selection.selections;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return pred(*c); }), list.end());
}

}  // namespace

void ChildSelectionOps::removeSelectionFromSelection(Selection& selection, std::string_view entryId) {
    removeChildren(selection, [&](const Selection& c) { return lastSegment(c.entryId) == entryId; });
}

void ChildSelectionOps::clearSelections(Selection& selection, std::string_view groupId) {
    // Children outside any group are kept, even if groupId is empty.
    removeChildren(selection,
                   [&](const Selection& c) { return !c.entryGroupId.empty() && lastSegment(c.entryGroupId) == groupId; });
}

std::vector<std::pair<std::string, std::vector<Selection*>>> ChildSelectionOps::childrenByEntryGroup(Selection& selection) {
    std::vector<std::pair<std::string, std::vector<Selection*>>> out;
    if (!selection.selections) return out;
    for (const auto& c : *selection.selections) {
        // Groups are keyed by the full path, unlike the last-segment match in clearSelections.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == c->entryGroupId; });
        if (it == out.end()) {
            out.emplace_back(c->entryGroupId, std::vector<Selection*>{});
            // emplace_back invalidates the old end iterator, so it is taken afresh.
            it = out.end() - 1;
        }
        it->second.push_back(c.get());
    }
    return out;
}

std::int64_t ChildSelectionOps::requiredChildMin(const Selection& parent, const Selection& child) {
    std::int64_t best = 0;
    for (const auto& c : child.constraints)
        if (c.field == "selections" && c.type == "min" && c.scope == "parent" && c.value > 0) best = std::max(best, c.value);
    // With minimums 1 and 2 and a parent number of 5, the result is 2 * 5 = 10.
    return best * std::max<std::int64_t>(parent.number, 1);
}

std::optional<std::int64_t> ChildSelectionOps::absoluteChildMax(const Selection& child) {
    // A maximum of 0 is a real cap and differs from no cap; the result is not multiplied by the
    // parent's number.
    std::optional<std::int64_t> best;
    for (const auto& c : child.constraints)
        if (c.field == "selections" && c.type == "max" && c.value >= 0 && (c.scope == "unit" || c.scope == "roster"))
            best = best ? std::min(*best, c.value) : c.value;
    return best;
}

void ChildSelectionOps::updateChildSelections(Selection& selection, const SelectionEntry& entry, std::int64_t change) {
    if (entry.type != "model" || !selection.selections) return;
    for (auto& child : *selection.selections) {
        if (!child->entryGroupId.empty()) {
            // Other grouped children move one for one with the models. An "upgrade" child ignores
            // increases and is only cut to the new model count: going from 5 models to 3, a count
            // of 4 becomes 3 and a count of 2 stays.
            if (toLowerAscii(child->name).find("upgrade") == std::string::npos) {
                child->number += change;
            } else if (change < 0 && child->number > selection.number) {
                child->number = selection.number;
            }
            continue;
        }
        std::optional<std::int64_t> cap = absoluteChildMax(*child);
        // The required minimum outranks the cap: with cap 3, minimum 1 per model and 5 models, the
        // cap becomes 5, so a child at 4 changed by 2 ends at 5. Decreases bypass the cap.
        if (cap) cap = std::max(*cap, requiredChildMin(selection, *child));
        if (change < 1 || !cap) child->number += change;
        else child->number = std::min(child->number + change, *cap);
    }
}

}  // namespace tallyhorn
