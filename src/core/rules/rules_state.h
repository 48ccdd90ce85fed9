#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/rules/rules_host.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_engine.h"

namespace tallyhorn {

class BackgroundRelease;

// Where a working state kept by another object is read from: the application keeps the loaded
// data, the list under edit and its selected unit in observable values, and the state reads them
// there at each use, so the engine never works on a stale copy. Whoever runs the passes tells the
// list's observers once they are done.
class RulesStateSource {
public:
    virtual ~RulesStateSource() = default;
    virtual const GameSystem* gameSystem() const = 0;
    virtual const Catalogue* catalogue() const = 0;
    virtual const std::vector<Catalogue>* libraries() const = 0;
    virtual ArmyList* armyList() const = 0;
    virtual Selection* selectedSelection() const = 0;
};

// A plain working state for the rules engine: the loaded game data, the roster under edit, the
// selected selection, the shared lists and the one engine. Tests use it directly; the
// application controller owns one that reads its observable values through a source.
class RulesState : public RulesHost {
public:
    RulesState() = default;
    // Reads the game data, the list and the selection from the source (not owned), which
    // outlives the state; what the setters below store is then unused, except the selection
    // roster building publishes, which answers until the build is finished.
    explicit RulesState(RulesStateSource& source) : source_(&source) {}
    RulesState(const RulesState&) = delete;
    RulesState& operator=(const RulesState&) = delete;

    // Replaces the loaded game data; the next population of the shared entries rebuilds.
    void setGameData(std::shared_ptr<const GameSystem> gameSystem, std::shared_ptr<const Catalogue> catalogue,
                     std::shared_ptr<const std::vector<Catalogue>> libraries = nullptr);
    // Another list drops the selected selection: it belonged to the list replaced, which may be
    // freed with it.
    void setArmyList(std::shared_ptr<ArmyList> list) {
        if (list != armyList_) selected_ = building_ = nullptr;
        armyList_ = std::move(list);
    }
    // With a source, the unit under construction is the selected selection while it is built:
    // the rules that count within "the unit" see it, not the unit the editor has open. While the
    // counts are tracked (a text import), the selection is also the one being changed.
    void setSelectedSelection(Selection* selection) override;
    // Roster building is done with the unit it published: with a source the state stops
    // answering with it, as the next change may free or move it.
    void finishSelectionBuild() { building_ = nullptr; }

    const Catalogue* catalogue() const override { return source_ ? source_->catalogue() : catalogue_.get(); }
    const GameSystem* gameSystem() const override { return source_ ? source_->gameSystem() : gameSystem_.get(); }
    const std::vector<Catalogue>* libraries() const override { return source_ ? source_->libraries() : libraries_.get(); }
    ArmyList* armyList() const override { return source_ ? source_->armyList() : armyList_.get(); }
    Selection* selectedSelection() const override {
        ++selectionReads_;
        if (!source_) return selected_;
        return building_ ? building_ : source_->selectedSelection();
    }
    // How often the selected unit has been asked for. Passes that never asked come out the same
    // whichever unit is selected: selecting another needs no run of them.
    std::uint64_t selectionReads() const { return selectionReads_; }
    SharedGameData& sharedData() override { return shared_; }
    const SharedGameData& sharedData() const override { return shared_; }
    RulesEngine& rules() override;
    // The engine when one has been made, else null (nothing is made).
    RulesEngine* existingEngine() const { return engine_.get(); }
    // Frees a replaced index off the caller's thread, in the engine made now or later.
    void setRetiredListRelease(std::shared_ptr<BackgroundRelease> release);
    // Where the index looks for lists built over the same game data by another state before it
    // builds its own, in the engine made now or later.
    void setIndexSharing(SharedEntryIndex::BuiltElsewhere find);

    using RulesHost::isEntryHidden;
    bool isEntryHidden(const InfoLink& link) override;
    bool isEntryHidden(const InfoGroup& group) override;
    bool isEntryHidden(const Profile& profile) override;
    std::vector<Modifier> processModifiers(const SharedList<Modifier>& modifiers,
                                           const SharedList<ModifierGroup>& groups) override;

private:
    RulesStateSource* source_ = nullptr;
    std::shared_ptr<BackgroundRelease> retiredRelease_;
    SharedEntryIndex::BuiltElsewhere builtElsewhere_;
    std::shared_ptr<const GameSystem> gameSystem_;
    std::shared_ptr<const Catalogue> catalogue_;
    std::shared_ptr<const std::vector<Catalogue>> libraries_;
    std::shared_ptr<ArmyList> armyList_;
    Selection* selected_ = nullptr;
    Selection* building_ = nullptr;  // with a source: the unit being built, within one call
    mutable std::uint64_t selectionReads_ = 0;
    SharedGameData shared_;
    std::unique_ptr<RulesEngine> engine_;
};

}  // namespace tallyhorn
