// Attached-leader buffs on real 10th-edition data: the Necron Lokhust Lord's entry gives its own
// weapons +2 attacks while the Cursed Legion detachment is chosen, written as a modifier on its
// own tree only; attached to a unit, the engine mirrors it onto that unit, except where the
// unit's own entry already grants the same buff under the same detachment (the Lokhust
// Destroyers it leads).

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/building/child_selection_builder.h"
#include "core/building/force_builder.h"
#include "core/building/unit_builder.h"
#include "core/building/update_passes.h"
#include "core/rules/profile_modifier_service.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"
#include "rules_real_data.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

constexpr const char* kAttacks = "2229-f494-25db-c5d3";      // A of ranged weapons
constexpr const char* kCursedLegion = "c4ee-83c7-812c-5ff0";  // the detachment's entry
constexpr const char* kDetachmentGroup = "aa9c-b6d6-f78-12ac";

struct NecronWorld {
    RulesState state;
    std::shared_ptr<ArmyList> list;
    Force* force = nullptr;
    Selection* detachment = nullptr;

    explicit NecronWorld(const RealGameData& data) {
        auto catalogue = data.byFileName("Necrons.cat");
        std::set<std::string> missing;
        state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missing));
        state.rules().index().populateSharedSelectionEntries(true);
        list = std::make_shared<ArmyList>("list", "Necrons", data.gameSystem->id);
        state.setArmyList(list);
        const ForceEntry* main = &data.gameSystem->forceEntries.front();
        for (const auto& f : data.gameSystem->forceEntries)
            if (f.name.find("Army Roster") != std::string::npos) main = &f;
        force = &addForceFromEntry(state, *list, *main, catalogue->name);
        force->catalogueId = catalogue->id;
        detachment = add("Detachment");
    }
    const SelectionEntry* root(const std::string& name) {
        for (const auto& e : state.sharedData().selectionEntriesFromLinks)
            if (e.name == name) return &e;
        return nullptr;
    }
    Selection* add(const std::string& name) {
        const SelectionEntry* e = root(name);
        return e ? &addSelectionFromEntry(state, *force, *e) : nullptr;
    }
    void chooseCursedLegion() {
        const SelectionEntry& entry = state.rules().index().getSharedEntryForSelection(*detachment);
        auto cursed = state.rules().index().findChildEntryRecursively(entry, kCursedLegion);
        ASSERT_TRUE(cursed);
        detachment->ensureChildren().clear();
        AddSelectionOptions options;
        options.selectionEntryGroupId = kDetachmentGroup;
        options.topLevelSection = detachment;
        addSelectionToSelection(state, *detachment, *cursed, options);
    }
    RulesEngine& engine() { return state.rules(); }
};

// The attacks of every ranged weapon of the tree, by owner and profile id.
std::map<std::string, std::string> rangedAttacks(const Selection& root) {
    std::map<std::string, std::string> out;
    std::function<void(const Selection&)> visit = [&](const Selection& s) {
        if (s.profiles)
            for (const auto& p : *s.profiles)
                if (p.typeName == "Ranged Weapons")
                    for (const auto& c : p.characteristics)
                        if (c.typeId == kAttacks) out[s.entryId + "/" + p.id] = c.value;
        for (const auto& child : s.children()) visit(*child);
    };
    visit(root);
    return out;
}

std::map<std::string, std::string> plusTwo(const std::map<std::string, std::string>& values) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : values) {
        Characteristic c("A", kAttacks, value);
        ProfileModifierService::applyIncrementModifier(c, Modifier("increment", "2", kAttacks));
        out[key] = c.value;
    }
    return out;
}

TEST(RulesRealBuffs, TheLokhustLordsDetachmentBuffReachesItsUnitOnce) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    NecronWorld w(realGameData(dir));
    ASSERT_NE(w.detachment, nullptr);
    Selection* lord = w.add("Lokhust Lord");
    Selection* destroyers = w.add("Lokhust Destroyers");
    Selection* warriors = w.add("Necron Warriors");
    ASSERT_TRUE(lord && destroyers && warriors);
    lord->attached = destroyers->id;
    auto& engine = w.engine();

    runUpdatePasses(engine, *w.list, nullptr, {.recalculate = true});
    const auto lordBase = rangedAttacks(*lord);
    const auto destroyersBase = rangedAttacks(*destroyers);
    const auto warriorsBase = rangedAttacks(*warriors);
    ASSERT_FALSE(lordBase.empty());
    ASSERT_FALSE(destroyersBase.empty());
    ASSERT_FALSE(warriorsBase.empty());

    // Under Cursed Legion both gain +2 attacks, the Destroyers once: their own entry grants the
    // same buff, so the Lord's is not mirrored onto them as well. Either kind of update agrees.
    w.chooseCursedLegion();
    for (bool recalculate : {true, false, false}) {
        runUpdatePasses(engine, *w.list, nullptr, {.recalculate = recalculate});
        EXPECT_EQ(rangedAttacks(*lord), plusTwo(lordBase));
        EXPECT_EQ(rangedAttacks(*destroyers), plusTwo(destroyersBase));
        EXPECT_EQ(rangedAttacks(*warriors), warriorsBase);
        EXPECT_FALSE(engine.modifierPass().mirroredBuffUnitIds.count(destroyers->id));
    }

    // Attached to a unit without a buff of its own, the Lord's buff is mirrored onto it; detached
    // again, the unit loses it at the next update.
    lord->attached = warriors->id;
    runUpdatePasses(engine, *w.list);
    EXPECT_EQ(rangedAttacks(*warriors), plusTwo(warriorsBase));
    EXPECT_TRUE(engine.modifierPass().mirroredBuffUnitIds.count(warriors->id));
    EXPECT_EQ(rangedAttacks(*lord), plusTwo(lordBase));
    lord->attached.reset();
    runUpdatePasses(engine, *w.list);
    EXPECT_EQ(rangedAttacks(*warriors), warriorsBase);
    EXPECT_EQ(rangedAttacks(*lord), plusTwo(lordBase));
    EXPECT_TRUE(engine.modifierPass().mirroredBuffUnitIds.empty());
}

}  // namespace
}  // namespace tallyhorn::test
