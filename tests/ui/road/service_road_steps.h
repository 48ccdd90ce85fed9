#pragma once

// The road steps' older home: one fixture serves every road test.
#include "ui/road/road_steps.h"

namespace tallyhorn::test {
using ServiceRoadSteps = RoadSteps;
}  // namespace tallyhorn::test
