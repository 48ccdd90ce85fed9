#pragma once

#include "app/util/future.h"
#include "core/drumvale/combat/dru_targets.h"

#include <memory>
#include <vector>

namespace tallyhorn {

class ReferenceDataProvider;

// Every unit of the provider with its details, in the provider's order; units without details
// are skipped. A failing provider gives an empty list (logged).
Future<std::vector<DruPresetUnit>> loadDruPresetUnits(std::shared_ptr<ReferenceDataProvider> provider);

}  // namespace tallyhorn
