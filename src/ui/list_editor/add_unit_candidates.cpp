#include "ui/list_editor/add_unit_candidates.h"

#include "app/shell/app_controller.h"
#include "core/rules/rules_state.h"
#include "core/roster/army_list.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/points_limit.h"
#include "core/roster/unique_id.h"
#include "core/rules/force_unique_use.h"
#include "core/rules/rules_engine.h"
#include "ui/list_editor/editor_categories.h"
#include "ui/widgets/points_unit.h"

#include <QtCore/QString>

#include <cmath>

namespace tallyhorn {
namespace {

// A cost as the data writes it: "90", or "40.0" in systems whose files keep decimals.
double costNumber(const std::string& text) {
    bool ok = false;
    const double value = QString::fromStdString(text).trimmed().toDouble(&ok);
    return ok ? value : 0;
}

std::optional<Cost> ownPrice(const SelectionEntry& entry, const std::string& points) {
    for (const auto& cost : entry.costs)
        if (cost.name == points && costNumber(cost.value) != 0) return cost;
    return std::nullopt;
}

std::int64_t wholeNumber(const std::string& text) { return std::llround(costNumber(text)); }

}  // namespace

Cost AddUnitCandidates::findCostRecursively(AppController& controller, const SelectionEntry& entry) {
    const std::optional<Cost> found = ownPrice(entry, pointsCostNameOf(controller.rulesState().gameSystem()));
    if (!found) {
        for (const auto& child : entry.selectionEntries) {
            Cost cost = findCostRecursively(controller, child);
            if (costNumber(cost.value) != 0) return cost;
        }
        for (const auto& group : entry.selectionEntryGroups)
            for (const auto& child : group.selectionEntries) {
                Cost cost = findCostRecursively(controller, child);
                if (costNumber(cost.value) != 0) return cost;
            }
        return Cost{"", "", "0"};
    }
    Selection probe(generateUniqueId(), entry.name, entry.id, 1);
    probe.costs = std::vector<Cost>{*found};
    controller.rulesState().rules().modifierPass().handleModifiers(probe);
    if (probe.costs)
        for (const auto& cost : *probe.costs)
            if (cost.name == found->name) return cost;
    return *found;
}

std::optional<std::string> AddUnitCandidates::blockedReason(const ArmyList& list, const SelectionEntry& entry) {
    if (GameProfiles::forSystemId(list.gameSystemId).isWh40k()) return std::nullopt;
    if (ForceUniqueUse::alreadyInForce(entry, list)) return std::string("One per force");
    return std::nullopt;
}

std::vector<AddUnitCandidate> AddUnitCandidates::forForce(AppController& controller, const ArmyList& list, const Force& force,
                                                        const std::vector<CategoryEntry>* shown) {
    EditorCategories::HiddenCache cache;
    const auto categories = shown ? *shown : EditorCategories::visibleCategoriesForForce(controller, list, force, &cache);
    std::vector<AddUnitCandidate> out;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        if (categories[i].name == "Configuration") continue;
        for (auto& entry : EditorCategories::selectionEntriesForCategory(controller, categories[i], &cache)) {
            const std::int64_t points = wholeNumber(findCostRecursively(controller, entry).value);
            out.push_back(AddUnitCandidate{std::move(entry), categories[i].name, static_cast<int>(i), points});
        }
    }
    return out;
}

std::optional<std::int64_t> AddUnitCandidates::pointsLimit(const ArmyList& list) { return PointsLimit::forList(list); }

}  // namespace tallyhorn
