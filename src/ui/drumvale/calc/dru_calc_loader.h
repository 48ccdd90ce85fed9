#pragma once

#include "app/util/future.h"
#include "core/drumvale/combat/dru_calculator.h"
#include "core/reference/reference_unit.h"

#include <QtCore/QVariant>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class ReferenceDataProvider;
struct Selection;

// The route's arguments: a map with "selection" (the unit's shared selection; anything else
// is ignored) and "gameSystemId" (text; missing is empty). Any other value gives neither.
struct DruCalcRoute {
    std::shared_ptr<const Selection> selection;
    std::string gameSystemId;
};
DruCalcRoute druCalcRoute(const QVariant& arguments);

// What the calculator screen reads of the game's reference.

// The reference provider of an installed game system.
std::shared_ptr<ReferenceDataProvider> druCalcProvider(const std::string& gameSystemId);
// The example targets chosen from the provider's units.
Future<std::vector<DruCalcTarget>> druLoadExampleTargets(std::shared_ptr<ReferenceDataProvider> provider);
// The faction of the reference unit whose id is the last segment of the selection's entry id;
// none without a selection, a unit or a faction name (a failure is logged as a warning).
Future<std::optional<std::string>> druAttackerFaction(std::shared_ptr<ReferenceDataProvider> provider,
                                                      std::shared_ptr<const Selection> selection);
// Every reference unit; an empty list on failure (logged).
Future<std::vector<Unit>> druListReferenceUnits(std::shared_ptr<ReferenceDataProvider> provider);
// The picked unit as a target ("unit:" and its id); none when it has no details or they cannot
// be read (logged).
Future<std::optional<DruCalcTarget>> druPickedTarget(std::shared_ptr<ReferenceDataProvider> provider, Unit unit);

}  // namespace tallyhorn
