// The copies the exports are written from keep every field of the list and of its forces: a
// force read from another builder's file still names its own force entry, so that builder can
// match it when it reads the export back.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/building/association_slots.h"
#include "core/roster/force.h"
#include "core/structure/association_export.h"
#include "core/structure/model_loadout_arrangement.h"

namespace tallyhorn::test {
namespace {

// Every field of the list and of each force, selections aside, one a line.
std::string fieldsOf(const ArmyList& list) {
    std::string out = "list " + list.id + "|" + list.name + "|" + list.gameSystemId + "|" + list.gameSystemName + "|" +
                      list.gameSystemRevision + "|" + list.battleScribeVersion + "|" + list.catalogue + "|" +
                      std::to_string(list.points) + "|" + list.disposition.value_or("-") + "|" +
                      list.frozenAt.value_or("-") + "|" + list.druForce.value_or("-") + "\n";
    for (const auto& l : list.costLimits) out += "limit " + l.id + "|" + l.name + "|" + l.value + "\n";
    if (list.statedCosts)
        for (const auto& c : *list.statedCosts) out += "stated " + c.name + "|" + c.typeId + "|" + c.value + "\n";
    if (list.notes)
        for (const auto& [title, text] : *list.notes) out += "note " + title + "|" + text + "\n";
    if (list.counters)
        for (const auto& [name, value] : *list.counters) out += "counter " + name + "|" + std::to_string(value) + "\n";
    for (const auto& f : list.forces()) {
        out += "force " + f->id + "|" + f->name + "|" + f->entryId + "|" + f->catalogueId + "|" + f->catalogueName + "|" +
               f->catalogueRevision + "\n";
        for (const auto& c : f->categories)
            out += "  category " + c.id + "|" + c.entryId + "|" + c.name + (c.primary ? "|primary" : "") + "\n";
        for (const auto& s : f->selections) out += "  unit " + s->id + "|" + s->name + "\n";
    }
    return out;
}

// A list as read from another builder's file: its force's id is the file's own, its entry id
// the force entry's. Every optional field is set.
ArmyList readFromAnotherBuilder() {
    ArmyList list("list-1", "Hunters", "wh40k-11e", {}, {CostLimit{"pts-id", "pts", "2000"}});
    list.gameSystemName = "Warhammer 40,000";
    list.gameSystemRevision = "12";
    list.battleScribeVersion = "2.03";
    list.catalogue = "Xenos - T'au Empire";
    list.points = 180;
    list.notes.emplace();
    list.notes->set("Plan", "Hold the middle");
    list.setCounter("CP", 3);
    list.disposition = "Ranged";
    list.frozenAt = "2026-07-01T10:00:00.000Z";
    list.druForce = "tie";
    list.statedCosts = std::vector<Cost>{Cost{"pts", "pts-id", "180"}};
    auto& force = list.addForce(std::make_shared<Force>("a1b2-c3d4", "Army Roster", "cat-tau", "Xenos - T'au Empire", "5"));
    force.entryId = "force-entry-army-roster";
    Category primary;
    primary.id = "link-c";
    primary.entryId = "cat-c";
    primary.name = "Configuration";
    primary.primary = true;
    force.categories.push_back(primary);
    auto unit = sel("U", "lu::u", 1, "unit");
    unit->name = "Squad";
    auto& stack = addChild(*unit, sel("m", "lu::u::m", 3, "model"));
    stack.name = "Marine";
    // An arranged stack, so that the loadout step makes a copy of its own.
    stack.loadout = "u:K=|K|";
    addChild(stack, sel("k", "lu::K", 1)).name = "K";
    force.addSelection(std::move(unit));
    return list;
}

TEST(ExportCopyFields, EveryCopyKeepsTheFieldsOfTheListAndItsForces) {
    RulesWorld w;
    w.load();
    struct Road {
        const char* name;
        std::function<ArmyList(const ArmyList&)> copy;
    };
    const Road roads[] = {
        {"per-model upgrades placed", [](const ArmyList& l) { return AssociationMaterializer::materialize(l, {}); }},
        {"arranged loadouts split", [](const ArmyList& l) { return ModelLoadoutArrangement::materializeList(l); }},
        {"the export preparation", [&](const ArmyList& l) { return AssociationService(w.state).prepareForExport(l); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const ArmyList list = readFromAnotherBuilder();
        const std::string before = fieldsOf(list);
        const ArmyList copy = road.copy(list);
        ASSERT_NE(copy.forces().front().get(), list.forces().front().get()) << "the road copies the forces";
        EXPECT_EQ(fieldsOf(copy), before);
        EXPECT_EQ(copy.forces().front()->entryId, "force-entry-army-roster");
        EXPECT_EQ(fieldsOf(list), before) << "the list itself is not changed";
    }
}

TEST(ExportCopyFields, AForceCloneIsADeepCopyWithEveryField) {
    const ArmyList list = readFromAnotherBuilder();
    const Force& force = *list.forces().front();
    const auto copy = force.clone();
    ArmyList holder("h", "H", "s", {copy});
    ArmyList original("h", "H", "s", {list.forces().front()});
    EXPECT_EQ(fieldsOf(holder), fieldsOf(original));
    ASSERT_EQ(copy->selections.size(), 1u);
    EXPECT_NE(copy->selections[0].get(), force.selections[0].get()) << "selections are copies";
    EXPECT_EQ(copy->selections[0]->id, "U") << "top-level selections keep their ids";
    EXPECT_NE(copy->selections[0]->children()[0]->id, "m") << "their descendants get new ones";
    copy->selections[0]->number = 9;
    EXPECT_EQ(force.selections[0]->number, 1);
}

}  // namespace
}  // namespace tallyhorn::test
