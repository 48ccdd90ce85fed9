#pragma once

// A working state over real game data for roster-building tests: one catalogue with its
// libraries, a fresh list per case, the game system's main force.

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "../rules/rules_real_data.h"
#include "core/building/force_builder.h"
#include "core/building/unit_builder.h"
#include "core/building/update_passes.h"
#include "core/rules/rules_numbers.h"
#include "core/rules/rules_state.h"

namespace tallyhorn::test {

struct BuildingWorld {
    RulesState state;
    std::shared_ptr<const GameSystem> gameSystem;
    std::shared_ptr<const Catalogue> catalogue;
    std::set<std::string> missingLibraries;

    BuildingWorld(const RealGameData& data, std::shared_ptr<const Catalogue> cat) : gameSystem(data.gameSystem), catalogue(std::move(cat)) {
        state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missingLibraries));
        state.rules().index().populateSharedSelectionEntries(true);
    }

    // The force entry a new list of this game system starts with.
    const ForceEntry& mainForceEntry() const {
        for (const auto& f : gameSystem->forceEntries)
            if (f.name.find("Army Roster") != std::string::npos) return f;
        return gameSystem->forceEntries.front();
    }

    // A fresh list with the main force made from its force entry.
    std::pair<std::shared_ptr<ArmyList>, Force*> freshList() {
        auto list = std::make_shared<ArmyList>("list", "List", gameSystem->id);
        list->gameSystemName = gameSystem->name;
        list->catalogue = catalogue->name;
        state.setArmyList(list);
        Force& force = addForceFromEntry(state, *list, mainForceEntry(), catalogue->name);
        force.catalogueId = catalogue->id;
        return {list, &force};
    }

    // The root entry with that name.
    const SelectionEntry* rootEntry(const std::string& name) {
        for (const auto& e : state.sharedData().selectionEntriesFromLinks)
            if (e.name == name) return &e;
        return nullptr;
    }
};

// Builds every unit and model root entry of the world's catalogue into a fresh list of its own,
// runs the update passes and calls `visit(root, list, force, unit)` for each unit that its data
// does not hide (a list never offers those).
template <typename Visit>
void forEachFreshUnit(BuildingWorld& world, Visit visit) {
    RulesEngine& engine = world.state.rules();
    for (const auto& root : world.state.sharedData().selectionEntriesFromLinks.toVector()) {
        if (root.type != "unit" && root.type != "model") continue;
        auto [list, force] = world.freshList();
        Selection& unit = addSelectionFromEntry(world.state, *force, root);
        runUpdatePasses(engine, *list);
        if (unit.hidden || engine.conditions().isEntryHidden(root, &unit)) continue;
        visit(root, *list, *force, unit);
    }
}

// Points of a tree counted afresh: every cost line of the points cost (by name) times the
// selection's number (when above 1), children not multiplied by their parent's number.
inline double independentPoints(const Selection& s, std::string_view costName = "pts") {
    double sum = 0;
    for (const auto& c : s.costs.value_or(std::vector<Cost>{}))
        if (c.name == costName) sum += rules_numbers::parseDecimal(c.value).value_or(0.0) * (s.number > 1 ? s.number : 1);
    for (const auto& child : s.children()) sum += independentPoints(*child, costName);
    return sum;
}

inline double independentPoints(const ArmyList& list, std::string_view costName = "pts") {
    double sum = 0;
    for (const auto& f : list.forces())
        for (const auto& s : f->selections) sum += independentPoints(*s, costName);
    return sum;
}

// The name of the cost lines a game system's lists are totalled in, read off its cost types:
// "pts" when one is named so, else the first that is not hidden (Gaslands: " Cans").
inline std::string pointsCostNameOf(const GameSystem& gameSystem) {
    for (const auto& t : gameSystem.costTypes)
        if (t.name == "pts") return t.name;
    for (const auto& t : gameSystem.costTypes)
        if (!t.hidden) return t.name;
    return "pts";
}

}  // namespace tallyhorn::test
