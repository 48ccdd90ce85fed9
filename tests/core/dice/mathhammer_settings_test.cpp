/*
 * Checks how MathhammerSettings are stored as JSON, read back and summed up as labels. Encoding
 * writes the current keys, and decoding also accepts older keys and converts them to the present
 * scale. An entry of the wrong kind takes its default without stopping the rest of the load. The
 * labels depend on weapon type and edition as well as on the values, so one settings object gives
 * different lists.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/dice/mathhammer_settings.h"

namespace tallyhorn {
namespace {

using nlohmann::ordered_json;

TEST(MathhammerSettings, EncodeWritesTheCurrentKeysInOrderAndRoundTrips) {
    MathhammerSettings s;
    s.hitModifier = 1;
    s.hitRerollLevel = 3;
    s.cover = true;
    s.woundModifierCondition = "s_gt_t";
    s.flipStage = 2;
    s.rerollOneDamage = 2;
    const ordered_json stored = encodeMathhammerSettings(s);
    ASSERT_EQ(stored.size(), 29u);
    // ordered_json keeps insertion order, which is what makes the first and last key worth
    // checking; the default json type would sort them.
    EXPECT_EQ(stored.begin().key(), "mathhammer_hitModifier");
    EXPECT_EQ((--stored.end()).key(), "mathhammer_indirectFire");
    // The reroll level is stored under the V2 key alone, because the older key is read on a
    // different scale.
    EXPECT_FALSE(stored.contains("mathhammer_hitRerollLevel"));
    EXPECT_EQ(stored["mathhammer_hitRerollLevelV2"], 3);
    EXPECT_EQ(stored["mathhammer_flipToSixStage"], 2);
    EXPECT_EQ(decodeMathhammerSettings(stored), s);
}

TEST(MathhammerSettings, OlderKeysLoadOnTheCurrentScale) {
    struct Case { ordered_json stored; int hit, wound, single, rerollDamage; };
    // Old reroll levels from 2 up move one higher, 2 to 3 and 3 to 4, while 1 stays. A V2 key wins
    // over the old one and is not shifted. The old hit and wound switches combine into stage 3,
    // wound alone gives 2, and a stored stage overrides them. For damage, true becomes a count of
    // 1.
    const Case cases[] = {
        {ordered_json{{"mathhammer_hitRerollLevel", 2}}, 3, 0, 0, 0},
        {ordered_json{{"mathhammer_hitRerollLevel", 1}, {"mathhammer_woundRerollLevel", 3}}, 1, 4, 0, 0},
        {ordered_json{{"mathhammer_hitRerollLevel", 2}, {"mathhammer_hitRerollLevelV2", 2}}, 2, 0, 0, 0},
        {ordered_json{{"mathhammer_rerollOneHit", true}, {"mathhammer_rerollOneWound", true}}, 0, 0, 3, 0},
        {ordered_json{{"mathhammer_rerollOneWound", true}}, 0, 0, 2, 0},
        {ordered_json{{"mathhammer_rerollOneHit", true}, {"mathhammer_singleRerollStage", 4}}, 0, 0, 4, 0},
        {ordered_json{{"mathhammer_rerollOneDamage", true}}, 0, 0, 0, 1},
        {ordered_json{{"mathhammer_rerollOneDamage", 4}}, 0, 0, 0, 4},
    };
    for (const Case& c : cases) {
        const MathhammerSettings s = decodeMathhammerSettings(c.stored);
        EXPECT_EQ(s.hitRerollLevel, c.hit) << c.stored.dump();
        EXPECT_EQ(s.woundRerollLevel, c.wound) << c.stored.dump();
        EXPECT_EQ(s.singleRerollStage, c.single) << c.stored.dump();
        EXPECT_EQ(s.rerollOneDamage, c.rerollDamage) << c.stored.dump();
    }
    // Saving moves the converted 3 to the V2 key. Left under the old key, it would be shifted
    // again to 4 on the next load.
    const ordered_json resaved = encodeMathhammerSettings(decodeMathhammerSettings({{"mathhammer_hitRerollLevel", 2}}));
    EXPECT_EQ(resaved["mathhammer_hitRerollLevelV2"], 3);
    EXPECT_FALSE(resaved.contains("mathhammer_hitRerollLevel"));
}

TEST(MathhammerSettings, WrongKindsTakeTheirDefaultsAndTheLoadGoesOn) {
    // A number is not accepted as a switch, so cover 1 loads as false, and null for the flip count
    // gives its default of 1.
    const ordered_json stored{{"mathhammer_hitModifier", "one"},  {"mathhammer_cover", 1},
                              {"mathhammer_withinRange", 150},    {"mathhammer_criticalHitOn", 9},
                              {"mathhammer_woundModifierCondition", 5}, {"mathhammer_charged", true},
                              {"mathhammer_flipToSixCount", nullptr},   {"mathhammer_indirectFire", 2}};
    const MathhammerSettings s = decodeMathhammerSettings(stored);
    EXPECT_EQ(s.hitModifier, 0);
    EXPECT_FALSE(s.cover);
    EXPECT_EQ(s.withinRange, 150);   // no range checks on load
    EXPECT_EQ(s.criticalHitOn, 9);
    EXPECT_EQ(s.woundModifierCondition, "none");
    EXPECT_TRUE(s.charged);          // after the bad entries
    EXPECT_EQ(s.flipCount, 1);
    EXPECT_EQ(s.indirectFire, 2);
    // A stored value that is not an object loads as plain defaults, like an empty object.
    EXPECT_EQ(decodeMathhammerSettings(ordered_json::array({1, 2})), MathhammerSettings{});
    EXPECT_EQ(decodeMathhammerSettings(ordered_json::object()), MathhammerSettings{});
}

TEST(MathhammerSettings, ActiveLabelsFollowTheWeaponTypeAndEdition) {
    EXPECT_TRUE(activeModifierLabels(MathhammerSettings{}, true, false).empty());

    // Ranged and melee settings are set together, so each list below shows what its weapon type
    // leaves out.
    MathhammerSettings s;
    s.hitModifier = 1;
    s.woundModifier = -1;
    s.woundModifierCondition = "s_ge_t";
    s.skillModifier = -1;
    s.damageModifier = -2;
    s.hitRerollLevel = 5;
    s.criticalHitOn = 5;
    s.cover = true;
    s.withinRange = 12;
    s.stationary = true;
    s.indirectFire = 2;
    s.charged = true;
    s.singleRerollStage = 3;
    s.singleRerollCount = 2;
    s.rerollOneDamage = 3;
    // Charged is left out for a ranged weapon. The eleventh flag selects the "Moved 3 or less"
    // wording and lets the indirect fire label in.
    EXPECT_EQ(activeModifierLabels(s, true, true),
              (std::vector<std::string>{"Hit: +1", "Wound: -1", "Wound if S ≥ T", "BS: -1", "Half Damage", "Hit: None",
                                        "Critical hit on 5+", "Cover", "Within 12\"", "Moved 3 or less",
                                        "Indirect (Unsighted)", "Single Reroll (Both) x2", "Reroll One Damage x3"}));
    // Melee drops cover, range, movement and indirect fire and gains Charged, so 13 labels become
    // 10; the skill label changes from BS to WS.
    EXPECT_EQ(activeModifierLabels(s, false, false),
              (std::vector<std::string>{"Hit: +1", "Wound: -1", "Wound if S ≥ T", "WS: -1", "Half Damage", "Hit: None",
                                        "Critical hit on 5+", "Charged", "Single Reroll (Both) x2",
                                        "Reroll One Damage x3"}));
    // An unknown condition produces no label, even though the wound modifier is still -1.
    s.woundModifierCondition = "sometimes";
    s.stationary = true;
    const auto tenth = activeModifierLabels(s, true, false);
    EXPECT_EQ(std::count(tenth.begin(), tenth.end(), "Stationary"), 1);
    EXPECT_EQ(std::count(tenth.begin(), tenth.end(), "Indirect (Unsighted)"), 0);
    // rfind with position 0 can match only at the start, so this counts labels that begin with the
    // prefix.
    EXPECT_EQ(std::count_if(tenth.begin(), tenth.end(), [](const std::string& l) { return l.rfind("Wound if", 0) == 0; }), 0);
}

}  // namespace
}  // namespace tallyhorn
