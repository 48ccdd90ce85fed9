#include "core/view/roster_panel_model.h"

#include <gtest/gtest.h>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/structure/detachment_reference.h"
#include "view_fixtures.h"

namespace tallyhorn {
namespace {

using namespace testview;
using Kind = RosterPanelModel::KillDecision::Kind;

std::unique_ptr<Selection> unit(std::string id, std::string name, std::string category, int pts) {
    auto s = selection(id, name);
    Category c;
    c.primary = true;
    c.entryId = category;
    c.name = category;
    s->categories = std::vector<Category>{c};
    s->costs = std::vector<Cost>{Cost{"pts", "t", std::to_string(pts)}};
    return s;
}

// B (bodyguard), L1 and L2 attached to B, two squads "Squad", one unattached tank.
struct PanelFixture : ::testing::Test {
    ArmyList list{"list", "Test", "wh40k-10e"};
    Force* force = nullptr;
    RosterGrouping grouping;
    KilledUnitIds killed;

    void SetUp() override {
        list.id = "list";
        force = &list.addForce(std::make_shared<Force>("f", "Force", "cat", "Cat", "1"));
        force->addSelection(unit("b", "Bladeguard", "Infantry", 80));
        auto l1 = unit("l1", "Captain", "Character", 70);
        l1->attached = "b";
        force->addSelection(std::move(l1));
        force->addSelection(unit("s1", "Squad", "Battleline", 90));
        auto l2 = unit("l2", "Apothecary", "Character", 50);
        l2->attached = "b";
        force->addSelection(std::move(l2));
        force->addSelection(unit("s2", "Squad", "Battleline", 90));
        force->addSelection(unit("t", "Tank", "Vehicle", 200));
    }
    const Selection& byId(const std::string& id) { return *RosterPanelModel::findSelectionInArmyList(list, id); }
};

TEST_F(PanelFixture, GroupsCombinesAndPlacesAttachedUnitsFirst) {
    const auto groups = RosterGrouping::attachmentGroups(*force);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].members.size(), 3u);
    auto combined = grouping.buildCombinedSelection(groups[0].members);
    EXPECT_EQ(combined->name, "Bladeguard + Captain + Apothecary");
    EXPECT_EQ(combined->id, "b");
    EXPECT_EQ(grouping.membersOf(*combined).size(), 3u);

    std::vector<CategoryEntry> candidates;
    for (const char* n : {"Configuration", "Character", "Battleline", "Infantry", "Vehicle"}) {
        CategoryEntry c;
        c.id = n;
        c.name = n;
        candidates.push_back(c);
    }
    auto shown = [&] {
        std::vector<std::string> out;
        for (const auto& c : RosterPanelModel::categoriesFor(*force, list, candidates, killed)) out.push_back(c.name);
        return out;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"Attached Units", "Battleline", "Vehicle"}));
    std::vector<CombinedSelection> keep;
    EXPECT_EQ(RosterPanelModel::categoryPoints(RosterPanelModel::attachedUnitsCategory(), *force, list, killed, grouping,
                                               CostNames::ofList(list)),
              200);

    // Killing two of three leaves no combined tile; the alive member goes back to its category.
    killed = {"b", "l1"};
    EXPECT_EQ(shown(), (std::vector<std::string>{"Character", "Battleline", "Infantry", "Vehicle"}));
    const auto killedEntries = RosterPanelModel::killedEntries(*force, killed, grouping, keep);
    EXPECT_EQ(killedEntries.size(), 2u);
    EXPECT_EQ(RosterPanelModel::killedPoints(killedEntries, CostNames::ofList(list)), 150);

    killed = {"b", "l1", "l2"};
    const auto all = RosterPanelModel::killedEntries(*force, killed, grouping, keep);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->name, "Bladeguard + Captain + Apothecary");
    EXPECT_EQ(RosterPanelModel::killedPoints(all, CostNames::ofList(list)), 200);
}

TEST_F(PanelFixture, KillTapDecisions) {
    struct Case { const char* what; KilledUnitIds killed; std::string tapped; Kind kind; std::vector<std::string> ids; };
    const std::vector<Case> cases{
        {"combined tile opens the menu", {}, "b", Kind::menu, {"b", "l1", "l2"}},
        {"remaining two still open it", {"b"}, "l1", Kind::menu, {"l1", "l2"}},
        {"last alive member is killed directly", {"b", "l1"}, "l2", Kind::kill, {"l2"}},
        {"group fully killed revives all", {"b", "l1", "l2"}, "b", Kind::reviveGroup, {"b", "l1", "l2"}},
        {"a single killed member revives alone", {"l1"}, "l1", Kind::revive, {"l1"}},
        {"plain unit", {}, "t", Kind::kill, {"t"}},
    };
    for (const auto& c : cases) {
        const auto d = RosterPanelModel::decideKillTap(&list, c.killed, byId(c.tapped));
        EXPECT_EQ(d.kind, c.kind) << c.what;
        EXPECT_EQ(d.ids, c.ids) << c.what;
    }
}

TEST_F(PanelFixture, CombinedCounterChangesItsOwnMember) {
    // Two squads of one datasheet both carry W; a lieutenant is attached to the second. The
    // combined tile's "W (Squad)" row is the second squad's, never the first one of that name.
    auto lieutenant = unit("lt", "Lieutenant", "Character", 65);
    lieutenant->attached = "s2";
    lieutenant->setCounter("W", 1);
    force->addSelection(std::move(lieutenant));
    auto& s1 = const_cast<Selection&>(byId("s1"));
    auto& s2 = const_cast<Selection&>(byId("s2"));
    s1.setCounter("W", 7);
    s2.setCounter("W", 2);
    const auto groups = RosterGrouping::attachmentGroups(*force);
    ASSERT_EQ(groups.size(), 2u);
    auto combined = grouping.buildCombinedSelection(groups[1].members);
    ASSERT_EQ(combined->name, "Squad + Lieutenant");
    ASSERT_TRUE(combined->counters);
    EXPECT_EQ(*combined->counters->find("W (Squad)"), 2);
    EXPECT_EQ(RosterPanelModel::counterValue(list, *combined, "W (Squad)", &grouping), 2);
    auto [target, name] = RosterPanelModel::counterTarget(list, *combined, "W (Squad)", &grouping);
    EXPECT_EQ(target, &s2);
    EXPECT_EQ(name, "W");
    EXPECT_EQ(RosterPanelModel::counterTarget(list, *combined, "W (Lieutenant)", &grouping).first, &byId("lt"));
    EXPECT_EQ(RosterPanelModel::counterValue(list, *combined, "W (Nobody)", &grouping), 0);
    // A plain unit changes its own counter.
    auto [plain, plainName] = RosterPanelModel::counterTarget(list, s1, "W", &grouping);
    EXPECT_EQ(plain, &s1);
    EXPECT_EQ(plainName, "W");
}

TEST_F(PanelFixture, GroupedProfilesCachedUntilTheSelectionChanges) {
    auto& t = const_cast<Selection&>(byId("t"));
    t.profiles = std::vector<Profile>{weapon("Cannon", "48\"")};
    grouping.groupedProfilesFor(t);
    grouping.groupedProfilesFor(t);
    EXPECT_EQ(grouping.computedCount(), 1);
    (*t.profiles)[0].characteristics[0].value = "36\"";   // the engine changes a value in place
    EXPECT_EQ(grouping.groupedProfilesFor(t).weapons[0].characteristics[0].value, "36\"");
    EXPECT_EQ(grouping.computedCount(), 2);
    grouping.sweep();
    grouping.sweep();   // not asked for since the previous sweep: dropped
    grouping.groupedProfilesFor(t);
    EXPECT_EQ(grouping.computedCount(), 3);
}

TEST_F(PanelFixture, PlaceholderForAMissingHost) {
    auto lone = unit("x", "Chaplain", "Character", 60);
    lone->attached = "gone";
    force->addSelection(std::move(lone));
    const auto groups = RosterGrouping::attachmentGroups(*force);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].members[0]->name, "Unknown Unit");
    auto combined = grouping.buildCombinedSelection(groups[1].members);
    EXPECT_EQ(combined->name, "Unknown Unit + Chaplain");
}

TEST_F(PanelFixture, ReferenceTargetIsTheBodyguardOrTheCombinedTilesFirstMember) {
    auto lone = unit("x", "Chaplain", "Character", 60);
    lone->attached = "gone";
    force->addSelection(std::move(lone));
    // A combined tile of the living members, as the panel shows it.
    auto combinedOf = [&](const std::string& id) -> CombinedSelection {
        for (auto& c : RosterPanelModel::findAttachedUnits(*force, killed, grouping))
            if (c->id == id) return c;
        return nullptr;
    };
    struct Case { const char* what; KilledUnitIds killed; std::string tile; bool combined; std::string target; };
    const std::vector<Case> cases{
        {"combined tile opens its bodyguard", {}, "b", true, "Bladeguard"},
        {"a leader alone opens its bodyguard", {"b", "l2"}, "l1", false, "Bladeguard"},
        {"bodyguard killed: the leaders' tile opens its first leader", {"b"}, "l1", true, "Captain"},
        {"an unattached unit opens its own", {}, "t", false, "Tank"},
        {"a missing bodyguard leaves the leader its own target", {}, "x", false, "Chaplain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        killed = c.killed;
        CombinedSelection keep;
        const Selection* tile = &byId(c.tile);
        if (c.combined) {
            keep = combinedOf(c.tile);
            ASSERT_NE(keep, nullptr);
            tile = keep.get();
        }
        const Selection* target = RosterPanelModel::referenceTarget(*tile, *force, killed, grouping);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->name, c.target);
    }
}

TEST(StratagemOrder, TurnPriorityThenNameIgnoringCase) {
    std::vector<Stratagem> list(5);
    const std::vector<std::pair<std::string, std::string>> data{
        {"b", "yourturn"}, {"a", "OpponentsTurn"}, {"Z", "eitherplayer"}, {"c", "other"}, {"A2", "yourturn"}};
    for (std::size_t i = 0; i < data.size(); ++i) {
        list[i].name = data[i].first;
        list[i].key = data[i].second;
    }
    StratagemText::sortForDisplay(list);
    std::vector<std::string> got;
    for (const auto& s : list) got.push_back(s.name);
    EXPECT_EQ(got, (std::vector<std::string>{"Z", "A2", "b", "a", "c"}));
}

TEST(StratagemUseSheet, Texts) {
    EXPECT_EQ(StratagemText::useSheetCostLine(2, 3, true), "2 CP   (opponent has 3 CP)");
    EXPECT_EQ(StratagemText::useSheetCostLine(2, 1, false), "2 CP   (you have 1 CP)");
    EXPECT_TRUE(StratagemText::notEnoughCp(2, 1));
    EXPECT_EQ(StratagemText::confirmLabel(2, 1), "Log anyway");
    EXPECT_EQ(StratagemText::confirmLabel(1, 1), "Confirm");
    EXPECT_EQ(StratagemText::usedSnackbarText("Grenade", 0), "Grenade logged");
    EXPECT_EQ(StratagemText::usedSnackbarText("Grenade", 2), "Grenade logged, 2 CP spent");
    EXPECT_EQ(StratagemText::secondaryEffectLabel(1), "Secondary Effect (+1 CP): ");
}

}  // namespace
}  // namespace tallyhorn
