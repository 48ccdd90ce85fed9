#pragma once

#include "core/roster/selection.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// Rewrites of model selections made while a roster is prepared for export: the upload service
// reads one selection per model, with the model's own wargear below it, and no containers that
// only group models.
class YellowScribeModelSplitter {
public:
    // Dissolves, bottom up, every selection below the top level that only groups model
    // selections of its own entry group (no rules, costs, categories, profiles or info links):
    // its models take its place, in order. Top-level selections are never dissolved.
    static void flattenContainers(SelectionList& selections, bool isTopLevel = true, const std::string& parentPath = {});
    // Replaces each stack that needs splitting (pre-order, nested stacks included) by its single
    // models. Returns "name xN" for each replaced stack, in order.
    static std::vector<std::string> splitModelStacks(SelectionList& topLevel);
    // A model stack with a weapon-bearing child whose number is no whole multiple of the stack's.
    static bool needsSplitting(const Selection& selection);
    // A profile type name containing "weapon" (any case) here or in a non-model child, recursively.
    static bool bearsWeapons(const Selection& selection);
    // The single models that replace a stack: its grouped items dealt out in order, the first
    // models taking one more when a group does not divide evenly; loose items shared likewise.
    static std::vector<std::unique_ptr<Selection>> splitStack(const Selection& stack);
    // Scales the numbers of every descendant of the selection (children, their children and so
    // on) by newCount / oldCount, rounded up, so that a subtree that stood for oldCount models
    // stands for newCount. Nothing changes when oldCount is 0 or less or equals newCount. The
    // selection's own number is left to the caller.
    static void rescaleSubtree(Selection& selection, std::int64_t oldCount, std::int64_t newCount);
    // The last non-empty "::" part of an entry-group id; empty without one.
    static std::string groupKey(std::string_view entryGroupId);
};

}  // namespace tallyhorn
