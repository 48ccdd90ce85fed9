/*
 * Moves upgrades from holder selections to the models that carry them, working on a copy of the
 * list. Each top-level selection passes through the caller's step and is then rewritten from its
 * deepest level up. At each level the holders' target ids are counted, each target is split so
 * that one part has as many models as upgrades, and a copy of the holder goes under that part.
 * Whatever could not be placed stays on the holder.
 */
#include "core/structure/association_export.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/roster/force.h"

namespace tallyhorn {

ArmyList AssociationMaterializer::materialize(const ArmyList& list, const UnitStep& beforeRewrite) {
    ForceList forces;
    // Cloned before anything is written: all later edits go through these clones, so the caller's
    // step never sees the original selections.
    for (const auto& force : list.forces()) forces.push_back(force->clone());
    ArmyList::Changes changes;
    changes.forces = forces;
    ArmyList copy = list.copyWith(changes);
    for (const auto& force : forces)
        for (auto& unit : force->selections) {
            if (beforeRewrite) beforeRewrite(*unit);
            materializeUnit(*unit);
        }
    return copy;
}

void AssociationMaterializer::materializeUnit(Selection& unit) {
    if (!unit.selections) return;
    // Deeper levels first; the pointers stay valid while this level's list changes.
    std::vector<Selection*> children;
    for (auto& child : *unit.selections) children.push_back(child.get());
    for (Selection* child : children) materializeUnit(*child);

    // Gathered before the rewrite because the loop below inserts into and erases from this same
    // list.
    std::vector<Selection*> holders;
    for (auto& child : *unit.selections)
        if (!child->associatedToIds().empty()) holders.push_back(child.get());

    for (Selection* holder : holders) {
        // A repeated id means several upgrades for that target: the ids a, b, a give a 2 and b 1.
        // A list of pairs keeps the order of first appearance, which a hash map would not.
        std::vector<std::pair<std::string, std::int64_t>> counts;
        for (const auto& id : holder->associatedToIds()) {
            auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == id; });
            if (found == counts.end()) counts.emplace_back(id, 1);
            else ++found->second;
        }
        std::int64_t assigned = 0;
        for (const auto& [id, n] : counts) {
            Selection* target = findById(unit, id);
            if (!target) continue;
            // At most one upgrade per model: 3 assigned to a target of 2 models places 2. The
            // rest, like upgrades for an id that is not found, does not count as assigned.
            const std::int64_t k = std::min(n, target->number);
            if (k <= 0) continue;
            Selection& carrier = splitOut(unit, *target, k);
            auto copy = holder->clone(false);
            copy->number = k;
            // Without its links the copy is an ordinary upgrade, no longer a holder.
            copy->associatedTo.reset();
            carrier.ensureChildren().push_back(std::move(copy));
            assigned += k;
        }
        // A holder of 5 with 3 placed stays under the unit as 2 without links; one placed in full
        // is removed.
        if (assigned < holder->number) {
            holder->number -= assigned;
            holder->associatedTo.reset();
        } else {
            std::erase_if(*unit.selections, [holder](const auto& c) { return c.get() == holder; });
        }
    }
}

// Returns the selection that stands for exactly `count` models. For 2 of 5, a copy with 2 is
// inserted right after the target, which keeps 3; when all models are wanted, the target itself
// serves.
Selection& AssociationMaterializer::splitOut(Selection& unit, Selection& target, std::int64_t count) {
    if (count >= target.number) return target;
    SelectionList* owner = findOwnerOf(unit, target);
    if (!owner) return target;
    auto copy = target.clone(false);
    copy->number = count;
    // Must run before the target's number is reduced, since the shares are taken from the full
    // total.
    distributeChildren(target, *copy, target.number, count);
    target.number -= count;
    const auto at = std::find_if(owner->begin(), owner->end(), [&](const auto& c) { return c.get() == &target; });
    return **owner->insert(std::next(at), std::move(copy));
}

// Splits the children's numbers in proportion, pairing them by index, so `copy` must be a fresh
// clone of `source`. With 2 of 5 models split off, a child of 5 gives 2 and keeps 3; a child of 1
// gives round(0.4) = 0 and stays with the source.
void AssociationMaterializer::distributeChildren(Selection& source, Selection& copy, std::int64_t total,
                                                 std::int64_t part) {
    if (total <= 0 || !source.selections || !copy.selections) return;
    const std::size_t n = std::min(source.selections->size(), copy.selections->size());
    for (std::size_t i = 0; i < n; ++i) {
        Selection& from = *(*source.selections)[i];
        Selection& to = *(*copy.selections)[i];
        const std::int64_t e = from.number;
        // std::round rounds halves away from zero.
        const auto share = static_cast<std::int64_t>(
            std::round(static_cast<double>(e) * static_cast<double>(part) / static_cast<double>(total)));
        const std::int64_t f = std::min(share, e);
        to.number = f;
        from.number = e - f;
        // Passes the child's number from before the split, as `from.number` has already been
        // lowered.
        distributeChildren(from, to, e, f);
    }
    // Emptied children go only after the loop; erasing earlier would shift the indexes that pair
    // the two lists.
    std::erase_if(*copy.selections, [](const auto& c) { return c->number < 1; });
    std::erase_if(*source.selections, [](const auto& c) { return c->number < 1; });
}

SelectionList* AssociationMaterializer::findOwnerOf(Selection& node, const Selection& selection) {
    if (!node.selections) return nullptr;
    for (const auto& child : *node.selections)
        if (child.get() == &selection) return &*node.selections;
    for (auto& child : *node.selections)
        if (SelectionList* found = findOwnerOf(*child, selection)) return found;
    return nullptr;
}

// Searches depth first and returns the first match; the node itself is not tested.
Selection* AssociationMaterializer::findById(Selection& node, const std::string& id) {
    for (auto& child : node.children()) {
        if (child->id == id) return child.get();
        if (Selection* found = findById(*child, id)) return found;
    }
    return nullptr;
}

}  // namespace tallyhorn
