#pragma once

#include <memory>
#include <vector>

#include "core/rules/rules_host.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_engine.h"

namespace tallyhorn {

// A plain working state for the rules engine: the loaded game data, the roster under edit, the
// selected selection, the shared lists and the one engine. Tests use it directly; the
// application controller keeps the same state behind its observable values.
class RulesState : public RulesHost {
public:
    RulesState() = default;
    RulesState(const RulesState&) = delete;
    RulesState& operator=(const RulesState&) = delete;

    // Replaces the loaded game data; the next population of the shared entries rebuilds.
    void setGameData(std::shared_ptr<const GameSystem> gameSystem, std::shared_ptr<const Catalogue> catalogue,
                     std::shared_ptr<const std::vector<Catalogue>> libraries = nullptr);
    void setArmyList(std::shared_ptr<ArmyList> list) { armyList_ = std::move(list); }
    void setSelectedSelection(Selection* selection) { selected_ = selection; }

    const Catalogue* catalogue() const override { return catalogue_.get(); }
    const GameSystem* gameSystem() const override { return gameSystem_.get(); }
    const std::vector<Catalogue>* libraries() const override { return libraries_.get(); }
    ArmyList* armyList() const override { return armyList_.get(); }
    Selection* selectedSelection() const override { return selected_; }
    SharedGameData& sharedData() override { return shared_; }
    const SharedGameData& sharedData() const override { return shared_; }
    RulesEngine& rules() override;

    using RulesHost::isEntryHidden;
    bool isEntryHidden(const InfoLink& link) override;
    bool isEntryHidden(const InfoGroup& group) override;
    bool isEntryHidden(const Profile& profile) override;
    std::vector<Modifier> processModifiers(const SharedList<Modifier>& modifiers,
                                           const SharedList<ModifierGroup>& groups) override;

private:
    std::shared_ptr<const GameSystem> gameSystem_;
    std::shared_ptr<const Catalogue> catalogue_;
    std::shared_ptr<const std::vector<Catalogue>> libraries_;
    std::shared_ptr<ArmyList> armyList_;
    Selection* selected_ = nullptr;
    SharedGameData shared_;
    std::unique_ptr<RulesEngine> engine_;
};

}  // namespace tallyhorn
