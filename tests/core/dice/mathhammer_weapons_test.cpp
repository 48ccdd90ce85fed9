/*
 * Checks how weapon profiles are sorted by type, gathered into variant groups, filtered and
 * labelled, and how a saved calculation is encoded and read back. Grouping comes first; the chosen
 * variants and the exclusions then decide which profiles count. The signature test covers the text
 * that tells whether the inputs of a breakdown have changed. Counts, edits and exclusions are all
 * looked up by profile key.
 */
#include <gtest/gtest.h>

#include "core/dice/mathhammer_config.h"
#include "core/dice/mathhammer_record.h"
#include "core/dice/mathhammer_weapons.h"
#include "core/gamedata/game_data_ids.h"
#include "dice_test_support.h"

namespace tallyhorn {
namespace {

using test::melee;
using test::ranged;

std::vector<std::string> mathhammerWeaponsNames(const std::vector<Profile>& profiles) {
    std::vector<std::string> out;
    for (const Profile& p : profiles) out.push_back(p.name);
    return out;
}

TEST(MathhammerWeapons, WeaponTypeByRange) {
    // A weapon with no Range at all is treated as melee.
    Profile noRange = test::weapon("Fist", {{"A", "3"}});
    Profile upper = test::weapon("Odd", {{"Range", "MELEE"}});
    EXPECT_TRUE(weaponTypeMatches(ranged("Gun", "2", "3+", "4", "0", "1"), true));
    EXPECT_TRUE(weaponTypeMatches(melee("Sword", "2", "3+", "4", "0", "1"), false));
    EXPECT_TRUE(weaponTypeMatches(noRange, false));
    EXPECT_FALSE(weaponTypeMatches(noRange, true));
    EXPECT_TRUE(weaponTypeMatches(upper, true));  // the test is case-sensitive
}

TEST(MathhammerWeapons, VariantsGroupByBaseNameAndNeverShareASuffix) {
    const std::vector<Profile> profiles{
        ranged("➤ Plasma gun - standard", "1", "3+", "7", "-2", "1"),
        ranged("Bolt rifle", "2", "3+", "4", "-1", "1"),
        ranged("➤ Plasma gun - supercharge", "1", "3+", "8", "-3", "2"),
        ranged("➤ Plasma gun - standard", "1", "4+", "7", "-2", "1"),  // same suffix: a second group
        ranged("➤ Lonely - beam", "1", "3+", "7", "-2", "1"),
        melee("Close combat weapon", "3", "3+", "4", "0", "1")};
    // Only the arrow-marked profiles are passed in, since the base name is read from the text
    // between the arrow and the last part.
    const auto groups = groupProfilesByBaseName({profiles[0], profiles[2], profiles[3], profiles[4]});
    ASSERT_EQ(groups.size(), 3u);
    // The number after "::" runs on across all base names, which is why the lone weapon gets 3 and
    // not 1. It keeps apart two groups with the same base name.
    EXPECT_EQ(groups[0].first, "Plasma gun::1");
    EXPECT_EQ(groups[0].second.size(), 2u);
    EXPECT_EQ(groups[1].first, "Plasma gun::2");
    EXPECT_EQ(groups[2].first, "Lonely::3");

    // Asks for ranged weapons, so the close combat weapon drops out of both lists.
    const WeaponGrouping grouping = groupWeaponProfiles(profiles, true);
    ASSERT_EQ(grouping.profileGroups.size(), 1u);
    EXPECT_EQ(mathhammerWeaponsNames(grouping.profileGroups[0]),
              (std::vector<std::string>{"➤ Plasma gun - standard", "➤ Plasma gun - supercharge"}));
    // A group needs at least two variants. Groups left with one are returned as ungrouped, ahead
    // of the plain weapons: the second "standard" and "Lonely" come before "Bolt rifle", though
    // the rifle was listed earlier.
    EXPECT_EQ(mathhammerWeaponsNames(grouping.ungroupedProfiles),
              (std::vector<std::string>{"➤ Plasma gun - standard", "➤ Lonely - beam", "Bolt rifle"}));
    EXPECT_EQ(profileBaseName(profiles[0]), "Plasma gun");
    EXPECT_EQ(profileVariantLabel(profiles[2]), "supercharge");
}

TEST(MathhammerWeapons, CountedWeaponsUseTheChosenVariantAndSkipExclusions) {
    const std::vector<Profile> profiles{ranged("➤ Plasma - standard", "1", "3+", "7", "-2", "1"),
                                        ranged("➤ Plasma - supercharge", "1", "3+", "8", "-3", "2"),
                                        ranged("Bolt rifle", "2", "3+", "4", "-1", "1"),
                                        ranged("Grenade", "1", "3+", "4", "0", "1")};
    const WeaponGrouping grouping = groupWeaponProfiles(profiles, true);
    // The variants map goes from group index to the index within that group; a group without an
    // entry uses its first variant.
    struct Case { std::map<int, int> variants; std::set<std::string> excluded; std::vector<std::string> expected; };
    const Case cases[] = {
        {{}, {}, {"➤ Plasma - standard", "Bolt rifle", "Grenade"}},
        {{{0, 1}}, {}, {"➤ Plasma - supercharge", "Bolt rifle", "Grenade"}},
        {{{0, 7}}, {}, {"➤ Plasma - standard", "Bolt rifle", "Grenade"}},  // beyond the group: the first
        {{}, {profileKey(profiles[2])}, {"➤ Plasma - standard", "Grenade"}},
        {{{0, 1}}, {profileKey(profiles[1])}, {"Bolt rifle", "Grenade"}},
    };
    // In the last case the chosen variant is itself excluded. The group then adds nothing and does
    // not fall back to "standard", so excluding a weapon never puts another in its place.
    for (const Case& c : cases)
        EXPECT_EQ(mathhammerWeaponsNames(countedWeapons({&grouping, &c.variants, &c.excluded}, nullptr)), c.expected);
    const std::map<int, int> none;
    const std::set<std::string> noExclusions;
    // The extra condition narrows the result after the choice of variants; the loop above passes a
    // null one, which lets everything through.
    auto onlyBolt = [](const Profile& p) { return p.name == "Bolt rifle"; };
    EXPECT_EQ(mathhammerWeaponsNames(countedWeapons({&grouping, &none, &noExclusions}, onlyBolt)), (std::vector<std::string>{"Bolt rifle"}));

    // All four profiles are ranged, so nothing is usable in melee even with no exclusions.
    EXPECT_FALSE(hasUsableWeapon(profiles, noExclusions, false));
    std::set<std::string> all;
    for (const Profile& p : profiles) all.insert(profileKey(p));
    EXPECT_FALSE(hasUsableWeapon(profiles, all, true));
    EXPECT_TRUE(hasUsableWeapon(profiles, noExclusions, true));
}

TEST(MathhammerWeapons, SignatureChangesWithEveryInputButTargetOrder) {
    MathhammerConfig config;
    std::vector<nlohmann::json> targets = test::builtInTargets(false);
    std::set<std::string> excluded;
    std::vector<std::pair<int, int>> variants;
    SignatureInputs in{&config, &targets, 0, &excluded, &variants, {"u1"}};
    const std::string base = breakdownInputsSignature(in);

    // The same targets in another order must give the same text, so reordering the list on screen
    // does not count as a change of input.
    std::vector<nlohmann::json> reversed(targets.rbegin(), targets.rend());
    in.targets = &reversed;
    EXPECT_EQ(breakdownInputsSignature(in), base);
    in.targets = &targets;

    // Gives each case its own copies and points the inputs at them, so one change cannot leak into
    // the next. The inputs are passed to the mutator last because some cases change values held
    // directly in them and not behind a pointer.
    auto changed = [&](auto mutate) {
        MathhammerConfig c2 = config;
        std::vector<nlohmann::json> t2 = targets;
        std::set<std::string> e2 = excluded;
        std::vector<std::pair<int, int>> v2 = variants;
        SignatureInputs in2{&c2, &t2, 0, &e2, &v2, {"u1"}};
        mutate(c2, t2, e2, v2, in2);
        return breakdownInputsSignature(in2) != base;
    };
    EXPECT_TRUE(changed([](auto& c, auto&, auto&, auto&, auto&) { c.isRanged = false; }));
    EXPECT_TRUE(changed([](auto& c, auto&, auto&, auto&, auto&) { c.hitModifier = 1; }));
    EXPECT_TRUE(changed([](auto& c, auto&, auto&, auto&, auto&) { c.modifiedCharacteristics["k::A"] = "3"; }));
    EXPECT_TRUE(changed([](auto& c, auto&, auto&, auto&, auto&) { c.addedKeywords["k"] = {"Lance"}; }));
    // The new value must differ from the toughness the first target already has, or the signature
    // would rightly stay the same.
    EXPECT_TRUE(changed([](auto&, auto& t, auto&, auto&, auto&) { t[0]["toughness"] = 4; }));
    // Order is ignored but the set of targets is not: dropping one changes the text.
    EXPECT_TRUE(changed([](auto&, auto& t, auto&, auto&, auto&) { t.pop_back(); }));
    EXPECT_TRUE(changed([](auto&, auto&, auto& e, auto&, auto&) { e.insert("k"); }));
    EXPECT_TRUE(changed([](auto&, auto&, auto&, auto& v, auto&) { v.emplace_back(0, 1); }));
    EXPECT_TRUE(changed([](auto&, auto&, auto&, auto&, auto& i) { i.globalFeelNoPain = 5; }));
    EXPECT_TRUE(changed([](auto&, auto&, auto&, auto&, auto& i) { i.attackerIds.push_back("u2"); }));
}

TEST(MathhammerWeapons, DisplayTexts) {
    InsertionOrderedMap<int> counts;
    const Profile plasma = ranged("➤ Plasma gun - standard", "1", "3+", "7", "-2", "1");
    const Profile bolt = ranged("Bolt rifle", "2", "3+", "4", "-1", "1");
    counts.set(profileKey(plasma), 3);
    // With the last argument true, both the arrow and the variant part are removed, leaving the
    // base name and the count.
    EXPECT_EQ(profileDisplayName(plasma, counts, true), "Plasma gun (x3)");
    EXPECT_EQ(profileDisplayName(bolt, counts), "Bolt rifle");
    // A profile missing from the counts counts as one copy, and for a single copy the name carries
    // no "(x1)".
    EXPECT_EQ(weaponCount(counts, bolt), 1);

    struct Range { const char* in; const char* out; };
    // A leading number becomes the range and gets an inch sign, so "12-24\"" shrinks to its first
    // number. "Melee" is recognised in any case and with spaces around it, and other text passes
    // unchanged.
    for (const Range& r : {Range{"24\"", "24\""}, {"24", "24\""}, {" MELEE ", "Melee"}, {"", ""}, {"Pistol", "Pistol"},
                           {"12-24\"", "12\""}})
        EXPECT_EQ(formatRangeDisplay(r.in), r.out) << r.in;

    // The edit covers A only. S still comes from the profile, and Ld, which the weapon does not
    // have, reads as "-".
    std::map<std::string, std::string> edits{{profileKey(bolt) + "::A", "4"}};
    EXPECT_EQ(characteristicValue(bolt, "A", edits), "4");
    EXPECT_EQ(characteristicValue(bolt, "S", edits), "4");
    EXPECT_EQ(characteristicValue(bolt, "Ld", edits), "-");
    EXPECT_TRUE(isCharacteristicModified(bolt, "A", edits));
    EXPECT_FALSE(isCharacteristicModified(bolt, "S", edits));

    EXPECT_EQ(weaponLabel("➤ Wide beam"), "Wide beam");
    // Only the arrow and the space behind it are cut. A name without the arrow is returned as it
    // is, leading spaces included.
    EXPECT_EQ(weaponLabel("  Bolt rifle"), "  Bolt rifle");
}

TEST(MathhammerRecord, RoundTripAndProblems) {
    MathhammerRecord r;
    r.selectionId = "sel-1";
    r.selectionName = "Intercessor Squad + 1 more";
    r.selectionEntryId = "e1::e2";
    r.selectionNumber = 1;
    r.weaponProfiles = {ranged("Bolt rifle", "2", "3+", "4", "-1", "1")};
    // Set on purpose to show that the flag is not stored: after decoding it is false again.
    r.weaponProfiles[0].characteristics[0].isModified = true;
    r.profileCounts.set(profileKey(r.weaponProfiles[0]), 5);
    // The time is passed in, so the encoded text can be checked without reading a clock.
    const std::string text = encodeMathhammerRecord(r, 1234);
    const nlohmann::json parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["timestamp"], 1234);
    EXPECT_EQ(parsed["selection"]["name"], "Intercessor Squad + 1 more");

    const DecodedRecord back = decodeMathhammerRecord(text);
    ASSERT_TRUE(back.record);
    EXPECT_EQ(back.record->selectionId, "sel-1");
    EXPECT_EQ(back.record->weaponProfiles[0].name, "Bolt rifle");
    EXPECT_FALSE(back.record->weaponProfiles[0].characteristics[0].isModified);
    EXPECT_EQ(*back.record->profileCounts.find(profileKey(r.weaponProfiles[0])), 5);
    EXPECT_TRUE(mathhammerRecordUsable(text));

    // Pairs a stored text, or none, with the problem that decoding should report.
    struct Case { std::optional<std::string> text; RecordProblem problem; };
    const Case cases[] = {{std::nullopt, RecordProblem::missing},
                          {std::string("{\"weaponProfiles\":[],\"profileCounts\":{}}"), RecordProblem::invalidFormat},
                          {std::string("{\"selection\":[],\"weaponProfiles\":[],\"profileCounts\":{}}"), RecordProblem::broken},
                          {std::string("not json"), RecordProblem::broken},
                          {std::string("{\"selection\":{},\"weaponProfiles\":[{}],\"profileCounts\":{}}"), RecordProblem::none}};
    // A missing selection is an invalid format, while one of the wrong kind, here a list, is
    // broken, just like text that does not parse. Empty objects for the selection and for a weapon
    // are accepted, so absent fields alone are no problem.
    for (const Case& c : cases) EXPECT_EQ(decodeMathhammerRecord(c.text).problem, c.problem) << c.text.value_or("-");
    // A record without weapons is not usable even when its selection has an id.
    EXPECT_FALSE(mathhammerRecordUsable(std::string("{\"selection\":{\"id\":\"s\"},\"weaponProfiles\":[],\"profileCounts\":{}}")));
    EXPECT_FALSE(mathhammerRecordUsable(std::nullopt));
}

}  // namespace
}  // namespace tallyhorn
