// The overlay state the list view builds from its rosters: which units get cards, how leaders
// merge into their unit's card and how kills split them, titles, used lines, card order, the
// chips of an open and a closed card, the rules of the viewed side only, and the opponent.
#include <gtest/gtest.h>

#include "../../core/view/view_fixtures.h"
#include "app/games/opponent_list_store.h"
#include "app/overlay/overlay_state_builder.h"
#include "app/settings/key_value_store.h"
#include "app/view/roster_view_state.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"

namespace tallyhorn {
namespace {

using testview::profile;
using testview::selection;

// Checks the builder by feeding it a small roster through shared pointers and comparing the cards
// that come out. The fixture holds a list, its force and an in-memory store; a test adds units to
// the force, changes kills, usage or open cards in the shared view state, then builds. Because the
// sources point at the fixture's own objects, a change made after SetUp shows in the next build
// with nothing wired anew. Names are compared as ordered vectors, so card order is checked
// together with the titles.
std::vector<std::string> cardNames(const std::vector<OverlayUnit>& units) {
    std::vector<std::string> out;
    for (const auto& u : units) out.push_back(u.name);
    return out;
}

class OverlayStateBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv = KeyValueStore::memory();
        sources.state = std::make_shared<RosterViewState>(kv.get());
        sources.opponent = std::make_shared<OpponentListStore>(kv.get());
        list = std::make_shared<ArmyList>("list", "My List", "wh40k-10e");
        // The bracketed part of this name is what the title test expects back as the "[HB]" after
        // the list's name.
        list->catalogue = "Pack [Homebrew]";
        force = std::make_shared<Force>("f", "Army Roster", "cat", "Cat", "1");
        list->addForce(force);
        sources.playerList = list;
    }

    // A unit of `models` models; its model carries a one-shot gun and a once-per-battle ability.
    Selection& addUnit(const std::string& id, const std::string& name, std::int64_t models = 1,
                       std::optional<std::string> attachedTo = std::nullopt) {
        auto unit = selection(id, name);
        // The model count sits on this child, not on the unit, so a title such as "Beta (3)" needs
        // the count taken from below the unit.
        auto model = selection(id + "-m", name + " model", models, "model");
        model->profiles = std::vector<Profile>{
            profile("Missile", "Ranged Weapons", {{"Range", "48\""}, {"A", "1"}, {"BS", "2+"}, {"Keywords", "One Shot, Anti-Vehicle 2+"}}, "gun"),
            profile("Rite", "Abilities", {{"Description", "Once per battle, do it."}}, "rite")};
        unit->profiles = std::vector<Profile>{profile("Shield (Aura)", "Abilities", {{"Description", "An aura."}}, "shield")};
        unit->rules = SharedList<Rule>(std::vector<Rule>{Rule("r1", "Anti-Vehicle 1", "", false), Rule("r2", "Deep Strike", "", false),
                                                         Rule("r3", "Leader", "", false)});
        unit->attached = attachedTo;
        unit->addChild(std::move(model));
        // Taken before the move, which leaves `unit` empty.
        Selection& ref = *unit;
        force->addSelection(std::move(unit));
        return ref;
    }

    // Builds afresh on each call, so a test can change the state between two calls and compare. A
    // missing list fails the expectation but still returns empty data, which lets the test run on.
    OverlayListData player() {
        const OverlayState state = buildOverlayState(sources, nullptr);
        EXPECT_TRUE(state.playerList.has_value());
        return state.playerList.value_or(OverlayListData{});
    }

    // Declared before `sources`, so it is destroyed after it: the stores in there were given its
    // raw pointer.
    std::unique_ptr<KeyValueStore> kv;
    OverlaySources sources;
    std::shared_ptr<ArmyList> list;
    std::shared_ptr<Force> force;
};

TEST_F(OverlayStateBuilderTest, LeadersMergeIntoTheirUnitAndKillsSplitThem) {
    addUnit("b", "Bodyguard", 5);
    addUnit("l", "Leader", 1, std::string("b"));
    addUnit("z", "Alpha");
    // Neither a unit nor a model: no row below expects a card for it, living or killed.
    auto upgrade = selection("x", "Battle Size", 1, "upgrade");
    force->addSelection(std::move(upgrade));
    // A reference into the shared state, so assigning to it in the loop changes what the next
    // build reads.
    auto& killed = sources.state->player.killedUnitIds;
    // The merged title counts both units, 5 + 1 = 6, and a count of one is not shown. The merged
    // card stands before "Alpha" although its name sorts later; with the pair split, the living
    // cards follow their names.
    struct Case {
        std::set<std::string> killed;
        std::vector<std::string> units;
        std::vector<std::string> killedUnits;
    } cases[] = {
        {{}, {"Bodyguard + Leader (6)", "Alpha"}, {}},
        {{"b"}, {"Alpha", "Leader"}, {"Bodyguard (5)"}},
        {{"b", "l"}, {"Alpha"}, {"Bodyguard + Leader (6)"}},
        // A killed leader of a living unit gets its own card among the killed units.
        {{"l"}, {"Alpha", "Bodyguard (5)"}, {"Leader"}},
    };
    for (const auto& c : cases) {
        killed = c.killed;
        const OverlayListData data = player();
        EXPECT_EQ(cardNames(data.units), c.units) << ::testing::PrintToString(c.killed);
        EXPECT_EQ(cardNames(data.killedUnits), c.killedUnits) << ::testing::PrintToString(c.killed);
    }
}

TEST_F(OverlayStateBuilderTest, UsedLinesCountsAndCardOrder) {
    addUnit("a", "Zeta");
    addUnit("b", "Beta", 3);
    addUnit("c", "Gamma");
    auto& usage = sources.state->player.usage;
    // The key joins the unit's id, the model's entry id and the profile's id with "::"; the
    // ability key below has the same form.
    usage.usedWeaponCounts.set("a::entry-a-m::gun", 1);
    usage.usedAbilityCounts.set("b::entry-b-m::rite", 2);
    sources.state->expandedUnits["c"] = true;
    const OverlayListData data = player();
    EXPECT_EQ(data.name, "My List [HB]");
    // The open card first, then by name.
    ASSERT_EQ(cardNames(data.units), (std::vector<std::string>{"Gamma", "Beta (3)", "Zeta"}));
    // Index 2 is Zeta, whose single model gives a plain "(used)". Beta has three models and two
    // uses, so its line carries both numbers: "3x" and "(2 used)".
    EXPECT_EQ(data.units[2].usedWeapons, std::vector<std::string>{"Missile (used)"});
    EXPECT_EQ(data.units[1].usedAbilities, std::vector<std::string>{"3x Rite (2 used)"});
    EXPECT_EQ(data.units[1].selectionModelCount, 3);
    // A closed card has no tables; an open one has them.
    EXPECT_TRUE(data.units[1].weaponProfiles.empty());
    ASSERT_EQ(data.units[0].weaponProfiles.size(), 1u);
    EXPECT_EQ(data.units[0].weaponProfiles[0].name, "Missile");
}

TEST_F(OverlayStateBuilderTest, ChipsOfOpenAndClosedCards) {
    addUnit("a", "Open");
    addUnit("b", "Closed");
    sources.state->expandedUnits["a"] = true;
    const OverlayListData data = player();
    // Stops the test here on a wrong count, as the references below would otherwise index past the
    // end.
    ASSERT_EQ(data.units.size(), 2u);
    // "Closed" would come first by name; being open puts this card ahead.
    const OverlayUnit& open = data.units[0];
    const OverlayUnit& closed = data.units[1];
    // "Anti-" rules and "Leader" never; the aura's name before its remark; on the open card the
    // ability in the table is not repeated as a chip.
    EXPECT_EQ(closed.abilities, (std::vector<std::string>{"Deep Strike", "Shield"}));
    EXPECT_EQ(open.abilities, std::vector<std::string>{"Deep Strike"});
}

TEST_F(OverlayStateBuilderTest, RulesAndStratagemsOnlyOnTheViewedSideAndOnlyOpenOnes) {
    addUnit("a", "Unit");
    auto& ref = sources.state->player.reference;
    // Two rules, of which just "ar" is opened later, so "Other" has to drop out of the result.
    ref.armyRules = {ArmyRule{"ar", "Oath", "text"}, ArmyRule{"ar2", "Other", "text"}};
    ref.detachmentBundles = {DetachmentBundle{"Gladius", {DetachmentRule{"dr", "Combat Doctrines", "d"}}, {}}};
    Stratagem s;
    s.id = "st";
    s.name = "Armour of Contempt";
    s.cpCost = 1;
    s.whenRules = "When";
    ref.stratagems = {s};
    OverlayListData closedAll = player();
    EXPECT_FALSE(closedAll.armyRulesExpanded);
    EXPECT_FALSE(closedAll.detachmentRulesExpanded);
    EXPECT_TRUE(closedAll.stratagems.empty());

    // Opened by the rule's own id, not by its name or its detachment's.
    sources.state->expandedArmyRules["ar"] = true;
    sources.state->expandedDetachmentRules["dr"] = true;
    sources.state->expandedStratagems["st"] = true;
    const OverlayListData open = player();
    ASSERT_EQ(open.armyRules.size(), 1u);
    EXPECT_EQ(open.armyRules[0].name, "Oath");
    ASSERT_EQ(open.detachments.size(), 1u);
    EXPECT_EQ(open.detachmentRules.size(), 1u);
    ASSERT_EQ(open.stratagems.size(), 1u);
    EXPECT_EQ(open.stratagems[0].whenRules, "When");
    // A text the stratagem was never given arrives as no value, not as an empty string.
    EXPECT_EQ(open.stratagems[0].effectRules, std::nullopt);

    // Showing the opponent: the player's side carries no rules.
    auto theirs = std::make_shared<ArmyList>("opp", "Their List", "wh40k-10e");
    sources.opponent->list = theirs;
    sources.state->isShowingOpponent = true;
    // The rules are still open in the state here, so their absence from the player's side comes
    // from the switch of side alone.
    const OverlayState both = buildOverlayState(sources, nullptr);
    ASSERT_TRUE(both.playerList && both.opponentList);
    EXPECT_TRUE(both.playerList->armyRules.empty());
    EXPECT_TRUE(both.playerList->stratagems.empty());
    EXPECT_EQ(both.opponentList->name, "Their List");
    // This list was given no force, so it has a name but no cards.
    EXPECT_TRUE(both.opponentList->units.empty());
}

TEST_F(OverlayStateBuilderTest, AListWithoutIdGivesNoSide) {
    // The sources share this list, so clearing the id here is enough. No opponent was set either,
    // and both keys stay in the JSON as null.
    list->id.clear();
    EXPECT_EQ(buildOverlayState(sources, nullptr).toJsonText(), R"j({"playerList":null,"opponentList":null})j");
}

}  // namespace
}  // namespace tallyhorn
