/*
 * Collects the provider's units for the example targets, asking for each unit's details in turn so
 * that the provider's order is kept. The result is all or nothing: a failure part way drops the
 * units gathered so far.
 */
#include "app/drumvale/combat/dru_target_loader.h"

#include "app/reference/reference_data_provider.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

Future<std::vector<DruPresetUnit>> loadDruPresetUnits(std::shared_ptr<ReferenceDataProvider> provider) {
    std::vector<DruPresetUnit> units;
    std::exception_ptr failure;
    try {
        if (!provider) co_return units;
        const std::vector<Unit> all = co_await provider->getAllUnits();
        for (const auto& unit : all) {
            const UnitDetails details = co_await provider->getUnitDetails(unit.id);
            if (details.empty()) continue;
            // A unit without data of its own is passed on as an empty object, so decoding still
            // gets a row.
            const ReferenceJson row = unit.data ? *unit.data : ReferenceJson::object();
            units.push_back(DruPresetUnit::fromReference(unit.id, unit.name, row, details.toJson()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::warning("[DruCalculator] could not read the units for the example targets: " + describeError(failure));
        units.clear();
    }
    co_return units;
}

}  // namespace tallyhorn
