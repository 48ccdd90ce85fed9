#pragma once

#include <cstdint>

namespace tallyhorn {

struct Selection;

// Rewrites of model selections made while a roster is prepared for export.
class YellowScribeModelSplitter {
public:
    // Scales the numbers of every descendant of the selection (children, their children and so
    // on) by newCount / oldCount, rounded up, so that a subtree that stood for oldCount models
    // stands for newCount. Nothing changes when oldCount is 0 or less or equals newCount. The
    // selection's own number is left to the caller.
    static void rescaleSubtree(Selection& selection, std::int64_t oldCount, std::int64_t newCount);
};

}  // namespace tallyhorn
