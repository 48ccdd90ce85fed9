/*
 * Reshapes a tree of selections so that models stand as single entries carrying their own share of
 * the wargear. One pass dissolves grouping selections from the leaves upward. The other collects
 * the model stacks, tests each for weapons that do not divide evenly, and swaps such a stack for
 * new models built from clones. The collected pointers refer to selections owned by the tree, so
 * whatever is needed from a stack has to be read before the swap destroys it. Numbers below a
 * divided item are rescaled from its old number to its new one.
 */
#include "core/structure/yellow_scribe_model_splitter.h"

#include "core/util/log.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tallyhorn {
namespace {

bool isModel(const Selection& s) { return s.type == "model"; }

// Lowers the characters of the text but not those of the word, so the word must be passed in lower
// case.
bool containsCaseless(std::string_view text, std::string_view word) {
    const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return it != text.end();
}

// Numbers below a selection are scaled by the same ratio at every depth. Going from 4 to 1, a
// child x8 becomes 2 and a child x3 becomes 1, since 0.75 is rounded up; a positive number thus
// never drops to zero when newCount is positive.
void rescaleChildren(Selection& selection, double oldCount, double newCount) {
    for (auto& child : selection.children()) {
        // Multiplying before dividing keeps whole results exact; a ratio rounded first could land
        // just above a whole number and be lifted by ceil to the next one.
        child->number = static_cast<std::int64_t>(std::ceil(newCount * static_cast<double>(child->number) / oldCount));
        rescaleChildren(*child, oldCount, newCount);
    }
}

bool isContainer(const Selection& s) {
    // The test for no children matters: all_of holds for an empty list, so a childless selection
    // would otherwise pass as a container.
    if (isModel(s) || s.children().empty()) return false;
    if (!s.rules.empty() || (s.costs && !s.costs->empty()) || (s.categories && !s.categories->empty()) ||
        (s.profiles && !s.profiles->empty()) || !s.infoLinks.empty())
        return false;
    // The container's group id has to occur somewhere within each child's group id, so a child
    // with a longer path still matches. An empty container id matches every child's.
    return std::all_of(s.children().begin(), s.children().end(), [&](const std::unique_ptr<Selection>& child) {
        return isModel(*child) && child->entryGroupId.find(s.entryGroupId) != std::string::npos;
    });
}

// Pre-order: a stack comes before the stacks nested in it, which splitModelStacks relies on when
// it skips the nested ones.
void collectStacks(const SelectionList& list, std::vector<const Selection*>& out) {
    for (const auto& s : list) {
        if (isModel(*s) && s->number > 1) out.push_back(s.get());
        collectStacks(s->children(), out);
    }
}

// Puts the replacement where the very selection stands; false when it is no longer in the tree.
bool replaceInHierarchy(SelectionList& list, const Selection* target, std::vector<std::unique_ptr<Selection>>& replacement) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == target) {
            // This destroys the target and its subtree. Other selections keep their addresses,
            // because the list moves owning pointers and not the selections themselves.
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(replacement.begin()),
                        std::make_move_iterator(replacement.end()));
            return true;
        }
        if (list[i]->selections && replaceInHierarchy(*list[i]->selections, target, replacement)) return true;
    }
    return false;
}

// The old number must be read before it is overwritten, since it is the divisor for the numbers
// below.
std::unique_ptr<Selection> copyWithNumber(const Selection& s, std::int64_t number) {
    auto copy = s.clone();
    const std::int64_t old = copy->number;
    copy->number = number;
    YellowScribeModelSplitter::rescaleSubtree(*copy, old, number);
    return copy;
}

}  // namespace

std::string YellowScribeModelSplitter::groupKey(std::string_view entryGroupId) {
    std::string last;
    std::size_t start = 0;
    while (start <= entryGroupId.size()) {
        // Without a further separator, find returns npos and min turns it into the end of the
        // text. For "a::b::" the parts are "a", "b" and an empty one, which is passed over, so the
        // result is "b".
        const std::size_t end = std::min(entryGroupId.find("::", start), entryGroupId.size());
        if (end > start) last = std::string(entryGroupId.substr(start, end - start));
        start = end + 2;
    }
    return last;
}

bool YellowScribeModelSplitter::bearsWeapons(const Selection& selection) {
    if (selection.profiles)
        for (const auto& p : *selection.profiles)
            if (containsCaseless(p.typeName, "weapon")) return true;
    // Weapons below a nested model count for that model and not for this selection.
    for (const auto& child : selection.children())
        if (!isModel(*child) && bearsWeapons(*child)) return true;
    return false;
}

bool YellowScribeModelSplitter::needsSplitting(const Selection& selection) {
    if (!isModel(selection) || selection.number <= 1) return false;
    // Looks at the numbers of direct children: 5 models with a weapon child x2 need splitting, 10
    // models with one x20 do not.
    for (const auto& child : selection.children())
        if (!isModel(*child) && bearsWeapons(*child) && child->number % selection.number != 0) return true;
    return false;
}

void YellowScribeModelSplitter::flattenContainers(SelectionList& selections, bool isTopLevel, const std::string& parentPath) {
    // Counting down keeps the remaining indexes valid when one container is replaced by several
    // models, and the inserted models are not visited again.
    for (std::size_t i = selections.size(); i-- > 0;) {
        Selection& s = *selections[i];
        const std::string path = parentPath.empty() ? s.name : parentPath + " > " + s.name;
        // Children come first, so a container of containers holds plain models by the time it is
        // tested itself.
        if (s.selections && !s.selections->empty()) flattenContainers(*s.selections, false, path);
        if (isTopLevel || !isContainer(s)) continue;
        // Taking ownership before the erase keeps the children alive until they are moved into the
        // parent list.
        std::unique_ptr<Selection> container = std::move(selections[i]);
        selections.erase(selections.begin() + static_cast<std::ptrdiff_t>(i));
        SelectionList& children = *container->selections;
        const std::size_t count = children.size();
        selections.insert(selections.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(children.begin()),
                          std::make_move_iterator(children.end()));
        Log::debug("YellowScribe: flattened container " + path + " (" + std::to_string(count) + " models)");
    }
}

std::vector<std::unique_ptr<Selection>> YellowScribeModelSplitter::splitStack(const Selection& stack) {
    const std::int64_t n = stack.number;
    // A list of pairs, not a map, so that groups keep the order in which they first appear.
    std::vector<std::pair<std::string, std::vector<const Selection*>>> bins;
    std::vector<const Selection*> loose;
    for (const auto& child : stack.children()) {
        if (isModel(*child)) continue;  // reaches none of the new models
        const std::string key = groupKey(child->entryGroupId);
        if (key.empty()) {
            loose.push_back(child.get());
            continue;
        }
        auto bin = std::find_if(bins.begin(), bins.end(), [&](const auto& b) { return b.first == key; });
        if (bin == bins.end()) bins.push_back({key, {child.get()}});
        else bin->second.push_back(child.get());
    }
    std::vector<std::unique_ptr<Selection>> models;
    for (std::int64_t i = 0; i < n; ++i) {
        auto model = stack.clone();
        model->number = 1;
        // Drops the cloned children; the new model gets back just its share of them below.
        model->selections.reset();
        for (const auto& [key, children] : bins) {
            std::int64_t total = 0;
            for (const Selection* c : children) total += c->number;
            const std::int64_t base = total / n, rest = total % n;
            const std::int64_t count = base + (i < rest ? 1 : 0);
            if (count == 0) continue;
            // The models before this one took base items each, plus one for each of the first rest
            // models. With 4 items for 3 models the ranges are [0,2), [2,3) and [3,4).
            const std::int64_t start = i * base + std::min(i, rest);
            const std::int64_t end = std::min(start + count, total);
            // Walk the bin as a sequence in which each child occurs `number` times.
            std::int64_t position = 0;
            for (const Selection* c : children) {
                // The overlap of the child's span with the model's range. For children A x1 and B
                // x3 dealt to 3 models, the first gets A and one B, the others one B each.
                const std::int64_t from = std::max(position, start), to = std::min(position + c->number, end);
                if (to > from) model->addChild(copyWithNumber(*c, to - from));
                position += c->number;
            }
        }
        for (const Selection* c : loose) {
            // Each loose child is dealt separately, starting again at the first model: 5 items
            // over 3 models give 2, 2 and 1.
            const std::int64_t share = c->number / n + (i < c->number % n ? 1 : 0);
            if (share > 0) model->addChild(copyWithNumber(*c, share));
        }
        models.push_back(std::move(model));
    }
    return models;
}

std::vector<std::string> YellowScribeModelSplitter::splitModelStacks(SelectionList& topLevel) {
    std::vector<const Selection*> stacks;
    collectStacks(topLevel, stacks);
    // Stacks nested in a replaced stack die with it; they are skipped by address before the
    // address can be reused by a new model.
    std::set<const Selection*> gone;
    std::vector<std::string> replaced;
    for (const Selection* stack : stacks) {
        // The address test must come first, as needsSplitting would read a selection that may
        // already be destroyed.
        if (gone.count(stack) || !needsSplitting(*stack)) continue;
        // The label and the nested addresses are taken now because the stack no longer exists
        // after the replacement.
        const std::string label = stack->name + " x" + std::to_string(stack->number);
        std::vector<const Selection*> inside;
        collectStacks(stack->children(), inside);
        auto replacement = splitStack(*stack);
        if (!replaceInHierarchy(topLevel, stack, replacement)) continue;
        gone.insert(inside.begin(), inside.end());
        replaced.push_back(label);
    }
    return replaced;
}

void YellowScribeModelSplitter::rescaleSubtree(Selection& selection, std::int64_t oldCount, std::int64_t newCount) {
    if (oldCount <= 0 || oldCount == newCount) return;
    rescaleChildren(selection, static_cast<double>(oldCount), static_cast<double>(newCount));
}

}  // namespace tallyhorn
