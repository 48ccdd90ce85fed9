// Per-model upgrades on a real 10th-edition unit: the Infiltrator Squad of the Space Marines
// catalogue, whose Helix Gauntlet and Infiltrator Comms Array (one of each per squad) are carried
// by individual Infiltrators, not by the Sergeant.

#include <gtest/gtest.h>

#include <set>

#include "../rules/rules_fixture.h"
#include "../rules/rules_real_data.h"
#include "core/building/association_slots.h"
#include "core/structure/unit_default_freshness.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Runs slot discovery, assignment, export and option fingerprints against loaded catalogue data
// instead of the small hand-built catalogues of the rules fixture. A shared world loads the
// catalogue and places one squad of a Sergeant and four Infiltrators in an army list. The first
// test edits that squad in place, so its steps depend on each other: the slots found at the start
// drive the assignment, and the export then reads the changed list. The second test uses only the
// loaded entries and compares fingerprints of the same entry, unchanged and altered. The ids below
// must match the catalogue, since they are how entries are found.
constexpr const char* unitPath = "5c31-c468-f354-c0a6::70dc-ed18-2788-b35a";
constexpr const char* infiltratorId = "28a8-f81d-eb83-55fb";
constexpr const char* sergeantId = "147a-9b0-6cda-7d6b";
constexpr const char* modelGroupId = "c777-20f7-8666-2944";
constexpr const char* helixId = "bed4-de77-7dfc-63f5";
constexpr const char* commsId = "cc8e-25ba-cd27-6f2b";

// The raw pointers refer to objects held by `list`, so they are usable only while the list keeps
// those selections.
struct InfiltratorWorld {
    RulesState state;
    std::shared_ptr<ArmyList> list = std::make_shared<ArmyList>("l", "L", "wh40k-10e");
    Force* force = nullptr;
    Selection* unit = nullptr;
    Selection* sergeant = nullptr;
    Selection* infiltrators = nullptr;

    // Game data and army list are set on the state before its rules index is used.
    explicit InfiltratorWorld(const RealGameData& data) {
        auto catalogue = data.byFileName("Imperium - Space Marines.cat");
        std::set<std::string> missing;
        state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missing));
        state.setArmyList(list);
        force = &list->addForce(std::make_shared<Force>("f", "Army", catalogue->id, catalogue->name, "1"));
        state.rules().index().populateSharedSelectionEntries();

        auto squad = sel("squad", unitPath, 1, "unit");
        squad->name = "Infiltrator Squad";
        auto sgt = sel("sgt", std::string(unitPath) + "::" + sergeantId, 1, "model");
        sgt->name = "Infiltrator Sergeant";
        // Sergeant and Infiltrators share this group, so only a slot naming the Infiltrator entry
        // itself can tell them apart.
        sgt->entryGroupId = modelGroupId;
        auto marines = sel("infiltrators", std::string(unitPath) + "::" + infiltratorId, 4, "model");
        marines->name = "Infiltrator";
        marines->entryGroupId = modelGroupId;
        // These pointers stay valid when the squad is moved into the force below: moving a
        // unique_ptr hands over ownership and leaves the objects where they are.
        sergeant = &addChild(*squad, std::move(sgt));
        infiltrators = &addChild(*squad, std::move(marines));
        unit = &force->addSelection(std::move(squad));
    }

    // Returns a pointer into the caller's vector, which must outlive it, or null when no slot has
    // that entry id.
    const AssociationSlot* slot(const std::vector<AssociationSlot>& slots, const std::string& entryId) const {
        for (const auto& s : slots)
            if (s.entry.id == entryId) return &s;
        return nullptr;
    }
};

TEST(AssociationRealData, InfiltratorSquadCarriesItsGearOnSingleInfiltrators) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    InfiltratorWorld w(realGameData(dir));
    // Checked first because a unit that cannot be resolved yields no slots, which would make the
    // failures below misleading.
    ASSERT_EQ(w.state.rules().index().getSharedEntryForSelection(*w.unit).name, "Infiltrator Squad");

    const auto slots = AssociationService(w.state).slotsForUnit(*w.unit);
    ASSERT_EQ(slots.size(), 2u);
    const AssociationSlot* helix = w.slot(slots, helixId);
    const AssociationSlot* comms = w.slot(slots, commsId);
    ASSERT_NE(helix, nullptr);
    ASSERT_NE(comms, nullptr);
    EXPECT_EQ(helix->entry.name, "Helix Gauntlet");
    // The key reads link, entry, group. Both outer parts are empty because the upgrade sits
    // directly under the unit entry.
    EXPECT_EQ(helix->key(), std::string("|") + helixId + "|");
    EXPECT_EQ(helix->association.childId, infiltratorId);
    EXPECT_EQ(helix->max, 1);
    EXPECT_EQ(comms->max, 1);

    // Only the Infiltrators may take them, not the Sergeant.
    const auto targets = AssociationService::eligibleTargets(*w.unit, *helix);
    // Targets are selections, not single models: the four Infiltrators are one selection and count
    // once.
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], w.infiltrators);
    EXPECT_TRUE(AssociationService::optionsForModel(*w.unit, *w.sergeant, slots).empty());

    AssociationService(w.state).adjustAssignment(*w.unit, *helix, *w.infiltrators, +1);
    const Selection* holder = AssociationService::holderFor(*w.unit, *helix);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->name, "Helix Gauntlet");
    EXPECT_EQ(holder->entryId, std::string(unitPath) + "::" + helixId);
    // The holder stores the id of the model selection, not its catalogue entry id, once per
    // assigned copy.
    EXPECT_EQ(holder->associatedTo, std::optional<std::string>("infiltrators"));

    for (const auto& row : AssociationService::optionsForModel(*w.unit, *w.infiltrators, slots)) {
        if (row.slot.entry.id == helixId) {
            EXPECT_EQ(row.assigned, 1);
            // The squad maximum decides here, not the model count: 1 allowed minus 1 assigned
            // leaves 0, although three Infiltrators carry nothing.
            EXPECT_EQ(row.addable, 0) << "one Helix Gauntlet per squad";
        } else if (row.slot.entry.id == commsId) {
            EXPECT_EQ(row.addable, 1);
        }
    }

    // The export shows the gauntlet on one Infiltrator split off from the other three.
    const ArmyList out = AssociationService(w.state).prepareForExport(*w.list);
    const Selection& exported = *out.forces()[0]->selections[0];
    std::vector<std::pair<std::int64_t, std::size_t>> infiltratorParts;  // number, children carrying the gauntlet
    // Parts are matched by name because selections below the top level get new ids in the export.
    for (const auto& child : exported.children()) {
        EXPECT_NE(child->name, "Helix Gauntlet") << "no longer at the unit level";
        if (child->name != "Infiltrator") continue;
        std::size_t gauntlets = 0;
        for (const auto& g : child->children())
            if (g->name == "Helix Gauntlet") ++gauntlets;
        infiltratorParts.emplace_back(child->number, gauntlets);
    }
    // Order matters: the source selection comes first, reduced from 4 to 3 and without the
    // gauntlet, followed by the split-off part of 1 that carries it.
    EXPECT_EQ(infiltratorParts, (std::vector<std::pair<std::int64_t, std::size_t>>{{3, 0}, {1, 1}}));
    EXPECT_EQ(w.infiltrators->number, 4) << "the list being edited is not changed";
}

TEST(AssociationRealData, InfiltratorSquadFingerprintIsStableAndFollowsItsOptions) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    InfiltratorWorld w(realGameData(dir));
    const SharedGameData& shared = w.state.sharedData();
    const SelectionEntry* unitEntry = nullptr;
    // The id is the last part of `unitPath`, the entry's own id.
    for (const auto& e : shared.sharedSelectionEntries)
        if (e.id == "70dc-ed18-2788-b35a") {
            unitEntry = &e;
            break;
        }
    ASSERT_NE(unitEntry, nullptr);
    // Looks up an id among the shared entries and gives null for an unknown one.
    const auto resolve = [&](std::string_view id) -> const SelectionEntry* {
        for (const auto& e : shared.sharedSelectionEntries)
            if (e.id == id) return &e;
        return nullptr;
    };
    const UnitOptions first = UnitDefaultFreshness::optionsOf(*unitEntry, resolve, shared.sharedSelectionEntryGroups);
    const UnitOptions again = UnitDefaultFreshness::optionsOf(*unitEntry, resolve, shared.sharedSelectionEntryGroups);
    EXPECT_EQ(first.dataFingerprint.size(), 40u);
    EXPECT_EQ(first.dataFingerprint, again.dataFingerprint);
    // Offered ids cover models and their group as well as upgrades.
    for (const char* id : {helixId, commsId, infiltratorId, sergeantId, modelGroupId})
        EXPECT_TRUE(first.offeredIds.count(id)) << id;

    // Renaming one option gives another fingerprint.
    SelectionEntry changed = *unitEntry;
    // The children are edited in a separate vector and put back as a new list on the copy, so
    // `unitEntry` still gives the fingerprint to compare with.
    std::vector<SelectionEntry> children = changed.selectionEntries.toVector();
    for (auto& c : children)
        if (c.id == helixId) c.name = "Helix Gauntlet (renamed)";
    changed.selectionEntries = SharedList<SelectionEntry>(std::move(children));
    EXPECT_NE(UnitDefaultFreshness::optionsOf(changed, resolve, shared.sharedSelectionEntryGroups).dataFingerprint,
              first.dataFingerprint);
}

}  // namespace
}  // namespace tallyhorn::test
