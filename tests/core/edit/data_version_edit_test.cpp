// The re-fit of a list saved under older data, as an edit: what it reports changed (the stamps
// as details, each unit it kept, replaced or removed by name), the passes it asks for and
// whether it is saved.
#include "core/edit/data_version_edit.h"

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_system_parser.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tallyhorn::test::data_version_edit {
namespace {

const char* kGameSystem = R"(<?xml version="1.0"?>
<gameSystem id="gs" name="Drumvale" revision="1" xmlns="http://www.battlescribe.net/schema/gameSystemSchema">
  <costTypes><costType id="pts" name="pts" defaultCostLimit="-1"/></costTypes>
  <forceEntries><forceEntry id="fe" name="Warband"/></forceEntries>
</gameSystem>)";

// The data now: "squire" became "squire2" (a unit of the new entry takes the old one's place);
// "ghost" is gone.
const char* kCatalogue = R"(<?xml version="1.0"?>
<catalogue id="cat" name="Dru Cat" revision="2" library="false" gameSystemId="gs" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <entryLinks>
    <entryLink id="l-knight" name="Knight" targetId="knight" type="selectionEntry"/>
    <entryLink id="l-squire" name="Squire Veteran" targetId="squire2" type="selectionEntry"/>
  </entryLinks>
  <sharedSelectionEntries>
    <selectionEntry id="knight" name="Knight" type="unit"/>
    <selectionEntry id="squire2" name="Squire Veteran" type="unit"/>
  </sharedSelectionEntries>
</catalogue>)";

std::shared_ptr<ArmyList> listOf(const std::vector<std::pair<std::string, std::string>>& units, const std::string& stamp) {
    auto list = std::make_shared<ArmyList>("l1", "Warband", "drumvale");
    list->gameSystemName = "drumvale_main";
    auto force = std::make_shared<Force>("f1", "Warband", "cat", "Dru Cat", stamp);
    for (const auto& [id, entry] : units) force->addSelection(std::make_unique<Selection>(id, entry, entry, 1));
    list->addForce(force);
    return list;
}

// The kind the change gives each unit id, as "id:added|removed|edited" ("new" for an id the
// list did not hold before).
std::vector<std::string> namedUnits(const EditChange& change, const std::vector<std::pair<std::string, std::string>>& before) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < change.unitIds.size(); ++i) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const auto& u) { return u.first == change.unitIds[i]; });
        const unsigned kind = i < change.unitKinds.size() ? change.unitKinds[i] : EditChange::unitEdited;
        const char* word = (kind & EditChange::unitRemoved) ? "removed" : (kind & EditChange::unitAdded) ? "added" : "edited";
        out.push_back((known ? change.unitIds[i] : std::string("new")) + ":" + word);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DataVersionRepairEdit, ReportsTheStampsAsDetailsAndEveryUnitItReachesByName) {
    RulesState state;
    state.setGameData(std::make_shared<const GameSystem>(GameSystemParser::parseGameSystem(kGameSystem)),
                      std::make_shared<const Catalogue>(CatalogueParser::parseCatalogue(kCatalogue)));
    state.rules().index().populateSharedSelectionEntries(true);
    const std::map<std::string, std::string> aliases{{"squire", "squire2"}};

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> units;
        std::string stamp;
        unsigned kinds;                   // of the change
        std::vector<std::string> named;   // units the change names
        bool passesRun;
        std::vector<std::string> after;   // entry ids of the units left
    };
    const std::vector<Case> cases = {
        {"a unit gone and one aliased", {{"k1", "knight"}, {"s1", "squire"}, {"g1", "ghost"}}, "v1",
         EditChange::listDetailsChanged | EditChange::structureChanged | EditChange::unitsChanged,
         {"g1:removed", "k1:edited", "new:added", "s1:removed"}, true, {"knight", "l-squire::squire2"}},
        {"only the stamp", {{"k1", "knight"}}, "v1", EditChange::listDetailsChanged, {}, false, {"knight"}},
        {"already on this version", {{"g1", "ghost"}}, "v2", 0, {}, false, {"ghost"}},
    };
    for (const Case& c : cases)
        for (const bool save : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (save ? ", saved" : ", the caller saves"));
            auto list = listOf(c.units, c.stamp);
            DataVersionRepairEdit edit(state, aliases, std::string("v2"), save);
            const EditChange change = edit.apply(*list);
            EXPECT_EQ(change.kinds, c.kinds);
            EXPECT_EQ(namedUnits(change, c.units), c.named);
            EXPECT_EQ(edit.passes().run, c.passesRun);
            EXPECT_EQ(edit.passes().reassessHidden, c.passesRun);
            EXPECT_EQ(edit.passes().recalculate, c.passesRun);
            EXPECT_EQ(edit.passes().save, save);
            EXPECT_EQ(edit.report().edited(), c.passesRun);
            EXPECT_EQ(list->forces().front()->catalogueRevision, "v2");
            std::vector<std::string> entries;
            for (const auto& unit : list->forces().front()->selections) entries.push_back(unit->entryId);
            EXPECT_EQ(entries, c.after);
            // Applied again, the list is on the version: nothing changes.
            EXPECT_EQ(edit.apply(*list).kinds, 0u);
            EXPECT_FALSE(edit.passes().run);
        }
}

}  // namespace
}  // namespace tallyhorn::test::data_version_edit
