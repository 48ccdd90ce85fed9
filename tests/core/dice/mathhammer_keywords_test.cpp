// The weapon keyword vocabulary: catalogue, formatting, reading back, target restrictions and
// the counts the engines take from keyword texts.

#include <gtest/gtest.h>

#include "core/dice/mathhammer_keywords.h"

namespace tallyhorn {
namespace {

// The returned reference points into the sequence that catalogue() yields, so the entry has to
// outlive this call; the tests call format() on it straight away.
const WeaponKeywordDefinition& keywordNamed(const std::string& name) {
    for (const auto& s : MathhammerKeywords::catalogue())
        if (s.name == name) return s;
    // ASSERT_ macros work only in functions returning void, so a wrong name is reported by
    // throwing. GoogleTest turns the exception into a failure of the running test.
    throw std::runtime_error("no keyword " + name);
}

std::vector<std::string> names(const std::vector<WeaponKeywordDefinition>& definitions) {
    std::vector<std::string> out;
    for (const auto& s : definitions) out.push_back(s.name);
    return out;
}

// Ten keywords appear in both lists, six are ranged only and three melee only (Lance, Extra
// Attacks, Cleave): 10 + 6 + 3 = 19, the catalogue size. A new catalogue entry changes that size
// and the expected list for each weapon type it applies to.
TEST(MathhammerKeywords, OffersRangedAndMeleeRowsInCatalogueOrder) {
    ASSERT_EQ(MathhammerKeywords::catalogue().size(), 19u);
    EXPECT_EQ(names(MathhammerKeywords::weaponKeywordsFor(true)),
              (std::vector<std::string>{"Lethal Hits", "Devastating Wounds", "Twin-Linked", "Psychic", "Torrent", "Heavy",
                                        "Ignores Cover", "Blast", "Rapid Fire", "Melta", "Sustained Hits", "Anti",
                                        "Reroll Hits", "Reroll Wounds", "Single Reroll", "Flip to 6"}));
    EXPECT_EQ(names(MathhammerKeywords::weaponKeywordsFor(false)),
              (std::vector<std::string>{"Lethal Hits", "Devastating Wounds", "Twin-Linked", "Psychic", "Lance",
                                        "Extra Attacks", "Cleave", "Sustained Hits", "Anti", "Reroll Hits",
                                        "Reroll Wounds", "Single Reroll", "Flip to 6"}));
    // ASSERT rather than EXPECT, because the next line reads index 11 and must not run on a
    // shorter list.
    ASSERT_EQ(MathhammerKeywords::unitKeywords().size(), 17u);
    EXPECT_EQ(MathhammerKeywords::unitKeywords()[11], "Epic Hero");
}

// Empty arguments show each keyword's own defaults: Anti falls back to Infantry and 4+, Sustained
// Hits to 1, and a staged keyword to Hit. Stage 3 prints as Both and stage 4 as Hit or Wound.
TEST(MathhammerKeywords, FormatsEveryValueType) {
    KeywordFormatArgs flip;
    flip.stage = 3;
    flip.value = 2;
    // The same restriction goes to two keywords: Lethal Hits prints it with upper-case tags joined
    // by a slash, while Twin-Linked leaves it out.
    KeywordFormatArgs tagged;
    tagged.targetTags = {"Epic Hero", "Monster"};
    tagged.targetNegated = true;
    KeywordFormatArgs anti;
    anti.antiKeyword = "Epic Hero";
    anti.value = 2;
    KeywordFormatArgs fish;
    fish.value = 4;
    KeywordFormatArgs either;
    either.stage = 4;
    either.value = 2;
    struct Case {
        const char* keyword;
        KeywordFormatArgs args;
        const char* text;
    } cases[] = {
        {"Anti", {}, "Anti-Infantry 4+"},
        {"Anti", anti, "Anti-Epic Hero 2+"},
        {"Sustained Hits", {}, "Sustained Hits 1"},
        {"Torrent", {}, "Torrent"},
        {"Flip to 6", flip, "Flip to 6 (Both) 2"},
        {"Single Reroll", {}, "Single Reroll (Hit) 1"},
        {"Flip to 6", either, "Flip to 6 (Hit or Wound) 2"},
        {"Twin-Linked", tagged, "Twin-Linked"},
        {"Lethal Hits", tagged, "Lethal Hits: non-EPIC HERO/MONSTER"},
        {"Reroll Hits", {}, "Reroll 1s to Hit"},
        {"Reroll Wounds", fish, "Fish for Crit Wounds"},
    };
    for (const auto& c : cases) EXPECT_EQ(keywordNamed(c.keyword).format(c.args), c.text) << c.keyword;
    // Level 3 means all, and a level past the known ones, such as 9, gives the same text.
    EXPECT_EQ(MathhammerKeywords::rerollKeyword("Reroll Hits", 2), "Reroll 1s and 2s to Hit");
    EXPECT_EQ(MathhammerKeywords::rerollKeyword("Reroll Wounds", 3), "Reroll all Wounds");
    EXPECT_EQ(MathhammerKeywords::rerollKeyword("Reroll Wounds", 9), "Reroll all Wounds");
}

TEST(MathhammerKeywords, ParsesNameValueAndTargetPart) {
    auto sustained = QualifiedKeyword::parse("Sustained Hits D3");
    ASSERT_TRUE(sustained);
    EXPECT_EQ(sustained->name, "Sustained Hits");
    EXPECT_EQ(sustained->value, "D3");
    EXPECT_FALSE(sustained->targetFilter);

    // The plus sign after a plain value is dropped, so "2+" reads as "2".
    auto melta = QualifiedKeyword::parse("Melta 2+");
    ASSERT_TRUE(melta);
    EXPECT_EQ(melta->value, "2");

    // An Anti text stays whole as the name and has no separate value, because its number belongs
    // to the tag before it.
    auto anti = QualifiedKeyword::parse("Anti-Infantry 4+");
    ASSERT_TRUE(anti);
    EXPECT_EQ(anti->name, "Anti-Infantry 4+");
    EXPECT_FALSE(anti->value);

    // The target part tolerates a no-break space after the colon, a space after the slash and a
    // closing full stop. The "non-" prefix becomes the negated flag and is cut from the first tag.
    auto restricted = QualifiedKeyword::parse("Sustained Hits 1:\u00a0non-VEHICLE/ MONSTER.");
    ASSERT_TRUE(restricted && restricted->targetFilter);
    EXPECT_TRUE(restricted->targetFilter->negated);
    EXPECT_EQ(restricted->targetFilter->tags, (std::vector<std::string>{"VEHICLE", "MONSTER"}));

    // Negation needs the hyphen: "nonhuman" is an ordinary tag, not "non" plus "human".
    auto nonhuman = QualifiedKeyword::parse("Lethal Hits: nonhuman");
    ASSERT_TRUE(nonhuman && nonhuman->targetFilter);
    EXPECT_FALSE(nonhuman->targetFilter->negated);
    EXPECT_EQ(nonhuman->targetFilter->tags, std::vector<std::string>{"nonhuman"});

    auto bare = QualifiedKeyword::parse("Lethal Hits:");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->targetFilter);

    // A text without a name before the colon gives no keyword, even when a target follows.
    EXPECT_FALSE(QualifiedKeyword::parse(""));
    EXPECT_FALSE(QualifiedKeyword::parse("   "));
    EXPECT_FALSE(QualifiedKeyword::parse(": INFANTRY"));
}

TEST(MathhammerKeywords, ResolvesTargetRestrictedKeywords) {
    const std::vector<std::string> weapon = {"Lethal Hits: non-EPIC HERO/MONSTER", "Sustained Hits 2: INFANTRY",
                                             "Assault", "Lethal Hits:"};
    // A vehicle is neither epic hero nor monster, so the negated entry applies and loses its
    // restriction text, while the INFANTRY entry is dropped. A colon with nothing after it is no
    // restriction, so that text passes through unchanged.
    EXPECT_EQ(MathhammerKeywords::resolveTargetRestricted(weapon, {"Vehicle"}),
              (std::vector<std::string>{"Lethal Hits", "Assault", "Lethal Hits:"}));
    // One matching tag is enough to rule out a negated entry: "epic-hero" matches EPIC HERO once
    // both are normalized.
    EXPECT_EQ(MathhammerKeywords::resolveTargetRestricted(weapon, {"Infantry", "epic-hero"}),
              (std::vector<std::string>{"Sustained Hits 2", "Assault", "Lethal Hits:"}));
    const std::vector<std::string> plain = {"Assault", "Heavy"};
    EXPECT_EQ(MathhammerKeywords::resolveTargetRestricted(plain, {"Vehicle"}), plain);
    EXPECT_EQ(MathhammerKeywords::normalizeTag("EPIC HERO"), "epichero");
    EXPECT_EQ(MathhammerKeywords::normalizeTag("Epic-\u00a0Hero"), "epichero");
}

TEST(MathhammerKeywords, CountsStagesRerollLevelsAndPerFiveValues) {
    // The three counts are hit, wound, and hit or wound. A missing number counts as 1, and letter
    // case in the stage is ignored.
    EXPECT_EQ(MathhammerKeywords::stageCounts({"Single Reroll (Hit)", "Single Reroll (hit or wound) 2"}, "Single Reroll"),
              (StageCounts{1, 0, 2}));
    // Both adds its number to hit and to wound, giving 2 and 2; "auto" lands in the third count
    // with 1.
    EXPECT_EQ(MathhammerKeywords::stageCounts({"Single Reroll (Both) 2", "single reroll (auto)"}, "Single Reroll"),
              (StageCounts{2, 2, 1}));
    // The whole text has to fit: a plural name or a tail that is not a number adds nothing.
    EXPECT_EQ(MathhammerKeywords::stageCounts({"Single Rerolls (Hit)", "Single Reroll (Hit) x"}, "Single Reroll"),
              StageCounts{});
    EXPECT_EQ(MathhammerKeywords::stageCounts({"Flip to 6 (Wound) 3"}, "Flip to 6"), (StageCounts{0, 3, 0}));

    const std::vector<std::string> rerolls = {"Reroll 1s and 2s to Hit", "Reroll all Wounds", "Reroll 1s to Hit"};
    // The highest matching level wins. The hit texts give 2 and 1, and the answer is 2, neither
    // their sum nor the last one read.
    EXPECT_EQ(MathhammerKeywords::weaponRerollLevel(rerolls, true), 2);
    EXPECT_EQ(MathhammerKeywords::weaponRerollLevel(rerolls, false), 3);
    EXPECT_EQ(MathhammerKeywords::weaponRerollLevel({"Fish for Crit Hits"}, true), 4);
    EXPECT_EQ(MathhammerKeywords::weaponRerollLevel({"Heavy"}, true), 0);

    EXPECT_EQ(MathhammerKeywords::perFiveModelsValue({"Blast 2"}, "blast"), 2.0);
    EXPECT_EQ(MathhammerKeywords::perFiveModelsValue({" BLAST "}, "blast"), 1.0);
    // A tail that is not a number counts as 1, like a missing one, but the keyword must end at a
    // word break, so "Blastmaster" gives no value.
    EXPECT_EQ(MathhammerKeywords::perFiveModelsValue({"Blast x"}, "blast"), 1.0);
    EXPECT_FALSE(MathhammerKeywords::perFiveModelsValue({"Blastmaster"}, "blast"));
}

}  // namespace
}  // namespace tallyhorn
