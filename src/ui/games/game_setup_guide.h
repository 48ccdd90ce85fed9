#pragma once

#include <memory>
#include <vector>

#include "app/util/future.h"
#include "core/gamedata/reference_records.h"

class QWidget;

namespace tallyhorn {

class ReferenceDataProvider;

// The pre-battle steps of the mission sequence as a checklist before the match setup.
class GameSetupGuide {
public:
    // The containers of the mission sequence numbered 5 to 11; an empty list on any failure.
    static Future<std::vector<RuleContainer>> loadSteps(std::shared_ptr<ReferenceDataProvider> provider);
    // Shows the steps numbered from `firstNumber` in a sheet until "Continue" or a dismissal;
    // shows nothing without steps.
    static Future<void> show(QWidget* context, std::vector<RuleContainer> steps, int firstNumber);
};

}  // namespace tallyhorn
