/*
 * Checks the plain data that a parsed text is turned into: what a new recipe holds, how its parts
 * are printed for warnings and test output, and which battle size a points total gives.
 */
#include "core/textimport/import_recipe.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(ImportRecipe, FreshRecipeIsEmpty) {
    const ImportRecipe r;
    EXPECT_TRUE(r.listName.empty());
    EXPECT_TRUE(r.factionNames.empty() && r.units.empty() && r.warnings.empty());
    // Unset optionals mean that the text did not state the value, which differs from a stated
    // zero.
    EXPECT_FALSE(r.claimedPoints || r.detachmentLine || r.claimedDetachmentPoints || r.disposition || r.battleSize);
}

TEST(ImportRecipe, TextForms) {
    EXPECT_EQ(toString(ImportWarning{ImportStage::unit, "Not found", std::nullopt}), "Not found");
    // A warning's subject, when there is one, goes in front of the message with a colon.
    EXPECT_EQ(toString(ImportWarning{ImportStage::unit, "Not found", "Captain"}), "Captain: Not found");
    UnitRecipe u;
    u.name = "Captain";
    u.points = 80;
    EXPECT_EQ(toString(u), "Captain (80 pts)");
    u.attachGroup = 3;
    EXPECT_EQ(toString(u), "Captain (80 pts, group 3 )");
    u.attachGroup = 1;
    u.attachRole = AttachRole::leader;
    EXPECT_EQ(toString(u), "Captain (80 pts, group 1 leader)");
    EXPECT_EQ(toString(ItemGroupRecipe{{{"Bolt pistol", 2}, {"Chainsword", 1}}, std::nullopt}),
              "2x Bolt pistol, 1x Chainsword");
    EXPECT_EQ(toString(ImportStage::header), "ImportStage.header");
    EXPECT_EQ(toString(AttachRole::support), "AttachRole.support");
    // The limit is inclusive: 1000 points still make an Incursion, and 1001 is the first Strike
    // Force total.
    EXPECT_EQ(battleSizeForPoints(1000), "Incursion");
    EXPECT_EQ(battleSizeForPoints(1001), "Strike Force");
}

}  // namespace
}  // namespace tallyhorn
