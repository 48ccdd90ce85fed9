/*
 * Stores the working state and connects it to the rules engine, which is made on the first call of
 * rules(). The settings for the engine's index are kept here as well as passed on, so they may be
 * set before or after the engine exists. New game data makes an existing engine's index drop its
 * population.
 */
#include "core/rules/modifier_groups.h"
#include "core/rules/rules_state.h"

#include "core/roster/army_list.h"
#include "core/rules/rules_engine.h"

namespace tallyhorn {

void RulesState::setGameData(std::shared_ptr<const GameSystem> gameSystem, std::shared_ptr<const Catalogue> catalogue,
                             std::shared_ptr<const std::vector<Catalogue>> libraries) {
    gameSystem_ = std::move(gameSystem);
    catalogue_ = std::move(catalogue);
    libraries_ = std::move(libraries);
    if (engine_) engine_->index().invalidatePopulation();
}

void RulesState::setSelectedSelection(Selection* selection) {
    // With a source the selection goes to building_, which selectedSelection() prefers until
    // finishSelectionBuild() clears it.
    if (source_) building_ = selection;
    else selected_ = selection;
    // engine_ is tested directly and not through rules(), so that setting a selection does not
    // create an engine.
    if (!engine_ || !engine_->counts().forceCountMemo.tracking()) return;
    const ArmyList* list = armyList();
    if (!list || list->forces().empty()) return;
    const Force* force = list->forces().front().get();
    engine_->counts().forceCountMemo.setActive(force, force->selections, selection);
}

RulesEngine& RulesState::rules() {
    if (!engine_) {
        engine_ = std::make_unique<RulesEngine>(*this);
        if (retiredRelease_) engine_->index().setRetiredListRelease(retiredRelease_);
        if (builtElsewhere_) engine_->index().setBuiltElsewhere(builtElsewhere_);
    }
    return *engine_;
}

void RulesState::setRetiredListRelease(std::shared_ptr<BackgroundRelease> release) {
    retiredRelease_ = std::move(release);
    // The member is passed, not the parameter, which the move above has emptied.
    if (engine_) engine_->index().setRetiredListRelease(retiredRelease_);
}

void RulesState::setIndexSharing(SharedEntryIndex::BuiltElsewhere find) {
    builtElsewhere_ = std::move(find);
    if (engine_) engine_->index().setBuiltElsewhere(builtElsewhere_);
}

bool RulesState::isEntryHidden(const InfoLink& link) { return rules().conditions().isEntryHidden(link); }
bool RulesState::isEntryHidden(const InfoGroup& group) { return rules().conditions().isEntryHidden(group); }
bool RulesState::isEntryHidden(const Profile& profile) { return rules().conditions().isEntryHidden(profile); }

std::vector<Modifier> RulesState::processModifiers(const SharedList<Modifier>& modifiers,
                                                   const SharedList<ModifierGroup>& groups) {
    return tallyhorn::processModifiers(modifiers, groups);
}

}  // namespace tallyhorn
