#include "core/homebrew/compile/homebrew_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyhorn {
namespace {

// xxxx-xxxx-xxxx-xxxx of lower-case hexadecimal digits.
bool hasIdShape(const std::string& id) {
    if (id.size() != 19) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool ok = i % 5 == 4 ? c == '-' : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (!ok) return false;
    }
    return true;
}

struct IdCase {
    const char* packId;
    const char* key;
    const char* expected;
};

// Expected values computed outside this code base from the UTF-16 form of "packId|key".
TEST(HomebrewIdsTest, MakeHashesUtf16CodeUnitsOfPackIdBarKey) {
    const IdCase cases[] = {
        {"abc", "baselink", "e3c6-94fb-0e3f-fbf8"},
        {"", "", "af63-f14c-8602-103b"},                               // the lone "|"
        {"abc", "unit:\xc4\x81", "c8aa-dc72-666b-90e2"},               // U+0101 as one unit
        {"pack-1", "unit:\xf0\x9f\x98\x80", "6a83-44ee-75fe-5ad7"},    // U+1F600 as two surrogates
        {"caf\xc3\xa9", "category:Caf\xc3\xa9", "5578-b4c2-955b-ef87"},  // Latin-1 range
        {"p", "18320", "0004-72ba-9b52-e1d3"},                         // small high half stays padded
        {"p", "80320", "a91e-b0ea-000b-e82c"},                         // small low half stays padded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HomebrewIds::make(c.packId, c.key), c.expected) << c.packId << " | " << c.key;
    }
}

TEST(HomebrewIdsTest, SameKeyInTwoPacksDiffersAndRepeatsAreStable) {
    EXPECT_EQ(HomebrewIds::make("packA", "unit:u1"), "218b-e527-7c25-461d");
    EXPECT_EQ(HomebrewIds::make("packB", "unit:u1"), "b0c1-dc6c-33d5-a788");
    EXPECT_EQ(HomebrewIds::make("packA", "unit:u1"), HomebrewIds::make("packA", "unit:u1"));
    // The bar separates pack id and key: moving a character across it changes the id.
    EXPECT_NE(HomebrewIds::make("ab", "c"), HomebrewIds::make("a", "bc"));
}

TEST(HomebrewIdsTest, KindOperationsPrefixTheirArgument) {
    const std::string pack = "p1";
    const std::pair<std::string, std::string> cases[] = {
        {HomebrewIds::catalogue(pack), "catalogue"},
        {HomebrewIds::unit(pack, "u"), "unit:u"},
        {HomebrewIds::model(pack, "m:2"), "model:m:2"},
        {HomebrewIds::modelGroup(pack, "u"), "modelgroup:u"},
        {HomebrewIds::weapon(pack, "w"), "weapon:w"},
        {HomebrewIds::rule(pack, "r"), "rule:r"},
        {HomebrewIds::category(pack, "Unique: X"), "category:Unique: X"},
        {HomebrewIds::detachment(pack, "d"), "detachment:d"},
        {HomebrewIds::enhancement(pack, "e"), "enhancement:e"},
        {HomebrewIds::enhancementGroup(pack, "d"), "enhgroup:d"},
        {HomebrewIds::upgradeGroup(pack, "d"), "upggroup:d"},
    };
    for (const auto& [id, key] : cases) {
        EXPECT_EQ(id, HomebrewIds::make(pack, key)) << key;
        EXPECT_TRUE(hasIdShape(id)) << id;
    }
}

}  // namespace
}  // namespace tallyhorn
