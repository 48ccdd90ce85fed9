#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tallyhorn {

class ArmyList;
class RulesState;
struct Catalogue;
struct Force;
struct GameSystem;
struct SelectionEntry;

// What adding an entry to a force costs: the points of the unit built from it with its defaults
// (its minimum models and required options), alone in a new force of the same force entry, with
// its modifiers applied, as the unit stands once added to a new list. Games that price units per
// model or per option show this, not the price of one model. Worked out in a working state of
// its own over the same game data, so the list under edit is never touched, and kept per entry
// until other game data is used.
class AddedUnitPrices {
public:
    AddedUnitPrices();
    ~AddedUnitPrices();
    AddedUnitPrices(const AddedUnitPrices&) = delete;
    AddedUnitPrices& operator=(const AddedUnitPrices&) = delete;

    // The game data the prices are of; other data than before forgets every price.
    void use(std::shared_ptr<const GameSystem> gameSystem, std::shared_ptr<const Catalogue> catalogue,
             std::shared_ptr<const std::vector<Catalogue>> libraries);
    const Catalogue* catalogue() const { return catalogue_.get(); }
    const GameSystem* gameSystem() const { return gameSystem_.get(); }
    const std::vector<Catalogue>* libraries() const { return libraries_.get(); }

    // The points of the entry (as resolved by the caller) added to a force like `force` of a list
    // like `list` (its game system's key and catalogue are taken, not its units).
    std::int64_t points(const ArmyList& list, const Force& force, const SelectionEntry& entry);
    // How many prices were worked out (each builds a unit).
    std::uint64_t built() const { return built_; }

private:
    // A new list holding one force, in which the units priced are built one at a time.
    struct Scratch {
        std::shared_ptr<ArmyList> list;
        Force* force = nullptr;
    };
    Scratch& scratchFor(const ArmyList& list, const Force& like);

    std::shared_ptr<const GameSystem> gameSystem_;
    std::shared_ptr<const Catalogue> catalogue_;
    std::shared_ptr<const std::vector<Catalogue>> libraries_;
    std::unique_ptr<RulesState> state_;
    std::unordered_map<std::string, Scratch> scratch_;         // by force entry id and catalogue
    std::unordered_map<std::string, std::int64_t> points_;    // by force, link and entry id
    std::uint64_t built_ = 0;
};

}  // namespace tallyhorn
