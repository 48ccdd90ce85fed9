// Splitting arranged model stacks for export: each distinct per-model loadout becomes a
// selection of its own, so exported rosters state the arrangement in their selections alone.

#include <unordered_map>

#include "core/structure/yellow_scribe_model_splitter.h"
#include "core/roster/army_list.h"
#include "core/structure/model_loadout_arrangement.h"

namespace tallyhorn {
namespace {

bool anyArranged(const SelectionList& selections) {
    for (const auto& s : selections)
        if (ModelLoadoutArrangement::isArranged(*s) || anyArranged(s->children())) return true;
    return false;
}

// Replaces the arranged selections of the list by their parts, deepest first. Walking from the
// back keeps the positions not yet visited valid while parts are inserted.
void rewrite(SelectionList& list) {
    for (std::size_t i = list.size(); i-- > 0;) {
        Selection& s = *list[i];
        if (s.selections && !s.selections->empty()) rewrite(*s.selections);
        if (!s.loadout || s.loadout->empty()) continue;
        auto parts = ModelLoadoutArrangement::materialize(s);
        s.loadout.reset();
        if (!parts) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(parts->begin()),
                    std::make_move_iterator(parts->end()));
    }
}

std::string signatureOf(const std::vector<LoadoutSlot>& slots, std::size_t model) {
    std::string signature;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (k) signature += '|';
        const auto& row = slots[k].rows[model];
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (j) signature += '+';
            signature += row[j];
        }
    }
    return signature;
}

}  // namespace

std::optional<SelectionList> ModelLoadoutArrangement::materialize(const Selection& stack) {
    if (!isStack(stack) || !isArranged(stack)) return std::nullopt;
    const auto all = loadoutSlots(stack);
    if (all.empty()) return std::nullopt;
    const auto n = static_cast<std::size_t>(stack.number);

    // Models with the same rows in every slot share one part; parts in order of their first model.
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::string, std::size_t> groupOf;
    for (std::size_t model = 0; model < n; ++model) {
        auto [it, fresh] = groupOf.try_emplace(signatureOf(all, model), groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(model);
    }

    std::unordered_map<const Selection*, const LoadoutSlot*> slotOfChild;
    for (const auto& slot : all)
        for (const Selection* child : slot.pool) slotOfChild[child] = &slot;

    // What is left of each pooled child for later parts. A child is handed out only as often as
    // it exists, so that two children of one kind that differ (say, in their own upgrades) keep
    // their counts in the export rather than the first being copied in place of the second.
    std::unordered_map<const Selection*, std::int64_t> unused;
    for (const auto& [child, slot] : slotOfChild) unused[child] = child->number;

    const auto& stackChildren = stack.children();
    SelectionList parts;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto d = static_cast<std::int64_t>(groups[g].size());
        auto part = stack.clone(/*preserveId=*/g == 0);
        part->number = d;
        part->loadout.reset();

        std::unordered_map<std::string, std::int64_t> need;
        for (const auto& slot : all)
            for (const auto& item : slot.rows[groups[g].front()]) need[slot.key + "/" + item] += d;

        SelectionList kept;
        auto& copies = part->ensureChildren();
        for (std::size_t c = 0; c < stackChildren.size() && c < copies.size(); ++c) {
            const Selection& original = *stackChildren[c];
            std::int64_t count = 0;
            if (original.type == "model") {
                count = g == 0 ? original.number : 0;
            } else if (auto it = slotOfChild.find(&original); it != slotOfChild.end()) {
                auto& remaining = need[it->second->key + "/" + itemKey(original)];
                auto& left = unused[&original];
                count = std::min(left, remaining);
                remaining -= count;
                left -= count;
            } else {
                count = original.number / stack.number * d;
            }
            if (count <= 0) continue;
            YellowScribeModelSplitter::rescaleSubtree(*copies[c], original.number, count);
            copies[c]->number = count;
            kept.push_back(std::move(copies[c]));
        }
        copies = std::move(kept);
        parts.push_back(std::move(part));
    }
    return parts;
}

namespace {

bool anyArrangedIn(const ArmyList& list) {
    for (const auto& force : list.forces())
        if (anyArranged(force->selections)) return true;
    return false;
}

ArmyList materializedCopy(const ArmyList& list) {
    ForceList forces;
    for (const auto& force : list.forces()) {
        auto copy = force->clone();
        rewrite(copy->selections);
        forces.push_back(std::move(copy));
    }
    ArmyList::Changes changes;
    changes.forces = std::move(forces);
    return list.copyWith(changes);
}

}  // namespace

std::shared_ptr<ArmyList> ModelLoadoutArrangement::materializeList(const std::shared_ptr<ArmyList>& list) {
    if (!list || !anyArrangedIn(*list)) return list;
    return std::make_shared<ArmyList>(materializedCopy(*list));
}

ArmyList ModelLoadoutArrangement::materializeList(const ArmyList& list) {
    if (!anyArrangedIn(list)) return list;
    return materializedCopy(list);
}

}  // namespace tallyhorn
