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

namespace tallyhorn {

AddedUnitPrices::AddedUnitPrices() = default;
AddedUnitPrices::~AddedUnitPrices() = default;

void AddedUnitPrices::use(std::shared_ptr<const GameSystem> gameSystem, std::shared_ptr<const Catalogue> catalogue,
                          std::shared_ptr<const std::vector<Catalogue>> libraries) {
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
    const ForceEntry* entry = nullptr;
    if (gameSystem_)
        for (const auto& f : gameSystem_->forceEntries)
            if (f.id == like.id) {
                entry = &f;
                break;
            }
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
    Scratch& scratch = scratchFor(list, force);
    state_->setArmyList(scratch.list);
    RulesEngine& engine = state_->rules();
    Selection& unit = addSelectionFromEntry(*state_, *scratch.force, entry);
    runUpdatePasses(engine, *scratch.list, &unit);
    const std::int64_t points = CostService::calculateSelectionPoints(unit, CostNames::of(gameSystem_.get()));
    scratch.force->removeSelection(&unit);
    state_->setSelectedSelection(nullptr);
    // The next price starts from the force alone again.
    engine.modifierPass().forgetRoster();
    ++built_;
    points_.emplace(key, points);
    return points;
}

}  // namespace tallyhorn
