/*
 * Checks the modifier panel's rows and steppers, the texts of the weapon breakdown cells and the
 * points of the attackers. The panel tests pass settings, weapon type and edition to
 * modifierControls and pick a row from the result by key. A row's stepper setup does not hold the
 * current value, so text, look and arrow targets are asked for with the value alongside. Changes
 * go back through setModifierControlValue, which converts a stepper value into what the settings
 * store.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/dice/mathhammer_display.h"
#include "core/dice/mathhammer_modifier_panel.h"
#include "core/dice/mathhammer_results.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/dice/mathhammer_attackers.h"

namespace tallyhorn {
namespace {

// The pointer refers into the vector passed in. With a temporary vector it is valid until the end
// of that full expression, so a row that is needed longer must come from a named vector.
const ModifierControl* control(const std::vector<ModifierControl>& controls, const std::string& key) {
    const auto it = std::find_if(controls.begin(), controls.end(), [&](const ModifierControl& c) { return c.key == key; });
    return it == controls.end() ? nullptr : &*it;
}

std::vector<std::string> keys(const MathhammerSettings& s, bool ranged, bool eleventh) {
    std::vector<std::string> out;
    for (const ModifierControl& c : modifierControls(s, ranged, eleventh)) out.push_back(c.key);
    return out;
}

TEST(MathhammerModifierPanel, SteppersShowTheirTextLookAndArrowLimits) {
    const auto controls = modifierControls(MathhammerSettings{}, true, false);
    struct Case {
        std::string key;
        int value;
        std::string text;
        StepperLook look;
        // The value an arrow press would set; nullopt means the stepper has reached its end in
        // that direction.
        std::optional<int> up, down;
    };
    // At hitModifier 2 the up arrow is off and down gives 1. On the inverted criticalHitOn, 5 goes
    // up to 4 and down to 6. For hitRerollLevel 5 the text falls back to the first option, yet
    // look and arrows still go by the stored 5.
    const Case cases[] = {
        {"hitModifier", 2, "+2 to Hit", StepperLook::raised, std::nullopt, 1},
        {"hitModifier", -2, "-2 to Hit", StepperLook::lowered, -1, std::nullopt},
        {"apModifier", 0, "AP", StepperLook::neutral, 1, -1},
        {"apModifier", 8, "+8 to AP", StepperLook::raised, std::nullopt, 7},
        {"apModifier", -8, "-8 to AP", StepperLook::lowered, -7, std::nullopt},
        {"attacksModifier", 5, "+5 to A", StepperLook::raised, std::nullopt, 4},
        {"skillModifier", -5, "-5 to BS", StepperLook::lowered, -4, std::nullopt},
        {"damageModifier", -2, "Half Damage", StepperLook::lowered, -1, std::nullopt},
        // Inverted: the up arrow lowers the roll needed; 6 is the neutral end.
        {"criticalHitOn", 6, "Crit Hit on 6+", StepperLook::neutral, 5, std::nullopt},
        {"criticalHitOn", 5, "Crit Hit on 5+", StepperLook::raised, 4, 6},
        {"criticalWoundOn", 2, "Crit Wound on 2+", StepperLook::raised, std::nullopt, 3},
        // A stored value outside the options shows the first option.
        {"hitRerollLevel", 5, "No Hit Rerolls", StepperLook::raised, std::nullopt, 4},
        {"rerollOneDamage", 3, "Reroll One Damage x3", StepperLook::raised, 4, 2},
    };
    for (const Case& c : cases) {
        // Adds the key and value to any failure in this pass, since the table rows share the same
        // checks.
        SCOPED_TRACE(c.key + " " + std::to_string(c.value));
        const ModifierControl* ctl = control(controls, c.key);
        // Stops the test before a missing row is dereferenced below.
        ASSERT_NE(ctl, nullptr);
        EXPECT_EQ(stepperText(ctl->stepper, c.value), c.text);
        EXPECT_EQ(stepperLook(ctl->stepper, c.value), c.look);
        EXPECT_EQ(stepperUp(ctl->stepper, c.value), c.up);
        EXPECT_EQ(stepperDown(ctl->stepper, c.value), c.down);
    }
    EXPECT_EQ(stepperNeutralValue(control(controls, "criticalHitOn")->stepper), 6);
    EXPECT_EQ(stepperNeutralValue(control(controls, "hitModifier")->stepper), 0);
    // The label decides the range of three steppers, whatever the caller asked.
    EXPECT_EQ(stepperRange(StepperSetup{"Hit", {}, false, -99, 99}), std::make_pair(-2, 2));
    EXPECT_EQ(stepperRange(StepperSetup{"AP", {}, false, 0, 1}), std::make_pair(-8, 8));
}

TEST(MathhammerModifierPanel, RowsFollowTheirConditionsAndKeepHiddenSettings) {
    MathhammerSettings s;
    const auto ranged10 = keys(s, true, false);
    EXPECT_EQ(ranged10.size(), 24u);
    EXPECT_EQ(ranged10.front(), "attacksModifier");
    EXPECT_EQ(ranged10.back(), "rerollOneDamage");
    // The indirect fire row needs the eleventh flag as well as a ranged weapon, and the charged
    // row needs a melee weapon, so neither shows here.
    EXPECT_EQ(std::count(ranged10.begin(), ranged10.end(), "indirectFire"), 0);
    EXPECT_EQ(std::count(ranged10.begin(), ranged10.end(), "charged"), 0);
    EXPECT_EQ(control(modifierControls(s, true, false), "stationary")->label, "Stationary");
    EXPECT_EQ(control(modifierControls(s, true, true), "stationary")->label, "Moved 3 or less");
    EXPECT_NE(control(modifierControls(s, true, true), "indirectFire"), nullptr);
    EXPECT_EQ(control(modifierControls(s, true, false), "skillModifier")->stepper.label, "BS");

    // Cover is switched on before the melee rows are built, to show that hiding its row leaves the
    // stored setting as it was.
    s.cover = true;
    const auto melee = keys(s, false, true);
    for (const char* gone : {"cover", "withinRange", "stationary", "overwatch", "indirectFire"})
        EXPECT_EQ(std::count(melee.begin(), melee.end(), gone), 0) << gone;
    EXPECT_EQ(std::count(melee.begin(), melee.end(), "charged"), 1);
    EXPECT_EQ(control(modifierControls(s, false, false), "skillModifier")->stepper.label, "WS");
    EXPECT_TRUE(s.cover);

    // The condition row stays out while the wound modifier is 0; a nonzero modifier, here -1,
    // brings it in. The two count rows appear in the same way once their stage is set.
    EXPECT_EQ(control(modifierControls(s, true, false), "woundModifierCondition"), nullptr);
    s.woundModifier = -1;
    s.singleRerollStage = 2;
    s.flipStage = 1;
    const auto all = modifierControls(s, true, false);
    for (const char* shown : {"woundModifierCondition", "singleRerollCount", "flipCount"})
        EXPECT_NE(control(all, shown), nullptr) << shown;
    // The count steppers offer x1 to x6.
    EXPECT_EQ(stepperText(control(all, "flipCount")->stepper, 6), "x6");
    EXPECT_EQ(stepperUp(control(all, "flipCount")->stepper, 6), std::nullopt);
    // A tap on a count's text sets x1, a value it can show.
    EXPECT_EQ(stepperNeutralValue(control(all, "flipCount")->stepper), 1);
    EXPECT_EQ(stepperNeutralValue(control(all, "singleRerollCount")->stepper), 1);
    EXPECT_EQ(stepperNeutralValue(control(all, "damageModifier")->stepper), 0);
}

TEST(MathhammerModifierPanel, PositionSteppersConvertToAndFromTheirSettingValues) {
    MathhammerSettings s;
    s.globalFeelNoPain = 7;   // not in the list: shown at position 0
    // Position steppers work on an index into a list of stored values, not on the value itself, so
    // a value missing from the list needs a position to show.
    EXPECT_EQ(modifierControlValue(s, "globalFeelNoPain"), 0);
    const auto controls = modifierControls(s, true, false);
    // This refers into controls, which is not rebuilt as s changes below; the position is
    // therefore passed in by hand.
    const StepperSetup& fnp = control(controls, "globalFeelNoPain")->stepper;
    EXPECT_EQ(stepperText(fnp, 0), "No Feel No Pain");
    // Position 1 stores 6 and position 4 stores 3, so a higher position means a lower roll.
    // Position 9 is past the end and is held at the last entry, 2.
    setModifierControlValue(s, "globalFeelNoPain", *stepperUp(fnp, 0));
    EXPECT_EQ(s.globalFeelNoPain, 6);
    setModifierControlValue(s, "globalFeelNoPain", 4);
    EXPECT_EQ(s.globalFeelNoPain, 3);
    setModifierControlValue(s, "globalFeelNoPain", 9);
    EXPECT_EQ(s.globalFeelNoPain, 2);

    // An unknown condition text shows as position 0. Position 4 and "s_ge_t" convert both ways.
    s.woundModifierCondition = "bogus";
    EXPECT_EQ(modifierControlValue(s, "woundModifierCondition"), 0);
    setModifierControlValue(s, "woundModifierCondition", 4);
    EXPECT_EQ(s.woundModifierCondition, "s_ge_t");
    EXPECT_EQ(modifierControlValue(s, "woundModifierCondition"), 4);

    // Switches use 0 and 1 through the same pair of functions, while a plain stepper such as
    // hitRerollLevel stores its number unconverted.
    setModifierControlValue(s, "cover", 1);
    EXPECT_TRUE(s.cover);
    EXPECT_EQ(modifierControlValue(s, "cover"), 1);
    setModifierControlValue(s, "hitRerollLevel", 3);
    EXPECT_EQ(s.hitRerollLevel, 3);
}

TEST(MathhammerModifierPanel, WithinRangeTextAndDialogInput) {
    EXPECT_EQ(withinRangeButtonText(0), "Within Range");
    EXPECT_EQ(withinRangeButtonText(7), "Within 7\"");
    // Spaces are trimmed, 150 is cut to 99, and empty, non-numeric or negative input gives 0,
    // which the button shows as no distance set.
    const std::pair<const char*, int> inputs[] = {{"7", 7}, {"", 0}, {"abc", 0}, {"150", 99}, {" 12 ", 12}, {"-3", 0}};
    for (const auto& [text, distance] : inputs) EXPECT_EQ(withinRangeFromText(text), distance) << text;
}

TEST(MathhammerBreakdownTexts, CellsCarryTheDevastatingPartOnlyAboveTheThreshold) {
    WeaponBreakdown b;
    b.name = "➤ Wide beam";
    b.count = 3;
    b.attacks = 6;
    b.hits = 2;
    b.wounds = 1.75;
    b.failedSaves = 1.5;
    b.devastatingWounds = 0.5;
    b.devastatingDamage = 1.0;
    b.damage = 4.0;
    b.modelsKilled = 0.125;
    // The name loses its leading arrow mark. The saves cell adds the devastating part, 1.5 + 0.5 =
    // 2.00, but the damage cell prints 4.00 as given. The last cell rounds the exact half 0.125 up
    // to 0.13, where rounding ties to even would give 0.12.
    EXPECT_EQ(breakdownCellTexts(b, false),
              (std::vector<std::string>{"Wide beam", "3", "6.0", "2.00", "1.75", "2.00\n(0.50 dev)", "4.00\n(1.00 dev)", "0.13"}));
    // The flag puts the devastating part on the same line instead of a new one.
    EXPECT_EQ(breakdownCellTexts(b, true)[5], "2.00 (0.50 dev)");
    // The devastating wounds, still 0.5, decide whether both cells carry the extra part, so zero
    // devastating damage is printed as well.
    b.devastatingDamage = 0;
    EXPECT_EQ(breakdownCellTexts(b, true)[6], "4.00 (0.00 dev)");
    b.name = "  Bolt rifle";
    // Exactly 0.005 does not pass the threshold. At 0.006 the part appears and the sum 1.25 +
    // 0.006 rounds to 1.26.
    b.devastatingWounds = 0.005;
    b.failedSaves = 1.25;
    const auto plain = breakdownCellTexts(b, false);
    EXPECT_EQ(plain[0], "  Bolt rifle");
    EXPECT_EQ(plain[5].find("dev"), std::string::npos);
    EXPECT_EQ(plain[6], "4.00");
    b.devastatingWounds = 0.006;
    EXPECT_EQ(breakdownCellTexts(b, false)[5], "1.26\n(0.01 dev)");
}

TEST(MathhammerBreakdownTexts, CharacteristicPartsSplitAtTheSquareMark) {
    EXPECT_EQ(characteristicCellParts(" 24\" ", false), std::vector<std::string>{"24\""});
    // Each part after the first keeps the square in front, and the flag adds a star to every part.
    // A trailing square still yields a part of its own.
    EXPECT_EQ(characteristicCellParts("2 ■ 4", true), (std::vector<std::string>{"2*", "■ 4*"}));
    EXPECT_EQ(characteristicCellParts("D6■D3+1■", false), (std::vector<std::string>{"D6", "■ D3+1", "■ "}));
}

TEST(MathhammerAttackerPoints, PointsComeFromTheSelectionCostsAndAddUp) {
    Selection a;
    a.id = "a";
    a.name = "A";
    // The costs need a value before push_back can go through the arrow. Selection b leaves them
    // unset and counts as 0 points.
    a.costs = std::vector<Cost>{};
    a.costs->push_back(Cost{"pts", "pts", "90"});
    Selection b;
    b.id = "b";
    b.name = "B";
    MathhammerAttackers set;
    set.add(MathhammerAttacker({}, a, {}, CostNames{}));
    set.add(MathhammerAttacker({}, b, {}, CostNames{}));
    EXPECT_EQ(set.units()[0].points(), 90);
    EXPECT_EQ(set.units()[1].points(), 0);
    EXPECT_EQ(set.points(), 90);
}

}  // namespace
}  // namespace tallyhorn
