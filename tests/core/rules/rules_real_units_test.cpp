// Modifier evaluation on real 10th-edition units, against what a player reads off the datasheet:
// - Intercessor Squad: 80 points for 5 models, 160 for 6 to 10 (a "set" on the points cost when
//   the squad's group of Intercessors holds at least 6 models).
// - Terminator Assault Squad: the Assault Terminator Sergeant has 3 wounds, 4 with the Thunder
//   Hammer & Storm Shield (an "increment" on W in a modifier group of the sergeant's profile).

#include <gtest/gtest.h>

#include "core/building/update_passes.h"
#include "core/rules/modifier_groups.h"
#include "core/rules/profile_modifier_service.h"
#include "rules_fixture.h"
#include "rules_real_data.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Type id of the points cost. The tests match it against a cost's typeId and against a modifier's
// field, because a modifier names the cost it changes by that id.
constexpr const char* ptsId = "51b2-306e-1021-d207";

// Real Space Marines data with one list and one empty force. The tests hang hand-built selections
// on the force, so a unit holds exactly the children a test gives it. The force pointer refers
// into the list, which the fixture keeps alive.
struct SpaceMarinesWorld {
    RulesState state;
    std::shared_ptr<ArmyList> list = std::make_shared<ArmyList>("l", "L", "wh40k-10e");
    Force* force = nullptr;

    explicit SpaceMarinesWorld(const RealGameData& data) {
        auto catalogue = data.byFileName("Imperium - Space Marines.cat");
        std::set<std::string> missing;
        state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missing));
        state.setArmyList(list);
        force = &list->addForce(std::make_shared<Force>("f", "Army", catalogue->id, catalogue->name, "1"));
        // Comes after setGameData, since the shared entries are drawn from the loaded data, and
        // before the tests look up entries by selection path.
        state.rules().index().populateSharedSelectionEntries();
    }
};

TEST(RulesRealUnits, IntercessorSquadPointsFollowItsSize) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    SpaceMarinesWorld w(realGameData(dir));
    auto& engine = w.state.rules();
    // A root unit's path is the id of its entry link, then "::", then the id of the entry. The
    // entryLinkid assertion below checks the first part, and children append their own ids.
    const std::string unitPath = "85b1-eb9a-17a6-e5be::8da0-4570-c3c-819f";
    auto squad = sel("squad", unitPath, 1, "unit");
    auto& sergeant = addChild(*squad, sel("sgt", unitPath + "::8ea3-b125-7273-5ffb", 1, "model"));
    // Sergeant and marines share this group, so the sergeant counts towards the squad's size: 1
    // sergeant and 4 marines make 5 models.
    sergeant.entryGroupId = "e371-90b3-5640-949";
    auto& marines = addChild(*squad, sel("marines", unitPath + "::420-464f-93cb-e019", 4, "model"));
    marines.entryGroupId = "e371-90b3-5640-949";
    Selection& unit = w.force->addSelection(std::move(squad));

    const SelectionEntry& entry = engine.index().getSharedEntryForSelection(unit);
    ASSERT_EQ(entry.name, "Intercessor Squad");
    ASSERT_EQ(entry.entryLinkid, "85b1-eb9a-17a6-e5be");
    std::string base;
    for (const auto& c : entry.costs)
        if (c.typeId == ptsId) base = c.value;
    EXPECT_EQ(base, "80");
    // Points into the entry's own modifier list, so it may be used only while that entry lives.
    const Modifier* sizeModifier = nullptr;
    for (const auto& m : entry.modifiers)
        if (m.field == ptsId && m.type == "set") sizeModifier = &m;
    ASSERT_NE(sizeModifier, nullptr);
    EXPECT_EQ(sizeModifier->value, "160");

    // Changes the live squad, then asks whether the size modifier's conditions hold now. The
    // marines reference stays good after the squad moved into the force, because the move hands
    // over ownership and leaves the child object in place.
    auto pointsFor = [&](std::int64_t marineCount) {
        marines.number = marineCount;
        return engine.conditions().evaluateModifier(*sizeModifier, unit, unit) ? sizeModifier->value : base;
    };
    EXPECT_EQ(pointsFor(4), "80") << "5 models";
    // Five marines and the sergeant reach the threshold of 6, so this is the first size at the
    // higher price.
    EXPECT_EQ(pointsFor(5), "160") << "6 models";
    EXPECT_EQ(pointsFor(9), "160") << "10 models";
}

TEST(RulesRealUnits, AssaultTerminatorSergeantGainsAWoundWithAStormShield) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    SpaceMarinesWorld w(realGameData(dir));
    auto& engine = w.state.rules();
    const std::string unitPath = "adb8-cae3-4bd2-e08e::ae9a-10e3-8091-20";
    const std::string sergeantPath = unitPath + "::c3d5-605c-2976-9ee1";
    auto squad = sel("squad", unitPath, 1, "unit");
    auto& sergeant = addChild(*squad, sel("sgt", sergeantPath, 1, "model"));
    sergeant.entryGroupId = "f0a0-fda7-8b75-5ec1";
    auto& weapon = addChild(sergeant, sel("wpn", sergeantPath + "::96bf-3cb4-69ff-a8ce", 1, "upgrade"));
    weapon.entryGroupId = "2ebb-a04b-b1f5-cfb8";
    Selection& unit = w.force->addSelection(std::move(squad));

    const SelectionEntry& unitEntry = engine.index().getSharedEntryForSelection(unit);
    ASSERT_EQ(unitEntry.name, "Terminator Assault Squad");
    const SelectionEntry& sergeantEntry = engine.index().getSharedEntryForSelection(sergeant);
    ASSERT_EQ(sergeantEntry.name, "Assault Terminator Sergeant");
    ASSERT_FALSE(sergeantEntry.profiles.empty());
    // A reference to the catalogue's own profile, which must stay unchanged for the second weapon
    // to start from the base value.
    const Profile& profile = sergeantEntry.profiles[0];

    // Arms the sergeant with the given weapon by rewriting the last part of its path, then applies
    // the profile's modifiers by hand to a fresh copy. Without the deep copy, the wound added for
    // the shield would still be there when the claws are tried.
    auto statsWith = [&](const std::string& weaponEntryId) {
        weapon.entryId = sergeantPath + "::" + weaponEntryId;
        Profile shown = profile.deepCopy();
        // Takes the loose modifiers together with those in modifier groups; the wound increment
        // sits in such a group.
        for (const auto& m : processModifiers(profile.modifiers, profile.modifierGroups)) {
            if (!engine.conditions().evaluateModifier(m, sergeant, unit)) continue;
            // A name change applies to the profile itself, while a characteristic is found by
            // matching its typeId with the modifier's field.
            if (m.field == "name" && m.type == "set") shown.name = m.value;
            for (auto& c : shown.characteristics)
                if (c.typeId == m.field && m.type == "increment") ProfileModifierService::applyIncrementModifier(c, m);
        }
        return shown;
    };
    auto wounds = [](const Profile& p) {
        for (const auto& c : p.characteristics)
            if (c.name == "W") return c.value;
        return std::string();
    };
    const Profile shield = statsWith("96bf-3cb4-69ff-a8ce");
    EXPECT_EQ(wounds(shield), "4");
    EXPECT_EQ(shield.name, "Assault Terminator Sergeant w/ Storm Shield");
    const Profile claws = statsWith("fede-6969-007b-65da");
    EXPECT_EQ(wounds(claws), "3");
    EXPECT_EQ(claws.name, "Assault Terminator Sergeant");
}

TEST(RulesRealUnits, UpdatePassesApplyTheSergeantsOwnProfileModifiersOnce) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    SpaceMarinesWorld w(realGameData(dir));
    auto& engine = w.state.rules();
    const std::string unitPath = "adb8-cae3-4bd2-e08e::ae9a-10e3-8091-20";
    const std::string sergeantPath = unitPath + "::c3d5-605c-2976-9ee1";
    auto squad = sel("squad", unitPath, 1, "unit");
    auto& sergeant = addChild(*squad, sel("sgt", sergeantPath, 1, "model"));
    sergeant.entryGroupId = "f0a0-fda7-8b75-5ec1";
    auto& weapon = addChild(sergeant, sel("wpn", sergeantPath + "::96bf-3cb4-69ff-a8ce", 1, "upgrade"));
    weapon.entryGroupId = "2ebb-a04b-b1f5-cfb8";
    // An empty list, not an absent one: the reset leaves an absent profile list absent, and
    // wounds() would then return an empty string.
    sergeant.profiles.emplace();  // filled from the catalogue by the reset
    w.force->addSelection(std::move(squad));
    // Reads the profile stored on the live selection, so each call shows what the latest pass left
    // there.
    auto wounds = [&] {
        if (sergeant.profiles)
            for (const auto& p : *sergeant.profiles)
                for (const auto& c : p.characteristics)
                    if (c.name == "W") return c.value;
        return std::string();
    };
    runUpdatePasses(engine, *w.list, nullptr, {.recalculate = true});
    EXPECT_EQ(wounds(), "4");
    // Modifier-only passes reset before re-applying: still one wound more, not two.
    runUpdatePasses(engine, *w.list);
    runUpdatePasses(engine, *w.list);
    EXPECT_EQ(wounds(), "4");
    // Swaps the weapon without asking for a recalculation; the ordinary pass must still take the
    // extra wound back, from 4 to 3.
    weapon.entryId = sergeantPath + "::fede-6969-007b-65da";
    runUpdatePasses(engine, *w.list);
    EXPECT_EQ(wounds(), "3");
}

}  // namespace
}  // namespace tallyhorn::test
