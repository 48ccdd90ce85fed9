// Profiles and characteristics of the game data: modified-token marks and deep copies.

#include "core/gamedata/profile.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Marks are stored trimmed and blank ones are dropped. A look-up ignores outer blanks and one
// final star, with any blank before it, so "Lethal Hits *" matches while "Lethal Hits**" still has
// a star left and does not. Case counts.
TEST(GameDataProfile, ModifiedTokensAreFoundTrimmedAndWithoutATrailingStar) {
    Characteristic c("Keywords", "k", "Infantry, Lethal Hits");
    c.markTokenModified("  Lethal Hits ");
    c.markTokenModified("   ");
    c.markTokenModified("");
    EXPECT_EQ(c.modifiedTokens, (std::set<std::string>{"Lethal Hits"}));
    EXPECT_TRUE(c.isTokenModified("Lethal Hits"));
    EXPECT_TRUE(c.isTokenModified(" Lethal Hits* "));
    EXPECT_TRUE(c.isTokenModified("Lethal Hits *"));
    EXPECT_FALSE(c.isTokenModified("Lethal Hits**"));
    EXPECT_FALSE(c.isTokenModified("lethal hits"));
    EXPECT_FALSE(c.isTokenModified("*"));
    EXPECT_FALSE(c.isTokenModified("Infantry"));
}

// The constructor already normalises: the square becomes U+25A0 and the variation selector after
// it disappears, while the rest of the text stays.
TEST(GameDataProfile, CharacteristicValuesAreGlyphNormalised) {
    // U+25FE (medium black square) followed by U+FE0F.
    Characteristic c("Ability", "a", "\xE2\x97\xBE\xEF\xB8\x8F Stance");
    EXPECT_EQ(c.value, "\xE2\x96\xA0 Stance");
}

TEST(GameDataProfile, CharacteristicJsonHasItsFieldsInOrder) {
    Characteristic c("BS", "bs", "3+", true);
    EXPECT_EQ(c.toJson().dump(), R"({"name":"BS","typeId":"bs","value":"3+","isModified":true})");
}

TEST(GameDataProfile, DeepCopyHasItsOwnCharacteristics) {
    Profile p;
    p.name = "Intercessor";
    p.id = "p";
    p.isModified = true;
    p.characteristics = {Characteristic("M", "m", "6\""), Characteristic("Keywords", "k", "Infantry")};
    p.characteristics[1].markTokenModified("Infantry");
    p.characteristics[1].suppressedDuplicateAppends["infantry"] = 1;
    p.modifiers = SharedList<Modifier>({Modifier("set", "7\"", "m")});

    Profile copy = p.deepCopy();
    // Equality is checked before the copy is changed. The edits that follow touch a text, a set
    // and a map inside the characteristics, and none of them may show in the original.
    EXPECT_EQ(copy, p);
    copy.characteristics[0].value = "8\"";
    copy.characteristics[1].markTokenModified("Battleline");
    copy.characteristics[1].suppressedDuplicateAppends["infantry"] = 2;
    EXPECT_EQ(p.characteristics[0].value, "6\"");
    EXPECT_EQ(p.characteristics[1].modifiedTokens, (std::set<std::string>{"Infantry"}));
    EXPECT_EQ(p.characteristics[1].suppressedDuplicateAppends.at("infantry"), 1);
    // New lists holding the same modifiers.
    EXPECT_NE(copy.modifiers.identity(), p.modifiers.identity());
    // Lists compare by content, while identity() tells whether they share storage, so equal lists
    // with different identities prove a real copy.
    EXPECT_EQ(copy.modifiers, p.modifiers);
    EXPECT_TRUE(copy.isModified);
}

}  // namespace
}  // namespace tallyhorn
