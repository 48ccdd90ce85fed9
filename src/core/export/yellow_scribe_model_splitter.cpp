/*
 * Scales the numbers of everything below a selection by one ratio, level by level.
 */
#include "core/export/yellow_scribe_model_splitter.h"

#include <cmath>

#include "core/roster/selection.h"

namespace tallyhorn {
namespace {

void rescaleChildren(Selection& selection, double oldCount, double newCount) {
    for (auto& child : selection.children()) {
        // Rounding up keeps small counts from vanishing: going from 5 models to 2, a child
        // numbered 1 becomes ceil(0.4) = 1 and one numbered 5 becomes 2.
        child->number = static_cast<std::int64_t>(std::ceil(newCount * static_cast<double>(child->number) / oldCount));
        rescaleChildren(*child, oldCount, newCount);
    }
}

}  // namespace

void YellowScribeModelSplitter::rescaleSubtree(Selection& selection, std::int64_t oldCount, std::int64_t newCount) {
    if (oldCount <= 0 || oldCount == newCount) return;
    rescaleChildren(selection, static_cast<double>(oldCount), static_cast<double>(newCount));
}

}  // namespace tallyhorn
