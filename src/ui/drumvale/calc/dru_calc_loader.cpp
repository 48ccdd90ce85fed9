/*
 * Turns the route's arguments and the reference provider's data into what the calculator screen
 * starts from: a selection, example targets, the attacker's faction, the pickable units and a
 * picked target. The loaders are coroutines that take the provider by value, so it stays alive
 * while they are suspended. Three of them catch a failure, keep it as an exception pointer and,
 * after the try block, log it and return an empty result. druLoadExampleTargets does not catch, so
 * its failure reaches whoever awaits it.
 */
#include "ui/drumvale/calc/dru_calc_loader.h"

#include "app/drumvale/combat/dru_target_loader.h"
#include "app/reference/reference_source_resolver.h"
#include "app/util/error_text.h"
#include "core/drumvale/combat/dru_calc_readers.h"
#include "core/drumvale/combat/dru_targets.h"
#include "core/roster/selection.h"
#include "core/util/log.h"
#include "ui/drumvale/calc/dru_calc_session.h"

#include <QtCore/QVariantMap>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// The trimmed text under `key` of a unit's row; none when missing, not text or blank.
std::optional<std::string> rowText(const Unit& unit, const char* key) {
    if (!unit.data || !unit.data->is_object()) return std::nullopt;
    const auto it = unit.data->find(key);
    if (it == unit.data->end() || !it->is_string()) return std::nullopt;
    std::string text = it->get<std::string>();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    // For "  Elite \n" first is 2 and last is 6, so five characters from position 2 remain:
    // "Elite".
    return text.substr(first, last - first + 1);
}

std::optional<int> rowPoints(const Unit& unit) {
    if (!unit.data || !unit.data->is_object()) return std::nullopt;
    const auto it = unit.data->find("points");
    // Only a JSON integer counts: 120 is taken, while 120.0 and "120" give none. A stored 0 is
    // kept as 0 and is not the same as none.
    if (it == unit.data->end() || !it->is_number_integer()) return std::nullopt;
    return static_cast<int>(it->get<long long>());
}

}  // namespace

DruCalcRoute druCalcRoute(const QVariant& arguments) {
    DruCalcRoute route;
    if (arguments.typeId() != QMetaType::QVariantMap) return route;
    const QVariantMap map = arguments.toMap();
    const QVariant selection = map.value(QStringLiteral("selection"));
    // The stored type must match exactly; a shared pointer to a non-const Selection is another
    // meta type and is ignored.
    if (selection.metaType() == QMetaType::fromType<std::shared_ptr<const Selection>>())
        route.selection = selection.value<std::shared_ptr<const Selection>>();
    const QVariant id = map.value(QStringLiteral("gameSystemId"));
    if (id.typeId() == QMetaType::QString) route.gameSystemId = id.toString().toStdString();
    return route;
}

std::shared_ptr<ReferenceDataProvider> druCalcProvider(const std::string& gameSystemId) {
    return ReferenceSourceResolver::providerOf(EditionReferenceSource::forSystemId(gameSystemId));
}

Future<std::vector<DruCalcTarget>> druLoadExampleTargets(std::shared_ptr<ReferenceDataProvider> provider) {
    const std::vector<DruPresetUnit> units = co_await loadDruPresetUnits(provider);
    co_return druExampleTargets(units);
}

Future<std::optional<std::string>> druAttackerFaction(std::shared_ptr<ReferenceDataProvider> provider,
                                                      std::shared_ptr<const Selection> selection) {
    if (!selection || !provider) co_return std::nullopt;
    std::exception_ptr failure;
    std::optional<std::string> faction;
    try {
        const std::string key = druLastSegment(selection->entryId);
        const std::vector<Unit> units = co_await provider->getAllUnits();
        for (const Unit& unit : units) {
            // The first unit with this id ends the search, even when its row has no faction name.
            if (unit.id != key) continue;
            faction = rowText(unit, "factionName");
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The result is the same as for a unit that was not found, so this is a warning, while the
        // two loaders below log errors.
        Log::warning("[DruCalculator] could not find the attacker's faction: " + errorTypeName(failure));
        co_return std::nullopt;
    }
    co_return faction;
}

Future<std::vector<Unit>> druListReferenceUnits(std::shared_ptr<ReferenceDataProvider> provider) {
    std::exception_ptr failure;
    std::vector<Unit> units;
    try {
        // Without a provider the list stays empty and nothing is logged, since that is not a
        // failure.
        if (provider) units = co_await provider->getAllUnits();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::error("[DruCalculator] could not list targets: " + describeError(failure));
        units.clear();
    }
    co_return units;
}

// The unit is taken by value because its row is read again after the await, when the caller's own
// copy may be gone.
Future<std::optional<DruCalcTarget>> druPickedTarget(std::shared_ptr<ReferenceDataProvider> provider, Unit unit) {
    std::exception_ptr failure;
    std::optional<DruCalcTarget> target;
    try {
        if (provider) {
            const UnitDetails details = co_await provider->getUnitDetails(unit.id);
            if (!details.empty()) {
                const DruCalcDefender defender = DruCalcDefender::fromUnitDetails(details.toJson());
                // The braces fill the fields by position: category, id, faction, points. These
                // come from the unit's row, while the defender comes from the fetched details.
                DruCalcTarget::PickedFrom from{rowText(unit, "category"), unit.id, rowText(unit, "factionName"), rowPoints(unit)};
                target = DruCalcTarget::fromDefender(defender, from);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::error("[DruCalculator] could not read the target: " + describeError(failure));
        co_return std::nullopt;
    }
    co_return target;
}

}  // namespace tallyhorn
