/*
 * Builds game data records and rosters in memory, so that a rules test needs no data files. The
 * record builders return plain values that a test edits, wraps in a SharedList and assigns to the
 * catalogue or game system of a RulesWorld. load() then hands those objects to the state and
 * indexes them, so the data has to be in place before that call. The world shares ownership of
 * what it installs, which lets a test pass the same objects to setGameData again or compare them
 * by address.
 */
#pragma once

// Small builders for rules-engine tests: game data records and roster trees in a few lines.

#include <memory>
#include <string>
#include <vector>

#include "core/rules/rules_host.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"

namespace tallyhorn::test {

inline SelectionEntry entry(std::string id, std::string name = "", std::string type = "upgrade") {
    return SelectionEntry(std::move(id), name.empty() ? "Entry" : std::move(name), false, std::move(type));
}

// The target is named by id alone and not looked up here, so dangling, self-referring and cyclic
// links can be built.
inline EntryLink link(std::string id, std::string targetId, std::string type = "selectionEntry") {
    EntryLink l;
    l.id = std::move(id);
    l.name = "Link";
    l.targetId = std::move(targetId);
    l.type = std::move(type);
    return l;
}

inline SelectionEntryGroup group(std::string id, std::string name = "Group") {
    SelectionEntryGroup g;
    g.id = std::move(id);
    g.name = std::move(name);
    return g;
}

// The default type id equals the one RulesWorld declares for its pts cost type; change both
// together.
inline Cost pts(std::string value, std::string typeId = "51b2-306e-1021-d207") {
    return Cost{"pts", std::move(typeId), std::move(value)};
}

inline Condition condition(std::string field, std::string scope, std::string childId, std::string type,
                           std::int64_t value = 0, bool includeChildSelections = false) {
    Condition c;
    c.field = std::move(field);
    c.scope = std::move(scope);
    c.childId = std::move(childId);
    c.type = std::move(type);
    c.value = value;
    c.includeChildSelections = includeChildSelections;
    return c;
}

inline Modifier modifier(std::string type, std::string field, std::string value,
                         std::vector<Condition> conditions = {}) {
    Modifier m(std::move(type), std::move(value), std::move(field));
    if (!conditions.empty()) m.conditions = SharedList<Condition>(std::move(conditions));
    return m;
}

inline std::unique_ptr<Selection> sel(std::string id, std::string entryId, std::int64_t number = 1,
                                      std::string type = "upgrade") {
    auto s = std::make_unique<Selection>(std::move(id), "Sel", std::move(entryId), number);
    s->type = std::move(type);
    return s;
}

// Ownership of the child moves into the parent; the caller is left with the returned reference.
inline Selection& addChild(Selection& parent, std::unique_ptr<Selection> child) {
    return parent.addChild(std::move(child));
}

// A working state with a game system, an optional catalogue and libraries, and a roster.
struct RulesWorld {
    RulesState state;
    std::shared_ptr<GameSystem> gameSystem = std::make_shared<GameSystem>();
    std::shared_ptr<Catalogue> catalogue = std::make_shared<Catalogue>();
    std::shared_ptr<std::vector<Catalogue>> libraries = std::make_shared<std::vector<Catalogue>>();
    std::shared_ptr<ArmyList> list = std::make_shared<ArmyList>("list", "List", "wh40k-10e");

    // The roster reaches the state at once, the game data only in load(). Forces added later still
    // show, because the state was given the same list object.
    RulesWorld() {
        gameSystem->id = "gs";
        gameSystem->costTypes = SharedList<CostType>({CostType{"51b2-306e-1021-d207", "pts", std::nullopt}});
        catalogue->id = "cat";
        catalogue->name = "Catalogue";
        state.setArmyList(list);
    }
    // Installs the game data built so far and indexes it.
    RulesEngine& load() {
        state.setGameData(gameSystem, catalogue, libraries);
        // Forced, so that a second load() after an edit in place is not skipped as unchanged.
        state.rules().index().populateSharedSelectionEntries(true);
        return state.rules();
    }
    RulesEngine& engine() { return state.rules(); }
    // The cost names of the state's game system, as a caller holding the state hands them.
    CostNames costNames() const { return CostNames::of(state.gameSystem()); }
    Force& addForce(std::string id = "force") {
        return list->addForce(std::make_shared<Force>(std::move(id), "Force", "cat", "Catalogue", "1"));
    }
};

}  // namespace tallyhorn::test
