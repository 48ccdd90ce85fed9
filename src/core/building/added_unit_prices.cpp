#include "core/building/added_unit_prices.h"

#include "core/building/force_builder.h"
#include "core/building/unit_builder.h"
#include "core/building/update_passes.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"

#include <fmt/format.h>

namespace tallyhorn {

// Defined here because the header only declares RulesState, and the unique_ptr needs the full type
// to destroy it.
AddedUnitPrices::AddedUnitPrices() = default;
AddedUnitPrices::~AddedUnitPrices() = default;

void AddedUnitPrices::use(std::shared_ptr<const GameSystem> gameSystem, std::shared_ptr<const Catalogue> catalogue,
                          std::shared_ptr<const std::vector<Catalogue>> libraries) {
    // Compared by pointer: the same objects keep the prices, while equal data in new objects drops
    // them together with the state and lists built on the old data.
    if (gameSystem == gameSystem_ && catalogue == catalogue_ && libraries == libraries_) return;
    scratch_.clear();
    points_.clear();
    state_.reset();
    gameSystem_ = std::move(gameSystem);
    catalogue_ = std::move(catalogue);
    libraries_ = std::move(libraries);
}

AddedUnitPrices::Scratch& AddedUnitPrices::scratchFor(const ArmyList& list, const Force& like) {
    if (!state_) {
        state_ = std::make_unique<RulesState>();
        state_->setGameData(gameSystem_, catalogue_, libraries_);
        state_->rules().index().populateSharedSelectionEntries(true);
    }
    const std::string key = like.id + '|' + like.catalogueName + '|' + list.gameSystemId;
    auto it = scratch_.find(key);
    if (it != scratch_.end()) return it->second;
    Scratch scratch;
    scratch.list = std::make_shared<ArmyList>("added-unit-price", "", list.gameSystemId);
    scratch.list->gameSystemName = list.gameSystemName;
    scratch.list->catalogue = list.catalogue;
    state_->setArmyList(scratch.list);
    // A new force of the same force entry, with what the data adds to every new force: the
    // unit's defaults may follow what its force is.
    const ForceEntry* entry = findForceEntry(gameSystem_.get(), catalogue_.get(), like.id);
    if (entry) {
        scratch.force = &addForceFromEntry(*state_, *scratch.list, *entry, like.catalogueName);
    } else {
        auto force = std::make_shared<Force>(like.id, like.name, like.catalogueId, like.catalogueName, like.catalogueRevision);
        force->entryId = like.entryId;
        force->categories = like.categories;
        scratch.force = &scratch.list->addForce(std::move(force));
    }
    scratch.force->catalogueId = like.catalogueId;
    runUpdatePasses(state_->rules(), *scratch.list);
    return scratch_.emplace(key, std::move(scratch)).first->second;
}

std::int64_t AddedUnitPrices::points(const ArmyList& list, const Force& force, const SelectionEntry& entry) {
    const std::string key = force.id + '|' + std::string(entry.entryLinkid) + '|' + entry.id;
    if (const auto it = points_.find(key); it != points_.end()) return it->second;
    if (!catalogue_) return 0;
    std::int64_t points = 0;
    try {
        Scratch& scratch = scratchFor(list, force);
        state_->setArmyList(scratch.list);
        RulesEngine& engine = state_->rules();
        Selection& unit = addSelectionFromEntry(*state_, *scratch.force, entry);
        // The next price starts from the force alone again, however this one ends.
        struct Remove {
            Force& force;
            Selection& unit;
            RulesEngine& engine;
            ~Remove() {
                force.removeSelection(&unit);
                engine.modifierPass().forgetRoster();
            }
        } remove{*scratch.force, unit, engine};
        // Priced as the add builds it, with the passes the add runs: a default the data hides goes,
        // and the unit is built again without it.
        runUpdatePasses(engine, *scratch.list, nullptr, {.reassessHidden = true});
        points = CostService::calculateSelectionPoints(unit, CostNames::of(gameSystem_.get()));
    } catch (const std::exception& e) {
        // Shown unpriced; adding it builds the unit anew and says what fails there.
        Log::warning(fmt::format("Could not price \"{}\" as added: {}", entry.name, e.what()));
        scratch_.clear();
        state_.reset();
    }
    if (state_) state_->setSelectedSelection(nullptr);
    ++built_;
    points_.emplace(key, points);
    return points;
}

}  // namespace tallyhorn
